# pelto_util: shared helpers, the application clock and the conversation cleaner.
if(TARGET pelto_app AND TARGET pelto_corebridge)
  find_library(PELTO_PHONENUMBER_LIB phonenumber REQUIRED)
  find_library(PELTO_PROTOBUF_LIB protobuf REQUIRED)

  pelto_add_folder_library(pelto_util
    FILES
      PeltoUtil.h
      PeltoUtil.cpp
      PeltoAppClock.h
      PeltoAppClock.cpp
      PeltoAppClockWorker.h
      PeltoAppClockWorker.cpp
      PeltoCleanConvos.h
      PeltoCleanConvos.cpp
      PeltoConvoCleanupSource.h
    LIBS
      pelto_app
      pelto_corebridge peltocore cflite
      Qt5::Core Qt5::Gui Qt5::Network
      ${PELTO_PHONENUMBER_LIB} ${PELTO_PROTOBUF_LIB}
      Threads::Threads)
endif()
