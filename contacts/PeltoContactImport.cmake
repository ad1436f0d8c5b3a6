# Included by the top-level CMakeLists.txt after peltowidgets: the sign-in
# dialogs stand on the widgets and the web page.

# The imported-contact list and, for Google, Yahoo and Outlook, the sign-in
# (dialog on Qt WebEngine and OAuth 2.0 client) and the contacts request.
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
    ${CMAKE_SOURCE_DIR}/contacts/PeltoImportProvider.h ${CMAKE_SOURCE_DIR}/contacts/PeltoImportProvider.cpp
    ${CMAKE_SOURCE_DIR}/contacts/ProviderLoginDialog.h ${CMAKE_SOURCE_DIR}/contacts/ProviderLoginDialog.cpp
    ${CMAKE_SOURCE_DIR}/contacts/YahooLoginDialog.h ${CMAKE_SOURCE_DIR}/contacts/YahooLoginDialog.cpp
    ${CMAKE_SOURCE_DIR}/contacts/OutlookLoginDialog.h ${CMAKE_SOURCE_DIR}/contacts/OutlookLoginDialog.cpp
    ${CMAKE_SOURCE_DIR}/contacts/ProviderOAuth2.h ${CMAKE_SOURCE_DIR}/contacts/ProviderOAuth2.cpp
    ${CMAKE_SOURCE_DIR}/contacts/YahooOAuth2.h ${CMAKE_SOURCE_DIR}/contacts/YahooOAuth2.cpp
    ${CMAKE_SOURCE_DIR}/contacts/OutlookOAuth2.h ${CMAKE_SOURCE_DIR}/contacts/OutlookOAuth2.cpp
    ${CMAKE_SOURCE_DIR}/contacts/PeltoProviderService.h ${CMAKE_SOURCE_DIR}/contacts/PeltoProviderService.cpp
    ${CMAKE_SOURCE_DIR}/contacts/PeltoYahooService.h ${CMAKE_SOURCE_DIR}/contacts/PeltoYahooService.cpp
    ${CMAKE_SOURCE_DIR}/contacts/PeltoOutlookService.h ${CMAKE_SOURCE_DIR}/contacts/PeltoOutlookService.cpp
  PUBLIC pelto_contacts_records pelto_services_base pelto_db Qt5::Widgets Qt5::Network
  PRIVATE pelto_app pelto_util pelto_services_privacy pelto_widgets pelto_webpage Qt5::WebEngineWidgets
    ${PELTO_PHONENUMBER_LIB} ${PELTO_PROTOBUF_LIB})
