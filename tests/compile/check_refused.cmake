# cmake -DCXX=... -DSOURCE=... -DFLAGS=a;b -DCONTROL=NAME -P check_refused.cmake
# SOURCE must compile with CONTROL defined and must not compile without it: whatever words
# the compiler refuses it in, the refusal is then the one line CONTROL changes.
function(compile result)
  execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only ${FLAGS} ${ARGN} ${SOURCE}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${status} PARENT_SCOPE)
  set(${result}_output "${out}" PARENT_SCOPE)
endfunction()

compile(control -D${CONTROL})
if(NOT control EQUAL 0)
  message(FATAL_ERROR "${SOURCE} with ${CONTROL} does not compile:\n${control_output}")
endif()
compile(refused)
if(refused EQUAL 0)
  message(FATAL_ERROR "${SOURCE} compiles, but must be refused")
endif()
message(STATUS "refused, as it must be:\n${refused_output}")
