# The services about the logged-in account: account information, device
# suspend, termination, ID links and the password change, and the local
# conversation find. They stand on the session context, so they are defined
# after it.

pelto_library(pelto_services_account
  SOURCES
    ${CMAKE_SOURCE_DIR}/services/PeltoAccountRequest.h ${CMAKE_SOURCE_DIR}/services/PeltoAccountRequest.cpp
    ${CMAKE_SOURCE_DIR}/services/PeltoAccountinfoService.h ${CMAKE_SOURCE_DIR}/services/PeltoAccountinfoService.cpp
    ${CMAKE_SOURCE_DIR}/services/PeltoDevicesuspendService.h ${CMAKE_SOURCE_DIR}/services/PeltoDevicesuspendService.cpp
    ${CMAKE_SOURCE_DIR}/services/PeltoTerminateService.h ${CMAKE_SOURCE_DIR}/services/PeltoTerminateService.cpp
    ${CMAKE_SOURCE_DIR}/services/PeltoExternalIDLinkService.h ${CMAKE_SOURCE_DIR}/services/PeltoExternalIDLinkService.cpp
    ${CMAKE_SOURCE_DIR}/services/PeltoChangePasswordService.h ${CMAKE_SOURCE_DIR}/services/PeltoChangePasswordService.cpp
  PUBLIC pelto_services_base pelto_sessioncontext Qt5::Core Qt5::Network
  PRIVATE pelto_db pelto_db_users pelto_corebridge pelto_util pelto_app peltocore
          ${PELTO_PHONENUMBER_LIB} ${PELTO_PROTOBUF_LIB})

pelto_library(pelto_services_convofind
  SOURCES
    ${CMAKE_SOURCE_DIR}/services/PeltoConvofindService.h ${CMAKE_SOURCE_DIR}/services/PeltoConvofindService.cpp
  PUBLIC pelto_services_base Qt5::Core
  PRIVATE pelto_db_convos pelto_db_users pelto_db)
