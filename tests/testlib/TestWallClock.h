#ifndef TESTWALLCLOCK_H
#define TESTWALLCLOCK_H

// The program's wall clock (currentUnixTime, and the core's reading of the
// machine's clock with it) under a test's hand. Held reads the time the test
// set and moves only when the test moves it, so lock-outs and retry delays are
// crossed without waiting; Shifted runs with the system's clock but a set
// number of seconds off it, as a computer whose clock is wrong, while the
// server and the application clock it sets keep the true time. Link pelto_util.

#include "app/PeltoAppClock.h"

#include <QDateTime>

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

inline std::atomic<qint64> &shift()
{
    static std::atomic<qint64> seconds{0};
    return seconds;
}

inline qint64 readShifted()
{
    return QDateTime::currentSecsSinceEpoch() + shift().load();
}

// The machine's clock off the true time by the given seconds (ahead when
// positive) from construction to destruction; jump() moves it meanwhile, as a
// clock set by hand during a session.
class Shifted
{
public:
    explicit Shifted(qint64 seconds)
    {
        shift().store(seconds);
        setWallClockSource(&readShifted);
    }
    ~Shifted() { setWallClockSource(nullptr); }
    Shifted(const Shifted &) = delete;
    Shifted &operator=(const Shifted &) = delete;

    qint64 offset() const { return shift().load(); }
    void jump(qint64 seconds) { shift().fetch_add(seconds); }
};

} // namespace TestWallClock

#endif
