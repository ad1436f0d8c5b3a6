#ifndef PELTODATADIRECTORYLOCK_H
#define PELTODATADIRECTORYLOCK_H

#include <QString>

// Which running instance of the program owns the data directory. Instances
// of other desktop sessions of the same user share it; only the owner may
// remove files that a process left there (the shredder's fill files, the
// temporary media), since another instance may be writing them.
//
// The lock is an exclusive flock on fileName in the data directory, opened
// for writing (on NFS an exclusive lock needs a descriptor open for
// writing), kept until the process ends; the kernel drops it with a killed
// process. Any thread may call hold().
class PeltoDataDirectoryLock
{
public:
    static const char *const fileName;

    // Whether this process owns dataDirectory; takes the lock when nobody
    // holds it. A lock file that was removed meanwhile no longer counts. A
    // link in its place is never followed: it is removed and the file made
    // anew, unless another program keeps a lock on the data directory for
    // more than a second or two; then the link stays, this start goes
    // without the lock and the log says so. Asked again in this process
    // (the login's shredder), it does not wait again: it tries once and
    // logs nothing new. Anything else there (a folder, a fifo) stays and
    // takes the lock from every instance; the log says so.
    static bool hold();

    // The lock file's path in dataDirectory; empty without one.
    static QString path();
};

#endif
