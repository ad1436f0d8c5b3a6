// Qt's locks keep their slow paths (and QMutex its whole lock and unlock)
// inside libQt5Core, which is not built for ThreadSanitizer: the sanitizer
// never sees the lock taken, so it reports every contended access to data a
// QMutex, QSemaphore, QWaitCondition or QReadWriteLock guards as a race.
// Preloaded, this library stands in for those entry points, calls Qt's own
// and marks the lock's address released before a lock is given up and
// acquired after it is taken, so the sanitizer sees the order the lock
// imposes. Calls inside libQt5Core never reach here (it binds its own calls
// to itself); those guard Qt's data only.
//
// A QThread's end is ordered before the return of wait() by Qt's own mutex
// as well: the thread marks its end when it emits finished(), which is the
// last thing it does that runs our code, apart from deferred deletes. Its
// start is the C library's thread start, which the sanitizer sees.
//
// Readers of a QReadWriteLock are ordered against each other as well, which
// may hide a race between two readers; none of our code uses that lock.

#include <QtCore/QDeadlineTimer>
#include <QtCore/QMetaMethod>
#include <QtCore/QMutex>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QVariant>
#include <QtCore/QWaitCondition>

#include "QtDefinition.h"

using peltotsan::acquired;
using peltotsan::releasing;

// QBasicMutex: the inline fast paths are compiled into instrumented code and
// use atomics on the same address; only the slow paths need marking.
void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT
{
    QT_DEFINITION(void (*)(QBasicMutex *), "_ZN11QBasicMutex12lockInternalEv");
    qt(this);
    acquired(this);
}

bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    QT_DEFINITION(bool (*)(QBasicMutex *, int), "_ZN11QBasicMutex12lockInternalEi");
    const bool locked = qt(this, timeout);
    if (locked)
        acquired(this);
    return locked;
}

void QBasicMutex::unlockInternal() noexcept
{
    QT_DEFINITION(void (*)(QBasicMutex *), "_ZN11QBasicMutex14unlockInternalEv");
    releasing(this);
    qt(this);
}

// QMutex and QRecursiveMutex lock and unlock wholly inside Qt.
void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    QT_DEFINITION(void (*)(QMutex *), "_ZN6QMutex4lockEv");
    qt(this);
    acquired(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    QT_DEFINITION(bool (*)(QMutex *, int), "_ZN6QMutex7tryLockEi");
    const bool locked = qt(this, timeout);
    if (locked)
        acquired(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    QT_DEFINITION(void (*)(QMutex *), "_ZN6QMutex6unlockEv");
    releasing(this);
    qt(this);
}

// QSemaphore counts with atomics and futexes inside Qt.
void QSemaphore::acquire(int n)
{
    QT_DEFINITION(void (*)(QSemaphore *, int), "_ZN10QSemaphore7acquireEi");
    qt(this, n);
    acquired(this);
}

bool QSemaphore::tryAcquire(int n)
{
    QT_DEFINITION(bool (*)(QSemaphore *, int), "_ZN10QSemaphore10tryAcquireEi");
    const bool taken = qt(this, n);
    if (taken)
        acquired(this);
    return taken;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    QT_DEFINITION(bool (*)(QSemaphore *, int, int), "_ZN10QSemaphore10tryAcquireEii");
    const bool taken = qt(this, n, timeout);
    if (taken)
        acquired(this);
    return taken;
}

void QSemaphore::release(int n)
{
    QT_DEFINITION(void (*)(QSemaphore *, int), "_ZN10QSemaphore7releaseEi");
    releasing(this);
    qt(this, n);
}

// QWaitCondition gives up and retakes the caller's lock inside Qt.
bool QWaitCondition::wait(QMutex *lock, QDeadlineTimer deadline)
{
    QT_DEFINITION(bool (*)(QWaitCondition *, QMutex *, QDeadlineTimer),
                  "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    releasing(lock);
    const bool woken = qt(this, lock, deadline);
    acquired(this);
    acquired(lock);
    return woken;
}

bool QWaitCondition::wait(QMutex *lock, unsigned long time)
{
    QT_DEFINITION(bool (*)(QWaitCondition *, QMutex *, unsigned long),
                  "_ZN14QWaitCondition4waitEP6QMutexm");
    releasing(lock);
    const bool woken = qt(this, lock, time);
    acquired(this);
    acquired(lock);
    return woken;
}

bool QWaitCondition::wait(QReadWriteLock *lock, QDeadlineTimer deadline)
{
    QT_DEFINITION(bool (*)(QWaitCondition *, QReadWriteLock *, QDeadlineTimer),
                  "_ZN14QWaitCondition4waitEP14QReadWriteLock14QDeadlineTimer");
    releasing(lock);
    const bool woken = qt(this, lock, deadline);
    acquired(this);
    acquired(lock);
    return woken;
}

bool QWaitCondition::wait(QReadWriteLock *lock, unsigned long time)
{
    QT_DEFINITION(bool (*)(QWaitCondition *, QReadWriteLock *, unsigned long),
                  "_ZN14QWaitCondition4waitEP14QReadWriteLockm");
    releasing(lock);
    const bool woken = qt(this, lock, time);
    acquired(this);
    acquired(lock);
    return woken;
}

void QWaitCondition::wakeOne()
{
    QT_DEFINITION(void (*)(QWaitCondition *), "_ZN14QWaitCondition7wakeOneEv");
    releasing(this);
    qt(this);
}

void QWaitCondition::wakeAll()
{
    QT_DEFINITION(void (*)(QWaitCondition *), "_ZN14QWaitCondition7wakeAllEv");
    releasing(this);
    qt(this);
}

// QReadWriteLock.
void QReadWriteLock::lockForRead()
{
    QT_DEFINITION(void (*)(QReadWriteLock *), "_ZN14QReadWriteLock11lockForReadEv");
    qt(this);
    acquired(this);
}

bool QReadWriteLock::tryLockForRead()
{
    QT_DEFINITION(bool (*)(QReadWriteLock *), "_ZN14QReadWriteLock14tryLockForReadEv");
    const bool locked = qt(this);
    if (locked)
        acquired(this);
    return locked;
}

bool QReadWriteLock::tryLockForRead(int timeout)
{
    QT_DEFINITION(bool (*)(QReadWriteLock *, int), "_ZN14QReadWriteLock14tryLockForReadEi");
    const bool locked = qt(this, timeout);
    if (locked)
        acquired(this);
    return locked;
}

void QReadWriteLock::lockForWrite()
{
    QT_DEFINITION(void (*)(QReadWriteLock *), "_ZN14QReadWriteLock12lockForWriteEv");
    qt(this);
    acquired(this);
}

bool QReadWriteLock::tryLockForWrite()
{
    QT_DEFINITION(bool (*)(QReadWriteLock *), "_ZN14QReadWriteLock15tryLockForWriteEv");
    const bool locked = qt(this);
    if (locked)
        acquired(this);
    return locked;
}

bool QReadWriteLock::tryLockForWrite(int timeout)
{
    QT_DEFINITION(bool (*)(QReadWriteLock *, int), "_ZN14QReadWriteLock15tryLockForWriteEi");
    const bool locked = qt(this, timeout);
    if (locked)
        acquired(this);
    return locked;
}

void QReadWriteLock::unlock()
{
    QT_DEFINITION(void (*)(QReadWriteLock *), "_ZN14QReadWriteLock6unlockEv");
    releasing(this);
    qt(this);
}

// QThread: its end, seen by wait() and by a queued slot of finished(),
// which Qt emits inside its library. The mark is connected when the thread
// is made, before any other connection to finished(), so it comes before
// their posts; a thread Qt makes itself (QThread::create) gets it at start.
// The end is marked again once the thread has handled its last deferred
// deletes, right after finished(), for wait().
namespace {

int finishedSignalIndex()
{
    static const int index = [] {
        const QMetaObject *m = &QThread::staticMetaObject;
        int local = 0;
        for (int i = m->methodOffset(); i < m->methodCount(); ++i) {
            const QMetaMethod method = m->method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            if (method.name() == "finished")
                return peltotsan::signalOffset(m) + local;
            ++local;
        }
        std::fprintf(stderr, "pelto_tsan_qtlocks: QThread has no finished()\n");
        std::abort();
    }();
    return index;
}

// Deleted by the thread's last handling of deferred deletes, after every
// connection of finished() has run (Qt reads the thread object there).
class LastMark : public QObject
{
public:
    explicit LastMark(QThread *thread) : thread(thread) {}
    ~LastMark() override { releasing(peltotsan::threadEndKey(thread)); }

private:
    QThread *const thread;
};

void watchEnd(QThread *thread)
{
    static const char watched[] = "peltoTsanEndWatched";
    if (thread->property(watched).toBool())
        return;
    thread->setProperty(watched, true);
    QObject::connect(
        thread, &QThread::finished, thread,
        [thread] {
            releasing(peltotsan::threadEndKey(thread));
            peltotsan::signalReleasing(thread, finishedSignalIndex());
            (new LastMark(thread))->deleteLater();
        },
        Qt::DirectConnection);
}

} // namespace

extern "C" void peltoThreadMade(QThread *, QObject *) __asm__("_ZN7QThreadC2EP7QObject");
extern "C" void peltoThreadMadeWhole(QThread *, QObject *) __asm__("_ZN7QThreadC1EP7QObject");

void peltoThreadMade(QThread *thread, QObject *parent)
{
    QT_DEFINITION(void (*)(QThread *, QObject *), "_ZN7QThreadC2EP7QObject");
    qt(thread, parent);
    watchEnd(thread);
}

void peltoThreadMadeWhole(QThread *thread, QObject *parent)
{
    QT_DEFINITION(void (*)(QThread *, QObject *), "_ZN7QThreadC1EP7QObject");
    qt(thread, parent);
    watchEnd(thread);
}

void QThread::start(Priority priority)
{
    QT_DEFINITION(void (*)(QThread *, Priority), "_ZN7QThread5startENS_8PriorityE");
    watchEnd(this);
    qt(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    QT_DEFINITION(bool (*)(QThread *, QDeadlineTimer), "_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = qt(this, deadline);
    if (ended)
        acquired(peltotsan::threadEndKey(this));
    return ended;
}

bool QThread::wait(unsigned long time)
{
    QT_DEFINITION(bool (*)(QThread *, unsigned long), "_ZN7QThread4waitEm");
    const bool ended = qt(this, time);
    if (ended)
        acquired(peltotsan::threadEndKey(this));
    return ended;
}
