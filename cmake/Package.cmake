# Debian package of what cmake/Install.cmake installs, made by CPack from the
# build tree:
#   cpack -G DEB --config build/CPackConfig.cmake
# The package's dependencies are found from the binary by dpkg-shlibdeps
# (package dpkg-dev). Its version, maintainer and description are those of
# the Debian source package of debian/: the newest entry of debian/changelog,
# whose upstream part must be the project's version, and debian/control.
include(${PROJECT_SOURCE_DIR}/packaging/debian_fields.cmake)
zolf_debian_fields(${PROJECT_SOURCE_DIR}/debian ZOLF_DEBIAN)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/debian/changelog ${PROJECT_SOURCE_DIR}/debian/control)
if(NOT ZOLF_DEBIAN_UPSTREAM_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog's newest entry is version ${ZOLF_DEBIAN_VERSION}, "
                      "not one of ${PROJECT_VERSION}, the project's version: add an entry for it")
endif()
set(CPACK_PACKAGE_NAME zolf)
set(CPACK_PACKAGE_VENDOR "ZOLF project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZOLF_DEBIAN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${ZOLF_DEBIAN_SUMMARY}")
# CPack puts the blank before each line of the long description and the "."
# on each empty one itself: it is handed the text without them.
string(REGEX REPLACE "(^|\n) \\.(\n|$)" "\\1\\2" description "${ZOLF_DEBIAN_DESCRIPTION}")
string(REGEX REPLACE "(^|\n) " "\\1" description "${description}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${description}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZOLF_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION ${ZOLF_DEBIAN_SECTION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY ${ZOLF_DEBIAN_PRIORITY})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

# The program, its manual page, README.md and NEWS, and the Debian files:
# everything a plain install holds but LICENSE, whose text the copyright file
# carries.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};Program;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};Documents;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};Debian;/")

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
