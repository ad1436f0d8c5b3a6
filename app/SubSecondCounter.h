#ifndef SUBSECONDCOUNTER_H
#define SUBSECONDCOUNTER_H

#include <QtGlobal>

#include <mutex>

// Orders the messages of one timestamp second (the msec column): the value
// for a second only grows, so later messages of that second sort after
// earlier ones, whatever the clock's ticks do. It starts again only when the
// second it orders moves on.
//
// Threads: any thread; one lock guards the second and both values.
class SubSecondCounter
{
public:
    // The next value for a message stamped with `second`.
    qint32 take(qint64 second);
    // A received message stamped (second, value): a message of ours written
    // after it in that second gets a larger value. Never lowers the count.
    void raise(qint64 second, qint32 value);
    // The second ordered now and the last value given or raised for it.
    qint64 second() const;
    qint32 value() const;

private:
    mutable std::mutex lock;
    qint64 heldSecond = 0;
    qint32 heldValue = 0;
    // Largest value given or checked: a message of a second older than the
    // held one (wall clock set back) goes on above it; that count is gone.
    qint32 highest = 0;
};

#endif
