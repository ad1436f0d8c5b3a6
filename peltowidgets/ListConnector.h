#pragma once

// Receives a bound list's changes queued in the GUI thread and hands them to
// its delegate; also the target of the notify-view walk.
//
// Threads: lives in the GUI thread. acceptsItem is called by the walk's thread
// while it holds the list's semaphore.

#include "services/PeltoNotifyviewTarget.h"

class ListDelegate;
class PeltoDBObject;
class PeltoNotifyList;

namespace PeltoCore {
class PeltoMessage;
}

class ListConnector : public PeltoNotifyviewTarget
{
    Q_OBJECT
public:
    // Connects the list's addedItem, changedItem and deletedItem, queued.
    ListConnector(ListDelegate *delegate, PeltoNotifyList *list);
    ~ListConnector() override;

    bool acceptsItem(PeltoDBObject *object) override;

    ListDelegate *delegate;
    PeltoNotifyList *list;

signals:
    void showErrors(PeltoCore::PeltoMessage *message);
    void stop();

public slots:
    void itemAdded(PeltoDBObject *object);
    void itemDeleted(PeltoDBObject *object);
    void itemChanged(PeltoDBObject *object);
    void itemAttached(PeltoNotifyList *list, PeltoDBObject *object);
    void refreshItems(PeltoNotifyList *list);
};
