# `cpack -G DEB` in a build folder: one Debian package of everything `cmake --install` puts in
# place (ZarnInstall.cmake), installed under /usr, with maintainer scripts that enable and start
# the daemon, enable the agent's user unit and reload udev where those exist, and undo it on
# removal. Its library dependencies are computed by dpkg-shlibdeps; what is loaded at run time
# without a link (Qt's platform and image plug-ins, the fonts) is named here.
set(_zarn_pkg ${CMAKE_CURRENT_LIST_DIR}/package)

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
set(_zarn_scripts "")
foreach(_s postinst prerm postrm)
  configure_file(${_zarn_pkg}/${_s}.in ${PROJECT_BINARY_DIR}/package/${_s} @ONLY)
  list(APPEND _zarn_scripts ${PROJECT_BINARY_DIR}/package/${_s})
endforeach()
# The agent's autostart entry is configuration an administrator may change: kept across upgrades.
if(TARGET traymate)
  file(WRITE ${PROJECT_BINARY_DIR}/package/conffiles "/etc/xdg/autostart/com.zarn.traymate.desktop\n")
  list(APPEND _zarn_scripts ${PROJECT_BINARY_DIR}/package/conffiles)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian revision of this packaging of that version (the changelog's first entry names both).
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZARN_DEBIAN_REVISION})
set(CPACK_PACKAGE_CONTACT "Zarn maintainers <maintainers@zarn.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control system of a four-channel USB audio interface")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"The daemon (hubrunner) owns the attached units and serves their controls on a
local socket; the client framework (libclientry) and the driver plug-in
(halgate) give applications the units' settings, meters and routing. The
control panel (consolia), the menu-bar agent (traymate), the firmware updater
(flashpad) and the uninstaller (purgekit) are its applications, and the
simulated unit (unitsim) lets the system be tried without a unit.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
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
# Our own libraries, found in the staging folder beside the programs (their run path says so).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CPACK_PACKAGING_INSTALL_PREFIX}/${ZARN_INSTALL_PRIVATE_LIBDIR})
# Loaded by Qt at run time, not linked: the window system plug-in, the TIFF reader for the
# applications' images, and the one face the applications draw text in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins, fonts-dejavu-core")
# Run by the programs: the desktop's handler for the Help menu's pages (xdg-open), and the tool
# that makes the group of the units' users at install time (addgroup).
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", xdg-utils, adduser")
# The uninstaller asks for administrator rights through pkexec when not run as root.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_zarn_scripts})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
