#ifndef PELTOCONVOCACHECLEANUP_H
#define PELTOCONVOCACHECLEANUP_H

#include "app/PeltoConvoCleanupSource.h"

namespace PeltoCore {

// The convo cache as the conversation cleaner sees it. Every call comes from
// the conversation-cleaner thread. Each works under the cleanup lock and only
// while it is still the cleaner's registered source, so a session close that
// unregisters it and then takes the lock never meets a running cleanup.
//
// A pass (beginPass .. endPass) holds the cleanup lock throughout; the rows
// and files of every message that its cleanups remove go in one transaction
// at endPass.
class PeltoConvoCacheCleanup : public PeltoConvoCleanupSource
{
public:
    void beginPass() override;
    void endPass() override;
    void loadIfEmpty() override;
    QStringList convoKeys() override;
    bool nextExpiry(const QString &key, qint64 *expiry) override;
    void cleanupMessages(const QString &key) override;

private:
    bool registered() const;
};

} // namespace PeltoCore

#endif
