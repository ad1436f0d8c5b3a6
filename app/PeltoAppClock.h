#ifndef PELTOAPPCLOCK_H
#define PELTOAPPCLOCK_H

// The application clock of one logged-in session: a worker in a thread of its
// own that keeps server time (see PeltoAppClockWorker).
//
// Threads: the clock object lives in the thread that makes it and is deleted
// there, never from the clock thread (its destructor stops the worker's timer
// there and waits for that thread to end). `worker` and `thread` are set once
// in the constructor; any thread may read them and reach the worker's atomic
// time or queue calls to its slots.

#include <QObject>
#include <QString>

class PeltoAppClockWorker;
class QThread;

class PeltoAppClock : public QObject
{
    Q_OBJECT

public:
    PeltoAppClock(qint64 initialTime, int unused, int intervalMs);
    ~PeltoAppClock() override;

    PeltoAppClockWorker *worker;
    QThread *thread;

private:
    int unusedValue;
};

// Wall-clock time in whole Unix seconds (64-bit): the program's one reading
// of the system time. Tests put a source of their own in its place (null:
// the system clock again); any thread may read it.
qint64 currentUnixTime();
using WallClockSource = qint64 (*)();
void setWallClockSource(WallClockSource source);
// Milliseconds since the machine started, time asleep included (CLOCK_BOOTTIME).
quint64 systemTickCount();
// Whole seconds on the steady clock that spans run on (idle time, pop-up
// lives, retries, lock-outs): the boot's tick count, which no setting of the
// machine's clock moves. Tests put a source of their own in its place (null:
// systemTickCount again); any thread may read it.
qint64 steadySeconds();
using SteadyClockSource = quint64 (*)(); // milliseconds, as systemTickCount
void setSteadyClockSource(SteadyClockSource source);
// Unix second at which the machine started, as the wall clock
// (currentUnixTime) tells it now: it moves when the clock is set.
qint64 systemBootTime();
// The identity of this boot of the machine, which no clock setting moves
// (Linux: /proc/sys/kernel/random/boot_id); empty when the system has none.
QString systemBootId();

#endif
