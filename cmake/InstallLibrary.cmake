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
