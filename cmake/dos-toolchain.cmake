# Real-mode DOS programs (.COM, tiny model) with the machine's own g++: 16-bit code for a 386
# or later, no C++ run time, everything in one 64 KiB segment at 100h (see cmake/dos/dos.ld).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
# No C library to link a test program against: the compiler is checked by compiling only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Every byte counts in a .COM program: optimised for size as a whole at link time.
# -freg-struct-return: the host's Reply comes back in EAX:EDX, not through memory.
# -malign-data=abi: strings and tables are not padded to cache lines.
# -fno-tree-loop-distribute-patterns: no memset/memcpy calls made up from loops.
# -fmerge-all-constants: equal constants, arrays of them included, are kept once.
# max-inline-insns-auto=0: a routine with several callers is not copied into each of them on
# the guess that it is small; WriteAt was, at some fifty bytes a copy.
set(dos_flags "-m16 -march=i386 -Oz -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fcf-protection=none \
-fno-threadsafe-statics -fomit-frame-pointer -mregparm=3 -freg-struct-return \
-mpreferred-stack-boundary=2 -malign-data=abi -fno-caller-saves \
-fno-tree-loop-distribute-patterns -fmerge-all-constants --param=max-inline-insns-auto=0 \
-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "${dos_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "${dos_flags} -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--build-id=none \
-Wl,--no-warn-rwx-segments")
set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
