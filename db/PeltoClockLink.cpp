#include "db/PeltoClockLink.h"

#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"

#include <atomic>

namespace {
std::atomic<PeltoAppClockWorker *> sessionClock{nullptr};
}

void PeltoClockLink::setClock(PeltoAppClockWorker *worker)
{
    sessionClock.store(worker);
}

PeltoAppClockWorker *PeltoClockLink::clock()
{
    return sessionClock.load();
}

qint64 PeltoClockLink::currentTime()
{
    PeltoAppClockWorker *worker = sessionClock.load();
    return worker ? worker->currentTime.load() : -1;
}

qint64 PeltoClockLink::stampTime()
{
    PeltoAppClockWorker *worker = sessionClock.load();
    return worker ? worker->currentTime.load() : currentUnixTime();
}
