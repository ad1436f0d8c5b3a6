/*
 * Supplies the Outlook answers that ProviderOAuth2 asks for through its virtual methods: the
 * sign-in address, the dialog, the form fields of both token requests and the texts of failures.
 * Addresses and credentials come from the provider record given at construction. Its redirect
 * address goes into the sign-in address, the dialog and both token requests, so a change to it
 * must reach them all.
 */
#include "contacts/OutlookOAuth2.h"

#include "contacts/SignInDialog.h"

#include <QNetworkReply>

OutlookOAuth2::OutlookOAuth2(QWidget *dialogParent, bool quiet, const PeltoImportProvider &provider)
    : ProviderOAuth2(dialogParent, quiet, provider)
{
}

// The one call with five arguments fills the markers in a single pass. With chained calls, an
// escape such as "%2F" in an encoded client id would be taken for marker %2.
QString OutlookOAuth2::loginUrl() const
{
    // The scope's blanks go out as "%20".
    return QStringLiteral("%1?client_id=%2&scope=%3&response_type=%4&redirect_uri=%5")
        .arg(provider.authorizationEndpoint, encoded(provider.clientId), encoded(provider.scope),
             QStringLiteral("code"), encoded(provider.redirectUri));
}

SignInDialog *OutlookOAuth2::newDialog(QWidget *parent)
{
    return SignInDialog::make(WebViewMaker::SignIn::Outlook, provider.redirectUri, parent);
}

QString OutlookOAuth2::refreshTokenKey() const
{
    return QStringLiteral("outlook_refresh_token");
}

// OAuth 2.0 wants the redirect address repeated here exactly as loginUrl() sent it, or the code is
// refused. The values are handed over unencoded, unlike there.
ProviderOAuth2::Fields OutlookOAuth2::codeFields(const QString &authorizationCode) const
{
    return {{QStringLiteral("client_id"), provider.clientId},
            {QStringLiteral("redirect_uri"), provider.redirectUri},
            {QStringLiteral("client_secret"), provider.clientSecret},
            {QStringLiteral("code"), authorizationCode},
            {QStringLiteral("grant_type"), QStringLiteral("authorization_code")}};
}

ProviderOAuth2::Fields OutlookOAuth2::refreshFields(const QString &token) const
{
    return {{QStringLiteral("client_id"), provider.clientId},
            {QStringLiteral("redirect_uri"), provider.redirectUri},
            {QStringLiteral("client_secret"), provider.clientSecret},
            {QStringLiteral("refresh_token"), token},
            {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
}

// Reads the reply directly, so it must not be null. The leading tag stays outside tr() and reads
// the same in every language.
QString OutlookOAuth2::networkErrorText(QNetworkReply *reply) const
{
    return QStringLiteral("OutlookOAuth2::slotReplyFinished->") + tr("Network Connectivity Error ")
           + reply->errorString() + tr(": Please check your Internet access");
}

QString OutlookOAuth2::emptyReplyText() const
{
    return QStringLiteral("OAuth Error: No JSON contained in response!");
}

QString OutlookOAuth2::noTokenText() const
{
    return QStringLiteral("OAuth Error: No access token contained in response!");
}

QString OutlookOAuth2::unconfiguredText() const
{
    return tr("The Outlook contacts import is not set up for this installation.");
}

void OutlookOAuth2::storeDialogTokens()
{
    storeEncryptedSetting(refreshTokenKey(), refreshToken());
}

void OutlookOAuth2::tokenReplyHandled()
{
    releaseNetworkAccess();
}
