# `cmake --install <build> [--prefix P]`: every deliverable built so far, the platform libraries
# they load at run time, the udev rule for the unit's vendor ID and the daemon's systemd unit.
# Installed programs find their libraries relative to themselves, so any prefix works.
include(GNUInstallDirs)

file(RELATIVE_PATH _zarn_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

set(_zarn_programs hubrunner unitsim)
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
    install(TARGETS ${t} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endforeach()

# Resources of the applications go with the applications, once they are built.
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
