#include "peltowidgets/ListDelegate.h"

#include "db/PeltoNotifyList.h"
#include "peltowidgets/ListConnector.h"
#include "peltowidgets/ListMember.h"
#include "peltowidgets/PeltoListHost.h"

#include <QListWidget>

ListDelegate::ListDelegate(QListWidget *list)
    : MenuDelegate(list), list(list)
{
    list->setItemDelegate(this);
}

// The owner detaches before it destroys a bound delegate.
ListDelegate::~ListDelegate() = default;

void ListDelegate::attachList(PeltoNotifyList *newList)
{
    detachList();
    attaching = true;
    boundList = newList;
    newList->semaphore.acquire();
    const QList<PeltoDBObject *> snapshot = newList->items.values();
    for (PeltoDBObject *object : snapshot) {
        if (acceptItem(object))
            addRow(object, true);
    }
    connector = new ListConnector(this, newList);
    newList->semaphore.release();
    attaching = false;
    for (PeltoDBObject *object : snapshot) {
        if (ListMember *row = rowMap.value(object))
            row->cachedWidth = 0;
    }
    list->viewport()->update();
}

void ListDelegate::attachListAsync(PeltoNotifyList *newList)
{
    PeltoListHost *host = PeltoListHost::host();
    detachList();
    boundList = newList;
    list->setSortingEnabled(true);
    attaching = false;
    connector = new ListConnector(this, newList);
    if (host)
        host->notifyviewStart(newList, connector);
}

void ListDelegate::detachList()
{
    if (!boundList)
        return;
    // A notify-view walk reads the connector on its own thread while it
    // holds the list's semaphore: stop() ends it at the next object, and the
    // semaphore is free once it has left the list.
    emit connector->stop();
    boundList->semaphore.acquire();
    boundList->semaphore.release();
    delete connector;
    connector = nullptr;
    forgetAllRows();
    list->clear();
    rowMap.clear();
    boundList = nullptr;
}

void ListDelegate::addRow(PeltoDBObject *object, bool attached)
{
    QListWidgetItem *current = list->currentItem();
    if (rowMap.value(object))
        return;
    rowMap.insert(object, createRow(object, attached));
    if (current)
        list->setCurrentItem(current);
}

void ListDelegate::updateItem(PeltoDBObject *object)
{
    ListMember *row = rowMap.value(object);
    if (!row) {
        if (isReadable(object) && acceptItem(object))
            addRow(object, true);
        return;
    }
    QListWidgetItem *current = list->currentItem();
    if (row->update(object)) {
        resort(row);
        if (current)
            list->setCurrentItem(current);
    }
    list->viewport()->update();
}

void ListDelegate::updateAllItems()
{
    const QList<PeltoDBObject *> objects = rowMap.keys();
    for (PeltoDBObject *object : objects)
        updateItem(object);
}

void ListDelegate::removeItem(PeltoDBObject *object)
{
    ListMember *row = rowMap.value(object);
    if (!row)
        return;
    rowMap.remove(object);
    // The same record under a newer object: the row carries on with it,
    // quietly, and the newer object's own announcement finds it there.
    PeltoDBObject *successor = replacementOf(object);
    if (successor && !rowMap.contains(successor)) {
        row->object = successor;
        rowMap.insert(successor, row);
        updateItem(successor);
        return;
    }
    removeRow(row);
}

PeltoDBObject *ListDelegate::replacementOf(PeltoDBObject *)
{
    return nullptr;
}

bool ListDelegate::isReadable(PeltoDBObject *object)
{
    return object != nullptr;
}

void ListDelegate::forgetAllRows()
{
}

void ListDelegate::invalidateVisibleRows()
{
    if (!boundList)
        return;
    const QPoint p = list->viewport()->pos();
    const int h = list->viewport()->height();
    QListWidgetItem *top = list->itemAt(p.x() + 4, p.y() + 4);
    if (top) {
        QListWidgetItem *bottom = list->itemAt(p.x() + 4, p.y() + h - 4);
        const int last = bottom ? list->row(bottom) : list->count();
        for (int i = list->row(top); i <= last; ++i) {
            if (auto *row = dynamic_cast<MenuOption *>(list->item(i)))
                row->cachedWidth = 0;
        }
        // The view keeps the sizes of its last layout; a new layout asks the
        // reset rows again and the others answer from their cache.
        list->doItemsLayout();
    }
    list->viewport()->update();
}

void ListDelegate::invalidateAllRows()
{
    for (ListMember *row : qAsConst(rowMap)) {
        if (row)
            row->cachedWidth = 0;
    }
    list->doItemsLayout();
    list->viewport()->update();
}

void ListDelegate::resort(ListMember *)
{
    list->sortItems(Qt::AscendingOrder);
}

bool ListDelegate::acceptItem(PeltoDBObject *object)
{
    return object != nullptr;
}

void ListDelegate::removeRow(ListMember *row)
{
    const int index = list->row(row);
    if (index >= 0)
        list->takeItem(index);
    delete row;
    list->viewport()->update();
}
