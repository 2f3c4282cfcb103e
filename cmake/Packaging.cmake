# The Debian packages, split as Debian splits them: `cpack -G DEB` in a release build leaves
# upgrade_<version>-1_<arch>.deb, the program and its manual page under /usr, and
# libsharedfile-dev_<version>-1_<arch>.deb, the library for building the board's other
# programs (cmake/InstallLibrary.cmake).
set(CPACK_PACKAGE_NAME upgrade)
set(CPACK_PACKAGE_VENDOR "The board's upgrade maintainers")
set(CPACK_PACKAGE_CONTACT "Board Upgrade Maintainers <upgrade-maintainers@lists.example.org>")
# Each package's description begins with its own summary line; the common summary stays
# empty, as CPack would put it before both.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEBIAN_UPGRADE_DESCRIPTION
  "one-shot upgrade of a bulletin board's message header file\n"
  "Adds one to the 16-bit word at byte 114 of every 136-byte record of the board's\n"
  "message header file, \\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR, in place, while the board's\n"
  "other programs may have the file open: each record is written under a lock on its\n"
  "two bytes, and sharing conflicts are waited out. Run it once only, from the folder\n"
  "that holds the board.")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "DOS file routines for a bulletin board's shared files (development files)\n"
  "The board's file routines on Linux, for programs that use the board's files while\n"
  "other programs have them open: opens that wait out sharing conflicts, positioned and\n"
  "record transfers under byte-range locks, string transfers and directory searches,\n"
  "with DOS semantics on an ordinary file tree. The headers (<sharedfile/sharedfile.h>),\n"
  "the static library, a CMake package (find_package(sharedfile), target\n"
  "sharedfile::sharedfile) and a pkg-config file.")
foreach(component UPGRADE DEV)
  string(JOIN "" CPACK_DEBIAN_${component}_DESCRIPTION ${CPACK_DEBIAN_${component}_DESCRIPTION})
endforeach()
set(CPACK_STRIP_FILES ON)
# The description holds backslashes: written into the CPack configuration as they are.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL upgrade dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_UPGRADE_PACKAGE_NAME upgrade)
set(CPACK_DEBIAN_UPGRADE_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libsharedfile-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The C and C++ run-time libraries the program links, as the system's own tool finds them.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(WARNING "dpkg-shlibdeps not found (dpkg-dev): the Debian packages would name no "
                  "dependencies")
endif()

# The copyright file Debian asks of every package, beside the library's README.
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${library_docs} COMPONENT dev)

include(CPack)
