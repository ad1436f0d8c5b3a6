// The picture clock as a pure function of the time passed in.

#include "media/FrameClock.h"

#include <QtTest>

#include <thread>

class TestFrameClock : public QObject
{
    Q_OBJECT

private slots:
    void lateOrEarlyPicture_data();
    void lateOrEarlyPicture();
    void noBurstAfterLatePicture();
    void newPeriodOneSlotLater();
    void unusablePeriodFallsBack_data();
    void unusablePeriodFallsBack();
    void gateOpensOnResetAndOnStop();
};

static constexpr qint64 start = 5000000; // any clock value

void TestFrameClock::lateOrEarlyPicture_data()
{
    QTest::addColumn<qint64>("offset"); // from the picture's slot
    QTest::addColumn<qint64>("wait");
    QTest::newRow("on its slot") << qint64(0) << qint64(0);
    QTest::newRow("5 ms early") << qint64(-5000) << qint64(5000);
    QTest::newRow("1 us late skips a slot") << qint64(1) << qint64(33332);
    QTest::newRow("40 ms late") << qint64(40000) << qint64(26666);
    QTest::newRow("two periods late, on a slot") << qint64(66666) << qint64(0);
}

void TestFrameClock::lateOrEarlyPicture()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, wait);
    FrameClock clock;
    QCOMPARE(clock.frameWait(start, true), qint64(0)); // first picture, slot 0
    QCOMPARE(clock.frameWait(start + 33333 + offset, false), wait);
}

void TestFrameClock::noBurstAfterLatePicture()
{
    FrameClock clock;
    clock.frameWait(start, true);
    // Ready 40 ms after its slot: shown at 99999, two periods after its slot.
    qint64 now = start + 33333 + 40000;
    now += clock.frameWait(now, false);
    QCOMPARE(now, start + 99999);
    // The following pictures, each ready 1 ms after the last was shown, keep
    // one period apart instead of catching up.
    for (int i = 1; i <= 3; ++i) {
        now += 1000;
        now += clock.frameWait(now, false);
        QCOMPARE(now, start + 99999 + i * 33333);
    }
}

void TestFrameClock::newPeriodOneSlotLater()
{
    FrameClock clock;
    clock.frameWait(start, true);
    clock.setTargetPeriod(40000);
    QCOMPARE(clock.frameWait(start + 33333, false), qint64(0));
    // The slot after this one still ends one old period on.
    QCOMPARE(clock.nextSlot(), qint64(66666));
    QCOMPARE(clock.frameWait(start + 66666, false), qint64(0));
    QCOMPARE(clock.nextSlot(), qint64(106666));
}

void TestFrameClock::unusablePeriodFallsBack_data()
{
    QTest::addColumn<qint64>("period");
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("negative") << qint64(-40000);
}

void TestFrameClock::unusablePeriodFallsBack()
{
    QFETCH(qint64, period);
    FrameClock clock;
    clock.setTargetPeriod(period);
    QCOMPARE(clock.targetPeriod(), FrameClock::defaultPeriod);
    // The clock still advances by the default period: no division by zero,
    // no endless slot loop.
    clock.frameWait(start, true);
    QCOMPARE(clock.frameWait(start + 20000, false), qint64(13333));
    QCOMPARE(clock.nextSlot(), qint64(66666));
}

void TestFrameClock::gateOpensOnResetAndOnStop()
{
    FrameClock clock;
    std::atomic<bool> running{true};
    clock.hold();
    bool released = false;
    std::thread waiter([&] { released = clock.waitForRelease(running); });
    clock.frameWait(start, true);
    waiter.join();
    QVERIFY(released);
    QVERIFY(!clock.held());

    // A stop ends a held gate and a long sleep alike.
    clock.hold();
    std::thread held([&] { released = clock.waitForRelease(running); });
    std::thread sleeper([&] { clock.sleepFor(900000, running); });
    running = false;
    clock.wake();
    held.join();
    sleeper.join();
    QVERIFY(!released);
}

QTEST_APPLESS_MAIN(TestFrameClock)
#include "tst_frameclock.moc"
