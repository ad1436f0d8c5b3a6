#include "app/SubSecondCounter.h"

#include "app/PeltoAppClock.h"

#include <algorithm>

qint32 SubSecondCounter::take(qint64 second)
{
    std::lock_guard<std::mutex> guard(lock);
    qint32 taken;
    if (second > heldSecond) {
        // No value was ever given for a second past the held one.
        heldSecond = second;
        heldValue = 1;
        taken = 1;
    } else if (second == heldSecond) {
        taken = ++heldValue;
    } else {
        taken = highest + 1;
    }
    highest = std::max(highest, taken);
    return taken;
}

void SubSecondCounter::raise(qint64 second, qint32 value)
{
    std::lock_guard<std::mutex> guard(lock);
    if (second == heldSecond) {
        heldValue = std::max(heldValue, value);
    } else if (second > heldSecond && second <= currentUnixTime()) {
        // A newer second our wall clock has reached: a reply written in it
        // sorts after the message. One still ahead of the wall clock is
        // left: our next messages are stamped earlier anyway.
        heldSecond = second;
        heldValue = value;
    } else if (second < heldSecond) {
        // Our messages of an older second go on above the highest value.
        highest = std::max(highest, value);
    }
}

qint64 SubSecondCounter::second() const
{
    std::lock_guard<std::mutex> guard(lock);
    return heldSecond;
}

qint32 SubSecondCounter::value() const
{
    std::lock_guard<std::mutex> guard(lock);
    return heldValue;
}
