/*
 * Ties the tray port, the desktop notifier and the menu's actions together, and decides which
 * balloons appear. Menu choices and balloon clicks leave as signals, while the caller passes in
 * the screen to hide or show. The two actions follow the screen only through updateTrayActions, so
 * code that hides or shows the screen should use hideWindow and restoreWindow or call it itself.
 */
#include "mainwindow/PeltoTray.h"

#include "mainwindow/PeltoDesktopNotifier.h"
#include "mainwindow/PeltoSettings.h"
#include "mainwindow/SystemTrayContextMenu.h"
#include "mainwindow/TrayPort.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QIcon>
#include <QWidget>

PeltoTray::PeltoTray(PeltoSettings &settings, TrayPort *port, PeltoDesktopNotifier *notifier,
                     QWidget *window)
    : settings(settings), port(port), notifier(notifier),
      menu(new SystemTrayContextMenu(window)),
      minimise(new QAction(QCoreApplication::translate("peltoMain", "Mi&nimize"), window)),
      restore(new QAction(QCoreApplication::translate("peltoMain", "&Restore"), window)),
      quit(new QAction(QCoreApplication::translate("peltoMain", "&Quit"), window))
{
    // As a child of this object the port is deleted after the destructor's body, which still uses
    // it.
    port->setParent(this);
    connect(minimise, &QAction::triggered, this, &PeltoTray::minimiseRequested);
    connect(restore, &QAction::triggered, this, &PeltoTray::restoreRequested);
    connect(quit, &QAction::triggered, this, &PeltoTray::quitRequested);
    menu->addAction(minimise);
    menu->addAction(restore);
    menu->addSeparator();
    menu->addAction(quit);

    connect(port, &TrayPort::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        onActivated(reason);
    }, Qt::DirectConnection);
    connect(port, &TrayPort::messageClicked, this, &PeltoTray::restoreRequested);
    if (notifier) {
        notifier->setParent(this);
        connect(notifier, &PeltoDesktopNotifier::clicked, this, &PeltoTray::restoreRequested);
        // When the notifier reports that a balloon was not shown, the port shows it instead.
        connect(notifier, &PeltoDesktopNotifier::notShown, port, &TrayPort::showMessage);
    }
}

PeltoTray::~PeltoTray()
{
    port->setVisible(false);
}

void PeltoTray::showIcon()
{
    port->setIcon(QIcon(QStringLiteral(":/images/icon_pelto_systray_windows_1x.png")));
    port->setToolTip(QCoreApplication::applicationName());
    updateTrayActions(true);
    port->setContextMenu(menu);
    port->setVisible(true);
}

void PeltoTray::onActivated(int reason)
{
    // A plain click opens the menu at the pointer; other reasons, such as a double click, do
    // nothing here.
    if (reason == QSystemTrayIcon::Trigger)
        menu->popup(QCursor::pos());
}

void PeltoTray::updateTrayActions(bool visible)
{
    minimise->setEnabled(visible);
    restore->setEnabled(!visible);
}

void PeltoTray::restoreWindow(QWidget *screen)
{
    // show() alone would leave a minimised window minimised.
    if (screen->isMinimized())
        screen->showNormal();
    else
        screen->show();
    screen->raise();
    screen->activateWindow();
    updateTrayActions(true);
}

void PeltoTray::hideWindow(QWidget *screen)
{
    screen->hide();
    updateTrayActions(false);
}

bool PeltoTray::hidesToTray() const
{
    return port->isVisible() && port->isSystemTrayAvailable();
}

void PeltoTray::showBalloon(const QString &title, const QString &text)
{
    if (notifier)
        notifier->notify(title, text);
    else
        port->showMessage(title, text);
}

void PeltoTray::showContactJoined()
{
    if (settings.tray() && settings.trayContact())
        showBalloon(QCoreApplication::translate("peltoMain", "Your friend is on Pelto!"), QString());
}

void PeltoTray::showNewMessages(const QString &title, int newCount)
{
    // Untranslated, a count of 3 reads "3 new message(s) waiting".
    if (settings.tray() && settings.trayConvos())
        showBalloon(title, QString::number(newCount)
                               + QCoreApplication::translate("peltoMain", " new message(s) waiting"));
}

void PeltoTray::showPasswordUpdate()
{
    // No setting is asked here.
    showBalloon(QCoreApplication::translate("peltoMain", "Pelto"),
                QCoreApplication::translate("peltoMain", "Please update your password on this computer"));
}

bool PeltoTray::showNetworkError(const QString &title, const QString &text)
{
    // Only this switch counts, not tray(); on false nothing was shown and the text is still the
    // caller's to show.
    if (!settings.trayNetwork())
        return false;
    showBalloon(title, text);
    return true;
}
