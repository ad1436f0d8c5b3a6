/*
 * Obtains an access token from a provider and reports one outcome: done, error or dismissed.
 * startLogin() first sends a probe; if the provider answers, a stored refresh token is tried, else
 * the sign-in dialog opens and yields a code or the tokens themselves. Codes and refresh tokens go
 * through postToken() to slotReplyFinished() and handleTokenObject(). One network manager serves
 * both stages, and ensureNetwork() chooses which slot hears its replies. The flag outcome silences
 * later reports, so callers need not check who reported first.
 */
#include "contacts/ProviderOAuth2.h"

#include "app/PeltoUtil.h"
#include "contacts/PeltoGoogleProvider.h"
#include "contacts/ProviderLoginDialog.h"
#include "peltowidgets/peltoMessageBox.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>
#include <QUrl>

ProviderOAuth2::ProviderOAuth2(QWidget *dialogParent, bool quiet, const PeltoImportProvider &provider)
    : QObject(nullptr)
    , provider(provider)
    , quiet(quiet)
    , parentWidget(dialogParent)
{
    ensureNetwork(true);
}

ProviderOAuth2::~ProviderOAuth2()
{
    releaseNetworkAccess();
    discardDialog();
}

// The dialog's class is the web module's, loaded on first use.
ProviderLoginDialog *ProviderOAuth2::loginDialog() const
{
    return static_cast<ProviderLoginDialog *>(dialog.data());
}

QString ProviderOAuth2::encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QByteArray ProviderOAuth2::replyBody(QNetworkReply *reply)
{
    QByteArray bytes = reply->readAll();
    const int end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

// A status code exists once an HTTP answer has come, even a 404 or 500; without one the connection
// itself failed. Error replies from the token endpoint therefore still have their bodies read.
bool ProviderOAuth2::reachedProvider(QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// Names and values are encoded one by one, so the separators stay unambiguous: the pairs (a, b c)
// and (d, e&f) give a=b%20c&d=e%26f.
QByteArray ProviderOAuth2::formBody(const Fields &fields)
{
    QByteArray body;
    for (const auto &field : fields) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return body;
}

void ProviderOAuth2::startLogin()
{
    if (!configured()) {
        // Nothing can be asked; the import must not stay pending.
        refuseUnconfigured();
        return;
    }
    refresh = readEncryptedSetting(refreshTokenKey());
    ensureNetwork(true);
    QNetworkRequest request{QUrl(probeUrl())};
    request.setRawHeader("User-Agent", "Browser 1.0");
    request.setSslConfiguration(providerSslConfiguration());
    network->get(request);
}

void ProviderOAuth2::refuseUnconfigured()
{
    // Reported from the event loop, as every other outcome is.
    QMetaObject::invokeMethod(this, [this] { reportError(unconfiguredText()); }, Qt::QueuedConnection);
}

void ProviderOAuth2::ensureNetwork(bool initial)
{
    if (!network)
        network = new QNetworkAccessManager(this);
    // Old connections go first: with both slots connected, a token reply would also be taken for a
    // probe reply, and repeated calls would deliver each reply twice.
    network->disconnect(this);
    if (initial)
        connect(network, &QNetworkAccessManager::finished, this, &ProviderOAuth2::slotInitialReplyFinished);
    else
        connect(network, &QNetworkAccessManager::finished, this, &ProviderOAuth2::slotReplyFinished);
}

void ProviderOAuth2::releaseNetworkAccess()
{
    if (!network)
        return;
    network->disconnect(this);
    network->deleteLater();
    network = nullptr;
}

void ProviderOAuth2::slotInitialReplyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    ensureNetwork(false);
    // A logout during the probe has already reported its dismissal; no dialog may open after it.
    if (outcome)
        return;
    if (!reachedProvider(reply)) {
        if (!quiet)
            showUnreachable(parentWidget, metaObject()->className());
        reportDismissed();
        return;
    }
    if (!refresh.isEmpty()) {
        slotGetAccessTokenFromRefreshToken();
        return;
    }
    if (createDialog())
        dialog->show();
}

void ProviderOAuth2::showUnreachable(QWidget *parent, const char *context)
{
    auto *box = new peltoMessageBox(qobject_cast<QMainWindow *>(parent), 0, 420);
    box->setText(QCoreApplication::translate(context, "Pelto cannot access your email provider."), Qt::PlainText);
    box->addButton(QCoreApplication::translate(context, "&Dismiss"), 1);
    box->exec();
}

bool ProviderOAuth2::createDialog()
{
    dialog = newDialog(parentWidget);
    if (!dialog) {
        reportError(tr("The sign-in page cannot be shown."));
        return false;
    }
    connect(dialog, &SignInDialog::sigAccessTokenObtained, this, &ProviderOAuth2::slotAccessTokenObtained);
    connect(dialog, &SignInDialog::sigCodeObtained, this, &ProviderOAuth2::slotCodeObtained);
    connect(dialog, &SignInDialog::sigLoginFailed, this, &ProviderOAuth2::slotLoginFailed);
    connect(dialog, &SignInDialog::sigUserDismissed, this, &ProviderOAuth2::slotUserDismissedDialog);
    dialog->setLoginUrl(loginUrl());
    return true;
}

void ProviderOAuth2::discardDialog()
{
    if (!dialog)
        return;
    // Disconnected first, so that hiding cannot come back as a dismissal. Deletion waits for the
    // event loop, since a signal of the dialog may still be running.
    dialog->disconnect(this);
    dialog->hide();
    dialog->deleteLater();
    dialog = nullptr;
}

void ProviderOAuth2::slotCodeObtained()
{
    if (!dialog || outcome)
        return;
    code = dialog->authorizationCode();
    postToken(codeFields(code));
}

void ProviderOAuth2::slotGetAccessTokenFromRefreshToken()
{
    if (refresh.isEmpty())
        return;
    postToken(refreshFields(refresh));
}

void ProviderOAuth2::postToken(const Fields &fields)
{
    // A refresh started by the timer may find the network object released.
    ensureNetwork(false);
    QNetworkRequest request{QUrl(provider.tokenEndpoint)};
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    addTokenHeaders(request);
    request.setSslConfiguration(providerSslConfiguration());
    network->post(request, formBody(fields));
}

void ProviderOAuth2::slotReplyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!reachedProvider(reply)) {
        reportError(networkErrorText(reply));
        return;
    }
    const QByteArray body = replyBody(reply);
    if (body.isEmpty()) {
        reportError(emptyReplyText());
        return;
    }
    // A body that is not a JSON object gives an empty object here: it has no "error" member and
    // ends in handleTokenObject() as a reply without a token.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    if (object.contains(QLatin1String("error"))) {
        const QString error = object.value(QLatin1String("error")).toVariant().toString();
        // This one error discards the refresh token in memory and sends the user to the dialog;
        // any other, such as invalid_grant, ends the attempt with its own name as the text.
        if (error != QLatin1String("unauthorized_client")) {
            reportError(error);
            return;
        }
        refresh.clear();
        if (dialog || createDialog())
            dialog->show();
        return;
    }
    handleTokenObject(object);
    tokenReplyHandled();
    discardDialog();
}

void ProviderOAuth2::handleTokenObject(const QJsonObject &object)
{
    const QString newRefresh = object.value(QLatin1String("refresh_token")).toString();
    // A reply may leave the refresh token out; then the one in hand is kept. An unchanged one is
    // not written again.
    if (!newRefresh.isEmpty() && newRefresh != refresh) {
        refresh = newRefresh;
        storeEncryptedSetting(refreshTokenKey(), refresh);
    }
    // Runs before reportDone(), because a listener reads the client's data during that call.
    readTokenReply(object);
    const QJsonValue tokenValue = object.value(QLatin1String("access_token"));
    const QString newAccess = tokenValue.isString() ? tokenValue.toString() : QString();
    // Going through QVariant accepts 3600 as a number and as a string; without the member an hour
    // is assumed.
    const int lifetime = object.contains(QLatin1String("expires_in"))
                             ? object.value(QLatin1String("expires_in")).toVariant().toInt()
                             : 3600;
    if (newAccess.isEmpty()) {
        // Neither an error nor a token: the import must not stay pending.
        reportError(noTokenText());
        return;
    }
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &ProviderOAuth2::slotGetAccessTokenFromRefreshToken);
    }
    // Renewal is due 120 seconds before expiry, given in milliseconds: a lifetime of 3600 makes
    // 3480 * 1000 = 3480000. Lifetimes under 120 are held at 0, since a negative interval makes no
    // sense to the timer.
    timer->start(qMax(0, lifetime - 120) * 1000);
    // A renewal that returns the same token restarts the timer but stores and reports nothing.
    if (newAccess == access)
        return;
    access = newAccess;
    storeAccessToken(access);
    reportDone();
}

void ProviderOAuth2::slotAccessTokenObtained()
{
    if (!dialog || outcome)
        return;
    access = dialog->accessToken();
    refresh = dialog->refreshToken();
    storeDialogTokens();
    reportDone();
}

void ProviderOAuth2::slotLoginFailed()
{
    reportError(QStringLiteral("Login failed"));
}

void ProviderOAuth2::slotUserDismissedDialog()
{
    reportDismissed();
}

void ProviderOAuth2::closeForLogout()
{
    // The page is stopped before the report, as the listener drops this client in response.
    if (dialog)
        dialog->shutDownWebView();
    reportDismissed();
}

void ProviderOAuth2::setDialogVisible(bool visible)
{
    if (dialog)
        dialog->setVisible(visible);
}

void ProviderOAuth2::raiseLoginDialog()
{
    if (dialog && dialog->isVisible())
        dialog->raise();
}

QString ProviderOAuth2::readEncryptedSetting(const QString &key) const
{
    return readSealed(settings, key);
}

bool ProviderOAuth2::storeEncryptedSetting(const QString &key, const QString &value)
{
    return storeSealed(settings, key, value);
}

QString ProviderOAuth2::readSealed(const QSettings *store, const QString &key)
{
    if (!store || !store->contains(key))
        return QString();
    int status = 0;
    // Only status 1 counts as decrypted. Otherwise the result is empty, the same as for a missing
    // key, and the sign-in then goes to the dialog instead of a refresh.
    const QString text = PeltoUtil::decryptString(store->value(key).toByteArray(), &status);
    return status == 1 ? text : QString();
}

bool ProviderOAuth2::storeSealed(QSettings *store, const QString &key, const QString &value)
{
    if (!store)
        return false;
    int status = 0;
    const QByteArray sealed = PeltoUtil::encryptString(value, &status);
    // A failed encryption leaves the stored value as it was.
    if (status != 1)
        return false;
    store->setValue(key, sealed);
    return true;
}

void ProviderOAuth2::reportDone()
{
    if (outcome)
        return;
    // Set before the emit, so that a report made from inside a listener is dropped too. The same
    // order holds in reportError() and reportDismissed().
    outcome = true;
    emit sigAuthenticationDone();
}

void ProviderOAuth2::reportError(const QString &text)
{
    if (outcome)
        return;
    outcome = true;
    emit sigErrorOccured(text);
}

void ProviderOAuth2::reportDismissed()
{
    if (outcome)
        return;
    outcome = true;
    emit sigUserDismissed();
}
