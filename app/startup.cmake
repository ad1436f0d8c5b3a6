# pelto_app: the application base — application object, process-wide values,
# text tables, deployment configuration and the data directory helpers.
pkg_check_modules(PELTO_BSON REQUIRED IMPORTED_TARGET libbson-1.0)

add_library(pelto_app STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PeltoGlobals.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoGlobals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoConfig.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoSingleApplication.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoSingleApplication.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoApplication.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoApplication.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoCorePlugin.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoStartup.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoStartup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoResourceStrings.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoResourceStrings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoLocalizedStrings.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoLocalizedStrings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoStatusStrings.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoStatusStrings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoAPICodeStrings.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoAPICodeStrings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoStatus.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoStatus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoBson.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoBson.cpp
)
target_include_directories(pelto_app PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pelto_app PUBLIC
  pelto_services_base
  pelto_script_globals
  Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Network Qt5::Xml Qt5::Multimedia
  PkgConfig::PELTO_BSON
  Threads::Threads)
