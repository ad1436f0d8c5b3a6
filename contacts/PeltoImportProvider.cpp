/*
 * Fills the provider records of the Yahoo and Outlook imports in two steps: the functions taking
 * bases append the fixed paths, and those reading the deployment add the client's id and secret.
 * An empty base leaves its addresses empty, and configured() then answers false.
 */
#include "contacts/PeltoImportProvider.h"

#include "app/PeltoConfig.h"

// The scope is left out of the test because Yahoo's record has none; testing it would make that
// import count as unconfigured for good.
bool PeltoImportProvider::configured() const
{
    return !authorizationEndpoint.isEmpty() && !tokenEndpoint.isEmpty() && !contactsEndpoint.isEmpty()
           && !redirectUri.isEmpty() && !clientId.isEmpty() && !clientSecret.isEmpty();
}

PeltoImportProvider PeltoImportProvider::yahooForBases(const QString &loginBase, const QString &apiBase)
{
    PeltoImportProvider provider;
    if (!loginBase.isEmpty()) {
        provider.authorizationEndpoint = loginBase + QStringLiteral("/oauth2/request_auth");
        provider.tokenEndpoint = loginBase + QStringLiteral("/oauth2/get_token");
    }
    if (!apiBase.isEmpty())
        provider.contactsEndpoint = apiBase + QStringLiteral("/v1/user");
    // Out of band: the provider shows the code on its last page.
    provider.redirectUri = QStringLiteral("oob");
    return provider;
}

PeltoImportProvider PeltoImportProvider::outlookForBases(const QString &loginBase, const QString &apiBase)
{
    PeltoImportProvider provider;
    if (!loginBase.isEmpty()) {
        provider.authorizationEndpoint = loginBase + QStringLiteral("/oauth20_authorize.srf");
        provider.tokenEndpoint = loginBase + QStringLiteral("/oauth20_token.srf");
        // Built on the sign-in base, so it is missing whenever that base is, while Yahoo's fixed
        // "oob" is set in any case.
        provider.redirectUri = loginBase + QStringLiteral("/oauth20_desktop.srf");
    }
    if (!apiBase.isEmpty())
        provider.contactsEndpoint = apiBase + QStringLiteral("/v5.0/me/contacts");
    provider.scope = QStringLiteral("wl.basic wl.contacts_emails wl.contacts_phone_numbers wl.offline_access");
    return provider;
}

// Copies the settings as they are now; a record already handed out does not follow later changes
// of the configuration.
PeltoImportProvider PeltoImportProvider::yahooFromDeployment()
{
    const PeltoConfig &config = PeltoConfig::instance();
    PeltoImportProvider provider = yahooForBases(config.yahooLoginUrl(), config.yahooApiUrl());
    provider.clientId = config.yahooClientId();
    provider.clientSecret = config.yahooClientSecret();
    return provider;
}

PeltoImportProvider PeltoImportProvider::outlookFromDeployment()
{
    const PeltoConfig &config = PeltoConfig::instance();
    PeltoImportProvider provider = outlookForBases(config.microsoftLoginUrl(), config.microsoftApiUrl());
    provider.clientId = config.microsoftClientId();
    provider.clientSecret = config.microsoftClientSecret();
    return provider;
}
