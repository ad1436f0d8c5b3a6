#include "peltowidgets/MenuConfig.h"

#include "peltowidgets/MenuDelegate.h"

#include <QFontDatabase>
#include <QPainter>

MenuConfig::MenuConfig(const QString &text, bool separator)
    : MenuOption(text, 20), separator(separator)
{
}

QSize MenuConfig::sizeHint(const QStyleOptionViewItem &, const QModelIndex &)
{
    const int width = cachedWidth - leftMargin - rightMargin;
    const bool header = kind == 0;
    QFont font = QFontDatabase().font(QStringLiteral("Open Sans"), header ? QStringLiteral("Bold")
                                                                          : QStringLiteral("Light"),
                                      header ? 14 : 16);
    font.setPixelSize(header ? 14 : 16);
    QSize size = layoutText(font, text(), &textLayout, width);
    if (header) {
        size.rheight() += margin - 5;
    } else {
        size.rheight() += margin - 12;
        const QSize arrow = MenuDelegate::imageSize(MenuDelegate::arrowImage);
        arrowRect = QRect(cachedWidth - margin - 10, int(unsigned(size.height() - arrow.height()) / 2),
                          arrow.width(), arrow.height());
    }
    storeSize(size);
    return size;
}

void MenuConfig::paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (isHiddenRow() || kind != 1 || !separator)
        return;
    const QPen pen = painter->pen();
    painter->setPen(isCurrentRow(index) && highlighted ? QColor(255, 255, 255) : QColor(233, 232, 234));
    const QRect r = option.rect;
    painter->drawLine(r.x() + margin + 15, r.bottom(), r.right() - margin, r.bottom());
    painter->setPen(pen);
}

void MenuConfig::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &)
{
    if (isHiddenRow())
        return;
    painter->save();
    const QRect r = option.rect;
    if (kind == 0) {
        painter->setPen(Qt::darkGray);
        textLayout.draw(painter, QPointF(r.x() + margin, r.y() + margin));
    } else {
        textLayout.draw(painter, QPointF(r.x() + margin + 15, r.y() + 5));
        painter->drawImage(arrowRect.translated(r.topLeft()), MenuDelegate::arrowImage);
    }
    painter->restore();
}
