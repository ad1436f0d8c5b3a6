// libpulse (Qt's sound back end) is not built for the sanitizer either. It
// makes some of its mutexes lazily (a static mutex, the one behind each of
// its run-once blocks) and publishes the new mutex, and a block's end,
// through atomics of its own the sanitizer cannot see; a thread that then
// locks that mutex, or skips the finished block, is reported against the
// allocation or the block's writes on the thread that ran first. libpulse
// calls these entry points through its symbol table, so the preload stands
// in for them, calls libpulse's own and marks the order on the static
// mutex's or the block's address alone. Nothing else of libpulse is ordered
// here. In a process without libpulse they are never called.

#include "QtDefinition.h"

#include <atomic>

using peltotsan::acquired;
using peltotsan::releasing;

namespace {

template <typename F>
F pulseDefinition(const char *symbol)
{
    void *found = dlsym(RTLD_NEXT, symbol);
    if (!found) {
        std::fprintf(stderr, "pelto_tsan_qtlocks: %s not found in libpulse\n", symbol);
        std::abort();
    }
    return reinterpret_cast<F>(found);
}

// Hidden from the sanitizer (this library is not instrumented): it only
// makes the annotations of one call follow the publication of an earlier
// one, so it orders nothing itself.
std::atomic_flag staticMutexTurn = ATOMIC_FLAG_INIT;

} // namespace

extern "C" {

// The first caller makes the mutex and publishes it; every later caller
// returns it. Each call, whole, is marked released and acquired on the
// static mutex's address, one call at a time, so a caller that finds the
// mutex acquires after the release of the call that made it.
void *pa_static_mutex_get(void *staticMutex, bool recursive, bool inheritPriority)
{
    static const auto pulse = pulseDefinition<void *(*)(void *, bool, bool)>("pa_static_mutex_get");
    while (staticMutexTurn.test_and_set(std::memory_order_acquire)) {
    }
    void *mutex = pulse(staticMutex, recursive, inheritPriority);
    acquired(staticMutex);
    releasing(staticMutex);
    staticMutexTurn.clear(std::memory_order_release);
    return mutex;
}

// False when the block already ran: its end was published before.
bool pa_once_begin(void *once)
{
    static const auto pulse = pulseDefinition<bool (*)(void *)>("pa_once_begin");
    const bool runs = pulse(once);
    if (!runs)
        acquired(once);
    return runs;
}

void pa_once_end(void *once)
{
    static const auto pulse = pulseDefinition<void (*)(void *)>("pa_once_end");
    releasing(once);
    pulse(once);
}

} // extern "C"
