/*
 * Builds the record of Google addresses from two bases, adds the deployment's client identity, and
 * prepares the TLS settings for provider requests. An empty base leaves its own two fields empty.
 */
#include "contacts/PeltoGoogleProvider.h"

#include "app/PeltoConfig.h"

#include <QSslCertificate>

PeltoGoogleProvider PeltoGoogleProvider::forBases(const QString &accountsBase, const QString &apiBase)
{
    PeltoGoogleProvider provider;
    if (!accountsBase.isEmpty()) {
        provider.authorizationEndpoint = accountsBase + QStringLiteral("/o/oauth2/auth");
        provider.tokenEndpoint = accountsBase + QStringLiteral("/o/oauth2/token");
    }
    if (!apiBase.isEmpty()) {
        provider.scope = apiBase + QStringLiteral("/auth/contacts.readonly");
        provider.feedEndpoint = apiBase + QStringLiteral("/m8/feeds/contacts/default/full");
    }
    return provider;
}

PeltoGoogleProvider PeltoGoogleProvider::fromDeployment()
{
    const PeltoConfig &config = PeltoConfig::instance();
    PeltoGoogleProvider provider = forBases(config.googleAccountsUrl(), config.googleApiUrl());
    provider.helpUrl = config.googleHelpUrl();
    provider.clientId = config.googleClientId();
    provider.clientSecret = config.googleClientSecret();
    return provider;
}

// Changes a copy of the default configuration. The deployment's CA is added to the authorities
// already there, and requests not given this copy are unaffected.
QSslConfiguration providerSslConfiguration()
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString caFile = PeltoConfig::instance().caFile();
    if (!caFile.isEmpty())
        ssl.addCaCertificates(QSslCertificate::fromPath(caFile, QSsl::Pem));
    return ssl;
}
