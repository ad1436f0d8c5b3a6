# Shared CMake helpers.

include(${CMAKE_CURRENT_LIST_DIR}/PeltoWriteIfChanged.cmake)

# pelto_library(name [SHARED] SOURCES a.h a.cpp ... [PUBLIC dep ...] [PRIVATE dep ...])
# One library of the calling folder. Includes name their folder from the
# source root ("db/PeltoUser.h"), so the root is the one public include path.
# The project's own dependencies are linked by name and may be defined in any
# folder, before or after this one; one that no folder defines stops the
# configure step naming it (pelto_check_required_targets).
function(pelto_library name)
  cmake_parse_arguments(L "SHARED" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  pelto_require_targets(${name} ${L_PUBLIC} ${L_PRIVATE})
  if(L_SHARED)
    add_library(${name} SHARED ${L_SOURCES})
  else()
    add_library(${name} STATIC ${L_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_PUBLIC} PRIVATE ${L_PRIVATE})
  pelto_precompile_qt(${name} ${L_PUBLIC} ${L_PRIVATE})
endfunction()

# Qt libraries of more than one source file share the common Qt headers as a
# precompiled header (PELTO_PRECOMPILE, on by default). The header is built
# once, by pelto_precompiled, and reused by every library: one copy per
# library cost as much to build as it saved. The compiler checks each use
# against the flags and macros the header was built with and reads the
# headers themselves where they differ (-Winvalid-pch says so).
option(PELTO_PRECOMPILE "Precompile the common Qt headers of the project's libraries" ON)
function(pelto_precompile_qt name)
  get_target_property(sources ${name} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  set(qt_deps ${ARGN})
  list(FILTER qt_deps INCLUDE REGEX "^Qt5::")
  if(PELTO_PRECOMPILE AND qt_deps AND count GREATER 1)
    target_precompile_headers(${name} REUSE_FROM pelto_precompiled)
  endif()
endfunction()

# pelto_precompiled_header(): the one target that builds the shared
# precompiled header, with nothing but the flags every library has and
# QtCore. Called once, after Qt is found and before the first library.
function(pelto_precompiled_header)
  if(NOT PELTO_PRECOMPILE)
    return()
  endif()
  add_library(pelto_precompiled STATIC ${PROJECT_SOURCE_DIR}/cmake/PeltoPrecompiled.cpp)
  target_link_libraries(pelto_precompiled PRIVATE Qt5::Core)
  set_target_properties(pelto_precompiled PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_precompile_headers(pelto_precompiled PRIVATE ${PROJECT_SOURCE_DIR}/cmake/PeltoPrecompiled.h)
endfunction()

# pelto_require_targets(who dep ...): notes the project's own libraries and
# programs (pelto*, peltocore, cflite) that `who` needs, for the check at the
# end of the configure step, and fails at once when an imported target
# (Qt5::X, PkgConfig::X), which is seen only in the folder that finds it and
# below, is not defined here.
function(pelto_require_targets who)
  foreach(dep ${ARGN})
    if(dep MATCHES "^(pelto|cflite)")
      set_property(GLOBAL APPEND PROPERTY PELTO_REQUIRED_TARGETS "${who}|${dep}")
    elseif(dep MATCHES "^(Qt5::|PkgConfig::|nlohmann_json::|Threads::)" AND NOT TARGET ${dep})
      message(FATAL_ERROR "${who} needs ${dep}, which is not defined in ${CMAKE_CURRENT_SOURCE_DIR} "
                          "or a folder above it")
    endif()
  endforeach()
endfunction()

# pelto_check_required_targets(): called once, after every folder is added.
# Fails the configure step naming each needed library that no folder defines,
# rather than leaving the linker to look for a file of that name.
function(pelto_check_required_targets)
  get_property(pairs GLOBAL PROPERTY PELTO_REQUIRED_TARGETS)
  set(missing "")
  foreach(pair ${pairs})
    string(REPLACE "|" ";" parts "${pair}")
    list(GET parts 0 who)
    list(GET parts 1 dep)
    if(NOT TARGET ${dep})
      list(APPEND missing "${who} needs ${dep}")
    endif()
  endforeach()
  if(missing)
    list(REMOVE_DUPLICATES missing)
    list(JOIN missing "\n  " text)
    message(FATAL_ERROR "Libraries that no folder defines:\n  ${text}")
  endif()
endfunction()

# pelto_exit_checked(name): no thread of ours may outlive the program's main
# (tests/testlib/ExitThreadCheck). Every test has it, and so has every helper
# program the tests start.
function(pelto_exit_checked name)
  target_sources(${name} PRIVATE $<TARGET_OBJECTS:pelto_exit_thread_check>)
  target_link_libraries(${name} PRIVATE Qt5::Core)
endfunction()

# pelto_add_test(name SOURCES a.cpp ... LIBS lib ... [ENV VAR=value ...] [TIMEOUT s] [LABELS l ...])
# Builds one Qt Test executable and registers it with CTest. Every test runs
# headless, with its own HOME and XDG folders, so tests never touch the user's
# data or each other's. Sanitizer builds (PELTO_SANITIZE) also get the shared
# LeakSanitizer suppressions, ThreadSanitizer builds (PELTO_TSAN) the Qt lock
# annotations and tests/tsan.supp; a test's own ENV entries come last and win.
function(pelto_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  pelto_require_targets(${name} ${T_LIBS})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  pelto_exit_checked(${name})
  # The test's own code is built at -O1; the libraries it checks keep the
  # build type's optimisation. -O2 on Qt Test's macro-heavy code costs a
  # quarter of each test's compile time and buys nothing.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1>)
  add_test(NAME ${name} COMMAND ${name})
  set(home ${CMAKE_BINARY_DIR}/testhome/${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(sanitizer_env "")
  if(PELTO_SANITIZE)
    set(sanitizer_env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp;")
    # Sanitized code runs a few times slower.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  endif()
  if(PELTO_TSAN)
    # Qt's locks annotated for the sanitizer (tests/tsan/) and the
    # suppressions for reports inside Qt; the options a caller sets come first.
    set(sanitizer_env "LD_PRELOAD=$<TARGET_FILE:pelto_tsan_qtlocks>;")
    # Qt WebEngine starts its helper process through a wrapper that leaves
    # the preload and the sanitizer's options out (tests/tsan/).
    get_property(webengine_process GLOBAL PROPERTY PELTO_WEBENGINE_PROCESS)
    if(NOT webengine_process)
      get_target_property(qmake Qt5::qmake IMPORTED_LOCATION)
      execute_process(COMMAND ${qmake} -query QT_INSTALL_LIBEXECS
                      OUTPUT_VARIABLE libexecs OUTPUT_STRIP_TRAILING_WHITESPACE)
      set(webengine_process ${libexecs}/QtWebEngineProcess)
      set_property(GLOBAL PROPERTY PELTO_WEBENGINE_PROCESS ${webengine_process})
    endif()
    string(APPEND sanitizer_env "QTWEBENGINEPROCESS_PATH=${CMAKE_SOURCE_DIR}/tests/tsan/webengine-process.sh;"
           "PELTO_WEBENGINE_PROCESS=${webengine_process};")
    add_dependencies(${name} pelto_tsan_qtlocks)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 6")
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_DATA_HOME=${home}/.local/share;XDG_CONFIG_HOME=${home}/.config;XDG_CACHE_HOME=${home}/.cache;XDG_RUNTIME_DIR=${home}/run;PELTO_TEST_HOME=${home};PELTO_BUILD_DIR=${CMAKE_BINARY_DIR};PELTO_SOURCE_DIR=${CMAKE_SOURCE_DIR};${sanitizer_env}${T_ENV}")
  if(PELTO_TSAN)
    # Qt's implicitly shared values check their reference count with a
    # relaxed load before they change their data in place, so the sanitizer
    # would not see an owner that let go on another thread as done with it:
    # every atomic counts as sequentially consistent (ours are).
    set_tests_properties(${name} PROPERTIES ENVIRONMENT_MODIFICATION
      "TSAN_OPTIONS=string_append: suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp force_seq_cst_atomics=1")
  endif()
  file(MAKE_DIRECTORY ${home}/run)
  file(CHMOD ${home}/run DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

# pelto_sanitized(target): the target is a sanitizer copy of code that the
# normal build also compiles (AddressSanitizer and UndefinedBehaviorSanitizer).
# Copies are built at -O1 with line tables only, which halves their compile
# time and keeps every report's file and line. A tree built with
# PELTO_SANITIZE=ON needs no copies: `pelto_sanitized_copies_wanted` is false
# there and the folders leave them out.
function(pelto_sanitized name)
  target_compile_options(${name} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -O1 -g1)
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${name} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
# pelto_loaded_module(name ENTRY source CLASSES library ... LIBS library ...):
# a module the program loads on first use, built at the top of the build
# beside the program. It holds the entry source and the objects of the
# CLASSES libraries only, linked to LIBS; the rest of our code it resolves
# from the program, which exports its symbols.
function(pelto_loaded_module name)
  cmake_parse_arguments(M "" "ENTRY" "CLASSES;LIBS" ${ARGN})
  pelto_require_targets(${name} ${M_CLASSES} ${M_LIBS})
  add_library(${name} MODULE ${M_ENTRY})
  foreach(library ${M_CLASSES})
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${library}>)
  endforeach()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} AUTOMOC OFF)
endfunction()

# pelto_module_callers(file ...): these sources call classes that only a
# module loaded at run time defines (the program has no type information of
# them), so a sanitized build leaves out the sanitizers' type check there.
function(pelto_module_callers)
  if(PELTO_SANITIZE)
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
  endif()
endfunction()

# A ThreadSanitizer tree cannot link AddressSanitizer copies either.
if(PELTO_SANITIZE OR PELTO_TSAN)
  set(pelto_sanitized_copies_wanted OFF)
else()
  set(pelto_sanitized_copies_wanted ON)
endif()

# pelto_add_program(name resources): the program, built from app/main.cpp on
# the main window, with the given resource bundle library (whose bundle is
# named "pelto"). Tests build variants of it with bundles of their own.
function(pelto_add_program name resources)
  pelto_require_targets(${name} ${resources})
  add_executable(${name} ${PROJECT_SOURCE_DIR}/app/main.cpp)
  # The web and media modules, loaded on first use, resolve our code from
  # the program.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  target_link_libraries(${name} PRIVATE
    pelto_main pelto_startup pelto_app pelto_gui_globals pelto_db pelto_services_base
    pelto_script_globals pelto_sqlcipher ${resources})
endfunction()
