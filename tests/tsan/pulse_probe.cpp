// Small programs for tst_pulseedges, one per argument: a second thread finds
// a static mutex or a run-once block of libpulse that the first thread made
// or ran, through a hand-off the sanitizer does not see (as libpulse's own
// atomics are not), and reads what the first wrote. The sanitizer's report,
// or its absence, is the result. Exit code 77: no libpulse here.

#include "ProbeTurn.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <thread>

namespace {

int value = 0;             // what the hand-off carries

using probeturn::awaitTurn;
using probeturn::giveTurn;

// libpulse's entry points, found as libpulse finds them (the preload's first).
struct Pulse
{
    void *(*staticMutexGet)(void *, bool, bool);
    void (*lock)(void *);
    void (*unlock)(void *);
    bool (*onceBegin)(void *);
    void (*onceEnd)(void *);
};

template <typename F>
bool find(F *f, const char *symbol)
{
    *f = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, symbol));
    return *f != nullptr;
}

bool load(Pulse *p)
{
    if (!dlopen("libpulse.so.0", RTLD_NOW | RTLD_GLOBAL))
        return false;
    return find(&p->staticMutexGet, "pa_static_mutex_get") && find(&p->lock, "pa_mutex_lock")
           && find(&p->unlock, "pa_mutex_unlock") && find(&p->onceBegin, "pa_once_begin")
           && find(&p->onceEnd, "pa_once_end");
}

// Zeroed, as libpulse's static initialisers leave them.
alignas(16) char staticMutex[64];
alignas(16) char otherStaticMutex[64];
alignas(16) char once[64];

void lockAndUnlock(const Pulse &p, void *staticMutexAddress)
{
    void *mutex = p.staticMutexGet(staticMutexAddress, false, false);
    p.lock(mutex);
    p.unlock(mutex);
}

// The second thread locks the mutex the first one made.
void staticMutexEdge(const Pulse &p)
{
    std::thread second([&] {
        awaitTurn();
        lockAndUnlock(p, staticMutex);
    });
    p.staticMutexGet(staticMutex, false, false);
    giveTurn();
    second.join();
}

// Another static mutex orders nothing: the write before the first one's
// making races with the read after the second's.
void staticMutexNarrow(const Pulse &p)
{
    std::thread second([&] {
        awaitTurn();
        lockAndUnlock(p, otherStaticMutex);
        std::printf("%d\n", value);
    });
    value = 1;
    p.staticMutexGet(staticMutex, false, false);
    giveTurn();
    second.join();
}

void runOnce(const Pulse &p)
{
    if (p.onceBegin(once)) {
        value = 42;
        p.onceEnd(once);
    }
}

// The second thread finds the block done and reads what it wrote.
void onceEdge(const Pulse &p)
{
    std::thread second([&] {
        awaitTurn();
        if (!p.onceBegin(once))
            std::printf("%d\n", value);
    });
    runOnce(p);
    giveTurn();
    second.join();
}

// A write after the block's end is not ordered by it.
void onceAfter(const Pulse &p)
{
    std::thread second([&] {
        awaitTurn();
        if (!p.onceBegin(once))
            std::printf("%d\n", value);
    });
    runOnce(p);
    value = 7;
    giveTurn();
    second.join();
}

} // namespace

int main(int argc, char **argv)
{
    Pulse p{};
    if (!load(&p)) {
        std::fprintf(stderr, "libpulse not found\n");
        return 77;
    }
    const char *mode = argc > 1 ? argv[1] : "";
    if (!std::strcmp(mode, "static-mutex-edge"))
        staticMutexEdge(p);
    else if (!std::strcmp(mode, "static-mutex-narrow"))
        staticMutexNarrow(p);
    else if (!std::strcmp(mode, "once-edge"))
        onceEdge(p);
    else if (!std::strcmp(mode, "once-after"))
        onceAfter(p);
    else {
        std::fprintf(stderr, "unknown probe: %s\n", mode);
        return 2;
    }
    return 0;
}
