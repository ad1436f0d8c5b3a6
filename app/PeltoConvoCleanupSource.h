#ifndef PELTOCONVOCLEANUPSOURCE_H
#define PELTOCONVOCLEANUPSOURCE_H

// What the conversation cleaner needs from the conversation cache. The cache
// registers one implementation with PeltoCleanConvos::setSource; every call
// comes from the conversation-cleaner thread.

#include <QString>
#include <QStringList>

class PeltoConvoCleanupSource
{
public:
    virtual ~PeltoConvoCleanupSource() = default;

    // Bracket one pass of the cleaner over the cache: every call below of one
    // pass comes between them, so the cache can do the pass's writes at once.
    virtual void beginPass() {}
    virtual void endPass() {}

    // Fills the cache, as the conversation list does, when it is empty.
    virtual void loadIfEmpty() = 0;
    // Keys of the cached conversations in key order, copied under the cache's lock.
    virtual QStringList convoKeys() = 0;
    // Looks a conversation up under the cache's lock and gives its next expiry
    // (application-clock seconds). False when it has left the cache.
    virtual bool nextExpiry(const QString &key, qint64 *expiry) = 0;
    // Runs the conversation's expiry cleanup without holding the cache's lock;
    // a conversation that has left the cache meanwhile is skipped.
    virtual void cleanupMessages(const QString &key) = 0;
};

#endif
