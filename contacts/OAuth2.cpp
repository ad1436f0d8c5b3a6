/*
 * Supplies the Google side of a sign-in whose general course lies in ProviderOAuth2: the login
 * address, the form fields for the two token requests, the dialog and the error texts. The base
 * class gets placeholder values at construction, and setProvider replaces them with real ones.
 * Until then configured() is false. The access token goes to the encrypted settings under its own
 * name, apart from the refresh token's key.
 */
#include "contacts/OAuth2.h"

#include "contacts/GoogleLoginDialog.h"
#include "contacts/SignInDialog.h"

#include <QMessageBox>
#include <QNetworkReply>

namespace {

// These texts are both the starting values and what configured() compares against, so a new object
// counts as not configured.
const char *const placeholderId = "YOUR_CLIENT_ID_HERE";
const char *const placeholderSecret = "YOUR_CLIENT_SECRET_HERE";
const char *const placeholderRedirect = "YOUR_REDIRECT_URI_HERE";

PeltoImportProvider placeholders()
{
    PeltoImportProvider values;
    values.clientId = QLatin1String(placeholderId);
    values.clientSecret = QLatin1String(placeholderSecret);
    values.redirectUri = QLatin1String(placeholderRedirect);
    return values;
}

} // namespace

OAuth2::OAuth2(QWidget *dialogParent, bool quiet)
    : ProviderOAuth2(dialogParent, quiet, placeholders())
{
}

// Translates Google's settings into the common provider record, with the feed endpoint as the
// contacts endpoint. The help address is kept in this class, for unconfiguredText().
void OAuth2::setProvider(const PeltoGoogleProvider &value)
{
    PeltoImportProvider values;
    values.authorizationEndpoint = value.authorizationEndpoint;
    values.tokenEndpoint = value.tokenEndpoint;
    values.contactsEndpoint = value.feedEndpoint;
    values.redirectUri = value.redirectUri;
    values.scope = value.scope;
    values.clientId = value.clientId;
    values.clientSecret = value.clientSecret;
    ProviderOAuth2::setProvider(values);
    helpUrl = value.helpUrl;
}

// The dialog's class is the web module's, loaded on first use.
GoogleLoginDialog *OAuth2::loginDialog() const
{
    // The cast holds because newDialog() asks for the Google sign-in dialog; changing the kind
    // there means changing this too.
    return static_cast<GoogleLoginDialog *>(ProviderOAuth2::loginDialog());
}

bool OAuth2::configured() const
{
    auto unset = [](const QString &value, const char *placeholder) {
        return value.isEmpty() || value == QLatin1String(placeholder);
    };
    // The client ID, redirect address and secret must be neither empty nor a placeholder, while
    // the two endpoints only have to be non-empty. Scope and contacts endpoint are not checked
    // here.
    return !unset(provider.clientId, placeholderId) && !unset(provider.redirectUri, placeholderRedirect)
           && !unset(provider.clientSecret, placeholderSecret) && !provider.authorizationEndpoint.isEmpty()
           && !provider.tokenEndpoint.isEmpty();
}

QString OAuth2::loginUrl() const
{
    // All four values go into one arg() call, which replaces in a single pass. With chained calls,
    // the "%3" in an encoded ":" ("%3A") would be taken for a placeholder. Offline access asks
    // Google for a refresh token as well.
    return QStringLiteral("%1?client_id=%2&redirect_uri=%3&response_type=code&scope=%4"
                          "&approval_prompt=force&access_type=offline")
        .arg(provider.authorizationEndpoint, encoded(provider.clientId), encoded(provider.redirectUri),
             encoded(provider.scope));
}

SignInDialog *OAuth2::newDialog(QWidget *parent)
{
    return SignInDialog::make(WebViewMaker::SignIn::Google, QString(), parent);
}

QString OAuth2::probeUrl() const
{
    // The probe uses the full login address, so it tries the same address that the user is about
    // to see.
    return loginUrl();
}

QString OAuth2::refreshTokenKey() const
{
    return QStringLiteral("refresh_token");
}

// Fields that trade the authorization code for tokens. The redirect address is sent again because
// OAuth 2.0 requires it to match the one in the login request.
ProviderOAuth2::Fields OAuth2::codeFields(const QString &authorizationCode) const
{
    return {{QStringLiteral("client_id"), provider.clientId},
            {QStringLiteral("redirect_uri"), provider.redirectUri},
            {QStringLiteral("client_secret"), provider.clientSecret},
            {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
            {QStringLiteral("code"), authorizationCode}};
}

// Renewal needs no redirect address, as no browser step is involved; the stored token takes the
// place of the code.
ProviderOAuth2::Fields OAuth2::refreshFields(const QString &token) const
{
    return {{QStringLiteral("client_id"), provider.clientId},
            {QStringLiteral("client_secret"), provider.clientSecret},
            {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
            {QStringLiteral("refresh_token"), token}};
}

QString OAuth2::networkErrorText(QNetworkReply *reply) const
{
    return tr("Network Connectivity Error ") + reply->errorString() + tr(": Please check your Internet access");
}

QString OAuth2::emptyReplyText() const
{
    return QStringLiteral("OAuth Error: No JSON contained in response!");
}

QString OAuth2::noTokenText() const
{
    return QStringLiteral("OAuth Error: No access token contained in response!");
}

QString OAuth2::unconfiguredText() const
{
    QString text = tr("To work with application you need to register your own application in <b>Google</b>.");
    // Without a help address the link line is left out.
    if (!helpUrl.isEmpty())
        text += QStringLiteral("<br>") + tr("Learn more from <a href='%1'>here</a>").arg(helpUrl.toHtmlEscaped());
    return text;
}

void OAuth2::refuseUnconfigured()
{
    // The box is modal, so the queued report below is posted only after the user has closed it.
    QMessageBox::warning(dialogParent(), tr("Warning"), unconfiguredText(), QMessageBox::Ok);
    // The user has been told; the import ends as dismissed (no second box)
    // rather than staying pending with its switch disabled.
    QMetaObject::invokeMethod(this, [this] { reportDismissed(); }, Qt::QueuedConnection);
}

void OAuth2::storeAccessToken(const QString &token)
{
    storeEncryptedSetting(QStringLiteral("access_token"), token);
}

void OAuth2::tokenReplyHandled()
{
    releaseNetworkAccess();
}
