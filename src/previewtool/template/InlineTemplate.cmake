# Writes the preview page: the template with its styles and bundled script written inline, so
# the page is one file that loads nothing.
#   -DTEMPLATE=… -DSCRIPT=… -DSTYLES="a.css|b.css" -DOUTPUT=…
file(READ ${TEMPLATE} page)
file(READ ${SCRIPT} script)
string(REPLACE "|" ";" STYLES "${STYLES}")
set(styles "")
foreach(css ${STYLES})
  file(READ ${css} text)
  string(APPEND styles "${text}\n")
endforeach()
string(FIND "${script}" "</body>" body_in_script)
if(NOT body_in_script EQUAL -1)
  message(FATAL_ERROR "the bundled script holds </body>, which the preview program replaces")
endif()
string(REPLACE "/*@PREVIEW_STYLES@*/" "${styles}" page "${page}")
string(REPLACE "/*@PREVIEW_SCRIPT@*/" "${script}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
