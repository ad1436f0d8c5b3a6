/*
 * Runs contact imports from Google, Yahoo and Outlook and keeps the stored switches, the imported
 * list and the view in step with them. A switch or a login creates a service, which signs in and
 * ends in a Done slot; there its results move into the shared list, or its switch is turned off,
 * and the service is released. Each provider's service pointer doubles as its "import running"
 * mark, so it is tested before a start and cleared first in the Done slot. Logout and destruction
 * cut running imports loose instead of waiting for them.
 */
#include "mainwindow/PeltoContactImport.h"

#include "contacts/PeltoGoogleService.h"
#include "contacts/PeltoImportedContacts.h"
#include "contacts/PeltoOutlookService.h"
#include "contacts/PeltoYahooService.h"
#include "mainwindow/PeltoSettings.h"

#include <QSettings>

namespace {

// Yahoo and Outlook switches are stored as these words, Google and the local address book as
// booleans. Reading a key in the other form would misjudge the switch.
const QString enabledText = QStringLiteral("enabled");
const QString disabledText = QStringLiteral("disabled");

// Ends a running import without its requester: it releases itself.
template <class Service, class Release>
void abandon(Service *service, QObject *requester, Release releaseUnsubmitted)
{
    if (!service)
        return;
    // Cut before the service is told to log out, so that its ending can't call back into a
    // requester that is being destroyed or has moved on.
    service->disconnect(requester);
    if (service->submitted()) {
        // The service is its own context object, so the connection doesn't depend on the
        // requester's life. It is made before slotSvcLoggingOut(), so a completion raised inside
        // that call is caught too.
        QObject::connect(service, &PeltoService::serviceExecuteDone, service,
                         [service] { PeltoService::release(service); });
        service->slotSvcLoggingOut();
    } else {
        // With nothing submitted the release isn't left to a completion signal: it is done here,
        // as the last use of the service.
        service->slotSvcLoggingOut();
        releaseUnsubmitted(service);
    }
}

} // namespace

PeltoContactImport::PeltoContactImport(QSettings *settings, QWidget *dialogParent, PeltoContactImportView *view,
                                       const PeltoGoogleProvider &google, const PeltoImportProvider &yahoo,
                                       const PeltoImportProvider &outlook)
    : QObject(nullptr)
    , settings(settings)
    , dialogParent(dialogParent)
    , view(view)
    , google(google)
    , yahoo(yahoo)
    , outlook(outlook)
{
    installFriendFinderContactSource();
}

PeltoContactImport::~PeltoContactImport()
{
    abandonImports();
}

void PeltoContactImport::abandonImports()
{
    // The members are copied and cleared before any service is stopped, so code that runs during
    // the stopping already finds no import marked as running and can't touch a service that is on
    // its way out.
    PeltoGoogleService *googleRun = googleService;
    PeltoYahooService *yahooRun = yahooService;
    PeltoOutlookService *outlookRun = outlookService;
    googleService = nullptr;
    yahooService = nullptr;
    outlookService = nullptr;
    abandon(googleRun, this, &PeltoGoogleService::releaseService);
    abandon(yahooRun, this, &PeltoProviderService::releaseService);
    abandon(outlookRun, this, &PeltoProviderService::releaseService);
}

void PeltoContactImport::showList()
{
    // The copy holds the same Contact pointers as the imported list, not new records, so it must
    // be renewed or emptied whenever that list changes.
    contactsShown = importedContacts;
    if (contactsShown.isEmpty())
        view->clearContacts();
    else
        view->setContacts(contactsShown);
}

// Returns false and leaves the view alone when the source has no records. Otherwise only that
// source's records go: with 3 Google and 2 Yahoo contacts, switching Google off leaves the 2 Yahoo
// ones shown.
bool PeltoContactImport::switchOff(int source)
{
    if (countImportedContacts(source) == 0)
        return false;
    removeImportedContacts(source);
    showList();
    return true;
}

void PeltoContactImport::setContacts(bool enabled)
{
    settings->setValue(QLatin1String(PeltoSettings::Contacts), enabled);
    if (enabled) {
        // The hook gets its chance only while the list is empty. If it holds, say, 5 Google
        // contacts, those 5 are shown and the switch stays on; if it is still empty after the
        // hook, the true stored above is overwritten with false.
        if (importedContacts.isEmpty())
            onImportedContactsEmpty();
        contactsShown = importedContacts;
        if (contactsShown.isEmpty())
            settings->setValue(QLatin1String(PeltoSettings::Contacts), false);
        else
            view->setContacts(contactsShown);
    } else {
        switchOff(Contact::LocalAddressBook);
    }
    // Comes last, after the setting has its final value, so the refreshed page follows a switch
    // that fell back to off.
    view->showFriendFinder();
}

// Callers check that googleService is null first, as the pointer is overwritten here. The signal
// is connected before startLogin(), so even an immediate end reaches googleContactsDone(). The
// Yahoo and Outlook starts follow the same order.
void PeltoContactImport::startGoogle(bool quiet)
{
    view->setGoogleContactsReady(false);
    googleService = new PeltoGoogleService(settings, dialogParent, quiet, google);
    connect(googleService, &PeltoService::serviceExecuteDone, this, &PeltoContactImport::googleContactsDone);
    googleService->startLogin();
}

void PeltoContactImport::startYahoo(bool quiet)
{
    view->setYahooContactsReady(false);
    yahooService = new PeltoYahooService(settings, dialogParent, quiet, yahoo);
    connect(yahooService, &PeltoService::serviceExecuteDone, this, &PeltoContactImport::yahooContactsDone);
    yahooService->startLogin();
}

void PeltoContactImport::startOutlook(bool quiet)
{
    view->setOutlookContactsReady(false);
    outlookService = new PeltoOutlookService(settings, dialogParent, quiet, outlook);
    connect(outlookService, &PeltoService::serviceExecuteDone, this, &PeltoContactImport::outlookContactsDone);
    outlookService->startLogin();
}

void PeltoContactImport::setGoogleContacts(bool enabled)
{
    // A request to switch on without the feature bit is handled as a switch-off: false is stored
    // and Google records already imported are removed.
    const bool on = enabled && (featureFlags & 0x1);
    settings->setValue(QLatin1String(PeltoSettings::GoogleContacts), on);
    if (on) {
        // One import at a time; the running one brings its contacts.
        if (!googleService)
            startGoogle(false);
    } else {
        switchOff(Contact::Google);
    }
    view->showFriendFinder();
}

void PeltoContactImport::setYahooContacts(bool enabled)
{
    // With featureFlags 0x1 and enabled true, 0x1 & 0x2 is 0, so "disabled" is stored and no
    // import starts.
    const bool on = enabled && (featureFlags & 0x2);
    // Stored before the import starts: its outcome has the last word.
    settings->setValue(QLatin1String(PeltoSettings::YahooContacts), on ? enabledText : disabledText);
    if (on) {
        if (!yahooService)
            startYahoo(false);
    } else {
        switchOff(Contact::Yahoo);
    }
    view->showFriendFinder();
}

void PeltoContactImport::setOutlookContacts(bool enabled)
{
    const bool on = enabled && (featureFlags & 0x3);
    settings->setValue(QLatin1String(PeltoSettings::OutlookContacts), on ? enabledText : disabledText);
    if (on) {
        if (!outlookService)
            startOutlook(false);
    } else {
        switchOff(Contact::Outlook);
    }
    view->showFriendFinder();
}

void PeltoContactImport::googleContactsDone(PeltoService *svc)
{
    auto *service = qobject_cast<PeltoGoogleService *>(svc);
    if (!service)
        return;
    // Cleared only if it still points to this service, so a late end of an older import can't wipe
    // out the mark of a newer one.
    if (service == googleService)
        googleService = nullptr;
    // An unset session check counts as no session, so without setSessionCheck() every result is
    // dropped.
    if (leaving || !sessionActive || !sessionActive()) {
        PeltoGoogleService::releaseService(service);
        return;
    }
    if (service->success) {
        moveContactResults(googleContactResults);
        showList();
    } else {
        // A sign-in the user dismissed shows no error box, but the switch still goes off, so the
        // next login doesn't ask again.
        if (!service->dismissed)
            view->showError(service->errorText);
        settings->setValue(QLatin1String(PeltoSettings::GoogleContacts), false);
        view->loadFriendFinderSettings();
    }
    // Released only after success, dismissed and errorText have been read.
    PeltoGoogleService::releaseService(service);
    view->setGoogleContactsReady(true);
}

void PeltoContactImport::yahooContactsDone(PeltoService *svc)
{
    auto *service = qobject_cast<PeltoYahooService *>(svc);
    if (!service)
        return;
    if (service == yahooService)
        yahooService = nullptr;
    providerDone(service, yahooContactResults, PeltoSettings::YahooContacts);
    view->setYahooContactsReady(true);
}

void PeltoContactImport::outlookContactsDone(PeltoService *svc)
{
    auto *service = qobject_cast<PeltoOutlookService *>(svc);
    if (!service)
        return;
    if (service == outlookService)
        outlookService = nullptr;
    providerDone(service, outlookContactResults, PeltoSettings::OutlookContacts);
    view->setOutlookContactsReady(true);
}

// The caller has already cleared its service pointer and makes the switch ready again afterwards,
// also when the results are dropped here. The service must not be used after this returns.
void PeltoContactImport::providerDone(PeltoProviderService *service, QList<Contact *> &results, const char *key)
{
    // Contacts of an account never reach the next one.
    if (leaving || !sessionActive || !sessionActive()) {
        PeltoProviderService::releaseService(service);
        return;
    }
    if (service->success) {
        moveContactResults(results);
        showList();
        settings->setValue(QLatin1String(key), enabledText);
    } else {
        if (!service->dismissed)
            view->showError(service->errorText);
        settings->setValue(QLatin1String(key), disabledText);
    }
    view->loadFriendFinderSettings();
    PeltoProviderService::releaseService(service);
}

// Starts each import with quiet set to true, unlike the switches. A Yahoo or Outlook key that was
// never stored reads as an empty string, which differs from "enabled", so it counts as off.
// importsStarted is also set when the import was already running.
void PeltoContactImport::startLoginImports()
{
    // The local address book is never imported at login, and no partner
    // plug-in exists on this platform.
    if (settings->value(QLatin1String(PeltoSettings::GoogleContacts), false).toBool() && (featureFlags & 0x1)) {
        if (!googleService)
            startGoogle(true);
        importsStarted = true;
    }
    if (settings->value(QLatin1String(PeltoSettings::YahooContacts)).toString() == enabledText
        && (featureFlags & 0x2)) {
        if (!yahooService)
            startYahoo(true);
        importsStarted = true;
    }
    if (settings->value(QLatin1String(PeltoSettings::OutlookContacts)).toString() == enabledText
        && (featureFlags & 0x3)) {
        if (!outlookService)
            startOutlook(true);
        importsStarted = true;
    }
}

void PeltoContactImport::raiseLoginDialogs()
{
    // Raises one dialog at most, in the order Google, Yahoo, Outlook, so that several sign-ins
    // don't compete for the front.
    if (googleService)
        googleService->raiseLoginDialog();
    else if (yahooService)
        yahooService->raiseLoginDialog();
    else if (outlookService)
        outlookService->raiseLoginDialog();
}

void PeltoContactImport::logout()
{
    // A sign-in ended by the logout is no choice of the user's: the switches
    // stay as they are for the next login, and a running import ends on its
    // own without reaching the next account.
    leaving = true;
    // Done slots entered during this call see leaving as true and release their service without
    // writing settings.
    abandonImports();
    leaving = false;
    // The friends list lets go of the records before they are deleted.
    contactsShown.clear();
    view->clearContacts();
    clearImportedContacts();
    importsStarted = false;
}

// Unlike raiseLoginDialogs(), this reaches every running import, not just the first.
void PeltoContactImport::setScreenVisible(bool visible)
{
    if (googleService)
        googleService->slotSetSvcVisible(visible);
    if (yahooService)
        yahooService->slotSetSvcVisible(visible);
    if (outlookService)
        outlookService->slotSetSvcVisible(visible);
}
