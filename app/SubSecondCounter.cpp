#include "app/SubSecondCounter.h"

#include <algorithm>

std::function<void()> SubSecondCounter::beforeStampLock;

namespace {
constexpr qint64 perSecond = SubSecondCounter::wireMax + 1;
}

qint32 SubSecondCounter::fromWire(qint64 value)
{
    return qint32(std::clamp<qint64>(value, wireMin, wireMax));
}

bool SubSecondCounter::withinLead(qint64 second, qint64 now)
{
    return second > 0 && second <= now + maxLead;
}

qint64 SubSecondCounter::keyOf(Stamp stamp)
{
    return stamp.second * perSecond + fromWire(stamp.value);
}

SubSecondCounter::Stamp SubSecondCounter::stampOf(qint64 key)
{
    qint64 second = key / perSecond;
    qint64 value = key % perSecond;
    if (value < 0) {
        value += perSecond;
        --second;
    }
    return {second, qint32(value)};
}

SubSecondCounter::Stamp SubSecondCounter::stamp(ClockReading readClock)
{
    if (beforeStampLock)
        beforeStampLock();
    std::lock_guard<std::mutex> guard(lock);
    // Read here, not by the caller: a reading taken before another writer's
    // stamp would look like a clock set back and drop that stamp's order.
    const qint64 now = readClock();
    // Beyond the lead after the clock was set back: what was shown then no
    // longer moves a message of now. Our own stamps after one at the lead's
    // edge go past it on an unchanged clock; those still follow.
    if (now < newestAt && !withinLead(stampOf(newestKey).second, now))
        newestKey = 0;
    newestKey = std::max(newestKey + 1, keyOf({now, 1}));
    newestAt = now;
    return stampOf(newestKey);
}

void SubSecondCounter::raise(qint64 second, qint64 value, qint64 now)
{
    if (!withinLead(second, now))
        return;
    const qint64 key = keyOf({second, fromWire(value)});
    std::lock_guard<std::mutex> guard(lock);
    if (key > newestKey) {
        newestKey = key;
        newestAt = now;
    }
}

QVector<SubSecondCounter::Stamp> SubSecondCounter::placeAfter(Stamp accepted, const QVector<Stamp> &waiting,
                                                              qint64 now)
{
    if (!withinLead(accepted.second, now))
        return waiting;
    QVector<Stamp> placed;
    placed.reserve(waiting.size());
    std::lock_guard<std::mutex> guard(lock);
    qint64 previous = keyOf(accepted);
    for (const Stamp &stamp : waiting) {
        previous = std::max(previous + 1, keyOf(stamp));
        placed.append(stampOf(previous));
    }
    if (previous > newestKey) {
        newestKey = previous;
        newestAt = now;
    }
    return placed;
}

SubSecondCounter::Stamp SubSecondCounter::newest() const
{
    std::lock_guard<std::mutex> guard(lock);
    return stampOf(newestKey);
}
