# Builds the document viewer's resources from a copy of the pdf.js package,
# then updates the copy as a new version of the package would: its page
# changed, then a picture, a character map and a font added, then one of each
# removed; each followed by a plain rebuild (no configure by hand), which may
# not fail and must carry the change into the built resources.
#   cmake -DPDFVIEWER_DIR=<media/pdfviewer> -DWRITE_IF_CHANGED=<cmake/PeltoWriteIfChanged.cmake>
#         -DQT5_DIR=<Qt5_DIR> -DGENERATOR=<generator> -DPDFJS_INSTALLED=<package folder>
#         -DSCRATCH=<folder> -P pdfviewer-package-rebuild.cmake
cmake_minimum_required(VERSION 3.21)
set(PDFJS_DIR ${SCRATCH}/pdfjs)
include(${CMAKE_CURRENT_LIST_DIR}/../testlib/PdfViewerScratchBuild.cmake)

# What the viewer takes of the package, as plain files (Debian's folders of
# pictures and character maps are links to another folder).
foreach(f web/viewer.html web/viewer.js web/viewer.css build/pdf.js build/pdf.worker.js)
  get_filename_component(to ${PDFJS_DIR}/${f} DIRECTORY)
  file(COPY ${PDFJS_INSTALLED}/${f} DESTINATION ${to})
endforeach()
set(subs images cmaps standard_fonts)
foreach(sub ${subs})
  file(GLOB files LIST_DIRECTORIES false ${PDFJS_INSTALLED}/web/${sub}/*)
  file(COPY ${files} DESTINATION ${PDFJS_DIR}/web/${sub} FOLLOW_SYMLINK_CHAIN)
endforeach()

pdfviewer_configure()
pdfviewer_build("the first configure")

# The new page names its scripts otherwise; the old page with the new scripts
# would not load.
set(reference "<script src=\"../build/pdf.js\"></script>")
set(updated "<script src=\"../build/pdf.js\" data-updated=\"2\"></script>")
file(READ ${PDFJS_DIR}/web/viewer.html page)
string(FIND "${page}" "${reference}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the package's page lacks ${reference}")
endif()
pdfviewer_expect_built("data-updated=\"2\"" FALSE)
string(REPLACE "${reference}" "${updated}" page "${page}")
file(WRITE ${PDFJS_DIR}/web/viewer.html "${page}")
pdfviewer_build("changing the package's page")
pdfviewer_expect_built("${updated}" TRUE)
pdfviewer_expect_built("${reference}" FALSE)

set(added images/toolbarButton-addedByUpdate.svg cmaps/Added-H.bcmap standard_fonts/AddedByUpdate.pfb)
foreach(f ${added})
  file(WRITE ${PDFJS_DIR}/web/${f} "added by the update: ${f}\n")
endforeach()
pdfviewer_build("adding ${added}")
foreach(f ${added})
  pdfviewer_expect_listed(res/res/${f} TRUE)
  pdfviewer_expect_built("added by the update: ${f}" TRUE)
endforeach()

# The first of each folder that the package shipped.
set(removed "")
foreach(sub ${subs})
  file(GLOB files LIST_DIRECTORIES false RELATIVE ${PDFJS_DIR}/web ${PDFJS_DIR}/web/${sub}/*)
  list(REMOVE_ITEM files ${added})
  list(SORT files)
  list(GET files 0 f)
  pdfviewer_expect_listed(res/res/${f} TRUE)
  list(APPEND removed ${f})
  file(REMOVE ${PDFJS_DIR}/web/${f})
endforeach()
pdfviewer_build("removing ${removed}")
foreach(f ${removed})
  pdfviewer_expect_listed(res/res/${f} FALSE)
endforeach()
foreach(f ${added})
  pdfviewer_expect_listed(res/res/${f} TRUE)
endforeach()
pdfviewer_expect_built("${updated}" TRUE)
