# `cmake --install <build> [--prefix P]`: every deliverable built so far, the platform libraries
# they load at run time, the udev rule for the products the system controls, the daemon's systemd
# unit, the applications' desktop entries and icons, the agent's systemd user unit and autostart
# entry, and a manual page for each program.
# Installed programs find their libraries and resources relative to themselves, so any prefix
# works.
include(GNUInstallDirs)

# Our libraries are private to our programs (no headers, no versioned names): they live in a
# folder of their own, "<libdir>/zarn", out of the linker's search path.
set(ZARN_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/zarn)
file(RELATIVE_PATH _zarn_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${ZARN_INSTALL_PRIVATE_LIBDIR})

# The users' programs; the simulated unit, a developer's tool, goes beside our libraries instead
# of on every user's PATH.
set(_zarn_programs hubrunner consolia traymate flashpad purgekit)
# The HAL host loads halgate.so from its own library's folder: both go to the library folder.
set(_zarn_libraries zarn_platform zarn_hal clientry halgate)
# A build older than its sources would install (and package) old programs: the install is
# refused until the build is brought up to date (ZarnStaleCheck.cmake).
set(_zarn_shipped "")
foreach(t IN LISTS _zarn_programs _zarn_libraries ITEMS unitsim flashpad_resources consolia_resources traymate_resources
          kitassets_icons)
  if(TARGET ${t})
    list(APPEND _zarn_shipped ${t})
  endif()
endforeach()
if(CMAKE_GENERATOR STREQUAL "Ninja")
  install(CODE "
    set(ZARN_BUILD_DIR \"${PROJECT_BINARY_DIR}\")
    set(ZARN_NINJA \"${CMAKE_MAKE_PROGRAM}\")
    set(ZARN_TARGETS \"${_zarn_shipped}\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/ZarnStaleCheck.cmake\")
  ")
endif()

foreach(t IN LISTS _zarn_programs)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN/${_zarn_bin_to_lib}")
    install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET unitsim)
  set_target_properties(unitsim PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS unitsim RUNTIME DESTINATION ${ZARN_INSTALL_PRIVATE_LIBDIR})
endif()
foreach(t IN LISTS _zarn_libraries)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${t} LIBRARY DESTINATION ${ZARN_INSTALL_PRIVATE_LIBDIR})
  endif()
endforeach()

# An application's resources go to "<datadir>/zarn/<bundle id>/", where the installed program
# looks for them (platform/base/ResourceFolder.h): "share" beside its "bin".
file(RELATIVE_PATH _zarn_bin_to_data ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR})
if(NOT _zarn_bin_to_data STREQUAL "../share")
  message(FATAL_ERROR "The installed programs find their resources in ../share beside their folder: "
                      "CMAKE_INSTALL_BINDIR and CMAKE_INSTALL_DATADIR must stay bin and share")
endif()
function(zarn_install_app_resources bundle_id folder)
  install(DIRECTORY ${folder}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zarn/${bundle_id} PATTERN .stamp EXCLUDE)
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
  install(DIRECTORY ${ZARN_KITASSETS_ICONS_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
          FILES_MATCHING PATTERN "com.zarn.consolia.png" PATTERN "com.zarn.traymate.png")
endif()

# A manual page for each program, with the version it describes.
set(ZARN_VERSION ${PROJECT_VERSION})
foreach(_p hubrunner unitsim consolia traymate flashpad purgekit)
  if(TARGET ${_p})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/install/man/${_p}.1 ${PROJECT_BINARY_DIR}/install/man/${_p}.1 @ONLY)
    execute_process(COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/install/man/${_p}.1
                    OUTPUT_FILE ${PROJECT_BINARY_DIR}/install/man/${_p}.1.gz RESULT_VARIABLE _zarn_gzip)
    if(NOT _zarn_gzip EQUAL 0)
      message(FATAL_ERROR "gzip could not compress the manual page of ${_p}")
    endif()
    install(FILES ${PROJECT_BINARY_DIR}/install/man/${_p}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/install/60-zarn-tetrel.rules DESTINATION lib/udev/rules.d)

# The unit names the daemon by its installed path, known only at install time (--prefix).
if(TARGET hubrunner)
  install(CODE "
    set(ZARN_INSTALLED_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(ZARN_INSTALLED_DATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/install/hubrunner.service.in\"
                   \"${PROJECT_BINARY_DIR}/install/hubrunner.service\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\"
         TYPE FILE FILES \"${PROJECT_BINARY_DIR}/install/hubrunner.service\")
  ")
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
    ")
  endif()
endforeach()
if(TARGET traymate)
  install(CODE "
    set(ZARN_INSTALLED_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${CMAKE_CURRENT_LIST_DIR}/install/traymate.service.in\"
                   \"${PROJECT_BINARY_DIR}/install/traymate.service\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\"
         TYPE FILE FILES \"${PROJECT_BINARY_DIR}/install/traymate.service\")
  ")
  # The autostart entry starts the agent on the desktops that start no graphical-session.target
  # (those that do start the user unit, and systemd's autostart generator skips this entry). Its
  # folder is the system's configuration folder: /etc/xdg/autostart for a /usr install, else
  # <prefix>/etc/xdg/autostart.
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
  ")
endif()

# The documentation every Debian package carries: the copyright and the package's changelog, whose
# first entry names the version it describes with the package's Debian revision.
set(ZARN_DEBIAN_REVISION 1)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/package/changelog _zarn_changelog_head LIMIT_COUNT 1)
if(NOT _zarn_changelog_head MATCHES "^zarn \\(${PROJECT_VERSION}-${ZARN_DEBIAN_REVISION}\\) ")
  message(FATAL_ERROR "cmake/package/changelog: its first entry must be for version ${PROJECT_VERSION}-${ZARN_DEBIAN_REVISION}")
endif()
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install)
execute_process(COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/package/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/install/changelog.Debian.gz RESULT_VARIABLE _zarn_gzip)
if(NOT _zarn_gzip EQUAL 0)
  message(FATAL_ERROR "gzip could not compress cmake/package/changelog")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/package/changelog)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/copyright ${PROJECT_BINARY_DIR}/install/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Last: the uninstaller's removal script, written from everything installed above.
install(CODE "
  set(ZARN_REMOVAL_SCRIPT \"${CMAKE_INSTALL_DATADIR}/zarn/com.zarn.purgekit/TesmorTetrelUnInstall.sh\")
  set(ZARN_REMOVAL_STAGING \"${PROJECT_BINARY_DIR}/install/TesmorTetrelUnInstall.sh\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/ZarnRemovalScript.cmake\")
")
