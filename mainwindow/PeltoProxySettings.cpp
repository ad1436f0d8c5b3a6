/*
 * Carries the proxy page between the settings store and the login screen, and builds the network
 * proxy from what is stored. load() fills a page, store() validates and writes one, and apply()
 * installs the outcome of proxy(). Since store() leaves the application proxy alone, new values
 * take effect only once apply() runs after it. The password goes through the protector both ways.
 */
#include "mainwindow/PeltoProxySettings.h"

#include "mainwindow/PeltoProtectedData.h"
#include "mainwindow/PeltoSettings.h"

#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSettings>

namespace {
// QLatin1String keeps the pointer without copying, so the name must outlive it; the key constants
// do.
QLatin1String key(const char *name) { return QLatin1String(name); }
}

PeltoProxySettings::PeltoProxySettings(QSettings &settings, PeltoProtectedData &protector)
    : settings(settings), protector(protector)
{
}

QString PeltoProxySettings::password() const
{
    return protector.unprotect(settings.value(key(PeltoSettings::ProxyPass), QString()).toString());
}

PeltoProxyPage PeltoProxySettings::load() const
{
    PeltoProxyPage page;
    page.enabled = settings.value(key(PeltoSettings::ProxyEnabled), false).toBool();
    page.host = settings.value(key(PeltoSettings::ProxyHost), QString()).toString();
    // Text that is not a number also converts to 0 and so shows as an empty field.
    const int port = settings.value(key(PeltoSettings::ProxyPort), 0).toInt();
    page.port = port == 0 ? QString() : QString::number(port);
    page.user = settings.value(key(PeltoSettings::ProxyUser), QString()).toString();
    page.password = password();
    // The switch is not stored itself: a page saved with authentication on but no user name loads
    // with it off.
    page.authEnabled = !page.user.isEmpty();
    return page;
}

PeltoProxySettings::StoreResult PeltoProxySettings::store(PeltoProxyPage &page)
{
    settings.setValue(key(PeltoSettings::ProxyEnabled), page.enabled);
    if (page.enabled) {
        settings.setValue(key(PeltoSettings::ProxyHost), page.host);
        bool number = false;
        const int port = page.port.toInt(&number);
        // "80x" fails the conversion, while "70000" converts but is out of range. By now the
        // switch and host are written; user and password keep their stored values.
        if (!number || port < 1 || port > 65535) {
            page.port.clear();
            settings.setValue(key(PeltoSettings::ProxyPort), 0);
            return StoreResult::InvalidPort;
        }
        settings.setValue(key(PeltoSettings::ProxyPort), port);
    } else {
        settings.setValue(key(PeltoSettings::ProxyHost), QString());
        // Must be read before the next line overwrites it, or a stored 8080 could no longer be
        // shown.
        page.port = settings.value(key(PeltoSettings::ProxyPort), 0).toString();
        settings.setValue(key(PeltoSettings::ProxyPort), 0);
    }
    if (page.authEnabled) {
        settings.setValue(key(PeltoSettings::ProxyUser), page.user);
        // If no key can be had, protect() gives an empty string, and proxy() then sets no
        // password.
        settings.setValue(key(PeltoSettings::ProxyPass), protector.protect(page.password));
    } else {
        settings.setValue(key(PeltoSettings::ProxyUser), QString());
        settings.setValue(key(PeltoSettings::ProxyPass), QString());
    }
    return StoreResult::Stored;
}

QNetworkProxy PeltoProxySettings::proxy(const QUrl &systemQueryUrl) const
{
    if (!settings.value(key(PeltoSettings::ProxyEnabled), false).toBool()) {
        const QList<QNetworkProxy> system = QNetworkProxyFactory::systemProxyForQuery(
            QNetworkProxyQuery(systemQueryUrl, QNetworkProxyQuery::UrlRequest));
        return system.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : system.first();
    }
    // A port written by store() lies between 0 and 65535, so it fits quint16.
    QNetworkProxy proxy(QNetworkProxy::HttpProxy,
                        settings.value(key(PeltoSettings::ProxyHost), QString()).toString(),
                        quint16(settings.value(key(PeltoSettings::ProxyPort), 0).toInt()));
    const QString user = settings.value(key(PeltoSettings::ProxyUser), QString()).toString();
    if (!user.isEmpty())
        proxy.setUser(user);
    const QString pass = password();
    if (!pass.isEmpty())
        proxy.setPassword(pass);
    return proxy;
}

void PeltoProxySettings::apply(const QUrl &systemQueryUrl) const
{
    // The system's proxy is looked up once, here; a later change of the system settings needs
    // another call. Sockets and access managers with their own proxy are not affected.
    QNetworkProxy::setApplicationProxy(proxy(systemQueryUrl));
}
