# `cmake --install <build> [--prefix P]`: every deliverable built so far, the platform libraries
# they load at run time, the udev rule for the unit's vendor ID, the daemon's systemd unit, the
# applications' desktop entries and the agent's systemd user unit.
# Installed programs find their libraries relative to themselves, so any prefix works.
include(GNUInstallDirs)

# Our libraries are private to our programs (no headers, no versioned names): they live in a
# folder of their own, "<libdir>/zarn", out of the linker's search path.
set(ZARN_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/zarn)
file(RELATIVE_PATH _zarn_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${ZARN_INSTALL_PRIVATE_LIBDIR})

set(_zarn_programs hubrunner unitsim consolia traymate flashpad purgekit)
# The HAL host loads halgate.so from its own library's folder: both go to the library folder.
set(_zarn_libraries zarn_platform zarn_hal clientry halgate)

foreach(t IN LISTS _zarn_programs)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN/${_zarn_bin_to_lib}")
    install(TARGETS ${t} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
foreach(t IN LISTS _zarn_libraries)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${t} LIBRARY DESTINATION ${ZARN_INSTALL_PRIVATE_LIBDIR})
  endif()
endforeach()

# An application's resources go to "<datadir>/zarn/<bundle id>/", found through a
# "<program>.resources" link beside the program.
file(RELATIVE_PATH _zarn_bin_to_data ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR})
function(zarn_install_app_resources program bundle_id folder)
  if(folder)
    install(DIRECTORY ${folder}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zarn/${bundle_id}
            PATTERN .stamp EXCLUDE)
  endif()
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install)
  file(CREATE_LINK ${_zarn_bin_to_data}/zarn/${bundle_id} ${PROJECT_BINARY_DIR}/install/${program}.resources SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/install/${program}.resources DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
if(TARGET flashpad)
  zarn_install_app_resources(flashpad com.zarn.flashpad ${PROJECT_BINARY_DIR}/flashpad.resources)
endif()
if(TARGET purgekit)
  zarn_install_app_resources(purgekit com.zarn.purgekit "")
endif()
foreach(_app consolia traymate)
  if(TARGET ${_app} AND TARGET ${_app}_resources)
    zarn_install_app_resources(${_app} com.zarn.${_app} ${PROJECT_BINARY_DIR}/${_app}.resources)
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
# prefix) and the agent's systemd user unit, which starts it with the graphical session and again
# whenever it ends; each names the installed program, known only at install time.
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
endif()

# The documentation every Debian package carries: the copyright and the changelog, which names
# the version it describes.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/package/changelog _zarn_changelog_head LIMIT_COUNT 1)
if(NOT _zarn_changelog_head MATCHES "^zarn \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/package/changelog: its first entry must be for version ${PROJECT_VERSION}")
endif()
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install)
execute_process(COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/package/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/install/changelog.gz RESULT_VARIABLE _zarn_gzip)
if(NOT _zarn_gzip EQUAL 0)
  message(FATAL_ERROR "gzip could not compress cmake/package/changelog")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/package/changelog)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/package/copyright ${PROJECT_BINARY_DIR}/install/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Last: the uninstaller's removal script, written from everything installed above.
install(CODE "
  set(ZARN_REMOVAL_SCRIPT \"${CMAKE_INSTALL_DATADIR}/zarn/com.zarn.purgekit/TesmorTetrelUnInstall.sh\")
  set(ZARN_REMOVAL_STAGING \"${PROJECT_BINARY_DIR}/install/TesmorTetrelUnInstall.sh\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/ZarnRemovalScript.cmake\")
")
