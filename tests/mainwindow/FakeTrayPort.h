#pragma once
// A tray icon for headless tests: records what the main window asks of it
// and lets the test play the desktop's part (clicks, tray availability).

#include "mainwindow/TrayPort.h"

#include <QIcon>
#include <QMenu>
#include <QPair>
#include <QStringList>

class FakeTrayPort : public TrayPort
{
public:
    bool trayAvailable = true;
    bool visible = false;
    QIcon icon;
    QMenu *menu = nullptr;
    QList<QPair<QString, QString>> messages;

    bool isSystemTrayAvailable() const override { return trayAvailable; }
    void setIcon(const QIcon &image) override { icon = image; }
    void setToolTip(const QString &) override {}
    void setContextMenu(QMenu *contextMenu) override { menu = contextMenu; }
    void setVisible(bool shown) override { visible = shown; }
    bool isVisible() const override { return visible; }
    void showMessage(const QString &title, const QString &text) override { messages.append({title, text}); }

    void click(QSystemTrayIcon::ActivationReason reason) { emit activated(reason); }
    void clickBalloon() { emit messageClicked(); }
};
