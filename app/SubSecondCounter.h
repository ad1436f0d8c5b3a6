#ifndef SUBSECONDCOUNTER_H
#define SUBSECONDCOUNTER_H

#include <QVector>
#include <QtGlobal>

#include <functional>
#include <mutex>

// The order of one conversation's messages: a message written here gets a
// stamp (second, value) after every message the conversation has shown, its
// own and received ones alike. Seconds are the application clock's, which
// is the server's, so a stamp of ours and the server's stamps of the others
// measure one clock; values stay within the wire's 0..999 (after 999 comes
// the next second's 0). A shown stamp further ahead of that clock than
// maxLead is left out: one odd stamp moves neither the second nor the value.
//
// Threads: any thread; every member under `lock` (taken last, nothing is
// taken or emitted inside it; stamp's clock reading, lock-free, runs inside;
// the test seam is set while no stamp runs).
class SubSecondCounter
{
public:
    // The values a server may stamp a message with (its milliseconds).
    static constexpr qint32 wireMin = 0;
    static constexpr qint32 wireMax = 999;
    // A received value brought into the wire's range, so no stored or
    // counted value comes from beyond it.
    static qint32 fromWire(qint64 value);

    // How far ahead of the application clock a shown message's second may
    // be for a message written now to be stamped after it.
    static constexpr qint64 maxLead = 600;
    struct Stamp
    {
        qint64 second = 0;
        qint32 value = 0;
    };
    // The stamp of a message written now, at the second `readClock` gives
    // (the application clock's). The clock is read under the lock: of two
    // messages written at once, the one stamped later sorts after, whichever
    // writer started first.
    using ClockReading = qint64 (*)();
    Stamp stamp(ClockReading readClock);
    // Test seam: run by stamp just before it takes the lock (a test parks a
    // writer there while others stamp). Set only while no stamp runs; unset
    // outside tests.
    static std::function<void()> beforeStampLock;
    // A message shown with that stamp (received, loaded, or the server's
    // stamp of ours): a message written after it gets a later stamp. Never
    // lowers the order; beyond the lead it changes nothing.
    void raise(qint64 second, qint64 value, qint64 now);
    // The server's stamp `accepted` of a message of ours, and the stamps of
    // the messages of ours written after it that still wait for theirs, in
    // writing order: each of those gets a stamp after the one before, so
    // none sorts before a message written ahead of it. Returns their stamps
    // (unchanged where already later). Raises the order as `raise` does.
    QVector<Stamp> placeAfter(Stamp accepted, const QVector<Stamp> &waiting, qint64 now);
    // The newest stamp shown or given (0, 0 before any).
    Stamp newest() const;

    // Whether `second` is within the lead of the application clock's `now`.
    static bool withinLead(qint64 second, qint64 now);
    // (second, value) as one number that sorts as the pair does.
    static qint64 keyOf(Stamp stamp);

private:
    static Stamp stampOf(qint64 key);

    mutable std::mutex lock;
    // The newest stamp shown or given, as keyOf gives it.
    qint64 newestKey = 0;
    // The application clock's second when newestKey was last moved.
    qint64 newestAt = 0;
};

#endif
