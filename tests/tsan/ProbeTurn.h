#ifndef PROBETURN_H
#define PROBETURN_H

// The probes' order in time between their two threads, hidden from the
// sanitizer: only the hand-off under test may order them for it.

#include <atomic>
#include <thread>

extern "C" void AnnotateIgnoreSyncBegin(const char *file, int line);
extern "C" void AnnotateIgnoreSyncEnd(const char *file, int line);

namespace probeturn {

inline std::atomic<int> turn{0};

// Turns are numbered from 1; a turn given lets every wait for it or an
// earlier one through.
inline void giveTurn(int step = 1)
{
    AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
    turn.store(step);
    AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
}

inline void awaitTurn(int step = 1)
{
    for (;;) {
        AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
        const bool given = turn.load() >= step;
        AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
        if (given)
            return;
        std::this_thread::yield();
    }
}

} // namespace probeturn

#endif
