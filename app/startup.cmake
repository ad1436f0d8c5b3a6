# pelto_app: the application base — application object, process-wide values,
# text tables, deployment configuration and the data directory helpers.
pkg_check_modules(PELTO_BSON REQUIRED IMPORTED_TARGET libbson-1.0)

pelto_add_folder_library(pelto_app
  FILES
    PeltoGlobals.h
    PeltoGlobals.cpp
    PeltoConfig.h
    PeltoConfig.cpp
    PeltoSingleApplication.h
    PeltoSingleApplication.cpp
    PeltoApplication.h
    PeltoApplication.cpp
    PeltoCorePlugin.h
    PeltoStartup.h
    PeltoStartup.cpp
    PeltoResourceStrings.h
    PeltoResourceStrings.cpp
    PeltoLocalizedStrings.h
    PeltoLocalizedStrings.cpp
    PeltoStatusStrings.h
    PeltoStatusStrings.cpp
    PeltoAPICodeStrings.h
    PeltoAPICodeStrings.cpp
    PeltoStatus.h
    PeltoStatus.cpp
    PeltoBson.h
    PeltoBson.cpp
  LIBS
    pelto_services_base
    pelto_script_globals
    Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Network Qt5::Xml Qt5::Multimedia
    PkgConfig::PELTO_BSON
    Threads::Threads)
