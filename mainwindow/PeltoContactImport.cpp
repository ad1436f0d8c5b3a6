#include "mainwindow/PeltoContactImport.h"

#include "contacts/PeltoGoogleService.h"
#include "contacts/PeltoImportedContacts.h"
#include "mainwindow/PeltoSettings.h"

#include <QSettings>

PeltoContactImport::PeltoContactImport(QSettings *settings, QWidget *dialogParent, PeltoContactImportView *view,
                                       const PeltoGoogleProvider &google)
    : QObject(nullptr)
    , settings(settings)
    , dialogParent(dialogParent)
    , view(view)
    , google(google)
{
    installFriendFinderContactSource();
}

PeltoContactImport::~PeltoContactImport()
{
    PeltoGoogleService *service = googleService;
    googleService = nullptr;
    if (!service)
        return;
    // A running import ends without us and releases itself.
    service->disconnect(this);
    if (service->submitted()) {
        connect(service, &PeltoService::serviceExecuteDone, service, [service] { PeltoService::release(service); });
        service->slotSvcLoggingOut();
    } else {
        service->slotSvcLoggingOut();
        PeltoGoogleService::releaseService(service);
    }
}

void PeltoContactImport::showList()
{
    contactsShown = importedContacts;
    if (contactsShown.isEmpty())
        view->clearContacts();
    else
        view->setContacts(contactsShown);
}

void PeltoContactImport::setContacts(bool enabled)
{
    settings->setValue(QLatin1String(PeltoSettings::Contacts), enabled);
    if (enabled) {
        if (importedContacts.isEmpty())
            onImportedContactsEmpty();
        contactsShown = importedContacts;
        if (contactsShown.isEmpty())
            settings->setValue(QLatin1String(PeltoSettings::Contacts), false);
        else
            view->setContacts(contactsShown);
    } else if (countImportedContacts(Contact::LocalAddressBook) > 0) {
        removeImportedContacts(Contact::LocalAddressBook);
        showList();
    }
    view->showFriendFinder();
}

void PeltoContactImport::startGoogle(bool quiet)
{
    view->setGoogleContactsReady(false);
    googleService = new PeltoGoogleService(settings, dialogParent, quiet, google);
    connect(googleService, &PeltoService::serviceExecuteDone, this, &PeltoContactImport::googleContactsDone);
    googleService->startLogin();
}

void PeltoContactImport::setGoogleContacts(bool enabled)
{
    const bool on = enabled && (featureFlags & 0x1);
    settings->setValue(QLatin1String(PeltoSettings::GoogleContacts), on);
    if (on) {
        // One import at a time; the running one brings its contacts.
        if (!googleService)
            startGoogle(false);
    } else if (countImportedContacts(Contact::Google) > 0) {
        removeImportedContacts(Contact::Google);
        showList();
    }
    view->showFriendFinder();
}

void PeltoContactImport::googleContactsDone(PeltoService *svc)
{
    auto *service = qobject_cast<PeltoGoogleService *>(svc);
    if (!service)
        return;
    if (service == googleService)
        googleService = nullptr;
    if (leaving || !sessionActive || !sessionActive()) {
        PeltoGoogleService::releaseService(service);
        return;
    }
    if (service->success) {
        moveContactResults(googleContactResults);
        showList();
    } else {
        if (!service->dismissed)
            view->showError(service->errorText);
        settings->setValue(QLatin1String(PeltoSettings::GoogleContacts), false);
        view->loadFriendFinderSettings();
    }
    PeltoGoogleService::releaseService(service);
    view->setGoogleContactsReady(true);
}

void PeltoContactImport::startLoginImports()
{
    // The local address book is never imported at login, and no partner
    // plug-in exists on this platform.
    if (settings->value(QLatin1String(PeltoSettings::GoogleContacts), false).toBool() && (featureFlags & 0x1)) {
        if (!googleService)
            startGoogle(true);
        importsStarted = true;
    }
}

void PeltoContactImport::raiseLoginDialogs()
{
    if (googleService)
        googleService->raiseLoginDialog();
}

void PeltoContactImport::logout()
{
    // A sign-in ended by the logout is no choice of the user's: the switch
    // stays on for the next login.
    leaving = true;
    if (googleService)
        googleService->slotSvcLoggingOut();
    leaving = false;
    // The friends list lets go of the records before they are deleted.
    contactsShown.clear();
    view->clearContacts();
    clearImportedContacts();
    importsStarted = false;
}

void PeltoContactImport::setScreenVisible(bool visible)
{
    if (googleService)
        googleService->slotSetSvcVisible(visible);
}
