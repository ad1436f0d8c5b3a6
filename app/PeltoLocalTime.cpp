/*
 * Turns an instant into local time by adding the zone's offset to its seconds and reading the sum
 * as UTC; Qt is asked for an offset only when the thread's table lacks that quarter hour.
 */
#include "app/PeltoLocalTime.h"

#include <QElapsedTimer>
#include <QHash>

namespace {

constexpr qint64 quarterHour = 15 * 60;
constexpr qint64 keptMs = 1000;

struct KeptOffsets
{
    QHash<qint64, int> byQuarter;
    QElapsedTimer age;
};

int askedOffset(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs).offsetFromUtc();
}

qint64 quarterOf(qint64 secs)
{
    // Rounds down before 1970 too: -1 gives -((1 + 899) / 900) = -1, where plain division would
    // give 0.
    return secs >= 0 ? secs / quarterHour : -((-secs + quarterHour - 1) / quarterHour);
}

} // namespace

int PeltoLocalTime::offsetAt(qint64 secs)
{
    thread_local KeptOffsets kept;
    // The age runs from the last clearing, not the last question, so steady use cannot keep old
    // offsets.
    if (!kept.age.isValid() || kept.age.elapsed() > keptMs) {
        kept.byQuarter.clear();
        kept.age.start();
    }
    const qint64 quarter = quarterOf(secs);
    const auto found = kept.byQuarter.constFind(quarter);
    if (found != kept.byQuarter.constEnd())
        return found.value();
    const int offset = askedOffset(secs);
    // Kept only when the whole quarter hour has the one offset.
    const qint64 start = quarter * quarterHour;
    if (askedOffset(start) == offset && askedOffset(start + quarterHour - 1) == offset)
        kept.byQuarter.insert(quarter, offset);
    return offset;
}

QDateTime PeltoLocalTime::dateTimeAt(qint64 secs)
{
    // The result is marked Qt::UTC; only its date and time fields are local.
    return QDateTime::fromSecsSinceEpoch(secs + offsetAt(secs), Qt::UTC);
}
