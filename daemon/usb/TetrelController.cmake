# The four-channel unit's device controller, the USB device server and the screen classes: one
# library linked into hubrunner (beside zarn_usbaccess, which the updater links too).
add_library(zarn_tetrel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/USBDeviceServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/USBDeviceController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TetrelDeviceController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TetrelDeviceControllerPolling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TetrelDeviceControllerSet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TetrelDeviceControllerSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TetrelDeviceControllerGet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TetrelDeviceControllerInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsFileAccess.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OLEDBitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OLEDDrawQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OLEDControlRotaryKnob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OLEDControlGraphic.cpp)
zarn_target_defaults(zarn_tetrel)
target_link_libraries(zarn_tetrel PUBLIC zarn_daemon_core zarn_usbaccess zarn_messaging zarn_shared_utils zarn_platform)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/tests/TetrelControllerTests.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/tests/TetrelControllerTests.cmake)
endif()

# hubrunner serves the units through the USB device server of this library.
if(TARGET hubrunner)
  target_link_libraries(hubrunner PRIVATE zarn_tetrel)
endif()
