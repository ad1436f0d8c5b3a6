#include "peltowidgets/peltoScreen.h"

#include <QMoveEvent>

peltoScreen::peltoScreen(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
{
}

peltoScreen::~peltoScreen() = default;

void peltoScreen::setMessageBoxOpen(bool open)
{
    boxOpen = open;
    update();
}

void peltoScreen::closePopups()
{
}

void peltoScreen::expand()
{
}

void peltoScreen::moveEvent(QMoveEvent *event)
{
    emit windowMoved(this);
    QMainWindow::moveEvent(event);
}

void peltoScreen::paintEvent(QPaintEvent *event)
{
    if (boxOpen && !overlay) {
        overlay = new QWidget(this);
        overlay->setObjectName(QStringLiteral("messageBoxOverlay"));
        overlay->setAttribute(Qt::WA_StyledBackground);
        overlay->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 128);"));
        overlay->setGeometry(rect());
        overlay->show();
        overlay->raise();
    } else if (!boxOpen && overlay) {
        overlay->hide();
        overlay->deleteLater();
        overlay = nullptr;
    }
    QMainWindow::paintEvent(event);
}

void peltoScreen::resizeEvent(QResizeEvent *event)
{
    if (overlay)
        overlay->setGeometry(rect());
    QMainWindow::resizeEvent(event);
}
