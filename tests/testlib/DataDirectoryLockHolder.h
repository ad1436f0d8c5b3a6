#ifndef DATADIRECTORYLOCKHOLDER_H
#define DATADIRECTORYLOCKHOLDER_H

// Another instance of the program on the same data directory, as far as its
// lock goes: a child process that takes the lock of the data directory now
// in dataDirectory (PeltoDataDirectoryLock::hold), or whatever lock `take`
// takes there, and keeps it until end() or the holder's destruction. Make
// it before this process asks for the lock of that directory: a child
// shares the locks its parent holds.

#include "app/PeltoDataDirectoryLock.h"

#include <cerrno>
#include <functional>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class DataDirectoryLockHolder
{
public:
    DataDirectoryLockHolder() : DataDirectoryLockHolder([] { return PeltoDataDirectoryLock::hold(); }) {}
    // `take` runs in the child and says whether it took its lock.
    explicit DataDirectoryLockHolder(const std::function<bool()> &take)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0)
            return;
        if (::pipe(release) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const char held = take() ? 1 : 0;
            if (::write(ready[1], &held, 1) != 1)
                ::_exit(1);
            // Until the parent closes its end (or dies).
            char c;
            while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        releaseEnd = release[1];
        char held = 0;
        ssize_t n;
        while ((n = ::read(ready[0], &held, 1)) < 0 && errno == EINTR) {
        }
        holding = child > 0 && n == 1 && held == 1;
        ::close(ready[0]);
    }
    ~DataDirectoryLockHolder() { end(); }
    DataDirectoryLockHolder(const DataDirectoryLockHolder &) = delete;
    DataDirectoryLockHolder &operator=(const DataDirectoryLockHolder &) = delete;

    // Whether the child took the lock.
    bool holds() const { return holding; }

    // Ends the child; the kernel drops its lock.
    void end()
    {
        if (releaseEnd >= 0)
            ::close(releaseEnd);
        releaseEnd = -1;
        if (child > 0)
            ::waitpid(child, nullptr, 0);
        child = -1;
        holding = false;
    }

private:
    pid_t child = -1;
    int releaseEnd = -1;
    bool holding = false;
};

#endif
