# pelto_util: shared helpers, the application clock and the conversation cleaner.
if(TARGET pelto_app AND TARGET pelto_corebridge)
  find_library(PELTO_PHONENUMBER_LIB phonenumber REQUIRED)
  find_library(PELTO_PROTOBUF_LIB protobuf REQUIRED)

  add_library(pelto_util STATIC
    ${CMAKE_CURRENT_LIST_DIR}/PeltoUtil.h
    ${CMAKE_CURRENT_LIST_DIR}/PeltoUtil.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeltoAppClock.h
    ${CMAKE_CURRENT_LIST_DIR}/PeltoAppClock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeltoAppClockWorker.h
    ${CMAKE_CURRENT_LIST_DIR}/PeltoAppClockWorker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeltoCleanConvos.h
    ${CMAKE_CURRENT_LIST_DIR}/PeltoCleanConvos.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeltoConvoCleanupSource.h
  )
  target_include_directories(pelto_util PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(pelto_util PUBLIC
    pelto_app
    pelto_corebridge peltocore cflite
    Qt5::Core Qt5::Gui Qt5::Network
    ${PELTO_PHONENUMBER_LIB} ${PELTO_PROTOBUF_LIB}
    Threads::Threads)
endif()
