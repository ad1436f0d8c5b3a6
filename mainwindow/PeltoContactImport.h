#ifndef PELTOCONTACTIMPORT_H
#define PELTOCONTACTIMPORT_H

// The main window's contact-import control: the address-book and provider
// switches, the imports started at login, the moving of a finished import's
// records into the imported-contact list and the copy shown in the friends
// list. The main window owns one and forwards the session screen's switches,
// login, logout and visibility to it.
//
// Thread: GUI thread only. The provider requests fill their result lists in
// their own threads; the lists are read here only in the Done slots.

#include "contacts/Contact.h"
#include "contacts/PeltoGoogleProvider.h"
#include "contacts/PeltoImportProvider.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QSettings;
class QWidget;
class PeltoService;
class PeltoGoogleService;
class PeltoProviderService;
class PeltoYahooService;
class PeltoOutlookService;

// What the control needs of the session screen.
class PeltoContactImportView
{
public:
    virtual ~PeltoContactImportView() = default;
    // The friends list's contact rows.
    virtual void setContacts(const QList<Contact *> &contacts) = 0;
    virtual void clearContacts() = 0;
    // The friend-finder page: refreshed after a switch, its switches reloaded
    // from the settings after a failed import.
    virtual void showFriendFinder() = 0;
    virtual void loadFriendFinderSettings() = 0;
    // A provider's switch: false while its import runs.
    virtual void setGoogleContactsReady(bool ready) = 0;
    virtual void setYahooContactsReady(bool ready) = 0;
    virtual void setOutlookContactsReady(bool ready) = 0;
    // The session screen's error box.
    virtual void showError(const QString &text) = 0;
};

class PeltoContactImport : public QObject
{
    Q_OBJECT

public:
    // dialogParent: the session screen, parent of the sign-in dialogs.
    PeltoContactImport(QSettings *settings, QWidget *dialogParent, PeltoContactImportView *view,
                       const PeltoGoogleProvider &google = PeltoGoogleProvider::fromDeployment(),
                       const PeltoImportProvider &yahoo = PeltoImportProvider::yahooFromDeployment(),
                       const PeltoImportProvider &outlook = PeltoImportProvider::outlookFromDeployment());
    ~PeltoContactImport() override;

    // The session screen's side, when the control was built without one.
    void setView(PeltoContactImportView *value) { view = value; }
    // Where the next imports sign in and read; the deployment's unless a
    // test points them elsewhere.
    void setProviders(const PeltoGoogleProvider &googleValues, const PeltoImportProvider &yahooValues,
                      const PeltoImportProvider &outlookValues)
    {
        google = googleValues;
        yahoo = yahooValues;
        outlook = outlookValues;
    }
    // The main window's feature flags (Google 0x1, Yahoo 0x2, Outlook 0x3).
    void setFeatureFlags(int flags) { featureFlags = flags; }
    // True while a user is logged in or a login runs; results that arrive
    // otherwise are dropped.
    void setSessionCheck(std::function<bool()> check) { sessionActive = std::move(check); }

    // The copy of the imported-contact list the friends list shows.
    QList<Contact *> contactsShown;
    PeltoGoogleService *googleService = nullptr;
    PeltoYahooService *yahooService = nullptr;
    PeltoOutlookService *outlookService = nullptr;
    bool importsStarted = false;

public slots:
    void setContacts(bool enabled);
    void setGoogleContacts(bool enabled);
    void googleContactsDone(PeltoService *svc);
    // Switching Yahoo or Outlook off always stores "disabled": the next
    // login does not import again.
    void setYahooContacts(bool enabled);
    void setOutlookContacts(bool enabled);
    void yahooContactsDone(PeltoService *svc);
    void outlookContactsDone(PeltoService *svc);
    // At the first load after a login: the switched-on imports, quietly.
    void startLoginImports();
    // After the login's conversation list: the running sign-in comes up.
    void raiseLoginDialogs();
    // Logout: running sign-ins end as dismissed, the imported list empties.
    void logout();
    // The session screen shown or hidden: a sign-in dialog follows it.
    void setScreenVisible(bool visible);

private:
    void showList();
    void startGoogle(bool quiet);
    void startYahoo(bool quiet);
    void startOutlook(bool quiet);
    // The common end of a Yahoo or Outlook import.
    void providerDone(PeltoProviderService *service, QList<Contact *> &results, const char *key);
    bool switchOff(int source);
    // Running imports end without this control; each releases itself.
    void abandonImports();

    QSettings *settings;
    QWidget *dialogParent;
    PeltoContactImportView *view;
    PeltoGoogleProvider google;
    PeltoImportProvider yahoo;
    PeltoImportProvider outlook;
    int featureFlags = 0xffffff & ~0x80;
    std::function<bool()> sessionActive;
    bool leaving = false;
};

#endif
