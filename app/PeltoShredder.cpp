#include "app/PeltoShredder.h"

#include "app/PeltoCoreBridge.h"
#include "app/PeltoGlobals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include <sys/statvfs.h>
#include <unistd.h>

bool PeltoShredder::volumeBytes(const QString &path, quint64 *available, quint64 *total)
{
    struct statvfs info;
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    *available = quint64(info.f_bavail) * info.f_frsize;
    *total = quint64(info.f_blocks) * info.f_frsize;
    return true;
}

quint64 PeltoShredder::safetyMargin(quint64 volumeSize)
{
    // The database and the message files must always find room: keep at
    // least 256 MiB, and 1% on volumes larger than 25 GiB.
    return std::max<quint64>(quint64(256) << 20, volumeSize / 100);
}

int PeltoShredder::levelForSpeed(int speed)
{
    return std::clamp(speed + 1, 0, 9);
}

int PeltoShredder::backgroundWaitMs(int level)
{
    return (9 - level) * 2000;
}

float PeltoShredder::superShredProgress(quint64 written, quint64 target)
{
    return target == 0 ? 1.0f : float(written) / float(target);
}

int PeltoShredder::progressPercent(float progress)
{
    return std::min(100, int(std::floor(progress * 100.0f + 0.5f)));
}

PeltoShredder::PeltoShredder(int afSpeed)
    : buffer(blockSize, '\0')
    , volumeQuery(volumeBytes)
    , sessionCheck([] { return activeSessionHandle() != 0; })
{
    // The same setting means the same speed at every login.
    currentLevel = levelForSpeed(afSpeed);
    // Fixed for the shredder's life. Without a data directory there is
    // nowhere safe to write, and the shredder writes nothing.
    dir = shredDirectory();
    makeShredDirectory();
    removeShredFiles();
    makeShredDirectory();
    connect(this, &PeltoShredder::startShredder, this, &PeltoShredder::runShredderService);
    connect(this, &PeltoShredder::startSuperShredder, this, &PeltoShredder::runSuperShred);
    moveToThread(&thread);
    thread.start(QThread::InheritPriority);
}

PeltoShredder::~PeltoShredder()
{
    resumeFlag = false;
    // A run queued but not yet begun returns at once.
    closing = true;
    if (currentState == SuperShred) {
        cancelFlag = true;
        while (currentState == SuperShred)
            QThread::yieldCurrentThread();
    }
    if (currentState != Idle) {
        stopFlag = true;
        wakeBackground();
        while (currentState == Background) {
            wakeBackground();
            QThread::yieldCurrentThread();
        }
    }
    thread.quit();
    thread.wait();
    removeShredFiles();
}

void PeltoShredder::setVolumeQuery(VolumeQuery query)
{
    volumeQuery = std::move(query);
}

void PeltoShredder::setSessionCheck(SessionCheck check)
{
    sessionCheck = std::move(check);
}

void PeltoShredder::setFileSize(int bytes)
{
    fileSize = std::max(blockSize, bytes / blockSize * blockSize);
}

// A start stays pending until the shredder's thread takes it up: a second
// start meanwhile queues no second run, and a stop or a super shred
// meanwhile ends the pending run at once.
void PeltoShredder::start()
{
    if (currentState == Background)
        return;
    stopFlag = false;
    if (!startPending.exchange(true))
        emit startShredder();
}

bool PeltoShredder::stop(bool resume)
{
    if (currentState == Idle && !startPending)
        return false;
    stopFlag = true;
    wakeBackground();
    resumeFlag = resume;
    return resume;
}

void PeltoShredder::startSuperShred()
{
    if (currentState == SuperShred)
        return;
    if (currentState == Background || startPending) {
        stopFlag = true;
        wakeBackground();
        resumeFlag = true;
        while (currentState == Background || startPending)
            QThread::yieldCurrentThread();
    }
    emit startSuperShredder();
}

void PeltoShredder::cancelSuperShred()
{
    if (currentState == SuperShred)
        cancelFlag = true;
}

void PeltoShredder::setSpeed(int speed)
{
    currentLevel = levelForSpeed(speed);
}

void PeltoShredder::wakeBackground()
{
    // Taken so that a wake between the loop's flag check and its wait is
    // never lost (a stop would otherwise wait out the whole pause).
    QMutexLocker lock(&waitMutex);
    waitCondition.wakeAll();
}

void PeltoShredder::makeShredDirectory()
{
    if (dir.isEmpty())
        return;
    if (!QFileInfo(dir).isDir())
        QDir().mkdir(dir);
}

QString PeltoShredder::shredDirectory()
{
    if (dataDirectory.isEmpty())
        return QString();
    return dataDirectory + QStringLiteral("/sfs");
}

void PeltoShredder::removeShredFiles(const QString &directory)
{
    if (directory.isEmpty())
        return;
    QDir shredDir(directory);
    const QStringList entries = shredDir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString &name : entries)
        shredDir.remove(name);
    QDir().rmdir(shredDir.absolutePath());
}

bool PeltoShredder::freeBytes(quint64 *available, quint64 *total) const
{
    return !dir.isEmpty() && volumeQuery && volumeQuery(dir, available, total);
}

qint64 PeltoShredder::writeFillFile(qint64 size)
{
    if (dir.isEmpty())
        return -1;
    QFile file(QDir(dir).absolutePath() + QStringLiteral("/aftemp") + QString::number(filesWritten));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return -1;
    qint64 total = 0;
    while (total < size && !interrupted()) {
        const qint64 n = file.write(buffer.constData(), std::min<qint64>(blockSize, size - total));
        if (n > 0)
            total += n;
        if (n != blockSize)
            break;
    }
    // The zeros must reach the disk before the file is deleted, or nothing
    // was overwritten.
    ::fdatasync(file.handle());
    file.close();
    filesWritten += 1;
    return total;
}

void PeltoShredder::runShredderService()
{
    if (closing || !sessionCheck || !sessionCheck()) {
        startPending = false;
        return;
    }
    currentState = Background;
    startPending = false;
    written = 0;
    while (!stopFlag && !closing) {
        const qint64 size = fileSize;
        quint64 available = 0, total = 0;
        // Never the file that would leave the volume without its margin.
        if (freeBytes(&available, &total) && available >= safetyMargin(total) + quint64(size)) {
            const qint64 n = writeFillFile(size);
            if (n > 0)
                written += quint64(n);
            if (filesWritten > 10) {
                removeShredFiles();
                makeShredDirectory();
                filesWritten = 0;
            }
        }
        waitMutex.lock();
        if (!stopFlag && !closing)
            waitCondition.wait(&waitMutex, std::max(0, backgroundWaitMs(currentLevel)));
        waitMutex.unlock();
    }
    currentState = Idle;
    stopFlag = false;
}

void PeltoShredder::runSuperShred()
{
    if (currentState == SuperShred || closing)
        return;
    currentState = SuperShred;
    // A stop left from an earlier run must not end this one.
    stopFlag = false;
    bool success = false;
    quint64 available = 0, total = 0;
    freeSpace = freeBytes(&available, &total) ? available : 0;
    const quint64 margin = safetyMargin(total);
    if (freeSpace > margin) {
        const quint64 target = freeSpace - margin;
        written = 0;
        float last = 0.0f;
        int lastPercent = 0;
        int files = 0;
        for (;;) {
            const quint64 left = target - written;
            // Done once the target is met, or the volume itself is down to
            // its margin (something else may be writing too).
            if (left < quint64(blockSize)) {
                success = true;
                break;
            }
            if (!freeBytes(&available, &total))
                break;
            if (available <= margin) {
                success = true;
                break;
            }
            const qint64 wanted = qint64(std::min<quint64>(quint64(fileSize), left / blockSize * blockSize));
            const qint64 n = writeFillFile(wanted);
            // Cancelled, or stopped with the session.
            if (cancelFlag || stopFlag || closing)
                break;
            // No further file can be created: the volume is full, unless not
            // even the first one could be.
            if (n < 0) {
                success = files > 0;
                break;
            }
            ++files;
            written += quint64(n);
            const float progress = superShredProgress(written, target);
            if (progress - last > 0.005f) {
                last = progress;
                lastPercent = progressPercent(progress);
                emit superShredderProgress(lastPercent);
            }
            if (n < wanted) {   // the disk is full
                success = true;
                break;
            }
        }
        if (success && lastPercent < 100)
            emit superShredderProgress(100);
    }
    removeShredFiles();
    makeShredDirectory();
    filesWritten = 0;
    cancelFlag = false;
    emit superShredderDone(success);
    currentState = Idle;
    if (resumeFlag && !stopFlag && !closing)
        emit startShredder();
}
