#ifndef STEEREDTICKS_H
#define STEEREDTICKS_H

// The boot-time tick count that a real session's application clock advances
// by, under a test's hand from construction to destruction. It follows the
// machine's count; skip() moves it on at once, so the clock's next tick
// takes that much time as passed (a destruct time or a quiet spell is
// reached without waiting it out); hold() stops it, so the clock stands still
// while a busy machine is slow (a 3 s message is not crossed before it is
// listed), and release() goes on from there. It never runs backwards.
// Link pelto_app (PeltoAppClockWorker, systemTickCount).
//
// Threads: the clock thread reads it on each tick; the test's thread steers
// it. The state is under one guard.

#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"

#include <QMutex>
#include <QMutexLocker>

class SteeredTicks
{
public:
    SteeredTicks() { PeltoAppClockWorker::setTickSource(&read); }
    ~SteeredTicks()
    {
        PeltoAppClockWorker::setTickSource(nullptr);
        QMutexLocker lock(&state().guard);
        state().offsetMs = 0;
        state().held = false;
    }
    SteeredTicks(const SteeredTicks &) = delete;
    SteeredTicks &operator=(const SteeredTicks &) = delete;

    void skip(qint64 ms)
    {
        QMutexLocker lock(&state().guard);
        if (state().held)
            state().heldAt += quint64(qMax<qint64>(0, ms));
        else
            state().offsetMs += qMax<qint64>(0, ms);
    }
    void hold()
    {
        QMutexLocker lock(&state().guard);
        if (state().held)
            return;
        state().heldAt = readLocked();
        state().held = true;
    }
    void release()
    {
        QMutexLocker lock(&state().guard);
        if (!state().held)
            return;
        state().offsetMs = qint64(state().heldAt) - qint64(systemTickCount());
        state().held = false;
    }
    // How far the count is from the machine's: the skips less the time held.
    qint64 aheadMs() const
    {
        QMutexLocker lock(&state().guard);
        return qint64(readLocked()) - qint64(systemTickCount());
    }

    bool held() const
    {
        QMutexLocker lock(&state().guard);
        return state().held;
    }

    static quint64 read()
    {
        QMutexLocker lock(&state().guard);
        return readLocked();
    }

private:
    struct State
    {
        QMutex guard;
        qint64 offsetMs = 0;
        bool held = false;
        quint64 heldAt = 0;
    };
    static State &state()
    {
        static State value;
        return value;
    }
    static quint64 readLocked() { return state().held ? state().heldAt : quint64(qint64(systemTickCount()) + state().offsetMs); }
};

#endif
