# The encrypted store: connection, key file, schema, stored object base, the
# object caches and the account.
pelto_add_folder_library(pelto_db
  FILES
    peltoDBEvent.h
    PeltoDatabase.h PeltoDatabase.cpp
    PeltoDatabaseKeyFunctions.h PeltoDatabaseKeyFunctions.cpp
    PeltoSchema.h PeltoSchema.cpp
    PeltoDBObject.h PeltoDBObject.cpp
    PeltoNotifyList.h PeltoNotifyList.cpp
    PeltoAccount.h PeltoAccount.cpp
  LIBS
    pelto_app pelto_sqlcipher Qt5::Core Qt5::Sql)
# The key file is protected by the core library's key derivation and
# encryption; without the core in the build the key operations fail cleanly.
if(TARGET pelto_corebridge)
  target_link_libraries(pelto_db PUBLIC pelto_corebridge)
  target_compile_definitions(pelto_db PRIVATE PELTO_DB_WITH_CORE)
endif()
