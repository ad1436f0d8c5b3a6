#pragma once

// Local date and time of instants, for lists that show thousands of them.
// Qt converts each instant to local time by asking the C library, which
// reads the zone again every time; the zone's offset is the same over long
// spans, so it is kept per quarter hour (zones change offset only on quarter
// hours) for one second, after which a changed zone is seen again.
//
// Threads: any; each thread keeps its own offsets.

#include <QDate>
#include <QDateTime>
#include <QTime>

class PeltoLocalTime
{
public:
    // Seconds east of UTC of the local zone at the instant.
    static int offsetAt(qint64 secsSinceEpoch);
    // The instant's local date and time, as QDateTime::fromSecsSinceEpoch
    // in local time gives them.
    static QDateTime dateTimeAt(qint64 secsSinceEpoch);
    static QDate dateAt(qint64 secsSinceEpoch) { return dateTimeAt(secsSinceEpoch).date(); }
    static QTime timeAt(qint64 secsSinceEpoch) { return dateTimeAt(secsSinceEpoch).time(); }
};
