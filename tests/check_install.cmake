# Installs a build tree into a scratch prefix and builds the examples against it on their
# own, as another program's author would: with find_package, and with pkg-config where it is
# installed. The programs built are run on a small board. The utility's install is checked
# to be as it was.
# cmake -DBUILD=<build tree> -DEXAMPLES=<examples/> -DWORK=<scratch> -DCXX=<compiler>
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
file(REMOVE_RECURSE ${WORK})
