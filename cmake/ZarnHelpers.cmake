# Shared build rules: warnings, sanitizers, tests, fuzz targets.

set(ZARN_WARNINGS -Wall -Wextra)
if(ZARN_WERROR)
  list(APPEND ZARN_WARNINGS -Werror)
endif()

# clang 14 does not define gcc's __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, which the code
# and the tests ask: the sanitizer builds define them on either compiler.
if(ZARN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_definitions(__SANITIZE_ADDRESS__=1)
  endif()
  add_link_options(-fsanitize=address,undefined)
elseif(ZARN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_definitions(__SANITIZE_THREAD__=1)
  endif()
  add_link_options(-fsanitize=thread)
elseif(NOT ZARN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ZARN_SANITIZE must be empty, address or thread")
endif()

# A shared library must name every symbol it uses. Not in the sanitizer builds: clang links the
# sanitizer runtime into the executables only, where the libraries find it when they are loaded.
if(ZARN_SANITIZE STREQUAL "" AND NOT ZARN_FUZZ)
  set(ZARN_NO_UNDEFINED "LINKER:--no-undefined")
else()
  set(ZARN_NO_UNDEFINED "")
endif()

# The distribution's hardening, as dpkg-buildflags gives it with hardening=+all: fortified C
# library calls, the stack protector, format-string checks, relocations resolved at start and then
# read-only. For the optimised builds without sanitizers, which the package is made from (the
# sanitizer and fuzz builds check more themselves). Test code, compiled without the optimiser
# (zarn_test_defaults), which the fortified calls need, ships nowhere and is left as it was.
if(ZARN_SANITIZE STREQUAL "" AND NOT ZARN_FUZZ AND CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release|MinSizeRel)$")
  add_compile_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:ZARN_TEST_CODE>>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong;-Wformat;-Werror=format-security>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

if(ZARN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZARN_FUZZ needs clang (CXX=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# zarn_add_tests_subdirectory(): the folder's tests/ (tests, their helpers and the fuzz targets),
# left out when neither tests nor fuzzers are built.
macro(zarn_add_tests_subdirectory)
  if(ZARN_BUILD_TESTS OR ZARN_FUZZ)
    add_subdirectory(tests)
  endif()
endmacro()

# zarn_target_defaults(target): our warning set and the source root as include path.
function(zarn_target_defaults target)
  target_compile_options(${target} PRIVATE ${ZARN_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# A test program's own sources are compiled without optimisation in every build: the code under
# test keeps the build's level, and the tests' GoogleTest expansions, half of all compiling, take
# half the time. The precompiled GoogleTest headers are made the same way (one level for all).
function(zarn_test_defaults target)
  zarn_target_defaults(${target})
  target_compile_options(${target} PRIVATE -O0)
  # A test's few files share names (fixtures, helpers) that one unity file would collide on.
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  # Without the hardening above.
  set_target_properties(${target} PROPERTIES ZARN_TEST_CODE ON)
endfunction()

# zarn_add_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
# One GoogleTest executable, registered with CTest as one test. Label "concurrency"
# puts it in the ThreadSanitizer stage; "e2e" marks multi-process tests.
function(zarn_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ZARN_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  zarn_test_defaults(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  zarn_use_test_pch(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "ZARN_BUILD_DIR=${PROJECT_BINARY_DIR};ZARN_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZARN_FATAL_ASSERTS=1")
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if("concurrency" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY ZARN_CONCURRENCY_TARGETS ${T_NAME})
  endif()
endfunction()

# One executable whose precompiled GoogleTest headers the test executables reuse (same flags,
# so the one .gch fits them all).
function(zarn_use_test_pch target)
  if(NOT TARGET zarn_test_pch)
    add_executable(zarn_test_pch EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/PchMain.cpp)
    zarn_test_defaults(zarn_test_pch)
    target_link_libraries(zarn_test_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
    target_precompile_headers(zarn_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake/GTestPch.h)
  endif()
  target_precompile_headers(${target} REUSE_FROM zarn_test_pch)
endfunction()

# zarn_add_qt_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [WINDOWED [WINDOW_MANAGER]]
#                  [BUNDLE app])
# A GoogleTest executable on the testkit's main: one QApplication on the offscreen platform at
# scale 1, the kit's fonts, a fresh XDG_RUNTIME_DIR and ZARN_ROOT. Labelled kit-qt unless LABELS
# is given. WINDOWED runs it under xvfb-run on the xcb platform (label windowed, one at a time);
# WINDOW_MANAGER adds openbox on that display, for focus and activation as on a desktop.
# BUNDLE points ZARN_BUNDLE at <build>/<app>.resources and builds that folder first.
function(zarn_add_qt_test)
  cmake_parse_arguments(T "WINDOWED;WINDOW_MANAGER" "NAME;TIMEOUT;BUNDLE" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ZARN_BUILD_TESTS OR NOT ZARN_BUILD_APPS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  zarn_test_defaults(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zarn_testkit GTest::gtest GTest::gmock Threads::Threads)
  zarn_use_test_pch(${T_NAME})
  set(env "ZARN_BUILD_DIR=${PROJECT_BINARY_DIR}" "ZARN_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "ZARN_FATAL_ASSERTS=1")
  if(T_BUNDLE)
    list(APPEND env "ZARN_BUNDLE=${PROJECT_BINARY_DIR}/${T_BUNDLE}.resources")
    add_dependencies(${T_NAME} ${T_BUNDLE}_resources)
  endif()
  if(ZARN_SANITIZE STREQUAL "address")
    list(APPEND env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/platform/testkit/lsan.supp:print_suppressions=0")
  endif()
  if(NOT T_LABELS)
    set(T_LABELS kit-qt)
  endif()
  if(T_WINDOWED)
    set(wm "")
    if(T_WINDOW_MANAGER)
      set(wm ${PROJECT_SOURCE_DIR}/cmake/with-window-manager.sh)
    endif()
    add_test(NAME ${T_NAME} COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" ${wm} $<TARGET_FILE:${T_NAME}>)
    list(APPEND env "QT_QPA_PLATFORM=xcb" "QT_XCB_GL_INTEGRATION=none" "ZARN_TEST_WINDOWED=1")
    list(REMOVE_ITEM T_LABELS kit-qt)
    list(APPEND T_LABELS windowed)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK xvfb)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}" LABELS "${T_LABELS}")
endfunction()

# zarn_script_targets(script out_var): the build targets of the programs `script` (run,
# panel-demo, agent-demo) starts, from scripts/programs, the one list that scripts/run builds and
# the demos check: a test that runs a demo builds them first.
function(zarn_script_targets script out_var)
  set(table ${PROJECT_SOURCE_DIR}/scripts/programs)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(STRINGS ${table} lines REGEX "^[^#]")
  set(targets "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(LENGTH fields count)
    if(count LESS 3)
      continue()
    endif()
    list(SUBLIST fields 2 -1 scripts)
    if(script IN_LIST scripts)
      list(GET fields 0 target)
      list(APPEND targets ${target})
    endif()
  endforeach()
  if(NOT targets)
    message(FATAL_ERROR "scripts/programs names no program that ${script} starts")
  endif()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

# The ThreadSanitizer stage builds only what the concurrency tests need: target concurrency_tests.
# A test that loads or starts another artifact declares it with add_dependencies.
function(zarn_make_concurrency_target)
  get_property(targets GLOBAL PROPERTY ZARN_CONCURRENCY_TARGETS)
  add_custom_target(concurrency_tests)
  if(targets)
    add_dependencies(concurrency_tests ${targets})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zarn_make_concurrency_target)

# zarn_add_fuzzer(NAME name SOURCES ... LIBS ... [CORPUS dir] [THREADS])
# With ZARN_FUZZ a libFuzzer binary (fuzz_<name>), run by scripts/test for a bounded time.
# Otherwise the same entry point is linked with a replay driver and runs its seed corpus as a test,
# so every build (and the sanitizer builds) exercises the parser on the seeds. THREADS: the target
# starts a thread, so its replay runs in the ThreadSanitizer stage too.
function(zarn_add_fuzzer)
  cmake_parse_arguments(F "THREADS" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  set(target fuzz_${F_NAME})
  if(F_CORPUS AND NOT IS_ABSOLUTE "${F_CORPUS}")
    set(F_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS})
  endif()
  if(ZARN_FUZZ)
    add_executable(${target} ${F_SOURCES})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  elseif(ZARN_BUILD_TESTS)
    if(NOT TARGET zarn_fuzz_replay)
      # The replay driver, compiled once for every fuzz target.
      add_library(zarn_fuzz_replay OBJECT ${PROJECT_SOURCE_DIR}/platform/testsupport/FuzzReplayMain.cpp)
      zarn_test_defaults(zarn_fuzz_replay)
    endif()
    add_executable(${target} ${F_SOURCES} $<TARGET_OBJECTS:zarn_fuzz_replay>)
    add_test(NAME ${target} COMMAND ${target} ${F_CORPUS})
    set_tests_properties(${target} PROPERTIES TIMEOUT 120 LABELS fuzz)
    if(F_THREADS)
      set_tests_properties(${target} PROPERTIES LABELS "fuzz;concurrency")
      set_property(GLOBAL APPEND PROPERTY ZARN_CONCURRENCY_TARGETS ${target})
    endif()
  else()
    return()
  endif()
  zarn_target_defaults(${target})
  target_link_libraries(${target} PRIVATE ${F_LIBS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY ZARN_FUZZ_TARGETS "$<TARGET_FILE:${target}>|${F_CORPUS}")
  set_property(GLOBAL APPEND PROPERTY ZARN_FUZZ_TARGET_NAMES ${target})
endfunction()

# Written at the end of configuration: one line per fuzz target, "<binary> <seed corpus dir>".
function(zarn_write_fuzz_list)
  get_property(items GLOBAL PROPERTY ZARN_FUZZ_TARGETS)
  set(text "")
  foreach(item IN LISTS items)
    string(REPLACE "|" ";" parts "${item}")
    list(GET parts 0 tgt)
    list(LENGTH parts n)
    set(corpus "")
    if(n GREATER 1)
      list(GET parts 1 corpus)
    endif()
    string(APPEND text "${tgt} ${corpus}\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz-targets.txt CONTENT "${text}")
  # The fuzz stage builds only these: target fuzzers.
  get_property(names GLOBAL PROPERTY ZARN_FUZZ_TARGET_NAMES)
  add_custom_target(fuzzers)
  if(names)
    add_dependencies(fuzzers ${names})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL zarn_write_fuzz_list)

# zarn_add_bench(NAME name SOURCES ... LIBS ...): a Google Benchmark executable (not a test).
function(zarn_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT ZARN_HAVE_BENCH)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  zarn_target_defaults(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# zarn_add_app_resources(APP name [BUNDLE_ID id] [FILES ...])
# Target <name>_resources: the folder <build>/<name>.resources/ (what Bundle finds beside the
# executable <build>/<name>, and what tests point ZARN_BUNDLE at) with every image kitassets draws
# and its "assets-manifest.txt", the authored files of resources/<id>/ and FILES (paths under
# resources/, for the model resources several applications carry, or absolute paths of files the
# configuration wrote). Needs ZARN_BUILD_APPS.
function(zarn_add_app_resources)
  cmake_parse_arguments(R "" "APP;BUNDLE_ID" "FILES" ${ARGN})
  if(NOT ZARN_BUILD_APPS)
    return()
  endif()
  set(dest ${PROJECT_BINARY_DIR}/${R_APP}.resources)
  set(files)
  if(R_BUNDLE_ID)
    file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/${R_BUNDLE_ID}/*)
  endif()
  foreach(f IN LISTS R_FILES)
    if(IS_ABSOLUTE ${f})
      list(APPEND files ${f})
    else()
      list(APPEND files ${PROJECT_SOURCE_DIR}/resources/${f})
    endif()
  endforeach()
  set(copy_files)
  if(files)
    set(copy_files COMMAND ${CMAKE_COMMAND} -E copy ${files} ${dest}/)
  endif()
  add_custom_command(
    OUTPUT ${dest}/.stamp
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dest}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${ZARN_KITASSETS_DIR} ${dest}
    ${copy_files}
    COMMAND ${CMAKE_COMMAND} -E touch ${dest}/.stamp
    DEPENDS ${ZARN_KITASSETS_DIR}/assets-manifest.txt kitassets_images ${files}
    COMMENT "Resource folder ${R_APP}.resources")
  add_custom_target(${R_APP}_resources ALL DEPENDS ${dest}/.stamp)
endfunction()

# zarn_unity_alone(target files...): files compiled on their own in a unity build, for names of
# their own (file-local constants and helpers, dispatch tables) that another file of the target
# uses too.
function(zarn_unity_alone target)
  get_target_property(dir ${target} SOURCE_DIR)
  set_source_files_properties(${ARGN} DIRECTORY ${dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
