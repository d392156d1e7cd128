# The release tarball and its checksum, made from the clean git work tree of
# the source into the build tree (packaging/release.cmake):
#   cmake --build build --target release
# gives build/zolf-VERSION.tar.gz and build/zolf-VERSION.tar.gz.sha256.
find_package(Git QUIET)
add_custom_target(release
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT_DIR=${PROJECT_BINARY_DIR}
          -DVERSION=${PROJECT_VERSION} -DGIT=${GIT_EXECUTABLE} -P ${PROJECT_SOURCE_DIR}/packaging/release.cmake
  COMMENT "Making the release tarball zolf-${PROJECT_VERSION}.tar.gz"
  VERBATIM)
