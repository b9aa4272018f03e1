# `cmake --install <build> [--prefix P]`: every deliverable built so far, the platform libraries
# they load at run time, the udev rule for the products the system controls, the daemon's systemd
# unit, the applications' desktop entries and icons, the agent's systemd user unit and autostart
# entry, and a manual page for each program.
# Installed programs find their libraries and resources relative to themselves, so any prefix
# works.
# Two components, one Debian package each (ZarnPackage.cmake): "daemon" is what a machine needs to
# serve the units to any client (the daemon, its unit, the udev rule, the client framework, the
# driver plug-in, the libraries they share and the simulated unit); "apps" is the desktop's (the
# control panel, the agent, the updater, the uninstaller, their resources, entries and icons).
# A plain `cmake --install` installs both.
include(GNUInstallDirs)

# Our libraries are private to our programs (no headers, no versioned names): they live in a
# folder of their own, "<libdir>/zarn", out of the linker's search path.
set(ZARN_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/zarn)
file(RELATIVE_PATH _zarn_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${ZARN_INSTALL_PRIVATE_LIBDIR})

# The users' programs; the daemon, a system daemon, in sbin; the simulated unit, a developer's
# tool, goes beside our libraries instead of on every user's PATH.
set(_zarn_programs consolia traymate flashpad purgekit)
# The HAL host loads halgate.so from its own library's folder: both go to the library folder.
set(_zarn_libraries zarn_platform zarn_hal clientry halgate)
# A build older than its sources would install (and package) old programs: the install is
# refused until the build is brought up to date (ZarnStaleCheck.cmake).
set(_zarn_shipped "")
foreach(t IN LISTS _zarn_programs _zarn_libraries ITEMS hubrunner unitsim flashpad_resources consolia_resources traymate_resources
          kitassets_icons)
  if(TARGET ${t})
    list(APPEND _zarn_shipped ${t})
  endif()
endforeach()
# Checked by the install of each component (each package), once by a whole install.
if(CMAKE_GENERATOR STREQUAL "Ninja")
  install(CODE "
    set(ZARN_BUILD_DIR \"${PROJECT_BINARY_DIR}\")
    set(ZARN_NINJA \"${CMAKE_MAKE_PROGRAM}\")
    set(ZARN_TARGETS \"${_zarn_shipped}\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/ZarnStaleCheck.cmake\")
  " ALL_COMPONENTS)
endif()

if(TARGET hubrunner)
  file(RELATIVE_PATH _zarn_sbin_to_lib ${CMAKE_INSTALL_FULL_SBINDIR} ${CMAKE_INSTALL_PREFIX}/${ZARN_INSTALL_PRIVATE_LIBDIR})
  set_target_properties(hubrunner PROPERTIES INSTALL_RPATH "$ORIGIN/${_zarn_sbin_to_lib}")
  install(TARGETS hubrunner RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT daemon)
endif()
foreach(t IN LISTS _zarn_programs)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN/${_zarn_bin_to_lib}")
    install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT apps)
  endif()
endforeach()
if(TARGET unitsim)
  set_target_properties(unitsim PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS unitsim RUNTIME DESTINATION ${ZARN_INSTALL_PRIVATE_LIBDIR} COMPONENT daemon)
endif()
foreach(t IN LISTS _zarn_libraries)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${t} LIBRARY DESTINATION ${ZARN_INSTALL_PRIVATE_LIBDIR} COMPONENT daemon)
  endif()
endforeach()
# A stripped install (the packages) drops the compiler's and linker's names too (.comment), as
# Debian's own packaging strips.
set(_zarn_elves_daemon "")
set(_zarn_elves_apps "")
if(TARGET hubrunner)
  list(APPEND _zarn_elves_daemon ${CMAKE_INSTALL_SBINDIR}/$<TARGET_FILE_NAME:hubrunner>)
endif()
foreach(t IN LISTS _zarn_libraries ITEMS unitsim)
  if(TARGET ${t})
    list(APPEND _zarn_elves_daemon ${ZARN_INSTALL_PRIVATE_LIBDIR}/$<TARGET_FILE_NAME:${t}>)
  endif()
endforeach()
foreach(t IN LISTS _zarn_programs)
  if(TARGET ${t})
    list(APPEND _zarn_elves_apps ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${t}>)
  endif()
endforeach()
foreach(_c daemon apps)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(_f ${_zarn_elves_${_c}})
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${_f}\" RESULT_VARIABLE _rc)
        if(NOT _rc EQUAL 0)
          message(FATAL_ERROR \"strip could not remove the .comment section of \${_f}\")
        endif()
      endforeach()
    endif()
  " COMPONENT ${_c})
endforeach()

# An application's resources go to "<datadir>/zarn/<bundle id>/", where the installed program
# looks for them (platform/base/ResourceFolder.h): "share" beside its "bin". The image generator's
# record of what it drew (assets-manifest.txt) is for the build; no program reads it.
file(RELATIVE_PATH _zarn_bin_to_data ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR})
if(NOT _zarn_bin_to_data STREQUAL "../share")
  message(FATAL_ERROR "The installed programs find their resources in ../share beside their folder: "
                      "CMAKE_INSTALL_BINDIR and CMAKE_INSTALL_DATADIR must stay bin and share")
endif()
function(zarn_install_app_resources bundle_id folder)
  install(DIRECTORY ${folder}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zarn/${bundle_id} COMPONENT apps
          PATTERN .stamp EXCLUDE PATTERN assets-manifest.txt EXCLUDE)
endfunction()
if(TARGET flashpad)
  zarn_install_app_resources(com.zarn.flashpad ${PROJECT_BINARY_DIR}/flashpad.resources)
endif()
foreach(_app consolia traymate)
  if(TARGET ${_app} AND TARGET ${_app}_resources)
    zarn_install_app_resources(com.zarn.${_app} ${PROJECT_BINARY_DIR}/${_app}.resources)
  endif()
endforeach()
# The applications' icons in the desktop's icon theme, which their desktop entries name.
if(TARGET kitassets_icons AND (TARGET consolia OR TARGET traymate))
  install(DIRECTORY ${ZARN_KITASSETS_ICONS_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT apps
          FILES_MATCHING PATTERN "com.zarn.consolia.png" PATTERN "com.zarn.traymate.png")
endif()

# A manual page for each program, with the version it describes: the daemon's among the system
# administration commands (section 8), the others among the users' (section 1).
set(ZARN_VERSION ${PROJECT_VERSION})
foreach(_entry hubrunner:8:daemon unitsim:1:daemon consolia:1:apps traymate:1:apps flashpad:1:apps purgekit:1:apps)
  string(REPLACE ":" ";" _entry "${_entry}")
  list(GET _entry 0 _p)
  list(GET _entry 1 _section)
  list(GET _entry 2 _component)
  if(TARGET ${_p})
    set(_page ${_p}.${_section})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/install/man/${_page} ${PROJECT_BINARY_DIR}/install/man/${_page} @ONLY)
    execute_process(COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/install/man/${_page}
                    OUTPUT_FILE ${PROJECT_BINARY_DIR}/install/man/${_page}.gz RESULT_VARIABLE _zarn_gzip)
    if(NOT _zarn_gzip EQUAL 0)
      message(FATAL_ERROR "gzip could not compress the manual page of ${_p}")
    endif()
    install(FILES ${PROJECT_BINARY_DIR}/install/man/${_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section}
            COMPONENT ${_component})
  endif()
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/install/60-zarn-tetrel.rules DESTINATION lib/udev/rules.d COMPONENT daemon)

# The unit names the daemon by its installed path, known only at install time (--prefix).
if(TARGET hubrunner)
  install(CODE "
    set(ZARN_INSTALLED_SBINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}\")
    set(ZARN_INSTALLED_DATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/install/hubrunner.service.in\"
                   \"${PROJECT_BINARY_DIR}/install/hubrunner.service\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\"
         TYPE FILE FILES \"${PROJECT_BINARY_DIR}/install/hubrunner.service\")
  " COMPONENT daemon)
endif()

# Both applications' desktop entries (the launcher finds the panel through its entry at any
# prefix; their icons are the theme's, by name) and the agent's systemd user unit, which starts it
# with the graphical session and again whenever it ends; each names the installed program, known
# only at install time.
foreach(_app consolia traymate)
  if(TARGET ${_app})
    install(CODE "
      set(ZARN_INSTALLED_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      set(ZARN_INSTALLED_DATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
      configure_file(\"${CMAKE_CURRENT_LIST_DIR}/install/com.zarn.${_app}.desktop.in\"
                     \"${PROJECT_BINARY_DIR}/install/com.zarn.${_app}.desktop\" @ONLY)
      file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
           TYPE FILE FILES \"${PROJECT_BINARY_DIR}/install/com.zarn.${_app}.desktop\")
    " COMPONENT apps)
  endif()
endforeach()
if(TARGET traymate)
  install(CODE "
    set(ZARN_INSTALLED_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/install/traymate.service.in\"
                   \"${PROJECT_BINARY_DIR}/install/traymate.service\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\"
         TYPE FILE FILES \"${PROJECT_BINARY_DIR}/install/traymate.service\")
  " COMPONENT apps)
  # The autostart entry starts the agent on the desktops that start no graphical-session.target
  # (those that do start the user unit, and systemd's autostart generator skips this entry). Its
  # folder is the system's configuration folder: /etc/xdg/autostart for a /usr install, else
  # <prefix>/etc/xdg/autostart. As configuration it outlives a removal of the program, so it names
  # the program in TryExec too (the same path as Exec, which need not be on PATH): desktops then
  # skip it while the program is gone.
  install(CODE "
    set(ZARN_INSTALLED_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/install/traymate-autostart.desktop.in\"
                   \"${PROJECT_BINARY_DIR}/install/autostart/com.zarn.traymate.desktop\" @ONLY)
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(_zarn_xdg \"/etc/xdg\")
    else()
      set(_zarn_xdg \"\${CMAKE_INSTALL_PREFIX}/etc/xdg\")
    endif()
    file(INSTALL DESTINATION \"\${_zarn_xdg}/autostart\"
         TYPE FILE FILES \"${PROJECT_BINARY_DIR}/install/autostart/com.zarn.traymate.desktop\")
  " COMPONENT apps)
endif()

# The Debian packages of the two components: a machine that serves the units takes the daemon's
# alone; the applications' keeps the name of the single package of 0.1-1, so that an upgrade of it
# brings the whole system, the agent's autostart entry (a conffile) staying with its package.
set(ZARN_DAEMON_PACKAGE zarn-daemon)
set(ZARN_APPS_PACKAGE zarn)

# The documentation every Debian package carries: the copyright and the package's changelog, whose
# first entry names the version it describes with the package's Debian revision, and whose
# signer maintains the packages.
set(ZARN_DEBIAN_REVISION 2)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/package/changelog _zarn_changelog_head LIMIT_COUNT 1)
if(NOT _zarn_changelog_head MATCHES "^zarn \\(${PROJECT_VERSION}-${ZARN_DEBIAN_REVISION}\\) ")
  message(FATAL_ERROR "cmake/package/changelog: its first entry must be for version ${PROJECT_VERSION}-${ZARN_DEBIAN_REVISION}")
endif()
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/package/changelog _zarn_changelog_signer REGEX "^ -- " LIMIT_COUNT 1)
if(NOT _zarn_changelog_signer MATCHES "^ -- ([^<>]+ <[^<>@ ]+@[^<>@ ]+>)  [A-Z][a-z][a-z], ")
  message(FATAL_ERROR "cmake/package/changelog: its first entry has no signer line (\" -- Name <address>  date\")")
endif()
set(ZARN_PACKAGE_MAINTAINER "${CMAKE_MATCH_1}")
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install)
execute_process(COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/package/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/install/changelog.Debian.gz RESULT_VARIABLE _zarn_gzip)
if(NOT _zarn_gzip EQUAL 0)
  message(FATAL_ERROR "gzip could not compress cmake/package/changelog")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/package/changelog)
foreach(_c daemon apps)
  string(TOUPPER ${_c} _C)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/copyright ${PROJECT_BINARY_DIR}/install/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ZARN_${_C}_PACKAGE} COMPONENT ${_c})
endforeach()

# Last: the uninstaller's removal script, written from everything installed above. Installed from
# the packages, it removes both: the applications' package that holds it and the daemon's, found
# by the daemon's program.
install(CODE "
  set(ZARN_REMOVAL_SCRIPT \"${CMAKE_INSTALL_DATADIR}/zarn/com.zarn.purgekit/TesmorTetrelUnInstall.sh\")
  set(ZARN_REMOVAL_STAGING \"${PROJECT_BINARY_DIR}/install/TesmorTetrelUnInstall.sh\")
  set(ZARN_REMOVAL_ALSO \"${CMAKE_INSTALL_SBINDIR}/hubrunner\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/ZarnRemovalScript.cmake\")
" COMPONENT apps)
