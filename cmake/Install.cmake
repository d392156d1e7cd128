# Installation, under the directories GNUInstallDirs names (each can be set
# on the command line, CMAKE_INSTALL_DOCDIR too), below CMAKE_INSTALL_PREFIX
# (or --prefix) and DESTDIR:
#   cmake --install build --prefix /usr
#   DESTDIR=/tmp/root cmake --install build
# A plain install holds the program, its manual page and the documents, in
# three components:
#   Program    bin/zolf, man1/zolf.1.gz and the bash completion
#   Documents  README.md and NEWS in the documents directory
#   Licence    LICENSE in the documents directory
# A fourth, Debian, is what the Debian package made by cpack adds (the
# licence in Debian's form and the Debian change log). It is left out of a
# plain install; cmake/Package.cmake packages Program,
# Documents and Debian.
include(GNUInstallDirs)

install(TARGETS zolf RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Program)

# Manual pages are installed compressed. gzip -n leaves out the name and the
# time stamp, so the same page always gives the same bytes. The source page
# names no version: the copy takes the project's in its header line.
find_program(ZOLF_GZIP gzip REQUIRED)
set(ZOLF_MANPAGE_SOURCE ${PROJECT_SOURCE_DIR}/doc/zolf.1)
set(ZOLF_MANPAGE_COPY ${PROJECT_BINARY_DIR}/man/zolf.1)
set(ZOLF_MANPAGE_GZ ${ZOLF_MANPAGE_COPY}.gz)
add_custom_command(
  OUTPUT ${ZOLF_MANPAGE_GZ}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${ZOLF_MANPAGE_SOURCE} -DOUTPUT=${ZOLF_MANPAGE_COPY}
          -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/packaging/manual_page.cmake
  COMMAND ${ZOLF_GZIP} -n -9 -f ${ZOLF_MANPAGE_COPY}
  DEPENDS ${ZOLF_MANPAGE_SOURCE} ${PROJECT_SOURCE_DIR}/packaging/manual_page.cmake
  COMMENT "Compressing the manual page zolf.1"
  VERBATIM)
add_custom_target(zolf_manpage ALL DEPENDS ${ZOLF_MANPAGE_GZ})
install(FILES ${ZOLF_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Program)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NEWS
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Documents)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Licence)

# The Debian package's own files, at the place Debian gives them (whatever
# the documents directory): the licence as the machine-readable copyright
# file, and the Debian change log compressed the same reproducible way as the
# manual page.
set(ZOLF_DEBIAN_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})
set(ZOLF_CHANGELOG_COPY ${PROJECT_BINARY_DIR}/debian/changelog.Debian)
add_custom_command(
  OUTPUT ${ZOLF_CHANGELOG_COPY}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/debian/changelog ${ZOLF_CHANGELOG_COPY}
  COMMAND ${ZOLF_GZIP} -n -9 -f ${ZOLF_CHANGELOG_COPY}
  DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog
  COMMENT "Compressing the Debian change log"
  VERBATIM)
add_custom_target(zolf_changelog ALL DEPENDS ${ZOLF_CHANGELOG_COPY}.gz)
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${ZOLF_CHANGELOG_COPY}.gz
        DESTINATION ${ZOLF_DEBIAN_DOC_DIR} COMPONENT Debian EXCLUDE_FROM_ALL)

# Bash completion of the options and file names, where bash-completion looks
# for a command's completion by its name: part of the program.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/zolf
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT Program)
