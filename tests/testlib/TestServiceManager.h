#ifndef TESTSERVICEMANAGER_H
#define TESTSERVICEMANAGER_H

// Start-up's part of the request framework, for tests whose requests run as
// in the program: the network-status meta type and the manager thread, made
// once per process. Users link the request framework themselves.

#include "app/PeltoGlobals.h"
#include "services/PeltoService.h"
#include "services/PeltoServiceManager.h"

#include <QMetaType>

namespace TestServiceManager {

inline void start()
{
    qRegisterMetaType<PeltoService::svcNetStatus_t>("PeltoService::svcNetStatus_t");
    if (!serviceManager) {
        auto *manager = new PeltoServiceManager;
        manager->startThread();
        serviceManager = manager;
    }
}

} // namespace TestServiceManager

#endif
