/*
 * Forwards TrayPort's calls to one QSystemTrayIcon, a child object that is deleted with the port,
 * and passes that icon's signals on as the port's own.
 */
#include "mainwindow/TrayPort.h"

#include <QIcon>

QtTrayPort::QtTrayPort(QObject *parent)
    : TrayPort(parent), icon(new QSystemTrayIcon(this))
{
    // Signal to signal, so listeners connect to the port and need not know the icon.
    connect(icon, &QSystemTrayIcon::activated, this, &TrayPort::activated);
    connect(icon, &QSystemTrayIcon::messageClicked, this, &TrayPort::messageClicked);
}

bool QtTrayPort::isSystemTrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }
void QtTrayPort::setIcon(const QIcon &image) { icon->setIcon(image); }
void QtTrayPort::setToolTip(const QString &text) { icon->setToolTip(text); }
void QtTrayPort::setContextMenu(QMenu *menu) { icon->setContextMenu(menu); }
void QtTrayPort::setVisible(bool visible) { icon->setVisible(visible); }
bool QtTrayPort::isVisible() const { return icon->isVisible(); }

void QtTrayPort::showMessage(const QString &title, const QString &text)
{
    // The 10000 ms are a hint; the desktop may choose another time.
    icon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
}
