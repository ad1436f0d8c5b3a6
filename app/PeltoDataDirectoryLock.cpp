#include "app/PeltoDataDirectoryLock.h"

#include "app/PeltoGlobals.h"

#include <QFile>
#include <QMutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const PeltoDataDirectoryLock::fileName = "instance.lock";

namespace {

QMutex lockMutex;
int lockDescriptor = -1;   // never closed while it holds the lock
QString lockedPath;

// Whether fd is still the file at path (and not a file removed since, or
// one that another instance made anew there).
bool isAtPath(int fd, const QByteArray &path)
{
    struct stat held, there;
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &there) == 0 && held.st_dev == there.st_dev
           && held.st_ino == there.st_ino;
}

} // namespace

QString PeltoDataDirectoryLock::path()
{
    if (dataDirectory.isEmpty())
        return QString();
    return dataDirectory + QLatin1Char('/') + QLatin1String(fileName);
}

bool PeltoDataDirectoryLock::hold()
{
    QMutexLocker locker(&lockMutex);
    const QString file = path();
    if (file.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(file);
    if (lockDescriptor >= 0) {
        if (lockedPath == file && isAtPath(lockDescriptor, name))
            return true;
        ::close(lockDescriptor);
        lockDescriptor = -1;
        lockedPath.clear();
    }
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat info;
    // The second check: the file was replaced between the open and the lock,
    // and the lock on the new one is what counts.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0
        || !isAtPath(fd, name)) {
        ::close(fd);
        return false;
    }
    lockDescriptor = fd;
    lockedPath = file;
    return true;
}
