# Builds the Debian packages of a build tree in a scratch folder and checks what they hold:
# the program and its manual page where the system looks for them; the library's headers,
# archive and package files in the development package beside it; and their metadata.
# cmake -DCPACK=... -DDPKG_DEB=... -DBUILD=<build tree> -DWORK=<scratch> -P check_package.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CPACK} -G DEB -B ${WORK} --config ${BUILD}/CPackConfig.cmake
  RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB packages ${WORK}/*.deb)
list(LENGTH packages count)
if(failed OR NOT count EQUAL 2)
  message(FATAL_ERROR "cpack made ${count} packages:\n${log}")
endif()

# check(<package> PATHS <path>... FIELDS <field pattern>...)
function(check name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PATHS;FIELDS")
  file(GLOB package ${WORK}/${name}_*.deb)
  if(NOT package)
    message(FATAL_ERROR "no package ${name} among ${packages}")
  endif()
  execute_process(COMMAND ${DPKG_DEB} --contents ${package} OUTPUT_VARIABLE contents)
  foreach(path ${arg_PATHS})
    if(NOT contents MATCHES " ${path}(\\.gz)?\n")
      message(FATAL_ERROR "${name} does not hold ${path}:\n${contents}")
    endif()
  endforeach()
  execute_process(COMMAND ${DPKG_DEB} --field ${package} OUTPUT_VARIABLE fields)
  foreach(field "Package: ${name}\n" "Maintainer: [^\n]+<[^\n]+@[^\n]+>"
                "Description: [^\n]+\n [^\n]+" ${arg_FIELDS})
    if(NOT fields MATCHES "${field}")
      message(FATAL_ERROR "no field like '${field}' in:\n${fields}")
    endif()
  endforeach()
  set(contents ${contents} PARENT_SCOPE)
endfunction()

check(upgrade PATHS ./usr/bin/upgrade ./usr/share/man/man1/upgrade.1
              FIELDS "Section: utils" "Description: one-shot upgrade")
if(contents MATCHES "sharedfile|/man3/")
  message(FATAL_ERROR "the utility's package holds the library:\n${contents}")
endif()
check(libsharedfile-dev
      PATHS ./usr/include/sharedfile/sharedfile.h ./usr/include/sharedfile/text.h
            ./usr/include/sharedfile/wait.h ./usr/include/sharedfile/console.h
            ./usr/include/sharedfile/errors.h
            ./usr/lib/libsharedfile.a
            ./usr/lib/cmake/sharedfile/sharedfile-config.cmake
            ./usr/lib/cmake/sharedfile/sharedfile-config-version.cmake
            ./usr/lib/pkgconfig/sharedfile.pc ./usr/include/sharedfile/version.h
            ./usr/share/doc/libsharedfile-dev/README.md
            ./usr/share/doc/libsharedfile-dev/copyright
            ./usr/share/doc/libsharedfile-dev/examples/list_words.cpp
            ./usr/share/doc/libsharedfile-dev/examples/CMakeLists.txt
            ./usr/share/man/man3/sharedfile.3
      FIELDS "Section: libdevel" "Description: DOS file routines")
if(contents MATCHES "/bin/|/man1/")
  message(FATAL_ERROR "the development package holds the utility:\n${contents}")
endif()
file(REMOVE_RECURSE ${WORK})
