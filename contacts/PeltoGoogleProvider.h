#pragma once

#include <QSslConfiguration>
#include <QString>

// Where and as whom the Google import talks to the provider. Every value
// comes from the deployment configuration; nothing here is compiled in.
struct PeltoGoogleProvider
{
    QString authorizationEndpoint; // <accounts>/o/oauth2/auth
    QString tokenEndpoint;         // <accounts>/o/oauth2/token
    QString scope;                 // <api>/auth/contacts.readonly
    QString feedEndpoint;          // <api>/m8/feeds/contacts/default/full
    QString helpUrl;               // how to register a client
    QString clientId;
    QString clientSecret;
    QString redirectUri = QStringLiteral("urn:ietf:wg:oauth:2.0:oob");

    // The values for the given accounts and API bases ("https://host[:port]").
    static PeltoGoogleProvider forBases(const QString &accountsBase, const QString &apiBase);
    // The deployment's provider.
    static PeltoGoogleProvider fromDeployment();
};

// TLS settings of every provider request: peers verified against the
// system's authorities and the CA that the deployment names.
QSslConfiguration providerSslConfiguration();
