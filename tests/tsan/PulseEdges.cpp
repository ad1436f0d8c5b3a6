// libpulse (Qt's sound back end) is not built for the sanitizer either. It
// makes some of its mutexes lazily (a static mutex, the one behind each of
// its run-once blocks) and publishes the new mutex, and a block's end,
// through atomics of its own the sanitizer cannot see; a thread that then
// locks that mutex, or skips the finished block, is reported against the
// allocation or the block's writes on the thread that ran first. libpulse
// calls these entry points through its symbol table, so the preload stands
// in for them, calls libpulse's own and marks the order on the static
// mutex's or the block's address alone. Nothing else of libpulse is ordered
// here. In a process without libpulse they are never called; in one not
// built for the sanitizer (the test's own sound server) they only forward.

#include "QtDefinition.h"

#include <atomic>
#include <cstring>
#include <link.h>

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

// Whether the program itself links the sanitizer, which it then starts
// before any thread; otherwise its threads are unknown to the sanitizer and
// an annotation on one of them crashes.
bool programSanitized()
{
    bool sanitized = false;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *result) -> int {
            // The program comes first; nothing else is looked at.
            const char *strings = nullptr;
            const ElfW(Dyn) *dynamic = nullptr;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
                    dynamic = reinterpret_cast<const ElfW(Dyn) *>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            }
            for (const ElfW(Dyn) *d = dynamic; d && d->d_tag != DT_NULL; ++d) {
                // The loader has already moved it by the load address.
                if (d->d_tag == DT_STRTAB)
                    strings = reinterpret_cast<const char *>(d->d_un.d_ptr < info->dlpi_addr
                                                                 ? d->d_un.d_ptr + info->dlpi_addr
                                                                 : d->d_un.d_ptr);
            }
            for (const ElfW(Dyn) *d = dynamic; d && strings && d->d_tag != DT_NULL; ++d) {
                if (d->d_tag == DT_NEEDED && std::strstr(strings + d->d_un.d_val, "libtsan"))
                    *static_cast<bool *>(result) = true;
            }
            return 1;
        },
        &sanitized);
    return sanitized;
}

// Decided when the preload is loaded, on the program's first thread.
bool sanitizedProgram = false;
__attribute__((constructor)) void findSanitizer() { sanitizedProgram = programSanitized(); }
bool annotates() { return sanitizedProgram; }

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
    if (!annotates())
        return pulse(staticMutex, recursive, inheritPriority);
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
    if (!runs && annotates())
        acquired(once);
    return runs;
}

void pa_once_end(void *once)
{
    static const auto pulse = pulseDefinition<void (*)(void *)>("pa_once_end");
    if (annotates())
        releasing(once);
    pulse(once);
}

} // extern "C"
