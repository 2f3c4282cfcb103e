# Builds the Debian package of a build tree in a scratch folder and checks what it holds:
# the program and its manual page where the system looks for them, and its metadata.
# cmake -DCPACK=... -DDPKG_DEB=... -DBUILD=<build tree> -DWORK=<scratch> -P check_package.cmake
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CPACK} -G DEB -B ${WORK} --config ${BUILD}/CPackConfig.cmake
  RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB packages ${WORK}/*.deb)
list(LENGTH packages count)
if(failed OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages:\n${log}")
endif()

execute_process(COMMAND ${DPKG_DEB} --contents ${packages} OUTPUT_VARIABLE contents)
foreach(path ./usr/bin/upgrade ./usr/share/man/man1/upgrade.1)
  if(NOT contents MATCHES " ${path}(\\.gz)?\n")
    message(FATAL_ERROR "the package does not hold ${path}:\n${contents}")
  endif()
endforeach()

foreach(field "Package: upgrade" "Section: utils" "Maintainer: [^\n]+<[^\n]+@[^\n]+>"
              "Description: [^\n]+\n [^\n]+")
  execute_process(COMMAND ${DPKG_DEB} --field ${packages} OUTPUT_VARIABLE fields)
  if(NOT fields MATCHES "${field}")
    message(FATAL_ERROR "no field like '${field}' in:\n${fields}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
