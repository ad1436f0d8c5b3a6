#ifndef WINDOWSIGNALS_H
#define WINDOWSIGNALS_H

// Hears that the computer woke from sleep or hibernation and records it in
// the process-wide flag that PeltoUtil::takeResumedFromSleep hands out. The
// news comes from logind: org.freedesktop.login1.Manager.PrepareForSleep with
// false, on the system bus, accepted only from the owner of
// org.freedesktop.login1. A hidden widget owned by the main window; it is
// never shown.
//
// Threads: GUI thread only; the bus delivers the signal there.

#include <QDBusConnection>
#include <QString>
#include <QWidget>

class WindowSignals : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *Service = "org.freedesktop.login1";
    static constexpr const char *Path = "/org/freedesktop/login1";
    static constexpr const char *Interface = "org.freedesktop.login1.Manager";

    explicit WindowSignals(const QDBusConnection &systemBus = QDBusConnection::systemBus());
    ~WindowSignals() override;

    // The bus connection the notification is registered on; empty when the
    // registration failed (no system bus).
    QString handle() const { return registration; }

private slots:
    void onPrepareForSleep(bool starting);

private:
    QDBusConnection bus;
    QString registration;
};

#endif
