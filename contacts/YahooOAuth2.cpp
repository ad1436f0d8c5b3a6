/*
 * Supplies what is particular to Yahoo in the token exchange, which the base class drives.
 * loginUrl() opens the sign-in, codeFields() trades the code for tokens, and refreshFields()
 * renews them later without a dialog. The addresses and credentials are read from provider at each
 * call, while the user's GUID is picked up from the token replies.
 */
#include "contacts/YahooOAuth2.h"

#include "contacts/SignInDialog.h"

#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

YahooOAuth2::YahooOAuth2(QWidget *dialogParent, bool quiet, const PeltoImportProvider &provider)
    : ProviderOAuth2(dialogParent, quiet, provider)
{
}

QString YahooOAuth2::loginUrl() const
{
    // One arg() call with all values fills the markers in a single pass. Chained calls would
    // search values already inserted, and an encoded ":" ("%3A") would be taken for the marker %3.
    return QStringLiteral("%1?client_id=%2&redirect_uri=%3&response_type=%4")
        .arg(provider.authorizationEndpoint, encoded(provider.clientId), encoded(provider.redirectUri),
             QStringLiteral("code"));
}

SignInDialog *YahooOAuth2::newDialog(QWidget *parent)
{
    return SignInDialog::make(WebViewMaker::SignIn::Yahoo, QString(), parent);
}

QString YahooOAuth2::refreshTokenKey() const
{
    // Tokens already stored are found under this key; renaming it would make users sign in again.
    return QStringLiteral("yahoo_refresh_token");
}

ProviderOAuth2::Fields YahooOAuth2::codeFields(const QString &authorizationCode) const
{
    // redirect_uri has to match the one sent by loginUrl(), as the code grant demands. Values stay
    // raw here because formBody() encodes them; encoding twice would turn "%" into "%25".
    return {{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
            {QStringLiteral("client_id"), provider.clientId},
            {QStringLiteral("client_secret"), provider.clientSecret},
            {QStringLiteral("redirect_uri"), provider.redirectUri},
            {QStringLiteral("response_type"), QStringLiteral("token")},
            {QStringLiteral("code"), authorizationCode}};
}

ProviderOAuth2::Fields YahooOAuth2::refreshFields(const QString &token) const
{
    return {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
            {QStringLiteral("client_id"), provider.clientId},
            {QStringLiteral("client_secret"), provider.clientSecret},
            {QStringLiteral("redirect_uri"), provider.redirectUri},
            {QStringLiteral("refresh_token"), token}};
}

void YahooOAuth2::addTokenHeaders(QNetworkRequest &request) const
{
    // Basic authorization joins id and secret with a colon before Base64: "id" and "key" become
    // "id:key", then "aWQ6a2V5". The receiver splits at the first colon, so the id must not
    // contain one.
    const QByteArray credentials = (provider.clientId + QLatin1Char(':') + provider.clientSecret).toUtf8();
    request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
}

QString YahooOAuth2::networkErrorText(QNetworkReply *reply) const
{
    return reply->errorString();
}

QString YahooOAuth2::emptyReplyText() const
{
    return QStringLiteral("Yahoo OAuth Error: No JSON contained in response!");
}

QString YahooOAuth2::noTokenText() const
{
    return QStringLiteral("Yahoo OAuth Error: No access token contained in response!");
}

QString YahooOAuth2::unconfiguredText() const
{
    return tr("The Yahoo contacts import is not set up for this installation.");
}

void YahooOAuth2::readTokenReply(const QJsonObject &object)
{
    // A missing or non-string member reads as empty, so a reply without the GUID keeps the known
    // one. An unchanged GUID is not stored again.
    const QString newGuid = object.value(QLatin1String("xoauth_yahoo_guid")).toString();
    if (!newGuid.isEmpty() && newGuid != guid) {
        guid = newGuid;
        storeEncryptedSetting(QStringLiteral("xoauth_yahoo_guid"), guid);
    }
}

void YahooOAuth2::storeAccessToken(const QString &token)
{
    storeEncryptedSetting(QStringLiteral("yahoo_access_token"), token);
}
