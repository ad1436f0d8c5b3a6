/*
 * Carries requests into their own threads and their completions back out. A service handed in
 * first has its completion signal connected, then its start call posted, and its completion is
 * passed on as serviceRequestDone. The manager keeps no list of services and does not delete them.
 */
#include "services/PeltoServiceManager.h"

#include "services/PeltoServiceGlobals.h"

PeltoServiceManager::PeltoServiceManager()
    : QObject(nullptr)
{
    managerThread.setObjectName(QStringLiteral("PeltoServiceManager"));
}

void PeltoServiceManager::startThread()
{
    // The slots run in the manager thread because the object is moved there before the thread
    // starts.
    moveToThread(&managerThread);
    managerThread.start(QThread::InheritPriority);
    keepServiceShutdownFirst();
}

bool PeltoServiceManager::threadRunning() const
{
    return managerThread.isRunning();
}

void PeltoServiceManager::stopThread()
{
    managerThread.quit();
    managerThread.wait();
}

void PeltoServiceManager::serviceRequestSlot(PeltoService *svc)
{
    // The connection crosses threads and is therefore queued.
    connect(svc, &PeltoService::serviceExecuted, this, &PeltoServiceManager::serviceExecuteDoneSlot);
    // The start call is posted to this service's thread alone.
    QMetaObject::invokeMethod(svc, [svc] { svc->serviceExecute(svc); }, Qt::QueuedConnection);
}

void PeltoServiceManager::serviceExecuteDoneSlot(PeltoService *svc)
{
    emit serviceRequestDone(svc);
}
