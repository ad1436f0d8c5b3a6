#ifndef PELTODESKTOPNOTIFIER_H
#define PELTODESKTOPNOTIFIER_H

// Balloons of the tray icon, sent to the desktop's notification service
// (org.freedesktop.Notifications on the session bus): information icon,
// 10000 ms, the text escaped so that it shows as plain text. A click on one of
// our balloons (its default action) is reported as clicked(); clicks are taken
// only from the service that owns the name, and only for our own balloons.
//
// Threads: GUI thread only; replies and signals of the bus arrive there.

#include <QDBusConnection>
#include <QObject>
#include <QSet>

class QDBusPendingCallWatcher;

class PeltoDesktopNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *Service = "org.freedesktop.Notifications";
    static constexpr const char *Path = "/org/freedesktop/Notifications";
    static constexpr const char *Interface = "org.freedesktop.Notifications";
    static constexpr int Timeout = 10000;

    explicit PeltoDesktopNotifier(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                                  QObject *parent = nullptr);

    // Sends one balloon; the answer and any click arrive later.
    void notify(const QString &title, const QString &text);

signals:
    // The user clicked one of our balloons.
    void clicked();
    // No service took the balloon (no bus, or the call failed), so another
    // way of showing it may be tried.
    void notShown(const QString &title, const QString &text);

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    void onNotifyAnswered(QDBusPendingCallWatcher *watcher, const QString &title, const QString &text);

    QDBusConnection bus;
    QSet<uint> shown;
};

#endif
