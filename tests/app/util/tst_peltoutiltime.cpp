// Destruct-time steps, durations, "Destructs in" and message time stamps.
// Runs with LANG/LC_ALL=en_US.UTF-8 and TZ=Europe/Helsinki.

#include "app/PeltoGlobals.h"
#include "app/PeltoLocalizedStrings.h"
#include "app/PeltoResourceStrings.h"
#include "app/PeltoUtil.h"

#include <QTimeZone>
#include <QtTest>

#include <limits>

// Pins down how PeltoUtil maps seconds to positions in the destruct step table and back, and how
// it words durations, countdowns and message times. Most tests come in pairs: a _data function
// fills a table of rows, and Qt Test calls the matching test once for each row. Two pieces of
// global state are involved, the resourceStrings pointer and the resumedFromSleep flag, and the
// tests that change them leave them as they found them. Expected texts are exact, including commas
// and trailing spaces.
class TestPeltoUtilTime : public QObject
{
    Q_OBJECT

private slots:
    void stepTable();
    void indexOfEveryStep_data();
    void indexOfEveryStep();
    void indexEdges_data();
    void indexEdges();
    void secondsOfPosition_data();
    void secondsOfPosition();
    void roundTrip();
    void unit_data();
    void unit();

    void duration_data();
    void duration();
    void destructsIn_data();
    void destructsIn();
    void destructsInNamedUnits();

    void timestamp_data();
    void timestamp();
    void timestampPastYear();

    void resumedFromSleep();
};

void TestPeltoUtilTime::stepTable()
{
    // Positions carry meaning only through this table, so an inserted or removed step would shift
    // those after it. The chosen entries catch that at several points, such as 60 s at position 13
    // and 3600 s at position 28.
    QCOMPARE(PeltoUtil::destructTimerStepCount, 45);
    QCOMPARE(PeltoUtil::destructTimerSteps[0], 3u);
    QCOMPARE(PeltoUtil::destructTimerSteps[12], 45u);
    QCOMPARE(PeltoUtil::destructTimerSteps[13], 60u);
    QCOMPARE(PeltoUtil::destructTimerSteps[28], 3600u);
    QCOMPARE(PeltoUtil::destructTimerSteps[37], 43200u);
    QCOMPARE(PeltoUtil::destructTimerSteps[38], 64800u);
    QCOMPARE(PeltoUtil::destructTimerSteps[44], 518400u);
    // The steps must rise strictly: with two equal steps a number of seconds would no longer lead
    // back to one position, and roundTrip would fail.
    for (int i = 1; i < PeltoUtil::destructTimerStepCount; ++i)
        QVERIFY2(PeltoUtil::destructTimerSteps[i] > PeltoUtil::destructTimerSteps[i - 1], qPrintable(QString::number(i)));
    QCOMPARE(PeltoUtil::destructTimerUnitCount, 4);
}

// Every boundary: the step itself, one second below it and one above it.
void TestPeltoUtilTime::indexOfEveryStep_data()
{
    QTest::addColumn<int>("position");
    for (int pos = 0; pos < PeltoUtil::destructTimerStepCount; ++pos)
        QTest::addRow("pos %d (%u s)", pos, PeltoUtil::destructTimerSteps[pos]) << pos;
}

void TestPeltoUtilTime::indexOfEveryStep()
{
    QFETCH(int, position);
    const quint32 step = PeltoUtil::destructTimerSteps[position];
    QCOMPARE(PeltoUtil::destructTimerIndex(step), position);
    // For the last position there is no next step to compare with. Testing this first keeps the
    // lookup at position + 1 inside the table.
    const bool last = position + 1 == PeltoUtil::destructTimerStepCount;
    // Where steps are one second apart, step + 1 is already the next step. For example 3 s is
    // position 0 and 4 s is position 1, so the check is skipped there.
    if (last || step + 1 < PeltoUtil::destructTimerSteps[position + 1])
        QCOMPARE(PeltoUtil::destructTimerIndex(step + 1), position);
    // Position 0 is left out because one second below 3 s does not lead to a lower position; it
    // gives position 3, as indexEdges shows.
    if (position > 0)
        QCOMPARE(PeltoUtil::destructTimerIndex(step - 1), position - 1);
    // A position covers all seconds up to the one before the next step, so values between two
    // steps round down.
    if (position + 1 < PeltoUtil::destructTimerStepCount)
        QCOMPARE(PeltoUtil::destructTimerIndex(PeltoUtil::destructTimerSteps[position + 1] - 1), position);
}

void TestPeltoUtilTime::indexEdges_data()
{
    QTest::addColumn<quint32>("seconds");
    QTest::addColumn<int>("position");
    // Anything below the smallest step of 3 s lands on position 3, which is 6 s, and not on
    // position 0. These three rows keep that default apart from the normal rounding down.
    QTest::newRow("0 -> 6 s") << 0u << 3;
    QTest::newRow("1 -> 6 s") << 1u << 3;
    QTest::newRow("2 -> 6 s") << 2u << 3;
    QTest::newRow("3") << 3u << 0;
    QTest::newRow("4") << 4u << 1;
    QTest::newRow("11 -> 10 s") << 11u << 7;
    // 86399 is one second short of a day and falls back to position 38, the step of 64800 s. One
    // second more reaches position 39.
    QTest::newRow("86399") << 86399u << 38;
    QTest::newRow("86400") << 86400u << 39;
    // Values beyond the last step of 518400 s stay at position 44, up to the largest quint32.
    QTest::newRow("1000000") << 1000000u << 44;
    QTest::newRow("max") << std::numeric_limits<quint32>::max() << 44;
}

void TestPeltoUtilTime::indexEdges()
{
    QFETCH(quint32, seconds);
    QFETCH(int, position);
    QCOMPARE(PeltoUtil::destructTimerIndex(seconds), position);
}

void TestPeltoUtilTime::secondsOfPosition_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("seconds");
    QTest::newRow("0") << 0 << 3;
    QTest::newRow("3") << 3 << 6;
    QTest::newRow("13") << 13 << 60;
    QTest::newRow("39") << 39 << 86400;
    QTest::newRow("43") << 43 << 432000;
    QTest::newRow("44") << 44 << 518400;
    // Positions outside 0 to 44 are clamped: 45 and 100 give the last step, negative ones the
    // first. The lowest int is included because negating it would overflow.
    QTest::newRow("45") << 45 << 518400;
    QTest::newRow("100") << 100 << 518400;
    QTest::newRow("-1 -> first step") << -1 << 3;
    QTest::newRow("min int -> first step") << std::numeric_limits<int>::min() << 3;
}

void TestPeltoUtilTime::secondsOfPosition()
{
    QFETCH(int, position);
    QFETCH(int, seconds);
    QCOMPARE(PeltoUtil::destructTimerSeconds(position), seconds);
}

void TestPeltoUtilTime::roundTrip()
{
    for (int pos = 0; pos < PeltoUtil::destructTimerStepCount; ++pos) {
        const int seconds = PeltoUtil::destructTimerSeconds(pos);
        QCOMPARE(quint32(seconds), PeltoUtil::destructTimerSteps[pos]);
        // Going from position to seconds and back has to be exact, or a stored time would show up
        // as another position when read again.
        QCOMPARE(PeltoUtil::destructTimerIndex(quint32(seconds)), pos);
    }
}

void TestPeltoUtilTime::unit_data()
{
    QTest::addColumn<quint32>("seconds");
    QTest::addColumn<int>("unit");
    // The unit is the largest of 60, 300, 3600 and 86400 that does not exceed the time, with 60 as
    // the lower limit. So 299 s still gives 60, 300 s gives 300, and 0 gives 60.
    QTest::newRow("0") << 0u << 60;
    QTest::newRow("59") << 59u << 60;
    QTest::newRow("60") << 60u << 60;
    QTest::newRow("299") << 299u << 60;
    QTest::newRow("300") << 300u << 300;
    QTest::newRow("3599") << 3599u << 300;
    QTest::newRow("3600") << 3600u << 3600;
    QTest::newRow("86399") << 86399u << 3600;
    QTest::newRow("86400") << 86400u << 86400;
    QTest::newRow("90000") << 90000u << 86400;
}

void TestPeltoUtilTime::unit()
{
    QFETCH(quint32, seconds);
    QFETCH(int, unit);
    QCOMPARE(PeltoUtil::destructTimerUnit(seconds), unit);
}

void TestPeltoUtilTime::duration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // Parts that are zero are left out, so zero seconds gives an empty text. Every part that is
    // written ends in a space, the last one too.
    QTest::newRow("0") << qint64(0) << "";
    QTest::newRow("1") << qint64(1) << "1 second ";
    QTest::newRow("59") << qint64(59) << "59 seconds ";
    QTest::newRow("60") << qint64(60) << "1 minute ";
    QTest::newRow("7200") << qint64(7200) << "2 hours ";
    // 90061 is 86400 + 3600 + 60 + 1, one of each unit. The next row doubles it to get each
    // plural.
    QTest::newRow("90061") << qint64(90061) << "1 day 1 hour 1 minute 1 second ";
    QTest::newRow("180122") << qint64(180122) << "2 days 2 hours 2 minutes 2 seconds ";
    QTest::newRow("86400 + 60") << qint64(86460) << "1 day 1 minute ";
    QTest::newRow("six days") << qint64(518400) << "6 days ";
    // The singular is used for exactly 1, so -1 takes the plural. Division truncates toward zero,
    // which gives each part its own minus sign: -3661 leaves -1 hour and -61 s, then -1 minute and
    // -1 s.
    QTest::newRow("-1") << qint64(-1) << "-1 seconds ";
    QTest::newRow("-3661") << qint64(-3661) << "-1 hours -1 minutes -1 seconds ";
    // 4102444800 / 86400 is exactly 47482 days. The number does not fit in a signed 32-bit
    // integer.
    QTest::newRow("past 2038") << qint64(4102444800LL) << "47482 days ";
}

void TestPeltoUtilTime::duration()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(PeltoUtil::durationText(seconds), text);
}

void TestPeltoUtilTime::destructsIn_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // Zero and negative times leave only the opening words with their trailing space, and no minus
    // sign appears.
    QTest::newRow("0") << qint64(0) << "Destructs in ";
    QTest::newRow("negative") << qint64(-5) << "Destructs in ";
    QTest::newRow("1") << qint64(1) << "Destructs in 1 second";
    QTest::newRow("45") << qint64(45) << "Destructs in 45 seconds";
    QTest::newRow("3661") << qint64(3661) << "Destructs in 1 hour, 1 minute, 1 second";
    QTest::newRow("86400") << qint64(86400) << "Destructs in 1 day";
    QTest::newRow("180122") << qint64(180122) << "Destructs in 2 days, 2 hours, 2 minutes, 2 seconds";
    // 3605 s is one hour and 5 s. The empty minutes part vanishes together with its comma.
    QTest::newRow("3600 + 5") << qint64(3605) << "Destructs in 1 hour, 5 seconds";
}

void TestPeltoUtilTime::destructsIn()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    // The expected words hold only while no table is loaded, so a pointer left over from another
    // test would be reported here.
    QVERIFY(resourceStrings == nullptr);  // no table: the words themselves
    QCOMPARE(PeltoUtil::destructsInText(seconds), text);
}

// With the named texts loaded, a unit word found there is replaced; a word
// absent from the table stays as it is.
void TestPeltoUtilTime::destructsInNamedUnits()
{
    PeltoResourceStrings *saved = resourceStrings;
    PeltoResourceStrings table(QStringLiteral(":/no-such-file.xml"));
    // The word is looked up in the form already chosen for the number, so "day" and "hours" are
    // separate entries.
    table.strings.insert(QStringLiteral("day"), QStringLiteral("päivä"));
    table.strings.insert(QStringLiteral("hours"), QStringLiteral("tuntia"));
    resourceStrings = &table;
    // 93660 s splits into 1 day, 2 hours and 1 minute. The first two words are in the table,
    // "minute" is not.
    const QString text = PeltoUtil::destructsInText(86400 + 7200 + 60);
    // The pointer is put back before the comparison, because QCOMPARE returns from the function on
    // failure and would leave resourceStrings pointing at the destroyed local table.
    resourceStrings = saved;
    QCOMPARE(text, QStringLiteral("Destructs in 1 päivä, 2 tuntia, 1 minute"));
}

// Builds a wall-clock time in the local zone of the process. It is Helsinki time only because of
// the TZ the test runs with.
static QDateTime helsinki(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

void TestPeltoUtilTime::timestamp_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("text");

    // Half a minute past midnight, so that rows a few seconds apart fall on different calendar
    // days.
    const QDateTime justAfterMidnight = helsinki(2026, 3, 10, 0, 0, 30);
    QTest::newRow("today, seconds after midnight")
        << helsinki(2026, 3, 10, 0, 0, 10) << justAfterMidnight << "Today, 12:00 am";
    // Only 40 seconds lie between the two moments, yet the text says yesterday: the calendar date
    // decides, not the time elapsed.
    QTest::newRow("yesterday, seconds before midnight")
        << helsinki(2026, 3, 9, 23, 59, 50) << justAfterMidnight << "Yesterday, 11:59 pm";
    QTest::newRow("yesterday, start of day")
        << helsinki(2026, 3, 9, 0, 0, 0) << justAfterMidnight << "Yesterday, 12:00 am";
    QTest::newRow("two days ago, last second")
        << helsinki(2026, 3, 8, 23, 59, 59) << justAfterMidnight << "3/8/26 11:59 pm";
    QTest::newRow("today afternoon")
        << helsinki(2026, 3, 10, 15, 7) << helsinki(2026, 3, 10, 23, 59, 59) << "Today, 3:07 pm";
    // A moment later than now still counts as today while the date is the same. From tomorrow on,
    // the plain date is used.
    QTest::newRow("later today")
        << helsinki(2026, 3, 10, 23, 0) << justAfterMidnight << "Today, 11:00 pm";
    QTest::newRow("tomorrow: no prefix")
        << helsinki(2026, 3, 11, 9, 30) << justAfterMidnight << "3/11/26 9:30 am";
    // The year, month and day of the month all differ here, so comparing the day number within the
    // same year would miss it.
    QTest::newRow("yesterday across a year")
        << helsinki(2026, 12, 31, 23, 50) << helsinki(2027, 1, 1, 0, 10) << "Yesterday, 11:50 pm";
    QTest::newRow("two days ago across a year")
        << helsinki(2026, 12, 30, 12, 0) << helsinki(2027, 1, 1, 0, 10) << "12/30/26 12:00 pm";
    QTest::newRow("yesterday across a leap day")
        << helsinki(2028, 2, 29, 8, 5) << helsinki(2028, 3, 1, 1, 0) << "Yesterday, 8:05 am";
    // The clock skips an hour that night, so at 5:00 only four hours have passed since midnight.
    // Counting back five hours would land on 23:00 the day before and make 23:30 look like today.
    QTest::newRow("yesterday across the spring change")
        << helsinki(2026, 3, 28, 23, 30) << helsinki(2026, 3, 29, 5, 0) << "Yesterday, 11:30 pm";
    QTest::newRow("past 2038")
        << helsinki(2040, 6, 1, 12, 0) << helsinki(2040, 6, 1, 18, 0) << "Today, 12:00 pm";
}

void TestPeltoUtilTime::timestamp()
{
    QFETCH(QDateTime, moment);
    QFETCH(QDateTime, now);
    QFETCH(QString, text);
    // An invalid QDateTime has no meaningful second count, so a mistyped row is stopped here
    // before it is converted.
    QVERIFY(moment.isValid() && now.isValid());
    QCOMPARE(PeltoUtil::timestampText(moment.toSecsSinceEpoch(), now), text);
}

// The moment is taken in local time: midnight UTC is 2 am in Helsinki.
void TestPeltoUtilTime::timestampPastYear()
{
    const qint64 utcMidnight = QDateTime(QDate(2025, 1, 15), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    QCOMPARE(PeltoUtil::timestampText(utcMidnight, helsinki(2026, 3, 10, 12, 0)), QStringLiteral("1/15/25 2:00 am"));
    // Now is 1:00 local time, which is still 23:00 on the 14th in UTC. Comparing UTC dates would
    // put the two on different days.
    QCOMPARE(PeltoUtil::timestampText(utcMidnight, helsinki(2025, 1, 15, 1, 0)), QStringLiteral("Today, 2:00 am"));
}

void TestPeltoUtilTime::resumedFromSleep()
{
    // The flag has to start out false. Taking it returns the value and clears it, so a resume is
    // reported once.
    QVERIFY(!PeltoUtil::takeResumedFromSleep());
    PeltoUtil::resumedFromSleep = true;
    PeltoUtil::resumedFromSleep = true;  // two resume events count as one
    QVERIFY(PeltoUtil::takeResumedFromSleep());
    QVERIFY(!PeltoUtil::takeResumedFromSleep());
}

QTEST_MAIN(TestPeltoUtilTime)
#include "tst_peltoutiltime.moc"
