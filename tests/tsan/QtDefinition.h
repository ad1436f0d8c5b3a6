// Shared by the preloaded annotations: finding Qt's own definition of a
// symbol the preload replaces, and the sanitizer's annotation calls.
#pragma once

#include <QtCore/QMetaObject>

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

// The addresses the annotations order on, inside the QObject they name, so
// the sanitizer forgets them when it is freed: byte 0 a QThread's end, byte
// 1 the calls and deletes the object receives, byte 2 its destruction. Each
// is used only while the object lives.
inline const void *threadEndKey(const void *thread) { return thread; }
inline const void *receiverKey(const void *object) { return static_cast<const char *>(object) + 1; }
inline const void *destructionKey(const void *object) { return static_cast<const char *>(object) + 2; }

// A signal's post and its queued deliveries, ordered on an address of ours
// (QtEventAnnotations.cpp): a delivery may run after its sender is freed,
// or while another thread frees it.
void signalReleasing(const void *sender, int signalIndex);
void signalAcquired(const void *sender, int signalIndex);

// The index Qt gives a signal among all of its class's signals
// (QMetaObjectPrivate::signalOffset; the signal count is the 14th word of a
// class's meta data since Qt 5.0).
inline int signalOffset(const QMetaObject *m)
{
    int offset = 0;
    for (m = m->superClass(); m; m = m->superClass())
        offset += int(m->d.data[13]);
    return offset;
}

} // namespace peltotsan

#define QT_DEFINITION(type, symbol) static const auto qt = peltotsan::qtDefinition<type>(symbol)
