# The main window and the `pelto` program: the one place where every layer is
# wired together.
pkg_check_modules(PELTO_AVUTIL REQUIRED IMPORTED_TARGET libavutil)

pelto_library(pelto_main
  SOURCES
    ${CMAKE_SOURCE_DIR}/peltoMain.h ${CMAKE_SOURCE_DIR}/peltoMain.cpp
    ${CMAKE_SOURCE_DIR}/peltoMainLogin.cpp
    ${CMAKE_SOURCE_DIR}/PeltoMainMessageHost.h ${CMAKE_SOURCE_DIR}/PeltoMainMessageHost.cpp
    # --- login and logout ---
    ${CMAKE_SOURCE_DIR}/peltoMainSession.cpp
    # --- messages ---
    ${CMAKE_SOURCE_DIR}/peltoMainMessages.cpp
    # --- friends and conversations ---
    ${CMAKE_SOURCE_DIR}/peltoMainFriends.cpp
    # --- account ---
    ${CMAKE_SOURCE_DIR}/peltoMainAccount.cpp
    # --- settings pages ---
    ${CMAKE_SOURCE_DIR}/peltoMainSettingsPages.cpp
    # --- contact import ---
    ${CMAKE_SOURCE_DIR}/peltoMainImport.cpp
    # --- media ---
    ${CMAKE_SOURCE_DIR}/peltoMainMedia.cpp
  PUBLIC pelto_app pelto_lists pelto_services_base pelto_mainwindow_support pelto_loginscreen Qt5::Widgets
  PRIVATE pelto_util pelto_db pelto_db_users pelto_widgets pelto_services_lists pelto_services_login
          pelto_services_account
          pelto_passwordcache pelto_sessioncontext pelto_sessionscreen)
# --- contact import ---
target_link_libraries(pelto_main PRIVATE pelto_mainwindow_contacts pelto_services_account pelto_sessioncontext)
# --- end of contact import ---
# media: the camera, the voice objects and the sends that carry them
target_link_libraries(pelto_main PRIVATE pelto_camera pelto_voice pelto_services_send Qt5::Multimedia)
# The session screen calls the main window as much as the main window builds
# the screen; static libraries may link both ways.
target_link_libraries(pelto_sessionscreen PUBLIC pelto_main)
# --- account: the account information, sync state and password change ---
target_link_libraries(pelto_main PRIVATE pelto_services_account pelto_services_sync)
# --- settings pages ---
# The account-information and ID link requests, the shredder, the friend
# finder's contact manager and the message rows' text size.
target_link_libraries(pelto_main PRIVATE pelto_services_account pelto_shredder pelto_db_privacy pelto_messages)
# The received document left behind is removed at start and at logout.
target_link_libraries(pelto_main PRIVATE pelto_pdfviewer)
# --- messages: links ---
target_link_libraries(pelto_main PRIVATE pelto_services_send pelto_services_convofind pelto_db_convos
                      pelto_videoplayer)
# --- end of messages links ---

# --- Friends and conversations ---
# The validation, convo-find and privacy requests, the pages they fill, and
# phone numbers typed as friends' IDs.
target_link_libraries(pelto_main PRIVATE pelto_services_sync pelto_services_privacy pelto_services_convofind
  pelto_db_convos pelto_db_privacy pelto_session pelto_forms pelto_contacts_records
  ${PELTO_PHONENUMBER_LIB} ${PELTO_PROTOBUF_LIB})
# --- End of friends ---

# Builds the program from app/main.cpp with the given resource bundle
# library (whose bundle is named "pelto").
function(pelto_add_program name resources)
  pelto_require_targets(${name} ${resources})
  add_executable(${name} ${CMAKE_SOURCE_DIR}/app/main.cpp)
  target_link_libraries(${name} PRIVATE
    pelto_main pelto_startup pelto_app pelto_gui_globals pelto_db pelto_services_base
    pelto_script_globals ${resources} PkgConfig::PELTO_AVUTIL)
endfunction()

pelto_add_program(pelto pelto_resources)
