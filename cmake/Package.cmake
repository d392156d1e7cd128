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

include(CPack)
