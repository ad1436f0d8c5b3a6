#include "db/PeltoNotifyList.h"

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
