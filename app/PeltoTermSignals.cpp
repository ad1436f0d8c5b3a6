#include "app/PeltoTermSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

const int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end, read by the handler; -1 while none is installed.
std::atomic<int> writeEnd{-1};

} // namespace

PeltoTermSignals::PeltoTermSignals(QObject *parent)
    : QObject(parent)
{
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
    // Interrupted system calls resume; a repeat of the signal ends the
    // process (see the header).
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signo : handledSignals)
        ::sigaction(signo, &action, nullptr);
}

PeltoTermSignals::~PeltoTermSignals()
{
    if (!notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signo : handledSignals)
        ::sigaction(signo, &action, nullptr);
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
