#ifndef PELTOAPPCLOCKWORKER_H
#define PELTOAPPCLOCKWORKER_H

// Keeps the application clock: set from the server's time, then advanced by the
// machine's boot-time tick count once per timer interval, so changing the
// system time does not move it.
//
// Threads: lives in the clock thread of PeltoAppClock, with its timer; its
// slots are called there, queued from other threads, and its signals are
// emitted there (the cleaner receives them queued in its own thread). Other
// threads may read currentTime and running, take and raise values of
// subSecondCounter (it has a lock of its own) and call the static
// functions; lastTick, intervalMs and the timer belong to the clock thread.

#include <QObject>
#include <QTimer>

#include <atomic>
#include <mutex>

class QThread;
class PeltoService;

// Orders the messages of one timestamp second (the msec column): the value
// for a second only grows, so later messages of that second sort after
// earlier ones, whatever the clock's ticks do. It starts again only when the
// second it orders moves on.
//
// Threads: any thread; one lock guards the second and both values.
class SubSecondCounter
{
public:
    // The next value for a message stamped with `second`.
    qint32 take(qint64 second);
    // A received message stamped (second, value): a message of ours written
    // after it in that second gets a larger value. Never lowers the count.
    void raise(qint64 second, qint32 value);
    // The second ordered now and the last value given or raised for it.
    qint64 second() const;
    qint32 value() const;

private:
    mutable std::mutex lock;
    qint64 heldSecond = 0;
    qint32 heldValue = 0;
    // Largest value given or checked: a message of a second older than the
    // held one (wall clock set back) goes on above it; that count is gone.
    qint32 highest = 0;
};

class PeltoAppClockWorker : public QObject
{
    Q_OBJECT

public:
    using TickSource = quint64 (*)();
    using LoggingOutProbe = bool (*)();
    using ServiceRelease = void (*)(PeltoService *);

    PeltoAppClockWorker(QThread *clockThread, qint64 initialTime, int unused, int intervalMs);
    ~PeltoAppClockWorker() override;

    // Application-clock time in Unix seconds; read by any thread.
    std::atomic<qint64> currentTime;
    // Ordering values within one wall-clock second for the messages written
    // in it; the tick leaves it alone.
    SubSecondCounter subSecondCounter;

    quint64 lastTick = 0;
    int intervalMs;
    std::atomic<bool> running{false};
    QTimer timer;

    // Milliseconds since boot, sleep included; tests put a fake in its place.
    static void setTickSource(TickSource source);
    static quint64 tickCount();

    // The session's logging-out flag, answered by the session context; no probe
    // means "not logging out".
    static void setLoggingOutProbe(LoggingOutProbe probe);
    static bool isLoggingOut();

    // The request framework's hand-back, installed by that layer when it
    // takes its first request; msgsdone does nothing before.
    static void setServiceRelease(ServiceRelease release);

signals:
    void PeltoAppClockWorkerDidTick();
    void runConvoCleaner(qint64 currentTime);

public slots:
    void starttimer();
    void tick();
    void stoptimer();
    void setcurrenttime(qint64 newTime);
    // Hands a finished request back to the framework.
    void msgsdone(PeltoService *svc);

private:
    void startTimerNow();

    int unusedValue;
    bool ownsCleaner = false;

    static std::atomic<TickSource> tickSource;
    static std::atomic<LoggingOutProbe> loggingOutProbe;
    static std::atomic<ServiceRelease> serviceRelease;
};

#endif
