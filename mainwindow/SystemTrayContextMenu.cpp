/*
 * Shifts the menu by half its size on each show and closes it on a Leave event; both handlers then
 * pass the event on to QMenu.
 */
#include "mainwindow/SystemTrayContextMenu.h"

#include <QEvent>

SystemTrayContextMenu::SystemTrayContextMenu(QWidget *parent)
    : QMenu(parent)
{
}

SystemTrayContextMenu::SystemTrayContextMenu(const QString &title, QWidget *parent)
    : QMenu(title, parent)
{
}

void SystemTrayContextMenu::showEvent(QShowEvent *event)
{
    // A 200 x 100 menu placed at (500, 400) moves to (400, 350).
    move(x() - width() / 2, y() - height() / 2);
    QMenu::showEvent(event);
}

bool SystemTrayContextMenu::event(QEvent *event)
{
    if (event->type() == QEvent::Leave)
        close();
    return QMenu::event(event);
}
