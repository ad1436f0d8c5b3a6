#include "app/SubSecondCounter.h"

#include <algorithm>

qint32 SubSecondCounter::fromWire(qint64 value)
{
    return qint32(std::clamp<qint64>(value, wireMin, wireMax));
}

SubSecondCounter::Stamp SubSecondCounter::stamp(qint64 wallSecond)
{
    std::lock_guard<std::mutex> guard(lock);
    // Beyond the lead (a server's clock far ahead, or a hostile stamp) the
    // wall clock's second is kept: our message's time stays about right.
    const qint64 second = (heldSecond > wallSecond && heldSecond - wallSecond <= maxLead) ? heldSecond : wallSecond;
    return {second, takeLocked(second)};
}

qint32 SubSecondCounter::take(qint64 second)
{
    std::lock_guard<std::mutex> guard(lock);
    return takeLocked(second);
}

qint32 SubSecondCounter::takeLocked(qint64 second)
{
    qint32 taken;
    if (second > heldSecond) {
        // No value was ever given or raised for a second past the held one.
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
    value = fromWire(value);
    std::lock_guard<std::mutex> guard(lock);
    if (second > heldSecond) {
        // Also a second the wall clock has not reached yet (it is behind the
        // server's): a reply written once it does sorts after the message.
        heldSecond = second;
        heldValue = value;
    } else if (second == heldSecond) {
        heldValue = std::max(heldValue, value);
    }
    highest = std::max(highest, value);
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
