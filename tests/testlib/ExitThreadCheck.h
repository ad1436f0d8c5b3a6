#ifndef EXITTHREADCHECK_H
#define EXITTHREADCHECK_H

#include <string>
#include <vector>

// Linked into every test: once main has returned, no thread of ours may
// still run, as it would race the process's static destructors (a request,
// the reaper or the manager thread left running can free memory twice on
// the way out). Ours are the threads named after a Pelto class or
// left at QThread's own name. A thread in its last steps is given a
// busy machine's while to end; one still there fails the process.
class ExitThreadCheck
{
public:
    // The names of the other threads of this process that are ours.
    static std::vector<std::string> ourThreads();

    // Waits up to boundMs for them to end; prints the rest and ends the
    // process with a failure when any is left.
    static void check(int boundMs);
};

#endif
