#ifndef TRAYPORT_H
#define TRAYPORT_H

// The system-tray icon as the main window uses it. QtTrayPort is the real
// QSystemTrayIcon (StatusNotifierItem where a watcher runs, else XEmbed);
// tests put a port of their own in its place, since a headless session has
// no tray.
//
// Threads: GUI thread only.

#include <QObject>
#include <QSystemTrayIcon>

class QIcon;
class QMenu;

class TrayPort : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the desktop shows tray icons at all.
    virtual bool isSystemTrayAvailable() const = 0;
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &text) = 0;
    virtual void setContextMenu(QMenu *menu) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    // The icon's own balloon, for desktops without a notification service.
    virtual void showMessage(const QString &title, const QString &text) = 0;

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void messageClicked();
};

class QtTrayPort : public TrayPort
{
    Q_OBJECT
public:
    explicit QtTrayPort(QObject *parent = nullptr);

    bool isSystemTrayAvailable() const override;
    void setIcon(const QIcon &icon) override;
    void setToolTip(const QString &text) override;
    void setContextMenu(QMenu *menu) override;
    void setVisible(bool visible) override;
    bool isVisible() const override;
    void showMessage(const QString &title, const QString &text) override;

private:
    QSystemTrayIcon *icon;
};

#endif
