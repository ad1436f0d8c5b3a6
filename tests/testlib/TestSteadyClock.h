#ifndef TESTSTEADYCLOCK_H
#define TESTSTEADYCLOCK_H

// The program's steady clock (steadySeconds: idle time, pop-up lives, retries
// and lock-outs) under a test's hand, from construction to destruction: it
// starts at the boot's tick count of the moment, or at a reading the test
// names (a machine just booted, or up for days), and moves only when the test
// moves it, so spans are crossed without waiting. The application clock keeps
// its own tick source. Link pelto_util.

#include "app/PeltoAppClock.h"

#include <atomic>

class TestSteadyClock
{
public:
    TestSteadyClock()
        : TestSteadyClock(systemTickCount())
    {
    }
    // Seconds since boot that the clock reads first.
    static TestSteadyClock startingAt(qint64 seconds) { return TestSteadyClock(quint64(seconds) * 1000u); }
    ~TestSteadyClock() { setSteadyClockSource(nullptr); }
    TestSteadyClock(const TestSteadyClock &) = delete;
    TestSteadyClock &operator=(const TestSteadyClock &) = delete;

    qint64 now() const { return steadySeconds(); }
    void advance(qint64 seconds) { ticks().fetch_add(quint64(seconds) * 1000u); }

private:
    explicit TestSteadyClock(quint64 startMs)
    {
        ticks().store(startMs);
        setSteadyClockSource(&read);
    }
    static std::atomic<quint64> &ticks()
    {
        static std::atomic<quint64> value{0};
        return value;
    }
    static quint64 read() { return ticks().load(); }
};

#endif
