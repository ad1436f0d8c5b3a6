# Included by the top-level CMakeLists.txt after peltowidgets: the sign-in
# dialogs stand on the widgets and the web page.

# The imported-contact list, the Google sign-in (dialog on Qt WebEngine and
# OAuth 2.0 client) and the Google contacts request.
find_package(Qt5 5.15 REQUIRED COMPONENTS WebEngineWidgets Network)
pelto_library(pelto_contacts
  SOURCES
    ${CMAKE_SOURCE_DIR}/contacts/PeltoImportedContacts.h ${CMAKE_SOURCE_DIR}/contacts/PeltoImportedContacts.cpp
    ${CMAKE_SOURCE_DIR}/contacts/PeltoGoogleProvider.h ${CMAKE_SOURCE_DIR}/contacts/PeltoGoogleProvider.cpp
    ${CMAKE_SOURCE_DIR}/contacts/LoginDialogEscKeyFilter.h ${CMAKE_SOURCE_DIR}/contacts/LoginDialogEscKeyFilter.cpp
    ${CMAKE_SOURCE_DIR}/contacts/LoginDialog.h ${CMAKE_SOURCE_DIR}/contacts/LoginDialog.cpp
    ${CMAKE_SOURCE_DIR}/contacts/LoginWebPage.h ${CMAKE_SOURCE_DIR}/contacts/LoginWebPage.cpp
    ${CMAKE_SOURCE_DIR}/contacts/GoogleLoginDialog.h ${CMAKE_SOURCE_DIR}/contacts/GoogleLoginDialog.cpp
    ${CMAKE_SOURCE_DIR}/contacts/OAuth2.h ${CMAKE_SOURCE_DIR}/contacts/OAuth2.cpp
    ${CMAKE_SOURCE_DIR}/contacts/PeltoGoogleService.h ${CMAKE_SOURCE_DIR}/contacts/PeltoGoogleService.cpp
  PUBLIC pelto_contacts_records pelto_services_base pelto_db Qt5::Widgets Qt5::Network
  PRIVATE pelto_app pelto_util pelto_services_privacy pelto_widgets pelto_webpage Qt5::WebEngineWidgets
    ${PELTO_PHONENUMBER_LIB} ${PELTO_PROTOBUF_LIB})
