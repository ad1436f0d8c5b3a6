# The message list (rows and delegate) and the attachment slots of the compose
# area. Kept apart from peltowidgets/CMakeLists.txt because they open the
# media viewers, whose folder builds after the widgets.
pkg_check_modules(PELTO_MESSAGES_AVFORMAT REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)

pelto_library(pelto_messages
  SOURCES
    ${CMAKE_SOURCE_DIR}/peltowidgets/PeltoMessageHost.h
    ${CMAKE_SOURCE_DIR}/peltowidgets/PeltoMessageHost.cpp
    ${CMAKE_SOURCE_DIR}/peltowidgets/MessageMember.h
    ${CMAKE_SOURCE_DIR}/peltowidgets/MessageMember.cpp
    ${CMAKE_SOURCE_DIR}/peltowidgets/MessageDelegate.h
    ${CMAKE_SOURCE_DIR}/peltowidgets/MessageDelegate.cpp
    ${CMAKE_SOURCE_DIR}/peltowidgets/AttachmentWidget.h
    ${CMAKE_SOURCE_DIR}/peltowidgets/AttachmentWidget.cpp
  PUBLIC
    Qt5::Widgets
    pelto_lists
  PRIVATE
    pelto_widgets
    pelto_util
    pelto_app
    pelto_gui_globals
    pelto_db
    pelto_db_users
    pelto_db_convos
    pelto_videodecoder
    pelto_videoplayer
    pelto_imageviewer
    pelto_pdfviewer
    PkgConfig::PELTO_MESSAGES_AVFORMAT)
