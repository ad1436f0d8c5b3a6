# The services of the login road: registration and login. The login builds
# the logged-in session context, which itself stands on the request framework,
# so they are defined after the session context.

pelto_library(pelto_services_login
  SOURCES
    ${CMAKE_SOURCE_DIR}/services/RegistrationState.h
    ${CMAKE_SOURCE_DIR}/services/PeltoRegistrationService.h ${CMAKE_SOURCE_DIR}/services/PeltoRegistrationService.cpp
    ${CMAKE_SOURCE_DIR}/services/PeltoLoginService.h ${CMAKE_SOURCE_DIR}/services/PeltoLoginService.cpp
  PUBLIC pelto_services_base pelto_sessioncontext pelto_db_convos pelto_db pelto_corebridge peltocore
         Qt5::Core Qt5::Network
  PRIVATE pelto_util pelto_app pelto_db_privacy)
