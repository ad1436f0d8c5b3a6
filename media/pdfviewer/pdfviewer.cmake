# Builds the document viewer's resources from Debian's pdf.js (libjs-pdf):
# its viewer page with our settings script and the worker's code loaded into
# the page (so no worker thread starts), under a policy that forbids code made
# from strings and loads from anywhere but our own pages.
#
# Also runs as a script (cmake -DPDFVIEWER_OUTPUT_DIR=... -P pdfviewer.cmake),
# which is how the test of its repeated runs uses it.
#
# PDFJS_DIR names the package's folder; the rebuild test points it at a copy.
# A folder given there that lacks the package fails the configure, named in
# the message, and is dropped from the cache.
set(pdfjs_installed /usr/share/javascript/pdf)
set(PDFJS_DIR ${pdfjs_installed} CACHE PATH "Folder of Debian's pdf.js (libjs-pdf)")
if(NOT EXISTS ${PDFJS_DIR}/web/viewer.html)
  if(NOT EXISTS "${PDFJS_DIR}")
    set(pdfjs_lack "does not exist")
  elseif(NOT IS_DIRECTORY "${PDFJS_DIR}")
    set(pdfjs_lack "is not a folder")
  else()
    set(pdfjs_lack "has no web/viewer.html")
  endif()
  if(PDFJS_DIR STREQUAL pdfjs_installed)
    message(FATAL_ERROR "pdf.js is missing: PDFJS_DIR is ${PDFJS_DIR}, which ${pdfjs_lack}. "
      "Install libjs-pdf (scripts/install-deps.sh), or name the folder of another copy with -DPDFJS_DIR=<folder>.")
  endif()
  # Kept, a mistyped folder would be taken again by the next configure
  # without anyone naming it there.
  set(pdfjs_wrong "${PDFJS_DIR}")
  unset(PDFJS_DIR CACHE)
  message(FATAL_ERROR "pdf.js is missing: PDFJS_DIR is ${pdfjs_wrong}, which ${pdfjs_lack}. "
    "The value is dropped from the cache: configure again with -DPDFJS_DIR=<folder> naming the folder of "
    "Debian's pdf.js, or without it (as -UPDFJS_DIR) for the installed package in ${pdfjs_installed} "
    "(libjs-pdf).")
endif()
set(PDFVIEWER_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NOT PDFVIEWER_OUTPUT_DIR)
  set(PDFVIEWER_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/pdfviewer)
endif()
# Every configure makes the files below again; one whose text is unchanged
# keeps its time, so the resources and all that links them are not rebuilt.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/PeltoWriteIfChanged.cmake)
# A build tree configures again when a file read or globbed here changes, so
# an update of the package takes effect with a plain rebuild, the page and
# the scripts it names from the same version. A script run has no build to
# track, and CMake refuses CONFIGURE_DEPENDS there.
set(pdfviewer_tracking CONFIGURE_DEPENDS)
if(CMAKE_SCRIPT_MODE_FILE)
  set(pdfviewer_tracking "")
else()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PDFJS_DIR}/web/viewer.html)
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
pelto_write_if_changed(${PDFVIEWER_OUTPUT_DIR}/viewer.html "${page}")

# The package's folders of pictures, character maps and fonts, as installed.
set(entries
  "<file alias=\"res/res/viewer.html\">${PDFVIEWER_OUTPUT_DIR}/viewer.html</file>"
  "<file alias=\"res/res/pelto-viewer.js\">${PDFVIEWER_SOURCE_DIR}/pelto-viewer.js</file>"
  "<file alias=\"res/res/viewer.js\">${PDFJS_DIR}/web/viewer.js</file>"
  "<file alias=\"res/res/viewer.css\">${PDFJS_DIR}/web/viewer.css</file>"
  "<file alias=\"res/build/pdf.js\">${PDFJS_DIR}/build/pdf.js</file>"
  "<file alias=\"res/build/pdf.worker.js\">${PDFJS_DIR}/build/pdf.worker.js</file>")
foreach(sub images cmaps standard_fonts)
  file(GLOB files LIST_DIRECTORIES false RELATIVE ${PDFJS_DIR}/web ${pdfviewer_tracking} ${PDFJS_DIR}/web/${sub}/*)
  list(SORT files)
  foreach(f ${files})
    list(APPEND entries "<file alias=\"res/res/${f}\">${PDFJS_DIR}/web/${f}</file>")
  endforeach()
endforeach()
# The package leaves out most of the toolbar's pictures and the page spinner
# its style sheet names; ours (icons/) stand in for each one it lacks.
# Globbed again at every build like the package's folders, so an icon added
# or removed takes effect without a fresh configure.
file(GLOB icons RELATIVE ${PDFVIEWER_SOURCE_DIR}/icons ${pdfviewer_tracking}
     ${PDFVIEWER_SOURCE_DIR}/icons/*.svg ${PDFVIEWER_SOURCE_DIR}/icons/*.gif)
list(SORT icons)
foreach(icon ${icons})
  if(NOT EXISTS ${PDFJS_DIR}/web/images/${icon})
    list(APPEND entries "<file alias=\"res/res/images/${icon}\">${PDFVIEWER_SOURCE_DIR}/icons/${icon}</file>")
  endif()
endforeach()
list(JOIN entries "\n  " body)
pelto_write_if_changed(${PDFVIEWER_OUTPUT_DIR}/pdfviewer.qrc
  "<RCC>\n<qresource prefix=\"/\">\n  ${body}\n</qresource>\n</RCC>\n")
set(PDFVIEWER_QRC ${PDFVIEWER_OUTPUT_DIR}/pdfviewer.qrc)
