# `cpack -G DEB` in a build folder: two Debian packages of what `cmake --install` puts in place
# (ZarnInstall.cmake), one for each of its components, installed under /usr:
# - zarn-daemon ("daemon"): the daemon with its unit and the udev rule, the client framework, the
#   driver plug-in, the libraries they share and the simulated unit; what a machine that serves
#   the units to any client needs, without a window toolkit or a desktop;
# - zarn ("apps"): the control panel, the agent, the updater and the uninstaller, which depend on
#   the daemon's package of the same version (they load its libraries).
# Their maintainer scripts enable and start the daemon and reload udev (zarn-daemon) and enable the
# agent's user unit (zarn) where those exist, and undo it on removal. Library dependencies are
# computed by dpkg-shlibdeps; what is loaded at run time without a link (Qt's platform and image
# plug-ins, the fonts) or run is named here.
set(_zarn_pkg ${CMAKE_CURRENT_LIST_DIR}/package)

# The first version of the two packages: the single package "zarn" before it held every file that
# zarn-daemon holds now, so zarn-daemon takes them over from it (Replaces) and is not unpacked
# beside it (Breaks, which has apt upgrade that package with it, or remove it).
set(ZARN_SPLIT_VERSION 0.1-2)

# The maintainer scripts, for the units this build installs.
set(ZARN_SYSTEM_UNITS "")
set(ZARN_USER_UNITS "")
if(TARGET hubrunner)
  list(APPEND ZARN_SYSTEM_UNITS hubrunner.service)
endif()
if(TARGET traymate)
  list(APPEND ZARN_USER_UNITS traymate.service)
endif()
list(JOIN ZARN_SYSTEM_UNITS " " ZARN_SYSTEM_UNITS)
list(JOIN ZARN_USER_UNITS " " ZARN_USER_UNITS)
# The vendors of the products the udev rule grants (60-zarn-tetrel.rules), whose units plugged in
# already are told of the new rule.
set(ZARN_USB_VENDORS "0b0f 0c60 ffff")
set(ZARN_GROUP zarn)
set(ZARN_STATE_DIR /var/lib/zarn)
set(_zarn_daemon_scripts "")
foreach(_s postinst prerm postrm)
  configure_file(${_zarn_pkg}/daemon.${_s}.in ${PROJECT_BINARY_DIR}/package/daemon/${_s} @ONLY)
  list(APPEND _zarn_daemon_scripts ${PROJECT_BINARY_DIR}/package/daemon/${_s})
endforeach()
set(_zarn_apps_scripts "")
foreach(_s postinst postrm)
  configure_file(${_zarn_pkg}/apps.${_s}.in ${PROJECT_BINARY_DIR}/package/apps/${_s} @ONLY)
  list(APPEND _zarn_apps_scripts ${PROJECT_BINARY_DIR}/package/apps/${_s})
endforeach()
# The agent's autostart entry is configuration an administrator may change: kept across upgrades.
if(TARGET traymate)
  file(WRITE ${PROJECT_BINARY_DIR}/package/apps/conffiles "/etc/xdg/autostart/com.zarn.traymate.desktop\n")
  list(APPEND _zarn_apps_scripts ${PROJECT_BINARY_DIR}/package/apps/conffiles)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL daemon apps)
set(CPACK_PACKAGE_NAME zarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian revision of this packaging of that version (the changelog's first entry names both).
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZARN_DEBIAN_REVISION})
set(_zarn_full_version ${PROJECT_VERSION}-${ZARN_DEBIAN_REVISION})
# Who signs the changelog maintains the packages.
set(CPACK_PACKAGE_CONTACT "${ZARN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZARN_PACKAGE_MAINTAINER}")
# The licence (copyright) grants no rights to copy or change the programs: not free software, in
# Debian's terms.
set(CPACK_DEBIAN_PACKAGE_SECTION non-free/sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Installed under /usr whatever the build's own prefix, through DESTDIR rather than a prefix inside
# the staging folder: the install rules write the installed paths into the units and the removal
# script.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries: in the daemon's package beside its programs (their run path says so, and
# dpkg-shlibdeps looks for this folder inside the package), and, for the applications' package,
# which has none of them, in the build (the same files). They are not named as dependencies: the
# daemon's package, which the applications' depends on, holds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CPACK_PACKAGING_INSTALL_PREFIX}/${ZARN_INSTALL_PRIVATE_LIBDIR})
foreach(t IN LISTS _zarn_libraries)
  if(TARGET ${t})
    get_target_property(_dir ${t} LIBRARY_OUTPUT_DIRECTORY)
    if(NOT _dir)
      get_target_property(_dir ${t} BINARY_DIR)
    endif()
    list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${_dir})
  endif()
endforeach()
list(REMOVE_DUPLICATES CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)

set(CPACK_DEBIAN_DAEMON_PACKAGE_NAME ${ZARN_DAEMON_PACKAGE})
set(CPACK_COMPONENT_DAEMON_DESCRIPTION "control daemon of a four-channel USB audio interface
The daemon (hubrunner) owns the attached units and serves their controls on a
local socket to the users allowed to use them; the client framework
(libclientry) and the driver plug-in (halgate) give applications the units'
settings, meters and routing. With its systemd unit, the udev rule that gives
the units to the user at the seat, and the simulated unit (unitsim), which lets
the system be tried without a unit.
.
A machine that only serves the units takes this package alone; the zarn
package adds the control panel and the other desktop applications.")
# Run by the scripts: the tool that makes the group of the units' users at install time
# (addgroup).
set(CPACK_DEBIAN_DAEMON_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_DAEMON_PACKAGE_REPLACES "${CPACK_PACKAGE_NAME} (<< ${ZARN_SPLIT_VERSION})")
set(CPACK_DEBIAN_DAEMON_PACKAGE_BREAKS "${CPACK_PACKAGE_NAME} (<< ${ZARN_SPLIT_VERSION})")
set(CPACK_DEBIAN_DAEMON_PACKAGE_CONTROL_EXTRA ${_zarn_daemon_scripts})

set(CPACK_DEBIAN_APPS_PACKAGE_NAME ${ZARN_APPS_PACKAGE})
set(CPACK_COMPONENT_APPS_DESCRIPTION "control panel and tools of a four-channel USB audio interface
The control panel (consolia), the menu-bar agent (traymate), the firmware
updater (flashpad) and the uninstaller (purgekit) of the control system whose
daemon the zarn-daemon package holds, with their manual pages, desktop entries
and icons; the agent starts with each user's graphical session.")
# The daemon's package of the same build: its libraries are these programs' own. Loaded by Qt at
# run time, not linked: the window system plug-in, the TIFF reader for the applications' images,
# and the one face the applications draw text in.
set(CPACK_DEBIAN_APPS_PACKAGE_DEPENDS
    "${ZARN_DAEMON_PACKAGE} (= ${_zarn_full_version}), qt6-qpa-plugins, qt6-image-formats-plugins, fonts-dejavu-core")
# Run by the programs when there: the desktop's handler for the Help menu's pages (xdg-open), and
# pkexec, through which the uninstaller asks for administrator rights when not run as root.
set(CPACK_DEBIAN_APPS_PACKAGE_RECOMMENDS "xdg-utils, pkexec")
set(CPACK_DEBIAN_APPS_PACKAGE_CONTROL_EXTRA ${_zarn_apps_scripts})
include(CPack)
