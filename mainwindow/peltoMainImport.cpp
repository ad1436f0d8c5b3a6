// The main window's contact import: the friend-finder page's request pair,
// the address-book and provider switches, the imports started at login and
// their Done slots. The work is the import control's (PeltoContactImport);
// the main window builds it and hands it the session screen.

#include "mainwindow/peltoMain.h"

#include "app/PeltoSessionContext.h"
#include "mainwindow/PeltoContactImport.h"
#include "services/PeltoAccountinfoService.h"
#include "session/ScrSession.h"

namespace {

// The session screen as the import control sees it. Lives as long as the
// control (its child).
class SessionImportView : public QObject, public PeltoContactImportView
{
public:
    SessionImportView(peltoMain *main, ScrSession *screen, QObject *parent)
        : QObject(parent), main(main), screen(screen)
    {
    }
    void setContacts(const QList<Contact *> &contacts) override { screen->setContacts(contacts); }
    void clearContacts() override { screen->clearContacts(); }
    void showFriendFinder() override
    {
        screen->showFriendFinder(PeltoSessionContext::current(), &main->settingsStore());
    }
    void loadFriendFinderSettings() override { screen->loadFriendFinderSettings(&main->settingsStore()); }
    void setGoogleContactsReady(bool ready) override { screen->setGoogleContactsReady(ready); }
    void setYahooContactsReady(bool ready) override { screen->setYahooContactsReady(ready); }
    void setOutlookContactsReady(bool ready) override { screen->setOutlookContactsReady(ready); }
    void showError(const QString &text) override { main->showMessage(text); }

private:
    peltoMain *main;
    ScrSession *screen;
};

} // namespace

PeltoContactImport *peltoMain::contactImport()
{
    if (importControl)
        return importControl;
    importControl = new PeltoContactImport(&settings, sessionScreen, nullptr);
    importControl->setParent(this);
    auto *view = new SessionImportView(this, sessionScreen, importControl);
    importControl->setView(view);
    importControl->setFeatureFlags(int(featureFlags));
    importControl->setSessionCheck([this] { return loggedIn || loginInProgress; });
    connect(this, &peltoMain::loggingout, importControl, &PeltoContactImport::logout);
    connect(this, &peltoMain::sigVisible, importControl, &PeltoContactImport::setScreenVisible);
    return importControl;
}

void peltoMain::startLoginImports()
{
    contactImport()->setFeatureFlags(int(featureFlags));
    contactImport()->startLoginImports();
}

void peltoMain::raiseImportDialogs()
{
    if (importControl)
        importControl->raiseLoginDialogs();
}

void peltoMain::finderStart()
{
    auto *service = new PeltoAccountinfoService;
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::finderDone, Qt::QueuedConnection);
    PeltoService::submit(service);
}

void peltoMain::finderDone(PeltoService *svc)
{
    if (!loggedIn) {
        PeltoService::release(svc);
        return;
    }
    if (svc->success)
        sessionScreen->showFriendFinder(PeltoSessionContext::current(), &settings);
    else
        showMessage(svc->errorText);
    PeltoService::release(svc);
    emit sessionScreen->switchSettingsPageCompleted();
}

void peltoMain::setContacts(bool enabled)
{
    contactImport()->setContacts(enabled);
}

void peltoMain::setGoogleContacts(bool enabled)
{
    contactImport()->setFeatureFlags(int(featureFlags));
    contactImport()->setGoogleContacts(enabled);
}

void peltoMain::setYahooContacts(bool enabled)
{
    contactImport()->setFeatureFlags(int(featureFlags));
    contactImport()->setYahooContacts(enabled);
}

void peltoMain::setOutlookContacts(bool enabled)
{
    contactImport()->setFeatureFlags(int(featureFlags));
    contactImport()->setOutlookContacts(enabled);
}

// The control connects its imports to itself; these stand for its Done
// slots where the main window is named.
void peltoMain::googleContactsDone(PeltoService *svc)
{
    contactImport()->googleContactsDone(svc);
}

void peltoMain::yahooContactsDone(PeltoService *svc)
{
    contactImport()->yahooContactsDone(svc);
}

void peltoMain::outlookContactsDone(PeltoService *svc)
{
    contactImport()->outlookContactsDone(svc);
}

void peltoMain::getPluginContactsDone(PeltoService *svc)
{
    // No partner plug-in exists on this platform; a request is only released.
    PeltoService::release(svc);
}
