# The encrypted store: connection, key file, schema, stored object base, the
# object caches and the account.
add_library(pelto_db STATIC
  ${CMAKE_CURRENT_LIST_DIR}/peltoDBEvent.h
  ${CMAKE_CURRENT_LIST_DIR}/PeltoDatabase.h ${CMAKE_CURRENT_LIST_DIR}/PeltoDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoDatabaseKeyFunctions.h ${CMAKE_CURRENT_LIST_DIR}/PeltoDatabaseKeyFunctions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoSchema.h ${CMAKE_CURRENT_LIST_DIR}/PeltoSchema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoDBObject.h ${CMAKE_CURRENT_LIST_DIR}/PeltoDBObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoNotifyList.h ${CMAKE_CURRENT_LIST_DIR}/PeltoNotifyList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeltoAccount.h ${CMAKE_CURRENT_LIST_DIR}/PeltoAccount.cpp
)
target_include_directories(pelto_db PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pelto_db PUBLIC pelto_app pelto_sqlcipher Qt5::Core Qt5::Sql)
# The key file is protected by the core library's key derivation and
# encryption; without the core in the build the key operations fail cleanly.
if(TARGET pelto_corebridge)
  target_link_libraries(pelto_db PUBLIC pelto_corebridge)
  target_compile_definitions(pelto_db PRIVATE PELTO_DB_WITH_CORE)
endif()
