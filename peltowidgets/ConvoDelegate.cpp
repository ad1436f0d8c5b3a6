/*
 * Keeps the rows of a conversation list sorted, creates and removes them, and tracks which row the
 * mouse is over. The constructor installs the delegate as event filter on the list, and
 * eventFilter then moves the hovered mark from row to row. hoveredRow and openRow are plain
 * pointers to rows, so they have to be dropped before the rows go.
 */
#include "peltowidgets/ConvoDelegate.h"

#include "db/PeltoConvo.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/PeltoListHost.h"

#include <QHoverEvent>
#include <QListWidget>

// Static, so one value serves all delegates of this class, and constructing another one resets it.
bool ConvoDelegate::selectionVisible = false;

ConvoDelegate::ConvoDelegate(QListWidget *list)
    : ListDelegate(list)
{
    list->setSortingEnabled(true);
    list->setAttribute(Qt::WA_Hover);
    list->setAttribute(Qt::WA_MouseTracking);
    list->installEventFilter(this);
    selectionVisible = false;
}

void ConvoDelegate::setSelectionVisible(bool visible)
{
    selectionVisible = visible;
    if (auto *row = dynamic_cast<MenuOption *>(list->currentItem()))
        row->cachedWidth = 0;
    list->viewport()->update();
}

void ConvoDelegate::resort(ListMember *changed)
{
    QListWidgetItem *current = list->currentItem();
    list->sortItems(Qt::AscendingOrder);
    list->scrollToTop();
    // Relies on the changed row having sorted to the top: row 0 becomes current in its place. The
    // current item is read before sorting for this comparison.
    if (current && current == changed)
        list->setCurrentRow(0);
}

// A conversation without members gets no row, nor does a null object.
bool ConvoDelegate::acceptItem(PeltoDBObject *object)
{
    return object && !static_cast<PeltoCore::PeltoConvo *>(object)->memberList().isEmpty();
}

ListMember *ConvoDelegate::createRow(PeltoDBObject *object, bool)
{
    auto *row = new ConvoMember(static_cast<PeltoCore::PeltoConvo *>(object));
    // The list has sorting enabled, so Qt puts the row at its sorted place whatever index is
    // given.
    list->insertItem(0, row);
    list->scrollToTop();
    PeltoListHost *host = PeltoListHost::host();
    // While attaching is set the host isn't told about each single row.
    if (!attaching && host)
        host->unreadCountChanged();
    return row;
}

void ConvoDelegate::removeRow(ListMember *row)
{
    if (row == openRow)
        openRow = nullptr;
    if (row == hoveredRow)
        hoveredRow = nullptr;
    // Fetched before the base class removes the row, which isn't touched after that.
    auto *convo = static_cast<PeltoCore::PeltoConvo *>(row->object);
    ListDelegate::removeRow(row);
    if (PeltoListHost *host = PeltoListHost::host())
        host->refreshSelectedConvo(convo);
}

// Only drops the pointers and doesn't look at the rows, which may already be gone.
void ConvoDelegate::forgetAllRows()
{
    hoveredRow = nullptr;
    openRow = nullptr;
}

bool ConvoDelegate::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::HoverEnter || type == QEvent::HoverMove || type == QEvent::HoverLeave) {
        // Hover positions are the list's; rows are found in the viewport's.
        const QPoint pos = static_cast<QHoverEvent *>(event)->posF().toPoint();
        auto *row = dynamic_cast<ConvoMember *>(list->itemAt(list->viewport()->mapFrom(list, pos)));
        if (type == QEvent::HoverEnter && row && row != hoveredRow) {
            hoveredRow = row;
            row->hovered = true;
        } else if (type == QEvent::HoverMove && row && row != hoveredRow) {
            if (hoveredRow)
                hoveredRow->hovered = false;
            row->hovered = true;
            hoveredRow = row;
            list->viewport()->update();
        } else if (type == QEvent::HoverLeave && !row) {
            if (hoveredRow)
                hoveredRow->hovered = false;
            hoveredRow = nullptr;
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}
