# The document viewer's resources in a small build tree of their own, for the
# tests that change their inputs and rebuild (script mode). Set before the
# include: PDFVIEWER_DIR (media/pdfviewer), WRITE_IF_CHANGED
# (cmake/PeltoWriteIfChanged.cmake), QT5_DIR, GENERATOR, SCRATCH; PDFJS_DIR
# to build from a copy of the package instead of the installed one.
#
# The resources go through Qt's resource compiler as the program's do, so a
# listed file that is gone fails the build; uncompressed, so a test finds the
# text of a file in the built bundle (pdfviewer_expect_built).
file(REMOVE_RECURSE ${SCRATCH})
set(src ${SCRATCH}/src)
set(bin ${SCRATCH}/build)
set(built_rcc ${bin}/viewer.rcc)
# The viewer's folder and the helper it includes, at the same places relative
# to each other as in the source tree.
file(COPY ${PDFVIEWER_DIR}/ DESTINATION ${src}/media/pdfviewer)
file(COPY ${WRITE_IF_CHANGED} DESTINATION ${src}/cmake)
file(WRITE ${src}/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.21)
project(viewer_resources NONE)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core)
include(${CMAKE_CURRENT_SOURCE_DIR}/media/pdfviewer/pdfviewer.cmake)
qt5_add_binary_resources(viewer_resources ${PDFVIEWER_QRC} DESTINATION ${CMAKE_CURRENT_BINARY_DIR}/viewer.rcc
  OPTIONS -no-compress)
]=])

# Configures the tree with the options after the two names, if any, and
# sets failed (true on a failure) and out (what CMake printed).
function(pdfviewer_try_configure failed out)
  set(args -S ${src} -B ${bin} -G ${GENERATOR} -DQt5_DIR=${QT5_DIR})
  if(PDFJS_DIR)
    list(APPEND args -DPDFJS_DIR=${PDFJS_DIR})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} ${args} ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE text
                  ERROR_VARIABLE text)
  if(result)
    set(${failed} TRUE PARENT_SCOPE)
  else()
    set(${failed} FALSE PARENT_SCOPE)
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Configures the tree; call once the inputs are in place.
function(pdfviewer_configure)
  pdfviewer_try_configure(failed out)
  if(failed)
    message(FATAL_ERROR "configuring the viewer's resources failed:\n${out}")
  endif()
endfunction()

# A plain rebuild, no configure by hand; what names the change it follows.
function(pdfviewer_build what)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${bin} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "the rebuild after ${what} failed:\n${out}")
  endif()
endfunction()

# Whether the resource list names the file at alias (as "res/res/images/x.svg").
function(pdfviewer_expect_listed alias listed)
  file(READ ${bin}/pdfviewer/pdfviewer.qrc qrc)
  string(FIND "${qrc}" "\"${alias}\"" at)
  if(listed AND at EQUAL -1)
    message(FATAL_ERROR "${alias} is not in the viewer's resources after a rebuild")
  elseif(NOT listed AND NOT at EQUAL -1)
    message(FATAL_ERROR "${alias} is still in the viewer's resources after a rebuild")
  endif()
endfunction()

# Whether text (plain, no regular expression) is in the built bundle.
function(pdfviewer_expect_built text present)
  string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" pattern "${text}")
  file(STRINGS ${built_rcc} found REGEX "${pattern}")
  if(present AND NOT found)
    message(FATAL_ERROR "the built resources lack \"${text}\" after a rebuild")
  elseif(NOT present AND found)
    message(FATAL_ERROR "the built resources still have \"${text}\" after a rebuild")
  endif()
endfunction()
