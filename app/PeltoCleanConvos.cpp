#include "app/PeltoCleanConvos.h"

#include "app/PeltoAppClockWorker.h"
#include "app/PeltoConvoCleanupSource.h"

PeltoCleanConvos *convoCleaner = nullptr;

std::atomic<PeltoConvoCleanupSource *> PeltoCleanConvos::cleanupSource{nullptr};

PeltoCleanConvos::PeltoCleanConvos(QObject *parent)
    : QObject(parent)
{
}

PeltoCleanConvos::~PeltoCleanConvos() = default;

void PeltoCleanConvos::setSource(PeltoConvoCleanupSource *source)
{
    cleanupSource.store(source);
}

PeltoConvoCleanupSource *PeltoCleanConvos::source()
{
    return cleanupSource.load();
}

void PeltoCleanConvos::doConvoCleanup(qint64 currentTime)
{
    // A run queued before logout began must not touch conversations that the
    // session close is about to delete.
    PeltoConvoCleanupSource *convos = cleanupSource.load();
    if (!convos || PeltoAppClockWorker::isLoggingOut())
        return;

    convos->loadIfEmpty();
    const QStringList keys = convos->convoKeys();
    for (const QString &key : keys) {
        if (PeltoAppClockWorker::isLoggingOut())
            return;
        qint64 expiry = 0;
        if (!convos->nextExpiry(key, &expiry))
            continue;  // left the cache since the keys were copied
        if (expiry <= currentTime)
            convos->cleanupMessages(key);
    }
}
