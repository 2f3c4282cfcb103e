# Prints the size of a DOS program, and its limit where it has one:
# cmake -DPROGRAM=<file> [-DLIMIT=<bytes>] -P DosSize.cmake
file(SIZE ${PROGRAM} size)
get_filename_component(name ${PROGRAM} NAME)
if(LIMIT)
  math(EXPR spare "${LIMIT} - ${size}")
  message(STATUS "${name}: ${size} bytes (limit ${LIMIT}, ${spare} to spare)")
else()
  message(STATUS "${name}: ${size} bytes")
endif()
