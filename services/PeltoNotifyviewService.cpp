/*
 * Passes the accepted objects of one list to a connector through queued signals, so the connector
 * handles them in its own thread and not in the walk's. The constructor makes the connections;
 * serviceExecute then takes a snapshot under the semaphore, filters it and reports the end. A stop
 * from the connector or a logout only cuts the walk short: the closing steps still run.
 */
#include "services/PeltoNotifyviewService.h"

#include "db/PeltoNotifyList.h"
#include "services/PeltoNotifyviewTarget.h"
#include "services/PeltoServiceGlobals.h"

#include <QVector>

PeltoNotifyviewTarget::~PeltoNotifyviewTarget() = default;

PeltoNotifyviewService::PeltoNotifyviewService(PeltoNotifyList *list, PeltoNotifyviewTarget *connector,
                                               QObject *mainWindow)
    : PeltoService(requestTimeoutMs), list(list), connector(connector)
{
    type = 9;
    // Queued connections made by signature look up their argument types by name; unregistered
    // types could keep Qt from delivering the calls.
    qRegisterMetaType<PeltoNotifyList *>("PeltoNotifyList*");
    qRegisterMetaType<PeltoDBObject *>("PeltoDBObject*");
    connect(this, SIGNAL(attachItem(PeltoNotifyList*,PeltoDBObject*)), connector,
            SLOT(itemAttached(PeltoNotifyList*,PeltoDBObject*)), Qt::QueuedConnection);
    connect(this, SIGNAL(refreshItems(PeltoNotifyList*)), connector, SLOT(refreshItems(PeltoNotifyList*)),
            Qt::QueuedConnection);
    if (mainWindow)
        connect(mainWindow, SIGNAL(loggingout()), this, SLOT(shutdown()));
    // Direct: the target is deleted right after it says stop(), and the walk
    // must see the flag before it reaches the target again.
    connect(connector, SIGNAL(stop()), this, SLOT(shutdown()), Qt::DirectConnection);
}

PeltoNotifyviewService::~PeltoNotifyviewService() = default;

void PeltoNotifyviewService::shutdown()
{
    stopping = true;
}

void PeltoNotifyviewService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    list->semaphore.acquire();
    const QVector<PeltoDBObject *> objects = list->items.values().toVector();
    for (PeltoDBObject *object : objects) {
        if (loggingOut || stopping)
            break;
        if (connector->acceptsItem(object))
            emit attachItem(list, object);
    }
    list->semaphore.release();
    // Queued behind every attachItem of this walk, so the connector refreshes only after it has
    // received the objects.
    emit refreshItems(list);
    running = false;
    emit serviceExecuted(this);
}
