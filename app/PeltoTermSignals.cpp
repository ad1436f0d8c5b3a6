#include "app/PeltoTermSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace {

const int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the handler reads: the pipe's writing end (-1 while none is
// installed), the grace for a repeat, and when the first signal came (-1:
// none yet), in milliseconds of the monotonic clock.
std::atomic<int> writeEnd{-1};
std::atomic<long long> repeatGrace{0};
std::atomic<long long> firstSignalAt{-1};

// The handler may only touch atomics that need no lock.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long long>::is_always_lock_free,
              "lock-free atomics");

// clock_gettime is async-signal safe.
long long monotonicMs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void restoreDefault(int signo)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signo, &action, nullptr);
}

} // namespace

PeltoTermSignals::PeltoTermSignals(int repeatGraceMs, QObject *parent)
    : QObject(parent)
{
    repeatGrace = repeatGraceMs;
    firstSignalAt = -1;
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
    for (int signo : handledSignals)
        ::sigaction(signo, &action, nullptr);
}

PeltoTermSignals::~PeltoTermSignals()
{
    if (!notifier)
        return;
    for (int signo : handledSignals)
        restoreDefault(signo);
    writeEnd = -1;
    delete notifier;
    notifier = nullptr;
    ::close(fds[0]);
    ::close(fds[1]);
}

void PeltoTermSignals::listen()
{
    if (notifier)
        notifier->setEnabled(true);
}

void PeltoTermSignals::handler(int signo)
{
    const int saved = errno;
    const long long now = monotonicMs();
    long long first = -1;
    if (!firstSignalAt.compare_exchange_strong(first, now) && now - first >= repeatGrace.load()) {
        // The quit hangs: this signal ends the process, as it would have
        // without us (it is blocked until the handler returns).
        restoreDefault(signo);
        ::raise(signo);
    }
    const int fd = writeEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signo);
        ssize_t written = ::write(fd, &byte, 1);
        (void)written;
    }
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
    emit terminationRequested(first);
}
