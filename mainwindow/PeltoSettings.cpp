/*
 * Reads the program's per-user settings with fixed defaults and keeps lock-outs that survive a
 * restart. The readers ask QSettings on every call and hold no copy, so a changed value is seen at
 * once. setLockOut() and lockOutLeft() share two keys per lock-out: one has the end in machine
 * clock time, the other ties that end to the current boot and its steady clock.
 */
#include "mainwindow/PeltoSettings.h"

#include "app/PeltoAppClock.h"

#include <QCoreApplication>
#include <QStringList>

// The application name is read once, at construction, so it must be set before then; changing it
// later does not move the store.
PeltoSettings::PeltoSettings()
    : QSettings(QSettings::NativeFormat, QSettings::UserScope,
                QCoreApplication::applicationName(), QString::fromLatin1(ApplicationName))
{
}

bool PeltoSettings::boolValue(const char *key, bool fallback) const
{
    // The fallback applies only to an absent key. Stored text reads as false when it is empty, "0"
    // or "false", and as true otherwise.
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
    // With nothing stored the result is 0, an end long past, so no lock-out applies.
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

void PeltoSettings::setLockOut(const char *endKey, const char *bootKey, qint64 seconds)
{
    // With the machine's clock at 1000000, the steady clock at 500 and 60 seconds to run, the end
    // is 1000060 and the record holds the boot's identity, 1000060 and 560.
    const qint64 end = currentUnixTime() + seconds;
    setValue(QLatin1String(endKey), qlonglong(end));
    const QString boot = systemBootId();
    // Without a boot identity a steady end cannot be matched later, so an old record is dropped
    // and the machine's clock decides.
    if (boot.isEmpty())
        remove(QLatin1String(bootKey));
    else
        setValue(QLatin1String(bootKey),
                 QStringLiteral("%1 %2 %3").arg(boot).arg(end).arg(steadySeconds() + seconds));
}

// Not const, because a call may write the record under bootKey.
qint64 PeltoSettings::lockOutLeft(const char *endKey, const char *bootKey, qint64 length)
{
    const qint64 end = value(QLatin1String(endKey), 0).toLongLong();
    const QString boot = systemBootId();
    // The record holds only for the end it was written with: an end written
    // alone (an older version, a reset) goes by the machine's clock.
    const QStringList record = value(QLatin1String(bootKey)).toString().split(QLatin1Char(' '));
    bool endRead = false;
    bool steadyRead = false;
    // The size test comes first because a missing record splits into a single empty string. A
    // differing end marks a record left from another lock-out.
    if (!boot.isEmpty() && record.size() == 3 && record[0] == boot && record[1].toLongLong(&endRead) == end) {
        const qint64 steadyEnd = record[2].toLongLong(&steadyRead);
        // Unreadable text converts to 0 and could equal an absent end, hence both flags. A steady
        // end of 560 read at 530 leaves 30 seconds, even if the date was changed meanwhile.
        if (endRead && steadyRead)
            return qMin(steadyEnd - steadySeconds(), length);
    }
    // Another boot: a clock set back meanwhile must not lengthen it.
    const qint64 left = qMin(end - currentUnixTime(), length);
    // Ties the remaining time to this boot: 40 seconds left at steady second 100 store 140, and
    // later calls take the branch above. A lock-out already over writes nothing.
    if (left >= 0 && !boot.isEmpty())
        setValue(QLatin1String(bootKey), QStringLiteral("%1 %2 %3").arg(boot).arg(end).arg(steadySeconds() + left));
    return left;
}

bool PeltoSettings::googleContacts() const { return boolValue(GoogleContacts, false); }

bool PeltoSettings::yahooContacts() const
{
    // Compared as text because boolValue() would read "disabled" as true. A missing key or
    // different spelling means off.
    return value(QLatin1String(YahooContacts)).toString() == QLatin1String(ImportEnabled);
}

bool PeltoSettings::outlookContacts() const
{
    return value(QLatin1String(OutlookContacts)).toString() == QLatin1String(ImportEnabled);
}

bool PeltoSettings::proxyEnabled() const { return boolValue(ProxyEnabled, false); }
QString PeltoSettings::proxyHost() const { return value(QLatin1String(ProxyHost), QString()).toString(); }
// 0 means no port, as PeltoProxySettings::store() writes it for a switched-off proxy or an invalid
// entry.
int PeltoSettings::proxyPort() const { return value(QLatin1String(ProxyPort), 0).toInt(); }
QString PeltoSettings::proxyUser() const { return value(QLatin1String(ProxyUser), QString()).toString(); }
