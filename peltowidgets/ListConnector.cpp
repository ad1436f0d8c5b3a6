#include "peltowidgets/ListConnector.h"

#include "db/PeltoNotifyList.h"
#include "peltowidgets/ListDelegate.h"

ListConnector::ListConnector(ListDelegate *delegate, PeltoNotifyList *list)
    : delegate(delegate), list(list)
{
    qRegisterMetaType<PeltoDBObject *>("PeltoDBObject*");
    qRegisterMetaType<PeltoNotifyList *>("PeltoNotifyList*");
    connect(list, &PeltoNotifyList::addedItem, this, &ListConnector::itemAdded, Qt::QueuedConnection);
    connect(list, &PeltoNotifyList::changedItem, this, &ListConnector::itemChanged, Qt::QueuedConnection);
    connect(list, &PeltoNotifyList::deletedItem, this, &ListConnector::itemDeleted, Qt::QueuedConnection);
}

ListConnector::~ListConnector() = default;

bool ListConnector::acceptsItem(PeltoDBObject *object)
{
    return delegate->acceptItem(object);
}

void ListConnector::itemAdded(PeltoDBObject *object)
{
    delegate->addRow(object, false);
}

void ListConnector::itemDeleted(PeltoDBObject *object)
{
    delegate->removeItem(object);
}

void ListConnector::itemChanged(PeltoDBObject *object)
{
    delegate->updateItem(object);
}

void ListConnector::itemAttached(PeltoNotifyList *from, PeltoDBObject *object)
{
    if (from == list)
        delegate->addRow(object, true);
}

void ListConnector::refreshItems(PeltoNotifyList *from)
{
    if (from == list)
        delegate->invalidateAllRows();
}
