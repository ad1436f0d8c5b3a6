#pragma once

// Keeps a list widget in step with a PeltoNotifyList: one row per object,
// made, refreshed, re-sorted and removed through four virtual operations that
// each kind of list overrides. Owns the connector while a list is bound.
//
// Threads: GUI thread only, except acceptItem, which the notify-view walk also
// calls from its thread (implementations only read the object).

#include "peltowidgets/MenuDelegate.h"

#include <QMap>

class ListConnector;
class ListMember;
class PeltoDBObject;
class PeltoNotifyList;

class ListDelegate : public MenuDelegate
{
    Q_OBJECT
public:
    explicit ListDelegate(QListWidget *list);
    ~ListDelegate() override;

    // Binds at once: the rows of the list's objects are made while the list's
    // semaphore is held, and the connector exists before it is released.
    void attachList(PeltoNotifyList *list);
    // Binds through the notify-view walk of the main window.
    void attachListAsync(PeltoNotifyList *list);
    // Unbinds (stop() to a running walk) and empties the widget; every row
    // is deleted, after forgetAllRows.
    void detachList();

    void updateItem(PeltoDBObject *object);
    void updateAllItems();
    // The rows in view are measured again at the next layout.
    void invalidateVisibleRows();
    void invalidateAllRows();
    void addRow(PeltoDBObject *object, bool attached);
    void removeItem(PeltoDBObject *object);

    virtual void resort(ListMember *changed);
    virtual bool acceptItem(PeltoDBObject *object);
    // Builds the row, inserts it into the widget and returns it.
    virtual ListMember *createRow(PeltoDBObject *object, bool attached) = 0;
    virtual void removeRow(ListMember *row);
    // The listed object that took `gone`'s place under the same key (a
    // newer object of the same record), or null. `gone` has left the list
    // and may be deleted already: it is compared, never read. None by
    // default.
    virtual PeltoDBObject *replacementOf(PeltoDBObject *gone);
    // Whether a change for an object without a row may read it (and add its
    // row). GUI thread, the list's semaphore not held. True by default.
    virtual bool isReadable(PeltoDBObject *object);
    // Every row is about to be deleted at once (detachList): a kind of list
    // drops the rows it keeps pointers to (hovered, pressed, open). Nothing
    // by default.
    virtual void forgetAllRows();

    PeltoNotifyList *boundList = nullptr;
    QListWidget *list;
    QMap<PeltoDBObject *, ListMember *> rowMap;
    ListConnector *connector = nullptr;
    bool attaching = false;
};
