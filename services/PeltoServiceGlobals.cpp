#include "services/PeltoServiceGlobals.h"

#include "services/PeltoNetworkAccess.h"
#include "services/PeltoReaper.h"
#include "services/PeltoService.h"
#include "services/PeltoServiceManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSet>
#include <QThread>

std::atomic<int> liveServiceCounts[PeltoServiceTypeCount] = {};
std::atomic<bool> loggingOut{false};
std::function<void()> reaperStopAsked;
static std::atomic<int> liveSessionWork{0};

namespace {

QMutex reaperGuard;
PeltoReaper *reaper = nullptr;

// Submitted services not yet deleted by the reaper.
QMutex liveGuard;
QSet<PeltoService *> liveServices;

QMutex postRoutineGuard;

// Types whose permits the services take; the other types run without limit
// even where the start-up table holds a semaphore for them.
bool typeTakesPermit(int type)
{
    switch (type) {
    case 1: case 3: case 4: case 5: case 6: case 7:
        return true;
    default:
        return false;
    }
}

bool waitedAtClose(int type)
{
    switch (type) {
    case 1: case 2: case 5: case 6: case 7: case 9: case 12:
        return true;
    default:
        return false;
    }
}

} // namespace

QSemaphore *serviceLimit(int type)
{
    if (type < 0 || type >= PeltoServiceTypeCount || !typeTakesPermit(type))
        return nullptr;
    return serviceTypeLimits[type];
}

PeltoReaper *serviceReaper()
{
    QMutexLocker lock(&reaperGuard);
    return reaper;
}

PeltoReaper *ensureServiceReaper()
{
    QMutexLocker lock(&reaperGuard);
    if (!reaper) {
        reaper = new PeltoReaper;
        reaper->setObjectName(QStringLiteral("PeltoReaper"));
        reaper->moveToThread(reaper);
        reaper->start(QThread::LowPriority);
    }
    return reaper;
}

void stopServiceReaper()
{
    PeltoReaper *old = nullptr;
    {
        QMutexLocker lock(&reaperGuard);
        old = reaper;
        reaper = nullptr;
    }
    if (!old)
        return;
    // Queued behind every reap posted so far: each is handled before the
    // thread ends, so no released service is left undeleted and running.
    QMetaObject::invokeMethod(old, [old] { old->quit(); }, Qt::QueuedConnection);
    if (reaperStopAsked)
        reaperStopAsked();
    old->wait();
    delete old;
}

void noteServiceLive(PeltoService *service)
{
    QMutexLocker lock(&liveGuard);
    liveServices.insert(service);
}

void noteServiceGone(PeltoService *service)
{
    QMutexLocker lock(&liveGuard);
    liveServices.remove(service);
}

void stopServiceFramework()
{
    stopServiceReaper();
    QList<PeltoService *> unreleased;
    {
        QMutexLocker lock(&liveGuard);
        unreleased = liveServices.values();
        liveServices.clear();
    }
    // Bounded: one still inside its work (a send waiting for its turn) does
    // not hold the exit for ever.
    const QDeadlineTimer bound(30000);
    for (PeltoService *service : qAsConst(unreleased)) {
        qWarning("A request of type %d was never released; its thread is ended at exit", int(service->type));
        service->quit();
        if (!service->wait(bound))
            qWarning("A request of type %d still runs at exit", int(service->type));
    }
    if (serviceManager)
        serviceManager->stopThread();
    PeltoNetworkAccess::stop();
}

void keepServiceShutdownFirst()
{
    QMutexLocker lock(&postRoutineGuard);
    qRemovePostRoutine(&stopServiceFramework);
    qAddPostRoutine(&stopServiceFramework);
}

bool beginSessionWork()
{
    // Counted before the flag is read, while the close sets the flag before
    // it reads the count: one of the two always sees the other.
    liveSessionWork.fetch_add(1);
    if (!loggingOut.load())
        return true;
    liveSessionWork.fetch_sub(1);
    return false;
}

void endSessionWork()
{
    liveSessionWork.fetch_sub(1);
}

bool accountServicesAlive()
{
    if (liveSessionWork.load() != 0)
        return true;
    for (int type = 0; type < PeltoServiceTypeCount; ++type) {
        if (waitedAtClose(type) && liveServiceCounts[type].load() != 0)
            return true;
    }
    return false;
}

void waitForAccountServices()
{
    while (accountServicesAlive()) {
        QThread::yieldCurrentThread();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // What the requests posted here before they ended (a sent message's
    // removal) runs before the close goes on, even when the last one ended
    // before this thread looked again.
    QCoreApplication::processEvents();
}
