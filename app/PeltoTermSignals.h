#ifndef PELTOTERMSIGNALS_H
#define PELTOTERMSIGNALS_H

#include <QObject>

class QSocketNotifier;

// The signals with which a desktop session's logout, a terminal or a service
// manager asks the program to end (SIGTERM, SIGINT, SIGHUP), reported on the
// GUI thread as terminationRequested, so that the program can end as its Quit
// command does instead of dying with its fill files and decrypted documents
// on the disk.
//
// The handler only writes the signal's number into a pipe (async-signal
// safe); a socket notifier on the pipe's other end emits the Qt signal from
// the event loop. Only the first signal is reported: the quit it starts must
// not be started again. The quit starts with the first signal that comes
// after listen(), or, for one that came during the start-up, when it is
// reported: a long start-up does not eat into the grace. Repeats are
// ignored until the quit has run for repeatGraceMs, so a signal sent twice
// does not cut the quit short; one that comes later takes its default
// action and ends the process at once, for a quit that hangs (the next
// start removes what that leaves).
//
// A signal that was ignored when the program started (nohup, a background
// job of a shell without job control) stays ignored.
//
// One per process, made after the application object. A signal that comes
// before listen() waits in the pipe, so none is lost while nothing is
// connected yet. The destructor counts as the start of the quit when no
// signal started it, and leaves the handlers in place: until the process
// has exited, a signal is a repeat like any other. No default action that
// would end the process is put back while it ends.
//
// Threads: GUI thread (the object, its notifier and its signal); the handler
// runs in whichever thread the kernel picks and touches only the pipe and
// lock-free atomics.
class PeltoTermSignals : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultRepeatGraceMs = 10000;

    explicit PeltoTermSignals(int repeatGraceMs = defaultRepeatGraceMs, QObject *parent = nullptr);
    ~PeltoTermSignals() override;

    // Reports signals from now on (from the event loop), also those that
    // came since the constructor.
    void listen();

    // Whether the handlers are in place (false when the pipe could not be
    // made: the signals then keep their default action).
    bool isInstalled() const { return notifier != nullptr; }

signals:
    // The first of the handled signals that arrived, once.
    void terminationRequested(int signo);

private slots:
    void readSignals();

private:
    static void handler(int signo);

    int fds[2] = {-1, -1};
    QSocketNotifier *notifier = nullptr;
    bool reported = false;
};

#endif
