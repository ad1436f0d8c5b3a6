#pragma once

#include "contacts/PeltoGoogleProvider.h"
#include "services/PeltoService.h"

#include <QPointer>

#include <atomic>

class QSettings;
class QWidget;
class OAuth2;

// Imports the user's Google address book: signs in through its own OAuth2
// client, then reads the contacts feed page by page and turns each entry
// with a name into a Contact in googleContactResults. Request type 8; it
// asks the provider itself, never the messaging server.
//
// Threads: built, signed in and (when the sign-in fails) ended in the GUI
// thread. After submit() the page requests and their replies run in the
// service's own thread and fill googleContactResults there; the requester
// reads the list after serviceExecuteDone. loggingOut() may be called from
// the GUI thread at any time.
class PeltoGoogleService : public PeltoService
{
    Q_OBJECT

public:
    PeltoGoogleService(QSettings *settings, QWidget *dialogParent, bool quiet,
                       const PeltoGoogleProvider &provider = PeltoGoogleProvider::fromDeployment());
    ~PeltoGoogleService() override;

    void startLogin();
    void raiseLoginDialog();
    void requestPage(int firstIndex, int pageSize);

    // The sign-in ended in a dismissal: the requester shows nothing.
    bool dismissed = false;
    // Whether the service was handed to the framework. One that ended
    // before is released by releaseService without a thread.
    bool submitted() const { return wasSubmitted; }
    // The requester's last access in either case.
    static void releaseService(PeltoService *service);

    OAuth2 *client() const;
    QString accessToken() const { return token; }
    QString requestAddress() const { return requestUrl; }

    void serviceExecute(PeltoService *svc) override;

public slots:
    void slotSvcAuthenticationDone();
    void slotSvcAuthenticationFailed(const QString &text);
    void slotGoogleUserDismissed();
    void slotGotContactReply(QNetworkReply *reply);
    void slotSvcLoggingOut();
    void slotSetSvcVisible(bool visible);

private:
    void dropClient();
    void finish(bool ok, const QString &text);
    bool readPage(const QByteArray &body, int *next, int *pageSize, bool *hadEntries);

    QString requestUrl;
    QString token;
    QPointer<OAuth2> oauth;
    PeltoGoogleProvider provider;
    std::atomic<bool> loggingOut{false};
    bool wasSubmitted = false;
    // The start index of the page asked for last; a reply must lead past it.
    int pageStart = 0;
};
