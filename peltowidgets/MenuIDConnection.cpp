/*
 * Measures and draws a linked-ID row on top of the base row's layout. sizeHint has to run first:
 * it fills the text layouts and cancelRect, which paint then uses unchanged. cancelRect is
 * relative to the row, and the list's delegate reads it as the press area.
 */
#include "peltowidgets/MenuIDConnection.h"

#include "app/PeltoUtil.h"
#include "peltowidgets/MenuDelegate.h"
#include "peltowidgets/PeltoDrawing.h"

#include <QCoreApplication>
#include <QPainter>

MenuIDConnection::MenuIDConnection(PeltoLinkedId *connection, const QString &text, bool confirmed)
    : MenuOption(text, 5), connection(connection), confirmed(confirmed)
{
}

QSize MenuIDConnection::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    QSize size = MenuOption::sizeHint(option, index);
    const QSize cancel = MenuDelegate::imageSize(MenuDelegate::cancelImage);
    // Placed before the height grows, so in an unconfirmed row the icon is centred on the part
    // that holds the main text, not on the whole row.
    cancelRect = QRect(cachedWidth - margin - 35, (size.height() - cancel.height()) / 2, cancel.width(),
                       cancel.height());
    if (!confirmed) {
        QFont small = option.font;
        small.setPointSize(PeltoUtil::scaledFontSize(0.83));
        size.rheight() += layoutSingleLine(small, &pendingLayout,
                                           QCoreApplication::translate("MenuIDConnection", "awaiting confirmation"),
                                           cachedWidth - 20)
                              .height();
    }
    // Replaces the size the base class has just stored, which lacks the second line.
    storeSize(size);
    return size;
}

void MenuIDConnection::paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &)
{
    const QPen pen = painter->pen();
    painter->fillRect(option.rect, QColor(255, 255, 255));
    painter->setPen(pen);
}

void MenuIDConnection::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &)
{
    const QRect r = option.rect;
    textLayout.draw(painter, QPointF(r.x() + margin, r.y() + margin));
    // pendingLayout is filled only for unconfirmed rows, so both places test the same flag.
    if (!confirmed)
        pendingLayout.draw(painter, QPointF(r.x() + margin, r.y() + margin + 20));
    painter->save();
    painter->drawImage(cancelRect.translated(r.topLeft()), MenuDelegate::cancelImage);
    painter->restore();
}
