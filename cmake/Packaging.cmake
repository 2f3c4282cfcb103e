# The Debian package: `cpack -G DEB` in a release build leaves upgrade_<version>-1_<arch>.deb
# with the program and its manual page under /usr.
set(CPACK_PACKAGE_NAME upgrade)
set(CPACK_PACKAGE_VENDOR "The board's upgrade maintainers")
set(CPACK_PACKAGE_CONTACT "Seed 1b751111 maintainers <maintainers@users.noreply.c-seed-1b751111.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-shot upgrade of a bulletin board's message header file")
set(CPACK_PACKAGE_DESCRIPTION
  "Adds one to the 16-bit word at byte 114 of every 136-byte record of the board's\n"
  "message header file, \\BBS\\GLOBAL\\SYSTEM\\MESSAGES.HDR, in place, while the board's\n"
  "other programs may have the file open: each record is written under a lock on its\n"
  "two bytes, and sharing conflicts are waited out. Run it once only, from the folder\n"
  "that holds the board.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
# The description holds backslashes: written into the CPack configuration as they are.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The C and C++ run-time libraries the program links, as the system's own tool finds them.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
