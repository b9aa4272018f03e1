# Runs at install time, before anything is installed: refuses to install (and so to package) a
# build older than its sources, which would put old programs in place. In: ZARN_BUILD_DIR, ZARN_NINJA
# (the build tool), ZARN_TARGETS (what the install takes from the build).
#
# The build tool's dry run must have nothing to do for those targets and for the build's own
# manifest (a CMake file edited since the build was configured). The manifest's check of the
# globbed folders always counts as work in a dry run: it is made for real first (it marks the
# manifest out of date when a folder changed), and the dry run reads a copy of the manifest in
# which that check produces nothing the manifest depends on.

cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

set(_dir "${ZARN_BUILD_DIR}")
if(EXISTS "${_dir}/CMakeFiles/VerifyGlobs.cmake")
  execute_process(COMMAND "${CMAKE_COMMAND}" -P "${_dir}/CMakeFiles/VerifyGlobs.cmake" OUTPUT_QUIET ERROR_QUIET)
endif()
file(READ "${_dir}/build.ninja" _manifest)
string(REGEX REPLACE "\nbuild [^\n:]*cmake\\.verify_globs: VERIFY_GLOBS " "\nbuild zarn-unused-verify-globs: VERIFY_GLOBS "
       _manifest "${_manifest}")
file(WRITE "${_dir}/CMakeFiles/zarn-install-check.ninja" "${_manifest}")
unset(_manifest)
execute_process(COMMAND "${ZARN_NINJA}" -C "${_dir}" -f CMakeFiles/zarn-install-check.ninja -n build.ninja ${ZARN_TARGETS}
                OUTPUT_VARIABLE _dry ERROR_VARIABLE _dry RESULT_VARIABLE _rc)
file(REMOVE "${_dir}/CMakeFiles/zarn-install-check.ninja")
cmake_policy(POP)
if(NOT _rc EQUAL 0 OR NOT _dry MATCHES "ninja: no work to do")
  string(SUBSTRING "${_dry}" 0 2000 _dry)
  message(FATAL_ERROR "The build in ${_dir} is older than its sources: nothing is installed or packaged until "
                      "it is built (cmake --build ${_dir}). The build would do:\n${_dry}")
endif()
