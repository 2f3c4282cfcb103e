# Installs a build tree into a scratch prefix and builds the examples against it on their
# own, as another program's author would: with find_package, and with pkg-config where it is
# installed. The programs built are run on a small board. The utility's install is checked
# to be as it was.
# The consumer (install_consumer/) is built too, under every compiler and C++ standard.
# cmake -DBUILD=<build tree> -DEXAMPLES=<examples/> -DCONSUMER=<install_consumer/>
#       -DWORK=<scratch> -DCXX=<compiler> [-DCLANGXX=<clang++>] -DPACKAGE_VERSION=<version>
#       [-DPKG_CONFIG=<pkg-config>] -P check_install.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(failed)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command}\nfailed (${failed}):\n${log}")
  endif()
endfunction()

# The lister on a board of one record whose word is "AA".
function(check_lister program)
  execute_process(COMMAND ${program} WORKING_DIRECTORY ${WORK}/board RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "record 1: 0x4141\n")
    message(FATAL_ERROR "${program} answered ${status}:\n${out}${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

foreach(path bin/upgrade share/man/man1/upgrade.1.gz
             include/sharedfile/sharedfile.h include/sharedfile/text.h include/sharedfile/wait.h
             include/sharedfile/console.h include/sharedfile/errors.h
             include/sharedfile/version.h share/doc/libsharedfile-dev/README.md
             share/doc/libsharedfile-dev/copyright
             lib/libsharedfile.a lib/pkgconfig/sharedfile.pc
             lib/cmake/sharedfile/sharedfile-config.cmake
             lib/cmake/sharedfile/sharedfile-config-version.cmake)
  if(NOT EXISTS ${prefix}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
# The host seam is the library's own business.
if(EXISTS ${prefix}/include/sharedfile/host.h)
  message(FATAL_ERROR "host.h was installed")
endif()

# The version file takes any 1.x and refuses another major version.
foreach(wanted 1.0:TRUE 2.0:FALSE)
  string(REPLACE ":" ";" wanted ${wanted})
  list(GET wanted 0 PACKAGE_FIND_VERSION)
  list(GET wanted 1 expected)
  string(REGEX MATCH "^[0-9]+" PACKAGE_FIND_VERSION_MAJOR ${PACKAGE_FIND_VERSION})
  unset(PACKAGE_VERSION_COMPATIBLE)
  include(${prefix}/lib/cmake/sharedfile/sharedfile-config-version.cmake)
  if(NOT PACKAGE_VERSION_COMPATIBLE STREQUAL expected)
    message(FATAL_ERROR "version ${PACKAGE_VERSION} for ${PACKAGE_FIND_VERSION}: "
                        "${PACKAGE_VERSION_COMPATIBLE}")
  endif()
endforeach()

string(REPEAT "A" 136 record)
file(WRITE ${WORK}/board/BBS/GLOBAL/SYSTEM/MESSAGES.HDR ${record})

run(${CMAKE_COMMAND} -S ${EXAMPLES} -B ${WORK}/examples -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build ${WORK}/examples)
check_lister(${WORK}/examples/list_words)

if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs sharedfile RESULT_VARIABLE failed
                  OUTPUT_VARIABLE flags ERROR_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "pkg-config: ${flags}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX} ${EXAMPLES}/list_words.cpp -o ${WORK}/list_words ${flags})
  check_lister(${WORK}/list_words)
endif()

# A program of the board built as its author would: every warning an error, -pedantic, the
# oldest CMake the README names (the project asks for no newer one), under each compiler and
# every C++ standard from 11; and once more with the package read as a CMake before 3.23
# reads it, which takes no file sets: the include directory must come all the same.
set(compilers ${CXX})
if(CLANGXX)
  list(APPEND compilers ${CLANGXX})
endif()
set(builds)
foreach(compiler ${compilers})
  foreach(standard 11 14 17 20 23)
    list(APPEND builds "${compiler}|${standard}|as-is")
  endforeach()
endforeach()
list(APPEND builds "${CXX}|17|3.22.1")
foreach(build ${builds})
  string(REPLACE "|" ";" build "${build}")
  list(GET build 0 compiler)
  list(GET build 1 standard)
  list(GET build 2 pretend)
  if(pretend STREQUAL "as-is")
    set(pretend "")
  endif()
  get_filename_component(compiler_name ${compiler} NAME)
  set(tree ${WORK}/consumer-${compiler_name}-${standard}${pretend})
  run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${tree} -DCMAKE_PREFIX_PATH=${prefix}
      -DCMAKE_CXX_COMPILER=${compiler} -DCMAKE_CXX_STANDARD=${standard}
      -DCMAKE_CXX_STANDARD_REQUIRED=ON -DPRETEND_CMAKE_VERSION=${pretend})
  run(${CMAKE_COMMAND} --build ${tree})
  execute_process(COMMAND ${tree}/consumer WORKING_DIRECTORY ${WORK}/board
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # The version the header says is the package's own.
  if(NOT status EQUAL 0 OR NOT out STREQUAL "${PACKAGE_VERSION}\n0x4141 1 1\n")
    message(FATAL_ERROR "${compiler} C++${standard} ${pretend}: ${status}\n${out}${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
