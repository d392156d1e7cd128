# The fields of the Debian source package in debian/ that the package made
# by cpack shares with it:
#
#   zolf_debian_fields(<debian directory> <prefix>)
#
# sets, from the newest entry of debian/changelog,
#   <prefix>_VERSION            its version, as 1.0.0-0~upstream1
#   <prefix>_UPSTREAM_VERSION   the part before the last hyphen, 1.0.0
#   <prefix>_REVISION           the part after it, 0~upstream1
# and from the binary package's stanza of debian/control (or the source
# stanza, for the fields that the binary stanza leaves to it)
#   <prefix>_MAINTAINER, <prefix>_SECTION, <prefix>_PRIORITY
#   <prefix>_SUMMARY            the first line of the Description field
#   <prefix>_DESCRIPTION        its other lines, each with its leading blank
#                               (" ." between paragraphs), as in the file

function(zolf_debian_control_field stanza field out)
  # A field runs from "Field:" at the start of a line to the next line that
  # does not start with a blank.
  if(stanza MATCHES "(^|\n)${field}:[ ]*([^\n]*(\n[ \t][^\n]*)*)")
    set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

function(zolf_debian_fields debian prefix)
  file(STRINGS "${debian}/changelog" entries REGEX "^[a-z0-9][a-z0-9.+-]* \\([^)]+\\) ")
  list(LENGTH entries count)
  if(count EQUAL 0 OR NOT entries MATCHES "^[^ ]+ \\(([^)]+)\\) ")
    message(FATAL_ERROR "${debian}/changelog: no entry with a version")
  endif()
  set(version "${CMAKE_MATCH_1}")
  if(NOT version MATCHES "^(.+)-([^-]+)$")
    message(FATAL_ERROR "${debian}/changelog: ${version} has no Debian revision")
  endif()
  set(${prefix}_VERSION "${version}" PARENT_SCOPE)
  set(${prefix}_UPSTREAM_VERSION "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${prefix}_REVISION "${CMAKE_MATCH_2}" PARENT_SCOPE)

  file(READ "${debian}/control" control)
  # Stanzas are separated by a blank line; the first is the source's, the
  # second the binary package's.
  string(REGEX REPLACE "\n[ \t]*\n" "\n\n" control "${control}")
  string(FIND "${control}" "\n\n" end)
  if(end LESS 0)
    message(FATAL_ERROR "${debian}/control: no binary package stanza")
  endif()
  string(SUBSTRING "${control}" 0 ${end} source)
  math(EXPR start "${end} + 2")
  string(SUBSTRING "${control}" ${start} -1 binary)
  string(FIND "${binary}" "\n\n" end)
  if(end GREATER_EQUAL 0)
    string(SUBSTRING "${binary}" 0 ${end} binary)
  endif()
  foreach(field Maintainer Section Priority)
    zolf_debian_control_field("${binary}" ${field} value)
    if(value STREQUAL "")
      zolf_debian_control_field("${source}" ${field} value)
    endif()
    string(TOUPPER ${field} name)
    set(${prefix}_${name} "${value}" PARENT_SCOPE)
  endforeach()
  zolf_debian_control_field("${binary}" Description description)
  if(NOT description MATCHES "^([^\n]+)\n(.*)$")
    message(FATAL_ERROR "${debian}/control: the binary package has no long Description")
  endif()
  set(${prefix}_SUMMARY "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${prefix}_DESCRIPTION "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()
