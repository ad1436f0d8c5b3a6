#ifndef TESTWALLCLOCK_H
#define TESTWALLCLOCK_H

// The program's wall clock (currentUnixTime) under a test's hand: it reads
// the time the test set and moves only when the test moves it, so lock-outs
// and retry delays are crossed without waiting. Link pelto_util.

#include "app/PeltoAppClock.h"

#include <atomic>

namespace TestWallClock {

inline std::atomic<qint64> &value()
{
    static std::atomic<qint64> now{0};
    return now;
}

inline qint64 read()
{
    return value().load();
}

// Puts the test's clock in place from construction to destruction, starting
// at the system's time of the moment (or at the given one).
class Held
{
public:
    explicit Held(qint64 start = 0)
    {
        value().store(start ? start : currentUnixTime());
        setWallClockSource(&read);
    }
    ~Held() { setWallClockSource(nullptr); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

    qint64 now() const { return value().load(); }
    void set(qint64 time) { value().store(time); }
    void advance(qint64 seconds) { value().fetch_add(seconds); }
};

} // namespace TestWallClock

#endif
