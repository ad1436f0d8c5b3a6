# The logged-in session context. Its files live with the application core,
# but it stands on the database and the request framework (it owns the
# account, empties the caches and waits for the account's requests at
# logout), so it is defined once those folders are added.

pelto_library(pelto_sessioncontext
  SOURCES
    ${CMAKE_SOURCE_DIR}/app/PeltoDevice.h
    ${CMAKE_SOURCE_DIR}/app/PeltoLinkedId.h
    ${CMAKE_SOURCE_DIR}/app/PeltoLoginResult.h
    ${CMAKE_SOURCE_DIR}/app/PeltoAccountInfo.h ${CMAKE_SOURCE_DIR}/app/PeltoAccountInfo.cpp
    ${CMAKE_SOURCE_DIR}/app/PeltoSessionContext.h ${CMAKE_SOURCE_DIR}/app/PeltoSessionContext.cpp
    ${CMAKE_SOURCE_DIR}/app/PeltoSessionContextCore.cpp
    ${CMAKE_SOURCE_DIR}/app/PeltoSessionContextPrivacy.cpp
    ${CMAKE_SOURCE_DIR}/app/PeltoSessionContextSync.cpp
    ${CMAKE_SOURCE_DIR}/app/PeltoSessionContextSend.cpp
  PUBLIC pelto_passwordcache pelto_db_convos pelto_db pelto_corebridge Qt5::Core
  PRIVATE pelto_services_base pelto_shredder pelto_util pelto_app Qt5::Sql
          pelto_db_privacy pelto_services_privacy pelto_services_sync pelto_services_send)
