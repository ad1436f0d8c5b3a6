#ifndef SUBSECONDCOUNTER_H
#define SUBSECONDCOUNTER_H

#include <QtGlobal>

#include <mutex>

// Orders the messages of one timestamp second (the msec column): a message
// written here after one it has shown (given or raised) in the same second
// gets a larger value, whatever the wall clock's ticks do, also when the
// clock is behind the server's or was set back.
//
// Threads: any thread; one lock guards the second and both values.
class SubSecondCounter
{
public:
    // The values a server may stamp a message with (its milliseconds).
    static constexpr qint32 wireMin = 0;
    static constexpr qint32 wireMax = 999;
    // A received value brought into the wire's range, so no stored or
    // counted value comes from beyond it.
    static qint32 fromWire(qint64 value);

    // How far ahead of this machine's wall clock a shown message's second may
    // be for a message written now to be stamped in it.
    static constexpr qint64 maxLead = 600;
    struct Stamp
    {
        qint64 second;
        qint32 value;
    };
    // The stamp of a message written now, at the wall clock's `wallSecond`:
    // after every message shown so far, also one stamped in a second this
    // clock has not reached (it is behind the server's, by up to maxLead).
    Stamp stamp(qint64 wallSecond);
    // The next value for a message stamped with `second`.
    qint32 take(qint64 second);
    // A received message stamped (second, value): a message of ours written
    // after it in that second gets a larger value. Never lowers the count.
    void raise(qint64 second, qint32 value);
    // The second ordered now and the last value given or raised for it.
    qint64 second() const;
    qint32 value() const;

private:
    qint32 takeLocked(qint64 second);

    mutable std::mutex lock;
    // The newest second any value was given or raised for; no value exists
    // for a later one.
    qint64 heldSecond = 0;
    qint32 heldValue = 0;
    // Largest value given or raised for any second: a message of a second
    // older than the held one (clock behind a received message's, or set
    // back) goes on above it, as that second's count is not kept.
    qint32 highest = 0;
};

#endif
