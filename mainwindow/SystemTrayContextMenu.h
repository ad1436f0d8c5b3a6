#ifndef SYSTEMTRAYCONTEXTMENU_H
#define SYSTEMTRAYCONTEXTMENU_H

// The tray icon's menu: opened centred on the point of the click, and closed
// as soon as the pointer leaves it.
//
// Threads: GUI thread only.

#include <QMenu>

class SystemTrayContextMenu : public QMenu
{
    Q_OBJECT
public:
    explicit SystemTrayContextMenu(QWidget *parent = nullptr);
    SystemTrayContextMenu(const QString &title, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
};

#endif
