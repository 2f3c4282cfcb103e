# The size limit of a DOS program is held by its link: a program exactly at its limit links,
# one a byte larger fails to, with the linker's message.
#   cmake -DSOURCE=<this folder> -DWORK=<scratch> -DTOOLCHAIN=<dos-toolchain.cmake> -P ...
function(build limit result output)
  set(tree ${WORK}/limit-${limit})
  file(REMOVE_RECURSE ${tree})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${tree} -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
            -DSIZE_LIMIT=${limit}
    RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT configured EQUAL 0)
    message(FATAL_ERROR "the probe could not be configured:\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree}
    RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${built} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

build(60000 built out)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the probe does not build within 60000 bytes:\n${out}")
endif()
file(SIZE ${WORK}/limit-60000/PROBE.COM size)

build(${size} built out)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the probe of ${size} bytes does not link at a limit of ${size}:\n${out}")
endif()
if(NOT out MATCHES "PROBE.COM: ${size} bytes \\(limit ${size}, 0 to spare\\)")
  message(FATAL_ERROR "the size is not printed with its limit:\n${out}")
endif()

math(EXPR less "${size} - 1")
build(${less} built out)
if(built EQUAL 0)
  message(FATAL_ERROR "the probe of ${size} bytes links at a limit of ${less}")
endif()
if(NOT out MATCHES "the program is larger than its size limit")
  message(FATAL_ERROR "the link failed, but not on the limit:\n${out}")
endif()
message(STATUS "a probe of ${size} bytes links at a limit of ${size}, not at ${less}")
