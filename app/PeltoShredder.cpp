#include "app/PeltoShredder.h"

#include "app/PeltoCoreBridge.h"
#include "app/PeltoDataDirectoryLock.h"
#include "app/PeltoGlobals.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The fill-file directory itself, never a directory a link there points to.
int openShredDirectory(const QByteArray &path)
{
    return ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A link in place of the fill-file directory goes as a link; a directory is
// removed only when empty, a file of another kind stays.
void removeShredDirectory(const QByteArray &path)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0)
        return;
    if (S_ISLNK(info.st_mode))
        ::unlink(path.constData());
    else if (S_ISDIR(info.st_mode))
        ::rmdir(path.constData());
}

} // namespace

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
    if (!dir.isEmpty() && PeltoDataDirectoryLock::hold())
        removeShredFiles(dir);
    makeShredDirectory();
    connect(this, &PeltoShredder::startShredder, this, &PeltoShredder::runShredderService);
    connect(this, &PeltoShredder::startSuperShredder, this, &PeltoShredder::runSuperShred);
    moveToThread(&thread);
    thread.setObjectName(QStringLiteral("PeltoShredder"));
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
    removeOwnFiles();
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
    // Fails when something is there already, a link included: a link is
    // never taken for the directory.
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
}

QString PeltoShredder::shredDirectory()
{
    if (dataDirectory.isEmpty())
        return QString();
    return dataDirectory + QStringLiteral("/sfs");
}

bool PeltoShredder::isFillFileName(const QByteArray &name)
{
    static const QByteArray prefix("aftemp");
    if (!name.startsWith(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 10)
        return false;
    for (int i = prefix.size(); i < name.size(); ++i) {
        if (name.at(i) < '0' || name.at(i) > '9')
            return false;
    }
    return true;
}

void PeltoShredder::removeShredFiles(const QString &directory)
{
    if (directory.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(directory);
    const int fd = openShredDirectory(path);
    if (fd >= 0) {
        // Names are taken first and removed afterwards, relative to the
        // directory opened; unlinkat removes a link, not what it points to,
        // and refuses a directory.
        QList<QByteArray> names;
        const int listFd = ::dup(fd);
        if (DIR *list = listFd >= 0 ? ::fdopendir(listFd) : nullptr) {
            while (const dirent *entry = ::readdir(list)) {
                const QByteArray name(entry->d_name);
                if (isFillFileName(name))
                    names.append(name);
            }
            ::closedir(list);
        } else if (listFd >= 0) {
            ::close(listFd);
        }
        for (const QByteArray &name : qAsConst(names))
            ::unlinkat(fd, name.constData(), 0);
        ::close(fd);
    }
    removeShredDirectory(path);
}

void PeltoShredder::removeOwnFiles()
{
    if (dir.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(dir);
    const int fd = openShredDirectory(path);
    if (fd >= 0) {
        for (const QByteArray &name : qAsConst(ownFiles))
            ::unlinkat(fd, name.constData(), 0);
        ::close(fd);
        // Another instance's fill files keep the directory.
        ::rmdir(path.constData());
    }
    ownFiles.clear();
}

bool PeltoShredder::freeBytes(quint64 *available, quint64 *total) const
{
    return !dir.isEmpty() && volumeQuery && volumeQuery(dir, available, total);
}

int PeltoShredder::createFillFile(QByteArray *name)
{
    const QByteArray path = QFile::encodeName(dir);
    // Twice: another instance may have just removed the emptied directory.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int dirFd = openShredDirectory(path);
        if (dirFd < 0 && errno == ENOENT) {
            makeShredDirectory();
            dirFd = openShredDirectory(path);
        }
        if (dirFd < 0)
            return -1;
        int fd = -1;
        // A name in use is another instance's fill file (or one that could
        // not be removed): never written over, and so never removed by this
        // shredder.
        for (int skipped = 0; fd < 0 && skipped < 1000; ++skipped) {
            *name = QByteArrayLiteral("aftemp") + QByteArray::number(filesWritten.load());
            fd = ::openat(dirFd, name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST)
                break;
            if (fd < 0)
                filesWritten += 1;
        }
        const int error = errno;
        ::close(dirFd);
        if (fd >= 0 || error != ENOENT)
            return fd;
    }
    return -1;
}

qint64 PeltoShredder::writeFillFile(qint64 size)
{
    if (dir.isEmpty())
        return -1;
    QByteArray name;
    const int fd = createFillFile(&name);
    if (fd < 0)
        return -1;
    ownFiles.append(name);
    qint64 total = 0;
    while (total < size && !interrupted()) {
        const ssize_t n = ::write(fd, buffer.constData(), size_t(std::min<qint64>(blockSize, size - total)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0)
            total += n;
        if (n != blockSize)
            break;
    }
    // The zeros must reach the disk before the file is deleted, or nothing
    // was overwritten.
    ::fdatasync(fd);
    ::close(fd);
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
                removeOwnFiles();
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
    removeOwnFiles();
    makeShredDirectory();
    filesWritten = 0;
    cancelFlag = false;
    emit superShredderDone(success);
    currentState = Idle;
    if (resumeFlag && !stopFlag && !closing)
        emit startShredder();
}
