# Users, their devices and the error rows of messages.
if(TARGET pelto_db AND TARGET pelto_corebridge AND TARGET pelto_util)
  add_library(pelto_db_users STATIC
    ${CMAKE_CURRENT_LIST_DIR}/PeltoApp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeltoApp.h
    ${CMAKE_CURRENT_LIST_DIR}/PeltoError.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeltoError.h
    ${CMAKE_CURRENT_LIST_DIR}/PeltoUser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeltoUser.h
    ${CMAKE_CURRENT_LIST_DIR}/PeltoUserLinks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeltoUserLinks.h
    ${CMAKE_CURRENT_LIST_DIR}/PeltoUserWrappers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeltoUserWrappers.h
  )
  target_include_directories(pelto_db_users PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(pelto_db_users PUBLIC pelto_db pelto_util pelto_corebridge Qt5::Core Qt5::Gui Qt5::Sql)
endif()
