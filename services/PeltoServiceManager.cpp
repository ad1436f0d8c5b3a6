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

void PeltoServiceManager::serviceExecuteDoneSlot(PeltoService *svc)
{
    emit serviceRequestDone(svc);
}
