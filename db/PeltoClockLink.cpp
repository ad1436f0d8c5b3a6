#include "db/PeltoClockLink.h"

#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"

#include <QThread>

#include <atomic>

namespace {
std::atomic<PeltoAppClockWorker *> sessionClock{nullptr};
// Reads between their load of the clock and their read of it.
std::atomic<int> readsUnderWay{0};

// The clock's time, counted as a read under way, so setClock lets the clock
// go only after it; `fallback` while there is no clock.
qint64 countedRead(qint64 (*fallback)())
{
    readsUnderWay.fetch_add(1);
    PeltoAppClockWorker *worker = sessionClock.load();
    const qint64 time = worker ? worker->currentTime.load() : fallback();
    readsUnderWay.fetch_sub(1);
    return time;
}

qint64 noTime()
{
    return -1;
}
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
    return countedRead(noTime);
}

qint64 PeltoClockLink::stampTime()
{
    return countedRead(currentUnixTime);
}
