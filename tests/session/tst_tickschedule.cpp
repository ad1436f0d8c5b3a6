// What the session tick decides: the spacing of message checks by the open
// conversation's activity, the growth of the period, what opening a
// conversation does to it, and when idle time logs out.

#include "session/PeltoTickSchedule.h"

#include <QtTest>

class TestTickSchedule : public QObject
{
    Q_OBJECT

private:
    // The ticks (1-based) on which a check happens during `ticks` ticks with
    // the same seconds-since-activity.
    static QList<int> checks(PeltoTickSchedule &schedule, unsigned seconds, int ticks)
    {
        QList<int> at;
        for (int tick = 1; tick <= ticks; ++tick) {
            if (schedule.tick(seconds))
                at.append(tick);
        }
        return at;
    }

    static QList<int> gaps(const QList<int> &at)
    {
        QList<int> result;
        for (int i = 1; i < at.size(); ++i)
            result.append(at[i] - at[i - 1]);
        return result;
    }

private slots:
    void spacingByActivity_data()
    {
        QTest::addColumn<unsigned>("seconds");
        QTest::addColumn<QList<int>>("expectedGaps");
        QTest::newRow("active 9 s ago: every tick") << 9u << QList<int>{1, 1, 1, 1, 1};
        QTest::newRow("active now: every tick") << 0u << QList<int>{1, 1, 1, 1, 1};
        QTest::newRow("10 s ago: every third tick") << 10u << QList<int>{3, 3, 3, 3, 3};
        QTest::newRow("30 s ago: every third tick") << 30u << QList<int>{3, 3, 3, 3, 3};
        QTest::newRow("quiet: growing to 30") << 31u << QList<int>{3, 4, 6, 9, 13, 19, 28, 30, 30};
        QTest::newRow("no open conversation (60)") << 60u << QList<int>{3, 4, 6, 9, 13, 19, 28, 30, 30};
    }
    void spacingByActivity()
    {
        QFETCH(unsigned, seconds);
        QFETCH(QList<int>, expectedGaps);
        PeltoTickSchedule schedule;
        // Start from a check made with period 3, as after recent activity.
        QVERIFY(schedule.tick(0));
        QCOMPARE(schedule.period, 3u);
        QList<int> at = {0};
        at += checks(schedule, seconds, 200);
        QCOMPARE(gaps(at).mid(0, expectedGaps.size()), expectedGaps);
    }

    void firstQuietTickAfterResetChecksAtOnce()
    {
        PeltoTickSchedule schedule;
        QVERIFY(schedule.tick(500));
        schedule.reset();
        QCOMPARE(schedule.counter, 30u);
        QVERIFY(schedule.tick(45));
    }

    void noCheckWhileOneRuns()
    {
        PeltoTickSchedule schedule;
        schedule.counter = 2;
        schedule.period = 3;
        for (int i = 0; i < 10; ++i)
            QVERIFY(!schedule.tick(PeltoTickSchedule::CheckRunning));
        QCOMPARE(schedule.counter, 2u);
        QVERIFY(schedule.tick(100));
    }

    void activityReturningWaitsForThePeriod()
    {
        PeltoTickSchedule schedule;
        schedule.counter = 0;
        schedule.period = 19;
        // Within 30 s: the long period still runs out first.
        QCOMPARE(checks(schedule, 20, 19), QList<int>{19});
        QCOMPARE(schedule.period, 3u);
        // Within 9 s: at once.
        schedule.period = 19;
        schedule.counter = 0;
        QVERIFY(schedule.tick(9));
        QCOMPARE(schedule.period, 3u);
    }

    void openingConversations_data()
    {
        QTest::addColumn<unsigned>("periodBefore");
        QTest::addColumn<unsigned>("openedSeconds");
        QTest::addColumn<unsigned>("tickSeconds");
        QTest::addColumn<QList<int>>("expectedGaps");
        // Busy conversation: period 1; a tick within 30 s makes it 3 again.
        QTest::newRow("busy, then within 30 s") << 30u << 5u << 20u << QList<int>{1, 3, 3};
        // Busy conversation, then quiet: 1 × 1.5 stays 1.
        QTest::newRow("busy, then quiet") << 30u << 9u << 45u << QList<int>{1, 1, 1, 1};
        // Quiet conversation: 30 is lowered to 5, then 7, 10, 15, 22, 30.
        QTest::newRow("quiet, from 30") << 30u << 40u << 40u << QList<int>{5, 7, 10, 15, 22, 30};
        // A short period is left as it is.
        QTest::newRow("quiet, from 4") << 4u << 40u << 40u << QList<int>{4, 6, 9};
    }
    void openingConversations()
    {
        QFETCH(unsigned, periodBefore);
        QFETCH(unsigned, openedSeconds);
        QFETCH(unsigned, tickSeconds);
        QFETCH(QList<int>, expectedGaps);
        PeltoTickSchedule schedule;
        schedule.counter = 0;
        schedule.period = periodBefore;
        schedule.convoOpened(openedSeconds);
        QCOMPARE(schedule.counter, 0u);
        QList<int> at = {0};
        at += checks(schedule, tickSeconds, 200);
        QCOMPARE(gaps(at).mid(0, expectedGaps.size()), expectedGaps);
    }

    void idleLogout_data()
    {
        QTest::addColumn<qint64>("idle");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<bool>("due");
        QTest::newRow("300 s idle of 300") << qint64(300) << 300 << false << false;
        QTest::newRow("301 s idle of 300") << qint64(301) << 300 << false << true;
        QTest::newRow("blocked, a day idle") << qint64(86400) << 300 << true << false;
        QTest::newRow("interval 0 never") << qint64(86400) << 0 << false << false;
        QTest::newRow("3601 s of 3600") << qint64(3601) << 3600 << false << true;
    }
    void idleLogout()
    {
        QFETCH(qint64, idle);
        QFETCH(int, interval);
        QFETCH(bool, blocked);
        QFETCH(bool, due);
        QCOMPARE(PeltoTickSchedule::idleLogoutDue(idle, interval, blocked), due);
    }
};

QTEST_APPLESS_MAIN(TestTickSchedule)
#include "tst_tickschedule.moc"
