#include "app/PeltoAppClockWorker.h"

#include "app/PeltoAppClock.h"
#include "app/PeltoCleanConvos.h"
#include "app/PeltoGlobals.h"

#include <QThread>

std::atomic<PeltoAppClockWorker::TickSource> PeltoAppClockWorker::tickSource{&systemTickCount};
std::atomic<PeltoAppClockWorker::LoggingOutProbe> PeltoAppClockWorker::loggingOutProbe{nullptr};
std::atomic<PeltoAppClockWorker::ServiceRelease> PeltoAppClockWorker::serviceRelease{nullptr};

PeltoAppClockWorker::PeltoAppClockWorker(QThread *clockThread, qint64 initialTime, int unused, int intervalMs)
    : currentTime(initialTime)
    , intervalMs(intervalMs)
    , unusedValue(unused)
{
    Q_UNUSED(unusedValue);
    timer.moveToThread(clockThread);
    connect(&timer, &QTimer::timeout, this, &PeltoAppClockWorker::tick);

    if (!convoCleaner) {
        convoCleaner = new PeltoCleanConvos;
        ownsCleaner = true;
        convoCleaner->moveToThread(&convoCleanerThread);
        connect(this, &PeltoAppClockWorker::runConvoCleaner, convoCleaner, &PeltoCleanConvos::doConvoCleanup);
        convoCleanerThread.setObjectName(QStringLiteral("PeltoConvoClean"));
        convoCleanerThread.start(QThread::InheritPriority);
    }
}

PeltoAppClockWorker::~PeltoAppClockWorker()
{
    // Only the worker that made the cleaner is connected to it, so only that
    // one ends it; the next login's worker starts a new one.
    if (ownsCleaner && convoCleaner) {
        convoCleanerThread.quit();
        convoCleanerThread.wait();
        delete convoCleaner;
        convoCleaner = nullptr;
    }
}

void PeltoAppClockWorker::setTickSource(TickSource source)
{
    tickSource.store(source ? source : &systemTickCount);
}

quint64 PeltoAppClockWorker::tickCount()
{
    return tickSource.load()();
}

void PeltoAppClockWorker::setLoggingOutProbe(LoggingOutProbe probe)
{
    loggingOutProbe.store(probe);
}

bool PeltoAppClockWorker::isLoggingOut()
{
    const LoggingOutProbe probe = loggingOutProbe.load();
    return probe && probe();
}

void PeltoAppClockWorker::setServiceRelease(ServiceRelease release)
{
    serviceRelease.store(release);
}

void PeltoAppClockWorker::msgsdone(PeltoService *svc)
{
    const ServiceRelease release = serviceRelease.load();
    if (release && svc)
        release(svc);
}

void PeltoAppClockWorker::startTimerNow()
{
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(intervalMs);
    lastTick = tickCount();
    carryMs = 0;
    running = true;
    timer.start();
}

void PeltoAppClockWorker::starttimer()
{
    if (running)
        return;
    startTimerNow();
}

void PeltoAppClockWorker::stoptimer()
{
    if (!running)
        return;
    timer.stop();
    running = false;
}

void PeltoAppClockWorker::setcurrenttime(qint64 newTime)
{
    if (running) {
        timer.stop();
        running = false;
    }
    currentTime = newTime;
    startTimerNow();
}

void PeltoAppClockWorker::tick()
{
    const quint64 now = tickCount();
    // A count behind the last (its source swapped) moves nothing, rather
    // than the time by the wrapped difference.
    const quint64 elapsed = now >= lastTick ? now - lastTick : 0;
    lastTick = now;
    // Whole seconds, with 25 ms of slack for a timer that fires early; what is
    // left over (less than a second, or the slack borrowed) is carried to the
    // next tick, so late timer events under load never lose time.
    const qint64 total = carryMs + qint64(elapsed) + 25;
    const qint64 seconds = total / 1000;
    carryMs = total - seconds * 1000 - 25;
    currentTime += seconds;
    if (!isLoggingOut())
        emit runConvoCleaner(currentTime.load());
    emit PeltoAppClockWorkerDidTick();
}
