#ifndef PELTONOTIFYLIST_H
#define PELTONOTIFYLIST_H

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSemaphore>
#include <QString>

#include "db/PeltoDBObject.h"

// A guarded map of stored objects keyed by text, announcing what is added,
// changed and removed. The owning classes read and change `items` only while
// holding `semaphore` (one permit, not recursive) and emit the signals
// themselves. The list never deletes the objects it holds.
//
// Threads: the process-wide lists are built before main() and belong to the
// GUI thread, but any thread may change them: `items` only under the
// semaphore. The signals are emitted in the thread that made the change; an
// owner that adds or takes one object announces it under the semaphore, so
// the announcements keep the list's order (an addition announced after a
// removal of the same object would reach the rows after its disposal). So
// every receiver gets them queued (the screens) or touches nothing of the
// list (the console's); takeAllAndDispose, whose objects cannot come back,
// announces with the semaphore free. An object taken from `items` is used
// after the semaphore is given back only while held (PeltoDBObject::hold,
// begun under the semaphore).
class PeltoNotifyList : public QObject
{
    Q_OBJECT
public:
    explicit PeltoNotifyList(QObject *parent = nullptr);
    ~PeltoNotifyList() override;

    // A copy of the keys in ascending order, taken under the semaphore.
    QList<QString> keys();
    // True while `object` is one of the listed objects (the pointer is
    // compared, never followed). Takes the semaphore.
    bool holds(const PeltoDBObject *object);

    // Drops the list's reference of objects that have left a list once what
    // was queued for them before this call has reached the GUI thread: the
    // drop is posted to the application's thread behind those notifications,
    // so no row or queued changedItem reads a freed object. The last drop,
    // this one or a holder's, deletes. Any thread.
    static void disposeAfterNotifications(const QList<PeltoDBObject *> &objects);
    // Empties the list: a deletedItem for each object, then the objects are
    // disposed of after those notifications (a close on another thread than
    // the screens' must not free what a row still shows). Any thread.
    void takeAllAndDispose();

    QSemaphore semaphore;
    QMap<QString, PeltoDBObject *> items;

signals:
    void addedItem(PeltoDBObject *item);
    void deletedItem(PeltoDBObject *item);
    void changedItem(PeltoDBObject *item);
};

Q_DECLARE_METATYPE(PeltoDBObject *)

#endif
