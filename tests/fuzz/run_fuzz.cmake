# Builds the fuzz targets in their own tree (the fuzz preset, clang++) or runs one of them
# for a bounded time on its seed corpus; a test of the normal test tree does each step.
#
#   cmake -DSOURCE=<source dir> -DBINARY=<fuzz tree> -DSTEP=build -P run_fuzz.cmake
#   cmake -DSOURCE=... -DBINARY=... -DSTEP=run -DTARGET=<name> -DSECONDS=<n> -P run_fuzz.cmake
#
# Where clang++ or libFuzzer is missing it says SKIPPED and the test counts as skipped.
cmake_minimum_required(VERSION 3.25)

if(STEP STREQUAL "build")
  find_program(CLANGXX clang++)
  if(NOT CLANGXX)
    message("SKIPPED: clang++ not found; install clang and libclang-rt-14-dev to fuzz")
    return()
  endif()
  # libFuzzer is a separate package: try it on a target of one line first.
  set(probe ${BINARY}-probe)
  file(MAKE_DIRECTORY ${probe})
  file(WRITE ${probe}/probe.cpp
       "#include <stddef.h>\n#include <stdint.h>\n"
       "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
  execute_process(COMMAND ${CLANGXX} -fsanitize=fuzzer,address ${probe}/probe.cpp -o ${probe}/probe
                  RESULT_VARIABLE probed OUTPUT_QUIET ERROR_QUIET)
  if(NOT probed EQUAL 0)
    message("SKIPPED: clang++ cannot link libFuzzer; install libclang-rt-14-dev to fuzz")
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --preset fuzz -B ${BINARY}
                  WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE configured)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "the fuzz tree did not configure")
  endif()
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  if(cores GREATER 8)
    set(cores 8)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --parallel ${cores}
                  RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "the fuzz targets did not build")
  endif()
elseif(STEP STREQUAL "run")
  set(program ${BINARY}/tests/fuzz/${TARGET})
  if(NOT EXISTS ${program})
    message("SKIPPED: ${TARGET} was not built (see the fuzz_build test)")
    return()
  endif()
  # New inputs go to a scratch corpus; the seeds in the tree are only read.
  set(scratch ${BINARY}/runs/${TARGET})
  file(REMOVE_RECURSE ${scratch})
  file(MAKE_DIRECTORY ${scratch}/corpus)
  execute_process(COMMAND ${program} -max_total_time=${SECONDS} -timeout=60 -rss_limit_mb=2048
                          -artifact_prefix=${scratch}/ ${scratch}/corpus
                          ${SOURCE}/tests/fuzz/corpus/${TARGET}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(GLOB found ${scratch}/crash-* ${scratch}/leak-* ${scratch}/timeout-* ${scratch}/oom-*)
    message(FATAL_ERROR "${TARGET} failed (${status}); the input: ${found}\n"
                        "re-run it with: ${program} <input>")
  endif()
else()
  message(FATAL_ERROR "STEP must be build or run")
endif()
