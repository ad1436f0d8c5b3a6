#include "app/PeltoAppClock.h"

#include "app/PeltoAppClockWorker.h"

#include <QFile>
#include <QThread>

#include "PeltoCore.h"

#include <atomic>

#include <time.h>

PeltoAppClock::PeltoAppClock(qint64 initialTime, int unused, int intervalMs)
    : QObject(nullptr)
    , worker(nullptr)
    , thread(new QThread(this))
    , unusedValue(unused)
{
    worker = new PeltoAppClockWorker(thread, initialTime, unused, intervalMs);
    worker->moveToThread(thread);
    thread->setObjectName(QStringLiteral("PeltoAppClock"));
    thread->start(QThread::InheritPriority);
    QMetaObject::invokeMethod(worker, "starttimer", Qt::QueuedConnection);
}

PeltoAppClock::~PeltoAppClock()
{
    // Stop the timer where it lives, then end the thread before the worker goes,
    // so no tick can run on a worker that is being deleted.
    if (thread->isRunning() && QThread::currentThread() != thread)
        QMetaObject::invokeMethod(worker, "stoptimer", Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete worker;
    worker = nullptr;
}

namespace {
std::atomic<WallClockSource> wallClockSource{nullptr};
std::atomic<SteadyClockSource> steadyClockSource{nullptr};

qint64 systemUnixTime()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec);
}

int64_t readWallClockSource()
{
    // Read once: the source may be taken away meanwhile.
    const WallClockSource source = wallClockSource.load();
    return int64_t(source ? source() : systemUnixTime());
}
} // namespace

void setWallClockSource(WallClockSource source)
{
    wallClockSource.store(source);
    peltoSetMachineClockSource(source ? &readWallClockSource : nullptr);
}

qint64 currentUnixTime()
{
    // The core signs with the same reading, so a test's clock moves both.
    return qint64(peltoMachineTime());
}

quint64 systemTickCount()
{
    struct timespec ts;
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u;
}

void setSteadyClockSource(SteadyClockSource source)
{
    steadyClockSource.store(source);
}

qint64 steadySeconds()
{
    // Read once: the source may be taken away meanwhile.
    const SteadyClockSource source = steadyClockSource.load();
    return qint64((source ? source() : systemTickCount()) / 1000u);
}

qint64 systemBootTime()
{
    return currentUnixTime() - qint64(systemTickCount() / 1000u);
}

QString systemBootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.readAll().trimmed());
}
