#ifndef TESTAPPCLOCK_H
#define TESTAPPCLOCK_H

// The session's application clock under a test's hand: a boot-time tick
// source that moves only when the test moves it, and the clock linked for
// the stored objects. Its cleaner thread runs; nothing ticks until the test
// says so.

#include <QThread>

#include "app/PeltoAppClockWorker.h"
#include "db/PeltoClockLink.h"

namespace TestAppClock {

struct FakeTicks
{
    static quint64 &now()
    {
        static quint64 value = 1000000;
        return value;
    }
    static quint64 read() { return now(); }
};

class TestClock
{
public:
    explicit TestClock(qint64 start)
    {
        PeltoAppClockWorker::setTickSource(&FakeTicks::read);
        worker = new PeltoAppClockWorker(&thread, start, 0, 1000);
        worker->lastTick = FakeTicks::now();
        PeltoClockLink::setClock(worker);
    }
    ~TestClock()
    {
        PeltoClockLink::setClock(nullptr);
        delete worker;
        PeltoAppClockWorker::setTickSource(nullptr);
    }
    TestClock(const TestClock &) = delete;
    TestClock &operator=(const TestClock &) = delete;

    void set(qint64 time) { worker->currentTime.store(time); }
    // Moves the tick source on and ticks once: the cleaner runs in its thread.
    void advance(int seconds)
    {
        FakeTicks::now() += quint64(seconds) * 1000;
        worker->tick();
    }
    qint64 now() const { return worker->currentTime.load(); }

    QThread thread;
    PeltoAppClockWorker *worker = nullptr;
};

} // namespace TestAppClock

#endif
