#include "db/PeltoNotifyList.h"

#include <memory>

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
        for (PeltoDBObject *object : objects)
            PeltoDBObject::drop(object);
        return;
    }
    // Events posted to one thread are delivered in posting order, and the
    // list's signals were queued while they were emitted, before this. The
    // objects go with the posted call, run or not: an application that ends
    // before its queue is drained still frees them.
    struct Disposal
    {
        QList<PeltoDBObject *> objects;
        ~Disposal()
        {
            for (PeltoDBObject *object : objects)
                PeltoDBObject::drop(object);
        }
    };
    auto disposal = std::make_shared<Disposal>();
    disposal->objects = objects;
    QMetaObject::invokeMethod(app, [disposal] {}, Qt::QueuedConnection);
}

void PeltoNotifyList::takeAllAndDispose()
{
    QList<PeltoDBObject *> taken;
    const QList<QString> listed = keys();
    for (const QString &key : listed) {
        semaphore.acquire();
        PeltoDBObject *object = items.take(key);
        semaphore.release();
        // Announced with the semaphore given back: a receiver in this thread
        // may look at the list.
        if (object) {
            emit deletedItem(object);
            taken.append(object);
        }
    }
    disposeAfterNotifications(taken);
}
