#include "db/PeltoNotifyList.h"

#include <QCoreApplication>

PeltoNotifyList::PeltoNotifyList(QObject *parent)
    : QObject(parent)
    , semaphore(0)
{
    // Receivers in the GUI thread get the signals queued.
    qRegisterMetaType<PeltoDBObject *>("PeltoDBObject*");
    semaphore.release();
}

PeltoNotifyList::~PeltoNotifyList() = default;

QList<QString> PeltoNotifyList::keys()
{
    semaphore.acquire();
    const QList<QString> result = items.keys();
    semaphore.release();
    return result;
}

bool PeltoNotifyList::holds(const PeltoDBObject *object)
{
    semaphore.acquire();
    bool found = false;
    for (const PeltoDBObject *item : qAsConst(items)) {
        if (item == object) {
            found = true;
            break;
        }
    }
    semaphore.release();
    return found;
}

void PeltoNotifyList::disposeAfterNotifications(const QList<PeltoDBObject *> &objects)
{
    if (objects.isEmpty())
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qDeleteAll(objects);
        return;
    }
    // Events posted to one thread are delivered in posting order, and the
    // list's signals were queued while they were emitted, before this.
    QMetaObject::invokeMethod(app, [objects] { qDeleteAll(objects); }, Qt::QueuedConnection);
}
