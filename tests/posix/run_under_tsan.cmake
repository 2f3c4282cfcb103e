# Builds the threads test in a tree of its own with ThreadSanitizer (the threads preset),
# which cannot share a binary with the test build's AddressSanitizer, and runs it.
#
#   cmake -DSOURCE=<source dir> -DBINARY=<tree> -P run_under_tsan.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CMAKE_COMMAND} --preset threads -B ${BINARY}
                WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE configured OUTPUT_QUIET)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the ThreadSanitizer tree did not configure")
endif()
# A few sources and the test: eight jobs at most on a machine shared by the tests.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --parallel 8 --target threads_test
                RESULT_VARIABLE built OUTPUT_QUIET)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the threads test did not build under ThreadSanitizer")
endif()
# Any report fails the run: a race is a failure even where every update was kept.
set(ENV{TSAN_OPTIONS} "halt_on_error=1 exitcode=66")
execute_process(COMMAND ${BINARY}/tests/posix/threads_test RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the threads test failed under ThreadSanitizer (${status})")
endif()
