# The message road: sending through the send queue (with the recipients'
# validation), the receive cycle with its downloads and acknowledgement, and
# the key-pair upload that keeps the stock of message keys filled. The session
# context installs the key-pair upload as the key-pair factory's request.
pelto_library(pelto_services_send
  SOURCES
    ${CMAKE_SOURCE_DIR}/services/PeltoKeypairService.h ${CMAKE_SOURCE_DIR}/services/PeltoKeypairService.cpp
    ${CMAKE_SOURCE_DIR}/services/PeltoMsgsendService.h ${CMAKE_SOURCE_DIR}/services/PeltoMsgsendService.cpp
    ${CMAKE_SOURCE_DIR}/services/PeltoMsgdownloadService.h ${CMAKE_SOURCE_DIR}/services/PeltoMsgdownloadService.cpp
    ${CMAKE_SOURCE_DIR}/services/PeltoMsgrecvService.h ${CMAKE_SOURCE_DIR}/services/PeltoMsgrecvService.cpp
  PUBLIC pelto_services_base pelto_services_sync pelto_compose pelto_db_convos pelto_db_users pelto_db
         Qt5::Core Qt5::Network
  PRIVATE pelto_util pelto_app pelto_corebridge peltocore Qt5::Sql)
