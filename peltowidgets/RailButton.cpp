/*
 * Paints a rail entry in one of three looks, chosen from the active and hovered flags. The owner
 * sets the active flag, enter and leave events set the hovered one, and each change triggers a
 * repaint that picks the matching icon and pen.
 */
#include "peltowidgets/RailButton.h"

#include "app/PeltoUtil.h"
#include "peltowidgets/PeltoDrawing.h"

#include <QPainter>

namespace {
const int railWidth = 235;
const int railHeight = 60;
const int captionWidth = 200;
const QColor accent(0xf3, 0x92, 0x00);
const QPoint iconPoint(15, 12);
const QPoint captionPoint(62, 21);
}

RailButton::RailButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(false);
    resize(railWidth, railHeight);
}

void RailButton::setPixmaps(const QPixmap &normal, const QPixmap &activeIcon, const QPixmap &hover)
{
    normalPixmap = normal;
    activePixmap = activeIcon;
    hoverPixmap = hover;
    update();
}

void RailButton::setActive(bool on)
{
    active = on;
    repaint();
}

QSize RailButton::sizeHint() const
{
    return QSize(railWidth, railHeight);
}

void RailButton::paintEvent(QPaintEvent *)
{
    // A default QFont is the application's font, so a font set on this widget has no effect on the
    // caption.
    QFont font;
    if (boldCaption) {
        font.setWeight(QFont::Bold);
        font.setPointSize(PeltoUtil::scaledFontSize(1.4));
    } else {
        font.setPointSize(PeltoUtil::scaledFontSize(1.075));
        font.setWeight(QFont::Normal);
    }
    // Laid out anew at each paint, because boldCaption is a plain field whose change gives no
    // notice.
    layoutSingleLine(font, &captionLayout, text(), captionWidth);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (active) {
        painter.setPen(accent);
        // Both corner points belong to the rectangle: x 0 to 4 makes 5 px, and at height 60 the
        // rows run from 0 to 59.
        painter.fillRect(QRect(QPoint(0, 0), QPoint(4, height() - 1)), accent);
        painter.drawPixmap(iconPoint, activePixmap);
        captionLayout.draw(&painter, captionPoint);
    } else if (hovered) {
        // The layout draws with the painter's pen, so the colour has to be set before the caption.
        painter.setPen(accent);
        captionLayout.draw(&painter, captionPoint);
        painter.drawPixmap(iconPoint, hoverPixmap);
    } else {
        painter.drawPixmap(iconPoint, normalPixmap);
        captionLayout.draw(&painter, captionPoint);
    }
}

void RailButton::enterEvent(QEvent *event)
{
    hovered = true;
    QWidget::enterEvent(event);
    update();
}

void RailButton::leaveEvent(QEvent *event)
{
    hovered = false;
    QWidget::leaveEvent(event);
    update();
}
