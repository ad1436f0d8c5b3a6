#ifndef PELTOCONFIG_H
#define PELTOCONFIG_H

#include <QByteArray>
#include <QString>

// The deployment configuration: where the messaging server is and the
// credentials and identifiers this installation presents to outside services.
// Read once from an INI file; no value is compiled in except the defaults
// below, none of which is a secret.
class PeltoConfig
{
public:
    // Reads the given file; a missing or unreadable file leaves every default.
    explicit PeltoConfig(const QString &path);

    // "$XDG_CONFIG_HOME/pelto/deployment.conf" when it exists, else
    // "/etc/pelto/deployment.conf".
    static QString defaultPath();

    // The configuration of this process, read from defaultPath() on first use.
    static const PeltoConfig &instance();

    QString path() const { return filePath; }
    bool loaded() const { return fileRead; }

    // [server]
    QString serverHost() const { return host; }            // host[:port]
    QByteArray serverCredential() const { return credential; } // user:password
    QString caFile() const { return caPath; }               // empty: system CAs
    QString serverBaseUrl() const;

    // [crash]
    QString crashReportUrl() const { return crashUrl; }
    QString crashReportKey() const { return crashKey; }

    // [web]
    QString webHost() const { return siteHost; }

    // [support]
    QString supportEmail() const { return supportAddress; }
    QString coreContactEmail() const { return coreContactAddress; }

    // [oauth]
    QString googleClientId() const { return googleId; }
    QString googleClientSecret() const { return googleSecret; }
    QString yahooClientId() const { return yahooId; }
    QString yahooClientSecret() const { return yahooSecret; }
    QString microsoftClientId() const { return microsoftId; }
    QString microsoftClientSecret() const { return microsoftSecret; }
    // Where the Google address-book import signs in and reads: the accounts
    // site (authorization and token endpoints), the contacts API site (scope
    // and feed) and the page that explains registering a client; each a
    // "https://host[:port]" base. Empty: the import is not configured.
    QString googleAccountsUrl() const { return googleAccounts; }
    QString googleApiUrl() const { return googleApi; }
    QString googleHelpUrl() const { return googleHelp; }
    // The Yahoo import's login site (authorization and token endpoints) and
    // contacts API site; the Outlook import's sign-in site (authorization,
    // token and the desktop redirect address) and contacts API site. Each a
    // "https://host[:port]" base; empty: that import is not configured.
    QString yahooLoginUrl() const { return yahooLogin; }
    QString yahooApiUrl() const { return yahooApi; }
    QString microsoftLoginUrl() const { return microsoftLogin; }
    QString microsoftApiUrl() const { return microsoftApi; }

    static const char *const defaultServerHost;

private:
    QString filePath;
    bool fileRead = false;
    QString host;
    QByteArray credential;
    QString caPath;
    QString crashUrl;
    QString crashKey;
    QString siteHost;
    QString supportAddress;
    QString coreContactAddress;
    QString googleId;
    QString googleSecret;
    QString yahooId;
    QString yahooSecret;
    QString microsoftId;
    QString microsoftSecret;
    QString googleAccounts;
    QString googleApi;
    QString googleHelp;
    QString yahooLogin;
    QString yahooApi;
    QString microsoftLogin;
    QString microsoftApi;
};

#endif
