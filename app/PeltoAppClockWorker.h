#ifndef PELTOAPPCLOCKWORKER_H
#define PELTOAPPCLOCKWORKER_H

// Keeps the application clock: set from the server's time, then advanced by the
// machine's boot-time tick count once per timer interval, so changing the
// system time does not move it.
//
// Threads: confined to the clock thread of PeltoAppClock, with its timer:
// its slots run there, queued from other threads, and its signals are
// emitted there (the cleaner receives them queued in its own thread).
// lastTick, carryMs, intervalMs (set before the thread starts) and the timer belong
// to it. Other threads only read the atomics currentTime and running and
// call the static functions, whose hooks are atomics. The order of a
// conversation's messages is the conversation's (SubSecondCounter).

#include <QObject>
#include <QTimer>

#include <atomic>

class QThread;
class PeltoService;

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

    quint64 lastTick = 0;
    // Milliseconds counted but not yet added to currentTime (-25..974): the
    // tick's remainder, carried so that a run of ticks never drifts.
    qint64 carryMs = 0;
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
