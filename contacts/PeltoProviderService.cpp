/*
 * Runs a contacts import in two stages, with subclasses supplying the request, the parser and the
 * texts. startLogin() listens to the OAuth client, whose outcome arrives in one of three slots;
 * success copies the token and credentials, drops the client and submits the service, while
 * failure or dismissal emits serviceExecuteDone at once. After submission serviceExecute() sends
 * the GET, and a good reply goes through slotSvcGotContactsReply() to parseContacts() and
 * finish(). loggingOut is atomic because the GUI thread sets it while the service's thread may
 * read it.
 */
#include "contacts/PeltoProviderService.h"

#include "contacts/PeltoGoogleProvider.h"
#include "contacts/ProviderOAuth2.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

PeltoProviderService::PeltoProviderService(ProviderOAuth2 *client)
    : PeltoService(10000)
    , oauth(client)
{
    noDefaultAuth = true;
}

PeltoProviderService::~PeltoProviderService()
{
    if (oauth)
        delete oauth.data();
}

ProviderOAuth2 *PeltoProviderService::client() const
{
    return oauth;
}

void PeltoProviderService::startLogin()
{
    if (!oauth)
        return;
    // Connected before the client starts, so no outcome can be missed.
    connect(oauth, &ProviderOAuth2::sigAuthenticationDone, this, &PeltoProviderService::slotSvcAuthenticationDone);
    connect(oauth, &ProviderOAuth2::sigErrorOccured, this, &PeltoProviderService::slotSvcAuthenticationFailed);
    connect(oauth, &ProviderOAuth2::sigUserDismissed, this, &PeltoProviderService::slotSvcUserDismissed);
    oauth->startLogin();
}

void PeltoProviderService::raiseLoginDialog()
{
    if (oauth)
        oauth->raiseLoginDialog();
}

void PeltoProviderService::releaseOAuth()
{
    if (!oauth)
        return;
    // Deletion is deferred because the sign-in slots call this from inside a signal of the client,
    // which must outlive its own emit. Clearing the pointer makes a second call do nothing.
    oauth->disconnect(this);
    oauth->deleteLater();
    oauth = nullptr;
}

void PeltoProviderService::slotSvcAuthenticationDone()
{
    if (loggingOut || !oauth)
        return;
    // Token and credentials are copied first, because releaseOAuth() clears the pointer to the
    // client.
    token = oauth->accessToken();
    const QString problem = takeCredentials(oauth);
    releaseOAuth();
    if (token.isEmpty() || !problem.isEmpty()) {
        errorText = token.isEmpty() ? text(NoToken) : problem;
        emit serviceExecuteDone(this);
        return;
    }
    // A failed earlier import leaves nothing to be handed over twice.
    clearResults();
    // Set before the hand-over, since releaseService() uses it to choose between plain deletion
    // and the framework's release.
    wasSubmitted = true;
    PeltoService::submit(this);
}

void PeltoProviderService::slotSvcAuthenticationFailed(const QString &error)
{
    releaseOAuth();
    errorText = error;
    emit serviceExecuteDone(this);
}

void PeltoProviderService::slotSvcUserDismissed()
{
    releaseOAuth();
    errorText = text(LoginDismissed);
    dismissed = true;
    emit serviceExecuteDone(this);
}

void PeltoProviderService::releaseService(PeltoService *service)
{
    auto *provider = qobject_cast<PeltoProviderService *>(service);
    if (provider && !provider->wasSubmitted) {
        // Never given a thread: it still lives in this one.
        provider->deleteLater();
        return;
    }
    PeltoService::release(service);
}

void PeltoProviderService::serviceExecute(PeltoService *svc)
{
    if (svc != this || loggingOut)
        return;
    requestContacts();
}

void PeltoProviderService::requestContacts()
{
    QNetworkRequest request = contactsRequest();
    requestUrl = request.url().toString(QUrl::FullyEncoded);
    request.setSslConfiguration(providerSslConfiguration());
    // Made on first use rather than in the constructor: the manager must belong to the service's
    // thread, where this runs, and the constructor runs in the GUI thread.
    if (!networkManager) {
        networkManager = new QNetworkAccessManager(this);
        connect(networkManager, &QNetworkAccessManager::finished, this, &PeltoProviderService::slotSvcGotContactsReply);
    }
    currentReply = networkManager->get(request);
}

void PeltoProviderService::slotSvcGotContactsReply(QNetworkReply *reply)
{
    if (!reply || reply != currentReply)
        return;
    reply->deleteLater();
    currentReply = nullptr;
    if (loggingOut) {
        // Nothing of this reply is kept, but the requester still hears the
        // end, so the request is released rather than left pending.
        dismissed = true;
        finish(false, text(LoginDismissed));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // A status exists only when a server answered: a 401 gives "Network Connectivity Error
        // 401", a lost connection gives the text alone.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        finish(false, QCoreApplication::translate(metaObject()->className(), "Network Connectivity Error ")
                          + (status.isValid() ? status.toString() : QString()));
        return;
    }
    QByteArray body = reply->readAll();
    const int end = body.indexOf('\0');
    if (end >= 0)
        body.truncate(end);
    parseContacts(body);
}

void PeltoProviderService::finish(bool ok, const QString &message)
{
    success = ok;
    errorText = message;
    emit serviceExecuted(this);
}

void PeltoProviderService::slotSvcLoggingOut()
{
    // The flag goes up before the client is closed, so a sign-in that completes from here on no
    // longer submits a request.
    loggingOut = true;
    if (oauth)
        oauth->closeForLogout();
}

void PeltoProviderService::slotSetSvcVisible(bool visible)
{
    if (oauth)
        oauth->setDialogVisible(visible);
}
