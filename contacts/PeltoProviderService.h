#pragma once

#include "services/PeltoService.h"

#include <QPointer>

#include <atomic>

class QNetworkRequest;
class ProviderOAuth2;

// Common ground of the Yahoo and Outlook contacts requests: sign in through
// the service's own OAuth client, then one GET of the provider's contacts in
// the service's own thread, whose records go to the provider's result list.
// It asks the provider itself, never the messaging server. A subclass builds
// the request, reads the reply and names its texts.
//
// Threads: built, signed in and (when the sign-in fails) ended in the GUI
// thread. After submit() the request and its reply run in the service's own
// thread and fill the result list there; the requester reads the list after
// serviceExecuteDone. slotSvcLoggingOut() may be called from the GUI thread
// at any time.
class PeltoProviderService : public PeltoService
{
    Q_OBJECT

public:
    // Takes the client.
    explicit PeltoProviderService(ProviderOAuth2 *client);
    ~PeltoProviderService() override;

    void startLogin();
    void raiseLoginDialog();
    // Drops the client's signals and hands it to deferred deletion.
    void releaseOAuth();

    // The sign-in ended in a dismissal: the requester shows nothing.
    bool dismissed = false;
    // Whether the service was handed to the framework. One that ended
    // before is released by releaseService without a thread.
    bool submitted() const { return wasSubmitted; }
    // The requester's last access in either case.
    static void releaseService(PeltoService *service);

    ProviderOAuth2 *client() const;
    QString accessToken() const { return token; }
    QString requestAddress() const { return requestUrl; }

    void serviceExecute(PeltoService *svc) override;
    void requestContacts();

public slots:
    void slotSvcAuthenticationDone();
    void slotSvcAuthenticationFailed(const QString &text);
    void slotSvcUserDismissed();
    void slotSvcGotContactsReply(QNetworkReply *reply);
    void slotSvcLoggingOut();
    void slotSetSvcVisible(bool visible);

protected:
    enum Text { LoginDismissed, NoToken, NoContacts, Unreadable };
    virtual QString text(Text which) const = 0;
    // Copies what the request needs besides the token from the client; an
    // error text when that cannot make a request.
    virtual QString takeCredentials(ProviderOAuth2 *) { return QString(); }
    // Empties the provider's result list before the fetch.
    virtual void clearResults() = 0;
    virtual QNetworkRequest contactsRequest() const = 0;
    // Reads the reply body (up to its first zero byte) and finishes.
    virtual void parseContacts(const QByteArray &body) = 0;

    void finish(bool ok, const QString &text);

    QString token;

private:
    QString requestUrl;
    QPointer<ProviderOAuth2> oauth;
    std::atomic<bool> loggingOut{false};
    bool wasSubmitted = false;
};
