# Builds the document viewer's resources in a small build tree of their own,
# then adds an icon and removes one, each followed by a plain rebuild (no
# configure by hand): the added icon must be in the resource list and the
# removed one gone from it, and neither rebuild may fail.
#   cmake -DPDFVIEWER_DIR=<media/pdfviewer> -DWRITE_IF_CHANGED=<cmake/PeltoWriteIfChanged.cmake>
#         -DQT5_DIR=<Qt5_DIR> -DGENERATOR=<generator> -DSCRATCH=<folder> -P pdfviewer-icons-rebuild.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/../testlib/PdfViewerScratchBuild.cmake)

pdfviewer_configure()
pdfviewer_build("the first configure")
# One of ours that the package does not ship, so it is listed.
file(GLOB ours RELATIVE ${src}/media/pdfviewer/icons ${src}/media/pdfviewer/icons/*.svg)
list(GET ours 0 removed)
pdfviewer_expect_listed(res/res/images/${removed} TRUE)

set(added toolbarButton-addedForTheRebuildTest.svg)
file(WRITE ${src}/media/pdfviewer/icons/${added}
     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"/>\n")
pdfviewer_build("adding ${added}")
pdfviewer_expect_listed(res/res/images/${added} TRUE)

file(REMOVE ${src}/media/pdfviewer/icons/${removed})
pdfviewer_build("removing ${removed}")
pdfviewer_expect_listed(res/res/images/${removed} FALSE)
pdfviewer_expect_listed(res/res/images/${added} TRUE)
