# Tests of the four-channel controller: in-process against the simulated unit (threads run:
# label concurrency), and end to end against unitsim and hubrunner processes (label e2e).
zarn_add_test(NAME TetrelDeviceControllerTest
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/TetrelSetPropertyTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TetrelGetPropertyTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TetrelLifecycleTest.cpp
  LIBS zarn_tetrel zarn_unitsim_model
  LABELS concurrency
  TIMEOUT 600)
