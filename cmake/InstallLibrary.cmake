# The library for the board's other programs on Linux, installed beside the utility as the
# `dev` component: the headers under include/sharedfile/, the static library (the Linux host
# and the routines in one archive), the CMake package sharedfile::sharedfile with its version
# file, and sharedfile.pc for pkg-config.
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/sharedfile)
install(TARGETS sharedfile EXPORT sharedfile-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  FILE_SET HEADERS COMPONENT dev
  FILE_SET generated_headers COMPONENT dev)
install(EXPORT sharedfile-targets NAMESPACE sharedfile:: DESTINATION ${package_dir}
  COMPONENT dev)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/sharedfile-config.cmake.in
  ${PROJECT_BINARY_DIR}/sharedfile-config.cmake INSTALL_DESTINATION ${package_dir})
# The routines' calls and records change only with the major version.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/sharedfile-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/sharedfile-config.cmake
              ${PROJECT_BINARY_DIR}/sharedfile-config-version.cmake
  DESTINATION ${package_dir} COMPONENT dev)

# An archive built with the tree's sanitizers (the test build) needs their run-time in every
# program that links it: the package and the .pc file say so. A release build needs nothing.
get_target_property(archive_needs tree_options INTERFACE_LINK_OPTIONS)
if(archive_needs)
  target_link_options(sharedfile INTERFACE $<INSTALL_INTERFACE:${archive_needs}>)
  list(JOIN archive_needs " " pc_archive_needs)
  string(PREPEND pc_archive_needs " ")
endif()

# The .pc file finds the prefix from where it lies, so --prefix and packaging both hold.
file(RELATIVE_PATH pc_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pc_prefix ${pc_prefix})
configure_file(${CMAKE_CURRENT_LIST_DIR}/sharedfile.pc.in ${PROJECT_BINARY_DIR}/sharedfile.pc
  @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sharedfile.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)

# The README's part for another program's author where Debian looks for a package's
# documents, /usr/share/doc/libsharedfile-dev/ (its copyright file beside it comes with the
# packaging, cmake/Packaging.cmake).
set(library_docs ${CMAKE_INSTALL_DATAROOTDIR}/doc/libsharedfile-dev)
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "## For another program of the board" part_start)
string(FIND "${readme}" "## For engineers" part_end)
if(part_start EQUAL -1 OR part_end LESS part_start)
  message(FATAL_ERROR "README.md has no part for another program of the board")
endif()
math(EXPR part_length "${part_end} - ${part_start}")
string(SUBSTRING "${readme}" ${part_start} ${part_length} library_part)
file(WRITE ${PROJECT_BINARY_DIR}/library-README.md
  "# sharedfile ${PROJECT_VERSION}: the board's file routines on Linux\n\n${library_part}")
install(FILES ${PROJECT_BINARY_DIR}/library-README.md DESTINATION ${library_docs}
  RENAME README.md COMPONENT dev)

# The example program the README names, with its build file, beside it.
install(FILES ${PROJECT_SOURCE_DIR}/examples/list_words.cpp ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
  DESTINATION ${library_docs}/examples COMPONENT dev)
