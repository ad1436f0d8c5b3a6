/*
 * Gives the conversation cleaner keyed access to the convo cache, so it can read expiry times and
 * clean one conversation at a time. A pass holds the recursive cleanup lock from beginPass to
 * endPass; calls made between them on that thread simply lock it again.
 */
#include "db/PeltoConvoCacheCleanup.h"

#include <QMutexLocker>
#include <QRecursiveMutex>

#include "app/PeltoCleanConvos.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoConvo.h"

namespace PeltoCore {

bool PeltoConvoCacheCleanup::registered() const
{
    return PeltoCleanConvos::source() == this;
}

void PeltoConvoCacheCleanup::beginPass()
{
    PeltoConvo::cleanupLock().lock();
    PeltoConvo::beginDeferredRemoval();
}

void PeltoConvoCacheCleanup::endPass()
{
    // Needs the lock still held, because it guards the kept-back removals.
    PeltoConvo::endDeferredRemoval();
    PeltoConvo::cleanupLock().unlock();
}

void PeltoConvoCacheCleanup::loadIfEmpty()
{
    QMutexLocker lock(&PeltoConvo::cleanupLock());
    if (registered())
        PeltoConvo::convoList();
}

QStringList PeltoConvoCacheCleanup::convoKeys()
{
    return convoCache.keys();
}

// Returns false and leaves *expiry untouched when the key is not cached.
bool PeltoConvoCacheCleanup::nextExpiry(const QString &key, qint64 *expiry)
{
    convoCache.semaphore.acquire();
    auto *convo = static_cast<PeltoConvo *>(convoCache.items.value(key, nullptr));
    if (convo)
        *expiry = convo->nextExpiry.load();
    convoCache.semaphore.release();
    return convo != nullptr;
}

void PeltoConvoCacheCleanup::cleanupMessages(const QString &key)
{
    QMutexLocker lock(&PeltoConvo::cleanupLock());
    // Checked under the lock, as the source may change while waiting for it.
    if (!registered())
        return;
    convoCache.semaphore.acquire();
    auto *convo = static_cast<PeltoConvo *>(convoCache.items.value(key, nullptr));
    // Released before the cleanup, whose deletes take databaseSemaphore, which must never be
    // acquired inside a cache semaphore.
    convoCache.semaphore.release();
    // Conversations leave memory only under the cleanup lock (session close),
    // so the one found here stays alive while the lock is held.
    if (convo)
        convo->cleanupMessages();
}

} // namespace PeltoCore
