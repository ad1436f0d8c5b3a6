/*
 * Loads the deployment settings from one INI file in the constructor and keeps them as plain
 * members, so later reads do not touch the file. A file that cannot be read or parsed makes the
 * constructor return early, which leaves the default server host, empty texts and loaded() false.
 * instance() builds the shared object once from defaultPath(), so edits to the file are not seen
 * until the process starts again.
 */
#include "app/PeltoConfig.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

const char *const PeltoConfig::defaultServerHost = "127.0.0.1:8443";

PeltoConfig::PeltoConfig(const QString &path)
    : filePath(path), host(QString::fromLatin1(defaultServerHost))
{
    QFileInfo info(path);
    // QSettings reports no error for a file that does not exist, so without this test loaded()
    // would be true for it.
    if (path.isEmpty() || !info.isFile() || !info.isReadable())
        return;

    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return;
    fileRead = true;

    // The fallback applies only to an absent key; one that is present but empty gives empty text.
    auto text = [&ini](const char *key, const QString &fallback = QString()) {
        const QVariant value = ini.value(QLatin1String(key), fallback);
        // An unquoted value with commas comes back as a list; keep it whole.
        if (value.type() == QVariant::StringList)
            return value.toStringList().join(QLatin1Char(',')).trimmed();
        return value.toString().trimmed();
    };
    // An empty host counts as unset, so the default from the initializer list stays.
    const QString configuredHost = text("server/host");
    if (!configuredHost.isEmpty())
        host = configuredHost;
    credential = text("server/credential").toUtf8();
    caPath = text("server/ca_file");
    crashUrl = text("crash/url");
    crashKey = text("crash/key");
    siteHost = text("web/host");
    supportAddress = text("support/email");
    coreContactAddress = text("support/core_contact_email", supportAddress);
    googleId = text("oauth/google_client_id");
    googleSecret = text("oauth/google_client_secret");
    yahooId = text("oauth/yahoo_client_id");
    yahooSecret = text("oauth/yahoo_client_secret");
    microsoftId = text("oauth/microsoft_client_id");
    microsoftSecret = text("oauth/microsoft_client_secret");
    googleAccounts = text("oauth/google_accounts_url");
    googleApi = text("oauth/google_api_url");
    googleHelp = text("oauth/google_help_url");
    yahooLogin = text("oauth/yahoo_login_url");
    yahooApi = text("oauth/yahoo_api_url");
    microsoftLogin = text("oauth/microsoft_login_url");
    microsoftApi = text("oauth/microsoft_api_url");
}

QString PeltoConfig::defaultPath()
{
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                         + QStringLiteral("/pelto/deployment.conf");
    if (QFileInfo(user).isFile())
        return user;
    // Returned without a check, since the constructor copes with a missing file.
    return QStringLiteral("/etc/pelto/deployment.conf");
}

const PeltoConfig &PeltoConfig::instance()
{
    static const PeltoConfig config(defaultPath());
    return config;
}

QString PeltoConfig::serverBaseUrl() const
{
    return QStringLiteral("https://") + host + QStringLiteral("/service/110/src");
}
