/*
 * Gives list rows their default measuring and drawing. sizeHint elides and lays out the text and
 * stores the size in the item's data; paint later draws that layout without measuring again.
 * Subclasses reuse layoutText and storeSize and adjust the margins for their own contents.
 */
#include "peltowidgets/MenuOption.h"

#include "peltowidgets/PeltoDrawing.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QPainter>

namespace {
const QColor separatorColour(233, 232, 234);
}

// One margin serves all sides at first; a subclass may then change leftMargin or rightMargin
// alone, as MenuUser does.
MenuOption::MenuOption(const QString &text, int margin)
    : QListWidgetItem(text), margin(margin), leftMargin(margin), rightMargin(margin)
{
}

MenuOption::~MenuOption() = default;

QSize MenuOption::layoutText(const QFont &font, const QString &text, QTextLayout *layout, int width)
{
    // The text is shortened to `width` but laid out in the full cachedWidth, so the room kept for
    // icons affects only where the ellipsis falls.
    const QString elided = QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
    return layoutSingleLine(font, layout, elided, cachedWidth);
}

QSize MenuOption::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &)
{
    if (isHiddenRow())
        return QSize(-1, -1);
    QSize size = layoutText(option.font, text(), &textLayout, cachedWidth - leftMargin - rightMargin);
    size.rheight() += 2 * margin;
    storeSize(size);
    return size;
}

void MenuOption::paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &)
{
    if (isHiddenRow())
        return;
    const QPen pen = painter->pen();
    painter->setPen(separatorColour);
    painter->drawRect(option.rect);
    painter->setPen(pen);
}

void MenuOption::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &)
{
    if (isHiddenRow())
        return;
    textLayout.draw(painter, QPointF(option.rect.x() + margin, option.rect.y() + margin));
}

bool MenuOption::isCurrentRow(const QModelIndex &index) const
{
    const QListWidget *list = listWidget();
    return list && index.row() == list->currentIndex().row() && list->currentIndex().isValid();
}

bool MenuOption::isHiddenRow() const
{
    // A row that is in no list counts as visible.
    return listWidget() && isHidden();
}

QSize MenuOption::storedSize() const
{
    const QVariant value = data(Qt::SizeHintRole);
    // Before the first storeSize the role holds no value, which gives the invalid size.
    return value.canConvert<QSize>() ? value.toSize() : QSize(-1, -1);
}

void MenuOption::storeSize(const QSize &size)
{
    setData(Qt::SizeHintRole, size);
}
