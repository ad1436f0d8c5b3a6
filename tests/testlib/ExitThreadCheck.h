#ifndef EXITTHREADCHECK_H
#define EXITTHREADCHECK_H

#include <string>
#include <vector>

// Linked into every test and every helper program the tests start: when main
// returns, no thread of ours may still run, as it would race the process's
// static destructors (a request, the reaper or the manager thread left
// running can free memory twice on the way out), however soon it would end.
//
// Ours are the threads whose name (the system's, at most 15 characters)
// begins with "Pelto", the name every thread our code starts is given, or
// with "QThread": a QThread left unnamed (one made by QThread::create too).
//
// The check runs as soon as main has returned, before the destructors of the
// statics made until then: an exit handler registered as the application
// object goes (and, for a program that never deletes it, as its event loop
// ends). It runs once more as the process's last exit handler, for a program
// without an application object. A thread in its last steps (joined, but not
// yet gone from the system's list) is given graceMs to go; one still there
// fails the process: it prints the names and ends with status 1.
class ExitThreadCheck
{
public:
    static const int graceMs = 500;

    // True for the name of a thread of ours.
    static bool isOurs(const char *name);

    // The names of the other threads of this process that are ours.
    static std::vector<std::string> ourThreads();

    // Waits up to waitMs for them to end; prints the rest and ends the
    // process with a failure when any is left.
    static void check(int waitMs);
};

#endif
