#include "mainwindow/PeltoSettings.h"

#include <QCoreApplication>

PeltoSettings::PeltoSettings()
    : QSettings(QSettings::NativeFormat, QSettings::UserScope,
                QCoreApplication::applicationName(), QString::fromLatin1(ApplicationName))
{
}

bool PeltoSettings::boolValue(const char *key, bool fallback) const
{
    return value(QLatin1String(key), fallback).toBool();
}

int PeltoSettings::font() const { return value(QLatin1String(Font), 0).toInt(); }
bool PeltoSettings::restore() const { return boolValue(Restore, false); }
bool PeltoSettings::expanded() const { return boolValue(Expanded, true); }
bool PeltoSettings::firstLogin() const { return boolValue(FirstLogin, true); }
bool PeltoSettings::tray() const { return boolValue(Tray, true); }
bool PeltoSettings::trayConvos() const { return boolValue(TrayConvos, true); }
bool PeltoSettings::trayContact() const { return boolValue(TrayContact, true); }
bool PeltoSettings::trayNetwork() const { return boolValue(TrayNetwork, false); }
bool PeltoSettings::audio() const { return boolValue(Audio, true); }
bool PeltoSettings::audioConvo() const { return boolValue(AudioConvo, true); }
bool PeltoSettings::audioIncoming() const { return boolValue(AudioIncoming, false); }
bool PeltoSettings::audioDestruct() const { return boolValue(AudioDestruct, false); }
bool PeltoSettings::audioContact() const { return boolValue(AudioContact, false); }
bool PeltoSettings::autoUnlockMsgs() const { return boolValue(AutoUnlockMsgs, false); }
int PeltoSettings::autoLogoff() const { return value(QLatin1String(AutoLogoff), 0).toInt(); }
bool PeltoSettings::autoLogin() const { return boolValue(AutoLogin, false); }
QString PeltoSettings::lastId() const { return value(QLatin1String(LastId), QString()).toString(); }

int PeltoSettings::failedLoginAttempts() const
{
    return value(QLatin1String(FailedLoginAttempts), 0).toInt();
}

qint64 PeltoSettings::nextPermittedRetry() const
{
    return value(QLatin1String(NextPermittedRetry), 0).toLongLong();
}

int PeltoSettings::failedTerminateAttempts() const
{
    return value(QLatin1String(FailedTerminateAttempts), 0).toInt();
}

qint64 PeltoSettings::nextPermittedTerminate() const
{
    return value(QLatin1String(NextPermittedTerminate), 0).toLongLong();
}

bool PeltoSettings::googleContacts() const { return boolValue(GoogleContacts, false); }

bool PeltoSettings::yahooContacts() const
{
    return value(QLatin1String(YahooContacts)).toString() == QLatin1String(ImportEnabled);
}

bool PeltoSettings::outlookContacts() const
{
    return value(QLatin1String(OutlookContacts)).toString() == QLatin1String(ImportEnabled);
}

bool PeltoSettings::proxyEnabled() const { return boolValue(ProxyEnabled, false); }
QString PeltoSettings::proxyHost() const { return value(QLatin1String(ProxyHost), QString()).toString(); }
int PeltoSettings::proxyPort() const { return value(QLatin1String(ProxyPort), 0).toInt(); }
QString PeltoSettings::proxyUser() const { return value(QLatin1String(ProxyUser), QString()).toString(); }
