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

#include "app/SubSecondCounter.h"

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
