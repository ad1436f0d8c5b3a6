#include "db/PeltoClockLink.h"

#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"

#include <QThread>

#include <atomic>

namespace {
std::atomic<PeltoAppClockWorker *> sessionClock{nullptr};
// currentTime calls between their load of the clock and their read of it.
std::atomic<int> readsUnderWay{0};
}

void PeltoClockLink::setClock(PeltoAppClockWorker *worker)
{
    sessionClock.store(worker);
    // A read that took the old clock ends before its clock may go.
    while (readsUnderWay.load() > 0)
        QThread::yieldCurrentThread();
}

PeltoAppClockWorker *PeltoClockLink::clock()
{
    return sessionClock.load();
}

qint64 PeltoClockLink::currentTime()
{
    readsUnderWay.fetch_add(1);
    PeltoAppClockWorker *worker = sessionClock.load();
    const qint64 time = worker ? worker->currentTime.load() : -1;
    readsUnderWay.fetch_sub(1);
    return time;
}

qint64 PeltoClockLink::stampTime()
{
    PeltoAppClockWorker *worker = sessionClock.load();
    return worker ? worker->currentTime.load() : currentUnixTime();
}
