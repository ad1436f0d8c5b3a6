#include "app/PeltoTermSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace {

const int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the handler reads and writes: the pipe's writing end (-1 while none
// is open), the grace for a repeat, whether the event loop may read the
// pipe (a signal then starts the quit at once), when the quit started (-1:
// not yet), in milliseconds of the monotonic clock, and how many handlers
// run (the destructor closes the pipe only when none may still write to it).
// All are trivially destructible: they stay usable after the static
// destructors, until the process exits.
std::atomic<int> writeEnd{-1};
std::atomic<long long> repeatGrace{0};
std::atomic<bool> listening{false};
std::atomic<long long> quitStartedAt{-1};
std::atomic<int> handlersRunning{0};

// The handler may only touch atomics that need no lock.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long long>::is_always_lock_free
                  && std::atomic<bool>::is_always_lock_free,
              "lock-free atomics");

// clock_gettime is async-signal safe.
long long monotonicMs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The grace runs from the first call on.
void markQuitStarted()
{
    long long none = -1;
    quitStartedAt.compare_exchange_strong(none, monotonicMs());
}

// A signal ignored when the program started (nohup, a background job of a
// shell without job control) stays ignored.
bool ignoredAtStart(int signo)
{
    struct sigaction current = {};
    return ::sigaction(signo, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO)
           && current.sa_handler == SIG_IGN;
}

} // namespace

PeltoTermSignals::PeltoTermSignals(int repeatGraceMs, QObject *parent)
    : QObject(parent)
{
    repeatGrace = repeatGraceMs;
    listening = false;
    quitStartedAt = -1;
    // Non-blocking: a handler never waits on a full pipe (one byte is enough
    // to be noticed).
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        fds[0] = fds[1] = -1;
        return;
    }
    writeEnd = fds[1];
    notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    notifier->setEnabled(false);
    connect(notifier, &QSocketNotifier::activated, this, &PeltoTermSignals::readSignals);

    struct sigaction action = {};
    action.sa_handler = &PeltoTermSignals::handler;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume.
    action.sa_flags = SA_RESTART;
    for (int signo : handledSignals) {
        if (!ignoredAtStart(signo))
            ::sigaction(signo, &action, nullptr);
    }
}

PeltoTermSignals::~PeltoTermSignals()
{
    if (!notifier)
        return;
    // The process is ending (the rest of main, the static destructors):
    // the handlers stay, so that a signal now is a repeat like any other,
    // ignored for the grace. A default action put back here would let it
    // cut the end short.
    markQuitStarted();
    listening = false;
    writeEnd = -1;
    // A handler on another thread may have read the old end just before.
    while (handlersRunning.load() > 0)
        ::sched_yield();
    delete notifier;
    notifier = nullptr;
    ::close(fds[0]);
    ::close(fds[1]);
}

void PeltoTermSignals::listen()
{
    if (!notifier)
        return;
    listening = true;
    notifier->setEnabled(true);
}

void PeltoTermSignals::handler(int signo)
{
    const int saved = errno;
    handlersRunning.fetch_add(1);
    const long long now = monotonicMs();
    // Once the event loop reads the pipe, the first signal starts the quit
    // (noted here too, so that a quit whose loop hangs can still be ended);
    // before, it waits for the start-up and a repeat is ignored.
    long long started = -1;
    if (!(listening.load() && quitStartedAt.compare_exchange_strong(started, now)))
        started = quitStartedAt.load();
    if (started >= 0 && now - started >= repeatGrace.load()) {
        // The quit hangs: this signal ends the process, as it would have
        // without us (it is blocked until the handler returns).
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signo, &action, nullptr);
        ::raise(signo);
    } else if (const int fd = writeEnd.load(); fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signo);
        ssize_t written = ::write(fd, &byte, 1);
        (void)written;
    }
    handlersRunning.fetch_sub(1);
    errno = saved;
}

void PeltoTermSignals::readSignals()
{
    unsigned char bytes[16];
    int first = 0;
    ssize_t n;
    while ((n = ::read(fds[0], bytes, sizeof bytes)) > 0) {
        if (!first)
            first = bytes[0];
    }
    if (!first || reported)
        return;
    reported = true;
    // A signal that waited through the start-up starts the quit only now.
    markQuitStarted();
    emit terminationRequested(first);
}
