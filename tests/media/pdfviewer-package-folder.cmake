# A wrong pdf.js folder given to a configure: it fails naming the variable,
# the folder and what is wrong with it, and says how to give another one;
# the wrong value is not kept, so the next configure without it takes the
# installed package. Also when a folder that served once has gone since.
#   cmake -DPDFVIEWER_DIR=<media/pdfviewer> -DWRITE_IF_CHANGED=<cmake/PeltoWriteIfChanged.cmake>
#         -DQT5_DIR=<Qt5_DIR> -DGENERATOR=<generator> -DPDFJS_INSTALLED=<package folder>
#         -DSCRATCH=<folder> -P pdfviewer-package-folder.cmake
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/../testlib/PdfViewerScratchBuild.cmake)

# The cached value of PDFJS_DIR in the scratch tree; empty without one.
function(cached_pdfjs_dir var)
  set(value "")
  if(EXISTS ${bin}/CMakeCache.txt)
    file(STRINGS ${bin}/CMakeCache.txt lines REGEX "^PDFJS_DIR:")
    if(lines)
      string(REGEX REPLACE "^PDFJS_DIR:[A-Z]+=" "" value "${lines}")
    endif()
  endif()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

# Configures with -DPDFJS_DIR=<folder>, or with "cached" after the two
# names with the value the tree holds; it must fail, naming how.
function(expect_refused folder lack)
  if(ARGN STREQUAL "cached")
    pdfviewer_try_configure(failed out)
  else()
    pdfviewer_try_configure(failed out -DPDFJS_DIR=${folder})
  endif()
  if(NOT failed)
    message(FATAL_ERROR "a configure with PDFJS_DIR at ${folder} passed")
  endif()
  # CMake wraps long messages.
  string(REGEX REPLACE "[ \n]+" " " said "${out}")
  foreach(expected "PDFJS_DIR is ${folder}, which ${lack}" "-DPDFJS_DIR=<folder>" "-UPDFJS_DIR"
                   "${PDFJS_INSTALLED}")
    string(FIND "${said}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the refused configure does not say \"${expected}\":\n${out}")
    endif()
  endforeach()
  cached_pdfjs_dir(cached)
  if(cached)
    message(FATAL_ERROR "the refused PDFJS_DIR stays cached as ${cached}")
  endif()
endfunction()

# The next configure, not naming a folder, takes the installed package.
function(expect_installed_taken)
  pdfviewer_try_configure(failed out)
  cached_pdfjs_dir(cached)
  if(failed OR NOT cached STREQUAL PDFJS_INSTALLED)
    message(FATAL_ERROR "a configure without PDFJS_DIR after a refused one took \"${cached}\":\n${out}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${SCRATCH}/empty)
file(WRITE ${SCRATCH}/a-file "not a folder\n")
foreach(row "${SCRATCH}/absent|does not exist"
            "${SCRATCH}/empty|has no web/viewer.html"
            "${SCRATCH}/a-file|is not a folder")
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 folder)
  list(GET row 1 lack)
  file(REMOVE_RECURSE ${bin})
  expect_refused(${folder} "${lack}")
  expect_installed_taken()
endforeach()

# A copy that served one configure, gone by the next.
file(REMOVE_RECURSE ${bin})
set(copy ${SCRATCH}/copy)
file(COPY ${PDFJS_INSTALLED}/web/viewer.html DESTINATION ${copy}/web)
pdfviewer_try_configure(failed out -DPDFJS_DIR=${copy})
if(failed)
  message(FATAL_ERROR "configuring with a copy of the package failed:\n${out}")
endif()
cached_pdfjs_dir(cached)
if(NOT cached STREQUAL copy)
  message(FATAL_ERROR "the copy's folder is not cached: \"${cached}\"")
endif()
file(REMOVE_RECURSE ${copy})
expect_refused(${copy} "does not exist" cached)
expect_installed_taken()
