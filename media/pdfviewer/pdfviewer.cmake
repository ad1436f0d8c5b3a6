# Builds the document viewer's resources from Debian's pdf.js (libjs-pdf):
# its viewer page with our settings script and the worker's code loaded into
# the page (so no worker thread starts), under a policy that forbids code made
# from strings and loads from anywhere but our own pages.
set(PDFJS_DIR /usr/share/javascript/pdf)
if(NOT EXISTS ${PDFJS_DIR}/web/viewer.html)
  message(FATAL_ERROR "pdf.js is missing: install libjs-pdf (scripts/install-deps.sh)")
endif()

set(policy "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data: blob:; connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'")
file(READ ${PDFJS_DIR}/web/viewer.html page)
string(REPLACE "<meta charset=\"utf-8\">"
  "<meta charset=\"utf-8\">\n    <meta http-equiv=\"Content-Security-Policy\" content=\"${policy}\">" page "${page}")
# English texts built in: the package's translations are not part of it.
string(REPLACE "<link rel=\"resource\" type=\"application/l10n\" href=\"locale/locale.properties\">"
  "<script type=\"application/l10n\">{\"default_locale\":\"en-US\",\"locales\":{\"en-us\":{}}}</script>" page "${page}")
string(REPLACE "<script src=\"viewer.js\"></script>"
  "<script src=\"../build/pdf.worker.js\"></script>\n  <script src=\"pelto-viewer.js\"></script>\n  <script src=\"viewer.js\"></script>" page "${page}")
if(NOT page MATCHES "pelto-viewer.js" OR NOT page MATCHES "Content-Security-Policy")
  message(FATAL_ERROR "pdf.js viewer page has an unexpected shape: ${PDFJS_DIR}/web/viewer.html")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/pdfviewer/viewer.html "${page}")

# The package's folders of pictures, character maps and fonts, as installed.
set(entries
  "<file alias=\"res/res/viewer.html\">${CMAKE_CURRENT_BINARY_DIR}/pdfviewer/viewer.html</file>"
  "<file alias=\"res/res/pelto-viewer.js\">${CMAKE_CURRENT_SOURCE_DIR}/pdfviewer/pelto-viewer.js</file>"
  "<file alias=\"res/res/viewer.js\">${PDFJS_DIR}/web/viewer.js</file>"
  "<file alias=\"res/res/viewer.css\">${PDFJS_DIR}/web/viewer.css</file>"
  "<file alias=\"res/build/pdf.js\">${PDFJS_DIR}/build/pdf.js</file>"
  "<file alias=\"res/build/pdf.worker.js\">${PDFJS_DIR}/build/pdf.worker.js</file>")
foreach(sub images cmaps standard_fonts)
  file(GLOB files RELATIVE ${PDFJS_DIR}/web ${PDFJS_DIR}/web/${sub}/*)
  list(SORT files)
  foreach(f ${files})
    list(APPEND entries "<file alias=\"res/res/${f}\">${PDFJS_DIR}/web/${f}</file>")
  endforeach()
endforeach()
list(JOIN entries "\n  " body)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/pdfviewer/pdfviewer.qrc.new
  "<RCC>\n<qresource prefix=\"/\">\n  ${body}\n</qresource>\n</RCC>\n")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/pdfviewer/pdfviewer.qrc.new
  ${CMAKE_CURRENT_BINARY_DIR}/pdfviewer/pdfviewer.qrc COPYONLY)
set(PDFVIEWER_QRC ${CMAKE_CURRENT_BINARY_DIR}/pdfviewer/pdfviewer.qrc)
