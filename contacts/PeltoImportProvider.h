#pragma once

#include <QString>

// Where and as whom the Yahoo and Outlook imports talk to their provider.
// Every value comes from the deployment configuration; nothing here is
// compiled in but the paths.
struct PeltoImportProvider
{
    QString authorizationEndpoint;
    QString tokenEndpoint;
    // Yahoo: the users base ("<api>/v1/user"), the GUID and "/contacts"
    // follow. Outlook: the contacts address itself.
    QString contactsEndpoint;
    QString redirectUri;
    QString scope; // Outlook only; blanks between permissions
    QString clientId;
    QString clientSecret;

    // True when every address and the client's identity are set.
    bool configured() const;

    // The values for the given sign-in and API bases ("https://host[:port]").
    static PeltoImportProvider yahooForBases(const QString &loginBase, const QString &apiBase);
    static PeltoImportProvider outlookForBases(const QString &loginBase, const QString &apiBase);
    // The deployment's providers.
    static PeltoImportProvider yahooFromDeployment();
    static PeltoImportProvider outlookFromDeployment();
};
