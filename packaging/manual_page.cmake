# The manual page as it is installed: the source page with the program's
# version put into its header line, whose fourth field (the page's source)
# is "zolf" in the source and "zolf VERSION" in the copy.
#
#   cmake -DSOURCE=doc/zolf.1 -DOUTPUT=build/man/zolf.1 -DVERSION=1.0.0 -P manual_page.cmake

foreach(variable SOURCE OUTPUT VERSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "manual_page.cmake needs -D${variable}=...")
  endif()
endforeach()

file(READ "${SOURCE}" page)
set(header_pattern "\n\\.TH ([^\n]*) \"zolf\" ")
string(REGEX MATCH "${header_pattern}" header "${page}")
if(NOT header)
  message(FATAL_ERROR "${SOURCE}: no header line .TH ... \"zolf\" \"...\" to put the version into")
endif()
string(REGEX REPLACE "${header_pattern}" "\n.TH \\1 \"zolf ${VERSION}\" " page "${page}")
file(WRITE "${OUTPUT}" "${page}")
