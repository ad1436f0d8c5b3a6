// Shared by the preloaded annotations: finding Qt's own definition of a
// symbol the preload replaces, and the sanitizer's annotation calls.
#pragma once

#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>

extern "C" {
void __tsan_acquire(void *addr);
void __tsan_release(void *addr);
void __tsan_read_range_pc(void *addr, unsigned long size, void *pc);
void __tsan_write_range_pc(void *addr, unsigned long size, void *pc);
}

namespace peltotsan {

// Qt's own definition of the symbol this library replaces (or only calls).
template <typename F>
F qtDefinition(const char *symbol, const char *version = "Qt_5")
{
    void *found = dlvsym(RTLD_NEXT, symbol, version);
    if (!found)
        found = dlsym(RTLD_NEXT, symbol);
    if (!found) {
        std::fprintf(stderr, "pelto_tsan_qtlocks: %s not found in Qt\n", symbol);
        std::abort();
    }
    return reinterpret_cast<F>(found);
}

inline void acquired(const void *sync) { __tsan_acquire(const_cast<void *>(sync)); }
inline void releasing(const void *sync) { __tsan_release(const_cast<void *>(sync)); }

} // namespace peltotsan

#define QT_DEFINITION(type, symbol) static const auto qt = peltotsan::qtDefinition<type>(symbol)
