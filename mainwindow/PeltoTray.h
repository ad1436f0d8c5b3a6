#ifndef PELTOTRAY_H
#define PELTOTRAY_H

// The tray icon of the main window with its menu (Minimise, Restore, Quit),
// the hiding and restoring of the current screen, and the balloons the
// settings allow. Minimise and Restore are never both enabled. Balloons go to
// the desktop's notification service and fall back to the icon's own.
//
// The menu's actions only report what was asked (minimiseRequested,
// restoreRequested, quitRequested); the main window decides what follows.
//
// Threads: GUI thread only.

#include <QObject>
#include <QPointer>

class QAction;
class QWidget;
class PeltoDesktopNotifier;
class PeltoSettings;
class SystemTrayContextMenu;
class TrayPort;

class PeltoTray : public QObject
{
    Q_OBJECT
public:
    // Takes ownership of the port and the notifier (null: balloons only on
    // the icon). The menu and the actions are children of `window`.
    PeltoTray(PeltoSettings &settings, TrayPort *port, PeltoDesktopNotifier *notifier,
              QWidget *window);
    ~PeltoTray() override;

    // Makes the icon visible with its menu and enables Minimise only.
    void showIcon();

    // Minimise enabled exactly when the screen is visible, Restore otherwise.
    void updateTrayActions(bool visible);
    // Shows the screen (back to normal when minimised), raises and activates
    // it; Minimise enabled.
    void restoreWindow(QWidget *screen);
    // Hides the screen; Restore enabled.
    void hideWindow(QWidget *screen);
    // Whether closing a window may hide it to the tray: only when the icon is
    // shown and the desktop really has a tray to bring it back from.
    bool hidesToTray() const;

    // Balloons, each only when its settings are on.
    void showContactJoined();
    void showNewMessages(const QString &title, int newCount);
    void showPasswordUpdate();
    // A send or receive failure ("traynetwork"); false when it must be shown
    // on the screen instead.
    bool showNetworkError(const QString &title, const QString &text);
    // A balloon without conditions.
    void showBalloon(const QString &title, const QString &text);

    TrayPort *trayIcon() const { return port; }
    SystemTrayContextMenu *trayMenu() const { return menu; }
    QAction *minimiseAction() const { return minimise; }
    QAction *restoreAction() const { return restore; }
    QAction *quitAction() const { return quit; }

signals:
    void minimiseRequested();
    // The Restore action, or a click on one of our balloons.
    void restoreRequested();
    void quitRequested();

private:
    void onActivated(int reason);

    PeltoSettings &settings;
    TrayPort *port;
    PeltoDesktopNotifier *notifier;
    SystemTrayContextMenu *menu;
    QAction *minimise;
    QAction *restore;
    QAction *quit;
};

#endif
