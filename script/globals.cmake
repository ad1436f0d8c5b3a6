# The script console's process-wide variable store, built before main().
pelto_add_folder_library(pelto_script_globals
  FILES
    PeltoScriptVariable.h
    PeltoScriptVariable.cpp
    PeltoScriptVariables.h
    PeltoScriptVariables.cpp
  LIBS
    Qt5::Core)
