# pelto_corebridge: CF conversions, the core session handle and the shared core wrappers.
pelto_add_folder_library(pelto_corebridge
  FILES
    PeltoCoreBridge.h
    PeltoCoreBridge.cpp
  LIBS
    peltocore cflite Qt5::Core)
