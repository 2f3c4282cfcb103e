# Prints the size of a DOS program: cmake -DPROGRAM=<file> -P DosSize.cmake
file(SIZE ${PROGRAM} size)
get_filename_component(name ${PROGRAM} NAME)
message(STATUS "${name}: ${size} bytes")
