#include "contacts/OAuth2.h"

#include "contacts/GoogleLoginDialog.h"
#include "contacts/ProviderOAuth2.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>
#include <QUrl>

namespace {

const char *const placeholderId = "YOUR_CLIENT_ID_HERE";
const char *const placeholderSecret = "YOUR_CLIENT_SECRET_HERE";
const char *const placeholderRedirect = "YOUR_REDIRECT_URI_HERE";

} // namespace

OAuth2::OAuth2(QWidget *dialogParent, bool quiet)
    : QObject(nullptr)
    , quiet(quiet)
    , provider{}
    , parentWidget(dialogParent)
{
    provider.clientId = QLatin1String(placeholderId);
    provider.clientSecret = QLatin1String(placeholderSecret);
    provider.redirectUri = QLatin1String(placeholderRedirect);
    ensureNetwork(true);
}

OAuth2::~OAuth2()
{
    dropNetwork();
    discardDialog();
}

GoogleLoginDialog *OAuth2::loginDialog() const
{
    return dialog;
}

bool OAuth2::configured() const
{
    auto unset = [](const QString &value, const char *placeholder) {
        return value.isEmpty() || value == QLatin1String(placeholder);
    };
    return !unset(provider.clientId, placeholderId) && !unset(provider.redirectUri, placeholderRedirect)
           && !unset(provider.clientSecret, placeholderSecret) && !provider.authorizationEndpoint.isEmpty()
           && !provider.tokenEndpoint.isEmpty();
}

QString OAuth2::loginUrl() const
{
    const auto enc = &ProviderOAuth2::encoded;
    return QStringLiteral("%1?client_id=%2&redirect_uri=%3&response_type=code&scope=%4"
                          "&approval_prompt=force&access_type=offline")
        .arg(provider.authorizationEndpoint, enc(provider.clientId), enc(provider.redirectUri), enc(provider.scope));
}

void OAuth2::startLogin()
{
    if (!configured()) {
        QString text = tr("To work with application you need to register your own application in <b>Google</b>.");
        if (!provider.helpUrl.isEmpty())
            text += QStringLiteral("<br>") + tr("Learn more from <a href='%1'>here</a>")
                                                 .arg(provider.helpUrl.toHtmlEscaped());
        QMessageBox::warning(parentWidget, tr("Warning"), text, QMessageBox::Ok);
        // The user has been told; the import ends as dismissed (no second
        // box) rather than staying pending with its switch disabled.
        QMetaObject::invokeMethod(this, [this] { reportDismissed(); }, Qt::QueuedConnection);
        return;
    }
    refresh = readEncryptedSetting(QStringLiteral("refresh_token"));
    ensureNetwork(true);
    QNetworkRequest request{QUrl(loginUrl())};
    request.setRawHeader("User-Agent", "Browser 1.0");
    request.setSslConfiguration(providerSslConfiguration());
    network->get(request);
}

void OAuth2::ensureNetwork(bool initial)
{
    if (!network)
        network = new QNetworkAccessManager(this);
    network->disconnect(this);
    if (initial)
        connect(network, &QNetworkAccessManager::finished, this, &OAuth2::slotInitialReplyFinished);
    else
        connect(network, &QNetworkAccessManager::finished, this, &OAuth2::slotReplyFinished);
}

void OAuth2::dropNetwork()
{
    if (!network)
        return;
    network->disconnect(this);
    network->deleteLater();
    network = nullptr;
}

void OAuth2::slotInitialReplyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    ensureNetwork(false);
    if (ended())
        return;
    if (!ProviderOAuth2::reachedProvider(reply)) {
        if (!quiet)
            ProviderOAuth2::showUnreachable(parentWidget, staticMetaObject.className());
        reportDismissed();
        return;
    }
    if (!refresh.isEmpty()) {
        slotGetAccessTokenFromRefreshToken();
        return;
    }
    createDialog();
    dialog->show();
}

void OAuth2::createDialog()
{
    dialog = new GoogleLoginDialog(parentWidget);
    connect(dialog, &GoogleLoginDialog::sigAccessTokenObtained, this, &OAuth2::slotAccessTokenObtained);
    connect(dialog, &GoogleLoginDialog::sigCodeObtained, this, &OAuth2::slotCodeObtained);
    connect(dialog, &GoogleLoginDialog::sigLoginFailed, this, &OAuth2::slotLoginFailed);
    connect(dialog, &GoogleLoginDialog::sigUserDismissedDialog, this, &OAuth2::slotUserDismissedDialog);
    dialog->setLoginUrl(loginUrl());
}

void OAuth2::discardDialog()
{
    if (!dialog)
        return;
    dialog->disconnect(this);
    dialog->hide();
    dialog->deleteLater();
    dialog = nullptr;
}

void OAuth2::slotCodeObtained()
{
    if (!dialog || ended())
        return;
    code = dialog->authorizationCode();
    postToken({{QStringLiteral("client_id"), provider.clientId},
               {QStringLiteral("redirect_uri"), provider.redirectUri},
               {QStringLiteral("client_secret"), provider.clientSecret},
               {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
               {QStringLiteral("code"), code}});
}

void OAuth2::slotGetAccessTokenFromRefreshToken()
{
    if (refresh.isEmpty())
        return;
    postToken({{QStringLiteral("client_id"), provider.clientId},
               {QStringLiteral("client_secret"), provider.clientSecret},
               {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
               {QStringLiteral("refresh_token"), refresh}});
}

void OAuth2::postToken(const QList<QPair<QString, QString>> &fields)
{
    // A refresh started by the timer finds the network object discarded.
    ensureNetwork(false);
    QNetworkRequest request{QUrl(provider.tokenEndpoint)};
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setSslConfiguration(providerSslConfiguration());
    network->post(request, ProviderOAuth2::formBody(fields));
}

void OAuth2::slotReplyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!ProviderOAuth2::reachedProvider(reply)) {
        reportError(tr("Network Connectivity Error ") + reply->errorString()
                    + tr(": Please check your Internet access"));
        return;
    }
    const QByteArray body = ProviderOAuth2::replyBody(reply);
    if (body.isEmpty()) {
        reportError(QStringLiteral("OAuth Error: No JSON contained in response!"));
        return;
    }
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    if (object.contains(QLatin1String("error"))) {
        const QString error = object.value(QLatin1String("error")).toVariant().toString();
        if (error != QLatin1String("unauthorized_client")) {
            reportError(error);
            return;
        }
        refresh.clear();
        if (!dialog)
            createDialog();
        dialog->show();
        return;
    }
    handleTokenObject(object);
    dropNetwork();
    discardDialog();
}

void OAuth2::handleTokenObject(const QJsonObject &object)
{
    const QString newRefresh = object.value(QLatin1String("refresh_token")).toString();
    if (!newRefresh.isEmpty() && newRefresh != refresh) {
        refresh = newRefresh;
        storeEncryptedSetting(QStringLiteral("refresh_token"), refresh);
    }
    const QJsonValue tokenValue = object.value(QLatin1String("access_token"));
    const QString newAccess = tokenValue.isString() ? tokenValue.toString() : QString();
    const int lifetime = object.contains(QLatin1String("expires_in"))
                             ? object.value(QLatin1String("expires_in")).toVariant().toInt()
                             : 3600;
    if (newAccess.isEmpty()) {
        // Neither an error nor a token: the import must not stay pending.
        reportError(QStringLiteral("OAuth Error: No access token contained in response!"));
        return;
    }
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &OAuth2::slotGetAccessTokenFromRefreshToken);
    }
    timer->start(qMax(0, lifetime - 120) * 1000);
    if (newAccess == access)
        return;
    access = newAccess;
    storeEncryptedSetting(QStringLiteral("access_token"), access);
    if (!ended()) {
        outcome = true;
        emit sigAuthenticationDone();
    }
}

void OAuth2::slotAccessTokenObtained()
{
    if (!dialog || ended())
        return;
    access = dialog->accessToken();
    outcome = true;
    emit sigAuthenticationDone();
}

void OAuth2::slotLoginFailed()
{
    reportError(QStringLiteral("Login failed"));
}

void OAuth2::slotUserDismissedDialog()
{
    reportDismissed();
}

void OAuth2::closeForLogout()
{
    if (dialog)
        dialog->shutDownWebView();
    reportDismissed();
}

void OAuth2::setDialogVisible(bool visible)
{
    if (dialog)
        dialog->setVisible(visible);
}

void OAuth2::raiseLoginDialog()
{
    if (dialog && dialog->isVisible())
        dialog->raise();
}

QString OAuth2::readEncryptedSetting(const QString &key) const
{
    return ProviderOAuth2::readSealed(settings, key);
}

bool OAuth2::storeEncryptedSetting(const QString &key, const QString &value)
{
    return ProviderOAuth2::storeSealed(settings, key, value);
}

bool OAuth2::ended()
{
    return outcome;
}

void OAuth2::reportError(const QString &text)
{
    if (ended())
        return;
    outcome = true;
    emit sigErrorOccured(text);
}

void OAuth2::reportDismissed()
{
    if (ended())
        return;
    outcome = true;
    emit sigUserDismissedDialog();
}
