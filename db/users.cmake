# Users, their devices and the error rows of messages.
if(TARGET pelto_db AND TARGET pelto_corebridge AND TARGET pelto_util)
  pelto_add_folder_library(pelto_db_users
    FILES
      PeltoApp.cpp
      PeltoApp.h
      PeltoError.cpp
      PeltoError.h
      PeltoUser.cpp
      PeltoUser.h
      PeltoUserLinks.cpp
      PeltoUserLinks.h
      PeltoUserWrappers.cpp
      PeltoUserWrappers.h
    LIBS
      pelto_db pelto_util pelto_corebridge Qt5::Core Qt5::Gui Qt5::Sql)
endif()
