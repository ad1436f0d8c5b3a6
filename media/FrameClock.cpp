/*
 * Hands out picture times as offsets from a base time, and blocks the picture thread at a gate or
 * for a given sleep. One mutex guards the timing values and the gate, and one wait condition
 * serves both kinds of waiting. A stop flag belongs to the caller, who clears it and then calls
 * wake.
 */
#include "media/FrameClock.h"

#include <QDeadlineTimer>

qint64 FrameClock::frameWait(qint64 now, bool reset)
{
    QMutexLocker lock(&mutex);
    if (target <= 0)
        target = defaultPeriod;
    if (current <= 0)
        current = defaultPeriod;
    if (reset) {
        base = now;
        slot = 0;
    }
    const qint64 elapsed = now - base;
    qint64 thisSlot = slot;
    if (elapsed > thisSlot) {
        // Whole slots that have passed are skipped.
        const qint64 behind = elapsed - thisSlot;
        // Rounds the delay up to whole periods. With period 33333, slot 33333 and elapsed 70000,
        // behind is 36667, which makes 2 periods: the slot becomes 99999 and the wait 29999.
        thisSlot += (behind + current - 1) / current * current;
    }
    slot = thisSlot + current;
    // Taken over only after the next slot was computed with the old period, so a change shows one
    // slot later.
    current = target;
    if (reset) {
        gateHeld = false;
        changed.wakeAll();
    }
    const qint64 wait = thisSlot - elapsed;
    // A wait of a second or more is not slept through; the picture is shown at once.
    return (wait >= 1 && wait <= 999999) ? wait : 0;
}

void FrameClock::setTargetPeriod(qint64 period)
{
    QMutexLocker lock(&mutex);
    target = period > 0 ? period : defaultPeriod;
}

qint64 FrameClock::targetPeriod() const
{
    QMutexLocker lock(&mutex);
    return target;
}

qint64 FrameClock::currentPeriod() const
{
    QMutexLocker lock(&mutex);
    return current;
}

qint64 FrameClock::nextSlot() const
{
    QMutexLocker lock(&mutex);
    return slot;
}

void FrameClock::restart(qint64 now)
{
    QMutexLocker lock(&mutex);
    base = now;
    slot = 0;
}

void FrameClock::hold()
{
    QMutexLocker lock(&mutex);
    gateHeld = true;
}

void FrameClock::release()
{
    QMutexLocker lock(&mutex);
    gateHeld = false;
    changed.wakeAll();
}

bool FrameClock::held() const
{
    QMutexLocker lock(&mutex);
    return gateHeld;
}

bool FrameClock::waitForRelease(const std::atomic<bool> &running)
{
    QMutexLocker lock(&mutex);
    // running is not guarded by the mutex, so the 50 ms limit lets a cleared flag be noticed even
    // without a wake.
    while (gateHeld && running.load())
        changed.wait(&mutex, 50);
    return running.load();
}

bool FrameClock::sleepFor(qint64 micros, const std::atomic<bool> &running)
{
    QDeadlineTimer deadline(std::chrono::microseconds(micros), Qt::PreciseTimer);
    QMutexLocker lock(&mutex);
    // A wake while running is still set only repeats the check; the fixed deadline keeps the total
    // sleep from growing.
    while (running.load() && !deadline.hasExpired()) {
        if (!changed.wait(&mutex, deadline))
            break;
    }
    return running.load();
}

void FrameClock::wake()
{
    QMutexLocker lock(&mutex);
    changed.wakeAll();
}
