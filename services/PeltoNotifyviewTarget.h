#ifndef PELTONOTIFYVIEWTARGET_H
#define PELTONOTIFYVIEWTARGET_H

#include <QObject>

class PeltoDBObject;
class PeltoNotifyList;

// What a notify-view walk hands its objects to: the list widgets' connector
// derives from it. The walk connects by signature to the target's slots
// itemAttached(PeltoNotifyList*,PeltoDBObject*) and
// refreshItems(PeltoNotifyList*) and its signal stop().
//
// Threads: lives in the GUI thread; acceptsItem is also called from the walk's
// thread while it holds the list's semaphore, so it may only read the object.
class PeltoNotifyviewTarget : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~PeltoNotifyviewTarget() override;

    virtual bool acceptsItem(PeltoDBObject *object) = 0;
};

#endif
