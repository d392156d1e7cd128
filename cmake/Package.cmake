# Debian package of what cmake/Install.cmake installs, made by CPack from the
# build tree:
#   cpack -G DEB --config build/CPackConfig.cmake
# The package's dependencies are found from the binary by dpkg-shlibdeps
# (package dpkg-dev).
set(ZOLF_PACKAGE_CONTACT "ZOLF maintainers <zolf@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME zolf)
set(CPACK_PACKAGE_VENDOR "ZOLF project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZOLF_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "frame a text file between an STX line and an ENQ line")
set(CPACK_PACKAGE_DESCRIPTION "zolf asks for the name of a text file and the name of a file to save to,\n\
and writes a copy of the text whose first line is the single byte STX (02h)\n\
and whose last line is the single byte ENQ (05h), every line ended by CR LF.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

# Reproducible: every time stamp in the package is SOURCE_DATE_EPOCH, which,
# when the caller does not give it, cpack takes from the last commit of the
# source tree, or, without git history, from the newest entry of the change
# log (packaging/cpack_options.cmake.in, read by cpack at each run).
set(ZOLF_SOURCE_DIR ${PROJECT_SOURCE_DIR})
find_package(Git QUIET)
set(ZOLF_GIT ${GIT_EXECUTABLE})
configure_file(${PROJECT_SOURCE_DIR}/packaging/cpack_options.cmake.in
               ${PROJECT_BINARY_DIR}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackOptions.cmake)

include(CPack)
