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
}

void PeltoServiceManager::serviceExecuteDoneSlot(PeltoService *svc)
{
    emit serviceRequestDone(svc);
}
