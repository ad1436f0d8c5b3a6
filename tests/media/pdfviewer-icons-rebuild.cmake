# Builds the document viewer's resources in a small build tree of their own,
# then adds an icon and removes one, each followed by a plain rebuild (no
# configure by hand): the added icon must be in the resource list and the
# removed one gone from it, and neither rebuild may fail.
#   cmake -DPDFVIEWER_DIR=<media/pdfviewer> -DWRITE_IF_CHANGED=<cmake/PeltoWriteIfChanged.cmake>
#         -DQT5_DIR=<Qt5_DIR> -DGENERATOR=<generator> -DSCRATCH=<folder> -P pdfviewer-icons-rebuild.cmake
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE ${SCRATCH})
set(src ${SCRATCH}/src)
set(bin ${SCRATCH}/build)
# The viewer's folder and the helper it includes, at the same places relative
# to each other as in the source tree.
file(COPY ${PDFVIEWER_DIR}/ DESTINATION ${src}/media/pdfviewer)
file(COPY ${WRITE_IF_CHANGED} DESTINATION ${src}/cmake)
# The resources go through Qt's resource compiler as the program's do, so a
# listed file that is gone fails the build.
file(WRITE ${src}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.21)
project(viewer_icons NONE)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core)
include(${CMAKE_CURRENT_SOURCE_DIR}/media/pdfviewer/pdfviewer.cmake)
qt5_add_binary_resources(viewer_resources ${PDFVIEWER_QRC} DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/viewer.rcc)
]=])

function(build what)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${bin} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "the rebuild after ${what} failed:\n${out}")
  endif()
endfunction()

function(expect_listed icon listed)
  file(READ ${bin}/pdfviewer/pdfviewer.qrc qrc)
  string(FIND "${qrc}" "res/res/images/${icon}\"" at)
  if(listed AND at EQUAL -1)
    message(FATAL_ERROR "${icon} is not in the viewer's resources after a rebuild")
  elseif(NOT listed AND NOT at EQUAL -1)
    message(FATAL_ERROR "${icon} is still in the viewer's resources after a rebuild")
  endif()
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${src} -B ${bin} -G ${GENERATOR} -DQt5_DIR=${QT5_DIR}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(failed)
  message(FATAL_ERROR "configuring the viewer's resources failed:\n${out}")
endif()
build("the first configure")
# One of ours that the package does not ship, so it is listed.
file(GLOB ours RELATIVE ${src}/media/pdfviewer/icons ${src}/media/pdfviewer/icons/*.svg)
list(GET ours 0 removed)
expect_listed(${removed} TRUE)

set(added toolbarButton-addedForTheRebuildTest.svg)
file(WRITE ${src}/media/pdfviewer/icons/${added}
     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"/>\n")
build("adding ${added}")
expect_listed(${added} TRUE)

file(REMOVE ${src}/media/pdfviewer/icons/${removed})
build("removing ${removed}")
expect_listed(${removed} FALSE)
expect_listed(${added} TRUE)
