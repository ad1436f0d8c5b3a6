#include "app/PeltoDataDirectoryLock.h"

#include "app/PeltoGlobals.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const PeltoDataDirectoryLock::fileName = "instance.lock";

namespace {

QMutex lockMutex;
int lockDescriptor = -1;   // never closed while it holds the lock
QString lockedPath;
// The lock file whose link this process waited to replace in vain (its
// start said so in the log); a later ask (the login's shredder) tries once
// more without waiting and says nothing new. Under lockMutex.
QString gaveUpOnLink;

// Whether fd is still the file at path (and not a file removed since, or
// one that another instance made anew there).
bool isAtPath(int fd, const QByteArray &path)
{
    struct stat held, there;
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &there) == 0 && held.st_dev == there.st_dev
           && held.st_ino == there.st_ino;
}

// Without the lock no start removes what a killed run left, so the user
// must learn why.
void reportNoLock(const QByteArray &path, const char *why)
{
    qWarning("No lock on the data directory, so files an earlier run left there stay: %s %s", path.constData(),
             why);
}

void reportNoLock(const QByteArray &path, const char *what, int error)
{
    qWarning("No lock on the data directory, so files an earlier run left there stay: %s %s: %s",
             path.constData(), what, std::strerror(error));
}

// Instances that find a link in place of the lock file take turns to
// replace it, so none removes the file another one has just made there.
// Another program may hold a lock on the folder for as long as it likes, so
// the turn is waited for a short while only; the start goes on without it.
// Where a folder cannot be locked (NFS) they go without.
class ReplacementTurn
{
public:
    // How long a start waits for its turn, in milliseconds.
    static constexpr int patience = 1500;

    // Waits for the turn up to `waitMs`; 0 tries once.
    explicit ReplacementTurn(int waitMs)
        : fd(::open(QFile::encodeName(dataDirectory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd < 0)
            return;
        QElapsedTimer waited;
        waited.start();
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK)
                return;
            if (waited.elapsed() >= waitMs) {
                taken = false;
                return;
            }
            ::usleep(20 * 1000);
        }
    }
    ~ReplacementTurn()
    {
        if (fd >= 0)
            ::close(fd);
    }
    ReplacementTurn(const ReplacementTurn &) = delete;
    ReplacementTurn &operator=(const ReplacementTurn &) = delete;

    // False when another holder kept the folder locked past the wait.
    bool isTaken() const { return taken; }

private:
    const int fd;
    bool taken = true;
};

enum class Replaced { Made, Again, Failed, NoTurn };

// A link in place of the lock file (left by a backup or a copy of the
// folder) would keep every instance from the lock for good: it goes by its
// name, never followed, so what it points to stays, and the file is made
// anew. Again when something else is there by then. `waitedBefore`: this
// process waited in vain once already and said so.
Replaced replaceLink(const QByteArray &name, int *made, bool waitedBefore)
{
    ReplacementTurn turn(waitedBefore ? 0 : ReplacementTurn::patience);
    if (!turn.isTaken()) {
        if (!waitedBefore)
            reportNoLock(name, "is a link that cannot be replaced while another program holds a lock on the "
                               "data directory");
        return Replaced::NoTurn;
    }
    struct stat there;
    if (::lstat(name.constData(), &there) != 0 || !S_ISLNK(there.st_mode))
        return Replaced::Again;
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        reportNoLock(name, "is a link that cannot be removed", errno);
        return Replaced::Failed;
    }
    *made = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (*made >= 0) {
        qInfo("Replaced the link %s by the data directory's lock file", name.constData());
        return Replaced::Made;
    }
    if (errno == EEXIST)
        return Replaced::Again;
    reportNoLock(name, "cannot be made", errno);
    return Replaced::Failed;
}

// The lock file open for writing, made when missing; -1 with the reason in
// the log when something else is in its place (*noTurn set when it is a
// link this process may not replace yet). A fifo or device there is never
// waited on.
int openLockFile(const QByteArray &name, bool waitedBefore, bool *noTurn)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd >= 0) {
            struct stat info;
            if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
                return fd;
            ::close(fd);
            reportNoLock(name, "is not a regular file");
            return -1;
        }
        const int error = errno;
        if (error == ELOOP) {
            int made = -1;
            const Replaced replaced = replaceLink(name, &made, waitedBefore);
            if (replaced == Replaced::Made)
                return made;
            *noTurn = replaced == Replaced::NoTurn;
            if (replaced != Replaced::Again)
                return -1;
            continue;
        }
        if (error == EISDIR)
            reportNoLock(name, "is a folder");
        else if (error == ENXIO)
            reportNoLock(name, "is not a regular file");
        else
            reportNoLock(name, "cannot be opened", error);
        return -1;
    }
    reportNoLock(name, "keeps being replaced");
    return -1;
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
    bool noTurn = false;
    const int fd = openLockFile(name, gaveUpOnLink == file, &noTurn);
    if (noTurn)
        gaveUpOnLink = file;
    if (fd < 0)
        return false;
    // The second check: the file was replaced between the open and the lock,
    // and the lock on the new one is what counts.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !isAtPath(fd, name)) {
        ::close(fd);
        return false;
    }
    lockDescriptor = fd;
    lockedPath = file;
    gaveUpOnLink.clear();
    return true;
}
