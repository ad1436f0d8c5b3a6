#ifndef PELTOCLEANCONVOS_H
#define PELTOCLEANCONVOS_H

// Runs, in the conversation-cleaner thread, the expiry cleanup of every cached
// conversation whose next expiry has come. One exists while a clock worker of
// a login exists (see PeltoAppClockWorker).
//
// Threads: the object is used only in the cleaner thread; cleanups reach it
// queued from the clock thread. setSource() and source() are atomic and any
// thread may call them.

#include <QObject>

#include <atomic>

class PeltoConvoCleanupSource;

class PeltoCleanConvos : public QObject
{
    Q_OBJECT

public:
    explicit PeltoCleanConvos(QObject *parent = nullptr);
    ~PeltoCleanConvos() override;

    // The conversation cache that the cleaner works on; null (the start value)
    // makes every cleanup a no-op. The cache sets it once it exists and clears
    // it before it goes away.
    static void setSource(PeltoConvoCleanupSource *source);
    static PeltoConvoCleanupSource *source();

public slots:
    void doConvoCleanup(qint64 currentTime);

private:
    static std::atomic<PeltoConvoCleanupSource *> cleanupSource;
};

// The one cleaner, null while none exists. Written only by the clock worker
// that creates and deletes it.
extern PeltoCleanConvos *convoCleaner;

#endif
