# Installation: the program as bin/zolf and its manual page in section 1.
# Honours CMAKE_INSTALL_PREFIX (or --prefix) and DESTDIR:
#   cmake --install build --prefix /usr
#   DESTDIR=/tmp/root cmake --install build
include(GNUInstallDirs)

install(TARGETS zolf RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are installed compressed. gzip -n leaves out the name and the
# time stamp, so the same page always gives the same bytes.
find_program(ZOLF_GZIP gzip REQUIRED)
set(ZOLF_MANPAGE_SOURCE ${PROJECT_SOURCE_DIR}/doc/zolf.1)
set(ZOLF_MANPAGE_COPY ${PROJECT_BINARY_DIR}/man/zolf.1)
set(ZOLF_MANPAGE_GZ ${ZOLF_MANPAGE_COPY}.gz)
add_custom_command(
  OUTPUT ${ZOLF_MANPAGE_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND ${CMAKE_COMMAND} -E copy ${ZOLF_MANPAGE_SOURCE} ${ZOLF_MANPAGE_COPY}
  COMMAND ${ZOLF_GZIP} -n -9 -f ${ZOLF_MANPAGE_COPY}
  DEPENDS ${ZOLF_MANPAGE_SOURCE}
  COMMENT "Compressing the manual page zolf.1"
  VERBATIM)
add_custom_target(zolf_manpage ALL DEPENDS ${ZOLF_MANPAGE_GZ})

install(FILES ${ZOLF_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence, as the machine-readable copyright file of Debian, and the
# package's change log, compressed the same reproducible way.
set(ZOLF_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})
set(ZOLF_CHANGELOG_COPY ${PROJECT_BINARY_DIR}/doc/changelog.Debian)
add_custom_command(
  OUTPUT ${ZOLF_CHANGELOG_COPY}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian ${ZOLF_CHANGELOG_COPY}
  COMMAND ${ZOLF_GZIP} -n -9 -f ${ZOLF_CHANGELOG_COPY}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian
  COMMENT "Compressing the package change log"
  VERBATIM)
add_custom_target(zolf_changelog ALL DEPENDS ${ZOLF_CHANGELOG_COPY}.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${ZOLF_CHANGELOG_COPY}.gz DESTINATION ${ZOLF_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME ${PROJECT_NAME})

# Bash completion of the options and file names, where bash-completion looks
# for a command's completion by its name.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/zolf
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
