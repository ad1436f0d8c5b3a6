/*
 * Sends balloons over D-Bus without blocking and keeps the ids the service hands back. An id
 * enters the set when the send is answered and leaves it when the balloon closes; a click counts
 * only in between. A send that can't be made or fails ends in notShown() with the original text,
 * so the caller can fall back.
 */
#include "mainwindow/PeltoDesktopNotifier.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const QString DefaultAction = QStringLiteral("default");
QString text(const char *latin) { return QString::fromLatin1(latin); }
}

PeltoDesktopNotifier::PeltoDesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), bus(bus)
{
    // Without a bus no signals are hooked up; notify() then reports each balloon as not shown.
    if (!this->bus.isConnected())
        return;
    // Naming the service makes the bus library accept these signals only from
    // the connection that owns the name.
    this->bus.connect(text(Service), text(Path), text(Interface), QStringLiteral("ActionInvoked"),
                      this, SLOT(onActionInvoked(uint, QString)));
    this->bus.connect(text(Service), text(Path), text(Interface), QStringLiteral("NotificationClosed"),
                      this, SLOT(onNotificationClosed(uint, uint)));
}

void PeltoDesktopNotifier::notify(const QString &title, const QString &body)
{
    if (!bus.isConnected()) {
        emit notShown(title, body);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(text(Service), text(Path), text(Interface),
                                                       QStringLiteral("Notify"));
    // The argument types must match the Notify signature, hence the explicit uint and int. An id
    // of 0 asks for a new balloon instead of replacing one, and the actions list holds key and
    // label pairs.
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("pelto"));
    // The body may be read as markup by the service: escape it so that names
    // and message counts always show as typed.
    call << QCoreApplication::applicationName() << uint(0) << QStringLiteral("dialog-information")
         << title << body.toHtmlEscaped()
         << QStringList{DefaultAction, tr("Show")} << hints << int(Timeout);
    // The title and body are captured by value because the answer comes after notify() has
    // returned.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, title, body](QDBusPendingCallWatcher *answered) {
                onNotifyAnswered(answered, title, body);
            });
}

void PeltoDesktopNotifier::onNotifyAnswered(QDBusPendingCallWatcher *watcher, const QString &title,
                                            const QString &body)
{
    const QDBusPendingReply<uint> reply = *watcher;
    watcher->deleteLater();
    if (reply.isValid())
        shown.insert(reply.value());
    else
        emit notShown(title, body);
}

void PeltoDesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    // The signal also reports clicks on other programs' balloons, so the id must be one of ours.
    if (action == DefaultAction && shown.contains(id))
        emit clicked();
}

void PeltoDesktopNotifier::onNotificationClosed(uint id, uint)
{
    shown.remove(id);
}
