#ifndef FRAMECLOCK_H
#define FRAMECLOCK_H

// The picture clock of a playing video: frame slots on a microsecond clock.
// A picture that is late skips whole slots (no burst to catch up), and a new
// frame period takes effect one slot later. It also holds the start gate: the
// picture thread waits at it until the sound (or, without sound, play())
// starts the clock.
//
// Thread-safe: the sound thread resets the clock while the picture thread
// reads it; every member takes the clock's own lock. Times are passed in, so
// tests drive it with their own clock.

#include <QMutex>
#include <QWaitCondition>

#include <atomic>

class FrameClock
{
public:
    static constexpr qint64 defaultPeriod = 33333;

    // Advances to the next slot at time `now` (µs) and returns how long the
    // caller should sleep before showing its picture (0: show now). With reset
    // the clock restarts at `now` and the start gate opens.
    qint64 frameWait(qint64 now, bool reset);

    // Frame duration for the coming slots; a non-positive one means the default.
    void setTargetPeriod(qint64 period);
    qint64 targetPeriod() const;
    qint64 currentPeriod() const;
    qint64 nextSlot() const;
    // Clock base = now, next slot 0, without touching the gate.
    void restart(qint64 now);

    void hold();
    void release();
    bool held() const;
    // Blocks while the gate is held and `running` stays set; returns `running`.
    bool waitForRelease(const std::atomic<bool> &running);
    // Sleeps up to `micros`, ending early on wake(); returns `running`.
    bool sleepFor(qint64 micros, const std::atomic<bool> &running);
    // Ends every wait at once (used when stopping).
    void wake();

private:
    mutable QMutex mutex;
    QWaitCondition changed;
    qint64 target = defaultPeriod;
    qint64 current = defaultPeriod;
    qint64 base = 0;
    qint64 slot = 0;
    bool gateHeld = false;
};

#endif
