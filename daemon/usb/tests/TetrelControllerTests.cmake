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

if(TARGET zarn_daemon_testsupport AND EXISTS ${PROJECT_SOURCE_DIR}/tests/support/E2E.h)
  zarn_add_test(NAME TetrelE2ETest SOURCES ${CMAKE_CURRENT_LIST_DIR}/TetrelE2ETest.cpp
    LIBS zarn_daemon_testsupport zarn_e2e LABELS e2e TIMEOUT 900)
  if(TARGET TetrelE2ETest)
    add_dependencies(TetrelE2ETest hubrunner unitsim)
  endif()
  # A bounded chaos run (ZARN_CHAOS_SECONDS, 20 by default; ZARN_CHAOS_SEED) with sets across sleep,
  # restarts, kills, unplugs and an unwritable settings folder.
  zarn_add_test(NAME SettingsChaosE2ETest SOURCES ${CMAKE_CURRENT_LIST_DIR}/SettingsChaosE2ETest.cpp
    LIBS zarn_daemon_testsupport zarn_e2e LABELS e2e TIMEOUT 300)
  if(TARGET SettingsChaosE2ETest)
    add_dependencies(SettingsChaosE2ETest hubrunner unitsim)
  endif()
  # The daemon following a mock login manager on a private system bus.
  zarn_add_test(NAME LogindE2ETest SOURCES ${CMAKE_CURRENT_LIST_DIR}/LogindE2ETest.cpp
    LIBS zarn_daemon_testsupport zarn_e2e LABELS e2e TIMEOUT 600)
  if(TARGET LogindE2ETest)
    add_dependencies(LogindE2ETest hubrunner unitsim)
  endif()
endif()

zarn_add_test(NAME OLEDDisplayTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/OLEDDisplayTest.cpp
  LIBS zarn_tetrel zarn_unitsim_model LABELS concurrency)

zarn_add_fuzzer(NAME TetrelRequest SOURCES ${CMAKE_CURRENT_LIST_DIR}/TetrelRequestFuzz.cpp
  LIBS zarn_tetrel CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/tetrelset THREADS)
