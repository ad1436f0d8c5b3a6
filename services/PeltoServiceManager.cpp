#include "services/PeltoServiceManager.h"

PeltoServiceManager::PeltoServiceManager()
    : QObject(nullptr)
{
    managerThread.setObjectName(QStringLiteral("PeltoServiceManager"));
}

void PeltoServiceManager::startThread()
{
    moveToThread(&managerThread);
    managerThread.start(QThread::InheritPriority);
}

void PeltoServiceManager::stopThread()
{
    managerThread.quit();
    managerThread.wait();
}

void PeltoServiceManager::serviceRequestSlot(PeltoService *svc)
{
    // Both connections cross threads and are therefore queued.
    connect(this, &PeltoServiceManager::serviceExecute, svc, &PeltoService::serviceExecute);
    connect(svc, &PeltoService::serviceExecuted, this, &PeltoServiceManager::serviceExecuteDoneSlot);
    emit serviceExecute(svc);
    // The call is posted and arrives regardless. Left connected, the service
    // would be sent every later service's call too, each waking its thread
    // only to be ignored: with a busy send queue, dozens per request.
    disconnect(this, &PeltoServiceManager::serviceExecute, svc, &PeltoService::serviceExecute);
}

void PeltoServiceManager::serviceExecuteDoneSlot(PeltoService *svc)
{
    emit serviceRequestDone(svc);
}
