# The release: zolf-VERSION.tar.gz, every file of the last commit under a top
# directory zolf-VERSION/ (less what .gitattributes marks export-ignore), and
# its checksum zolf-VERSION.tar.gz.sha256 in the form sha256sum -c reads.
# Made only from a clean git work tree, so that the tarball is exactly a
# commit, and only when NEWS and debian/changelog have an entry for VERSION.
# The same commit gives the same bytes (git archive takes every time stamp
# from the commit).
#
#   cmake --build build --target release
# runs
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DVERSION=... -DGIT=... -P release.cmake

foreach(variable SOURCE_DIR OUTPUT_DIR VERSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "release.cmake needs -D${variable}=...")
  endif()
endforeach()

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "release: ${text}")
endfunction()

if(NOT GIT OR NOT EXISTS "${GIT}")
  fail("git is needed: a release is made from a git work tree")
endif()
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result ERROR_QUIET)
if(NOT result EQUAL 0)
  fail("${SOURCE_DIR} is no git work tree: a release is made from one")
endif()
file(REAL_PATH "${top}" top)
file(REAL_PATH "${SOURCE_DIR}" source_top)
if(NOT top STREQUAL source_top)
  fail("${SOURCE_DIR} is not the top of its own git work tree (that is ${top})")
endif()
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" status --porcelain
                OUTPUT_VARIABLE changes RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  fail("git status failed")
endif()
if(NOT changes STREQUAL "")
  fail("the work tree is not clean; commit or remove these first:\n${changes}")
endif()

# The version's entries.
set(newest "")
if(EXISTS "${SOURCE_DIR}/NEWS")
  file(STRINGS "${SOURCE_DIR}/NEWS" news REGEX "^zolf [^ ]+ ")
  list(LENGTH news count)
  if(count GREATER 0)
    list(GET news 0 newest)
  endif()
endif()
if(NOT newest MATCHES "^zolf ${VERSION} ")
  fail("the newest entry of NEWS is \"${newest}\", not one for ${VERSION}")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/debian_fields.cmake")
zolf_debian_fields("${SOURCE_DIR}/debian" debian)
if(NOT debian_UPSTREAM_VERSION STREQUAL VERSION)
  fail("the newest entry of debian/changelog is ${debian_VERSION}, not one for ${VERSION}")
endif()

set(name zolf-${VERSION})
set(tarball "${OUTPUT_DIR}/${name}.tar.gz")
file(MAKE_DIRECTORY "${OUTPUT_DIR}")
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" archive --format=tar.gz --prefix=${name}/
                        --output=${tarball} HEAD
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  fail("git archive failed")
endif()
file(SHA256 "${tarball}" sum)
file(WRITE "${tarball}.sha256" "${sum}  ${name}.tar.gz\n")
message(STATUS "release: ${tarball}")
message(STATUS "release: ${tarball}.sha256")
