# add_dos_program(NAME [LIMIT BYTES] SOURCES...): a DOS .COM program, NAME.COM at the top of
# the build tree. It is linked with the start-up code and dos.ld into an ELF image (NAME.elf,
# kept with a map for looking into its size) and then copied out as the flat binary DOS
# loads at 100h, its size printed. With LIMIT the link fails when the program is larger.
# The start-up code and the linker script belong to the program, not to the library's host: they
# are beside this file, in dos/.
# Nor is a small routine copied into its callers before the whole program is seen: some 300
# bytes of UPGRADE.COM. Given here, for every DOS target, rather than with the toolchain's
# flags, which a build tree keeps from its first configure.
add_compile_options(-fno-early-inlining)

set(DOS_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/dos/dos.ld)
set(DOS_START ${CMAKE_CURRENT_LIST_DIR}/dos/start.cpp)
set(DOS_SIZE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/DosSize.cmake)

function(add_dos_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LIMIT" "")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS} ${DOS_START})
  set_target_properties(${name} PROPERTIES SUFFIX ".elf" LINK_DEPENDS ${DOS_LINKER_SCRIPT})
  target_link_options(${name} PRIVATE -T ${DOS_LINKER_SCRIPT} -Wl,-Map,${name}.map)
  if(arg_LIMIT)
    target_link_options(${name} PRIVATE -Wl,--defsym=__size_limit=${arg_LIMIT})
  endif()
  set(com ${CMAKE_BINARY_DIR}/${name}.COM)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${com}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${com} -DLIMIT=${arg_LIMIT} -P ${DOS_SIZE_SCRIPT}
    BYPRODUCTS ${com}
    VERBATIM)
endfunction()
