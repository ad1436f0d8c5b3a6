// The application clock and the conversation cleaner, on a fake tick source
// so no test waits on wall time.

#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"
#include "app/PeltoCleanConvos.h"
#include "app/PeltoConvoCleanupSource.h"
#include "app/PeltoGlobals.h"
#include "app/SubSecondCounter.h"
#include "testlib/ThreadStartGate.h"

#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::atomic<quint64> fakeTicks{1000000};
std::atomic<quint64> fakeStep{0};  // added after every read, for a free-running timer

quint64 fakeTickCount()
{
    return fakeTicks.fetch_add(fakeStep.load());
}

std::atomic<bool> fakeLoggingOut{false};

bool fakeLoggingOutProbe()
{
    return fakeLoggingOut.load();
}

// A conversation cache whose cleanup marks the conversation as done, as the
// real cleanup moves its next expiry on.
class FakeConvos : public PeltoConvoCleanupSource
{
public:
    void loadIfEmpty() override
    {
        QMutexLocker lock(&mutex);
        calls << QStringLiteral("load");
        if (expiries.isEmpty())
            expiries = pending;
    }
    QStringList convoKeys() override
    {
        QMutexLocker lock(&mutex);
        calls << QStringLiteral("keys");
        return expiries.keys() + vanishing;
    }
    bool nextExpiry(const QString &key, qint64 *expiry) override
    {
        QMutexLocker lock(&mutex);
        if (!expiries.contains(key))
            return false;
        *expiry = expiries.value(key);
        return true;
    }
    void cleanupMessages(const QString &key) override
    {
        QMutexLocker lock(&mutex);
        cleaned << key;
        expiries[key] = std::numeric_limits<qint64>::max();
    }

    QStringList takeCleaned()
    {
        QMutexLocker lock(&mutex);
        const QStringList out = cleaned;
        cleaned.clear();
        return out;
    }
    QStringList takeCalls()
    {
        QMutexLocker lock(&mutex);
        const QStringList out = calls;
        calls.clear();
        return out;
    }

    QMutex mutex;
    QMap<QString, qint64> expiries;  // the cache
    QMap<QString, qint64> pending;   // what a load from the database gives
    QStringList vanishing;           // listed, but gone by their turn
    QStringList cleaned;
    QStringList calls;
};

// The application clock's second as a conversation's order reads it.
std::atomic<qint64> orderClock{0};

qint64 readOrderClock()
{
    return orderClock.load();
}

// Which reading of the order's clock a writer's last stamp was taken at.
std::atomic<qint64> orderReadings{0};
thread_local qint64 lastOrderReading = -1;

qint64 countedOrderClock()
{
    lastOrderReading = orderReadings.fetch_add(1);
    return orderClock.load();
}

// Runs a slot call on the worker in its thread and waits for it.
void invokeOnWorker(PeltoAppClockWorker *worker, const char *slot)
{
    QVERIFY(QMetaObject::invokeMethod(worker, slot, Qt::BlockingQueuedConnection));
}

void setTime(PeltoAppClockWorker *worker, qint64 time)
{
    QVERIFY(QMetaObject::invokeMethod(worker, "setcurrenttime", Qt::BlockingQueuedConnection, Q_ARG(qint64, time)));
}

// Waits until everything queued to the cleaner before now has run.
void drainCleaner()
{
    QVERIFY(convoCleaner != nullptr);
    QVERIFY(QMetaObject::invokeMethod(convoCleaner, [] {}, Qt::BlockingQueuedConnection));
}

}  // namespace

class TestPeltoAppClock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsFromInitialTime();
    void tickArithmetic_data();
    void tickArithmetic();
    void tickSequences_data();
    void tickSequences();
    void tickCountBehindMovesNothing();
    void followsNewServerTime();
    void setTimeOnStoppedWorker();
    void startTimerTwiceKeepsLastTick();
    void stopTimer();
    void timerRunsInClockThread();
    void time64Bit();
    void subSecondOrder_data();
    void subSecondOrder();
    void placedAfterTheServersStamp_data();
    void placedAfterTheServersStamp();
    void stampsOnSeveralThreads();
    void stampsInTheOrderOfTheirReadings();

    void cleanerStartsAndStopsWithWorker();
    void cleanerAskedOncePerDueConversation();
    void cleanerLoadsEmptyCacheFirst();
    void noCleanupWhileLoggingOut();
    void queuedCleanupSkippedWhenLogoutBegan();
    void cleanerWithoutSourceDoesNothing();

    void wallClock();

private:
    std::unique_ptr<PeltoAppClock> clock;
    FakeConvos convos;
};

void TestPeltoAppClock::initTestCase()
{
    PeltoAppClockWorker::setTickSource(&fakeTickCount);
    PeltoAppClockWorker::setLoggingOutProbe(&fakeLoggingOutProbe);
    QVERIFY(convoCleaner == nullptr);
    QVERIFY(!convoCleanerThread.isRunning());
}

void TestPeltoAppClock::init()
{
    fakeStep = 0;
    fakeLoggingOut = false;
    {
        QMutexLocker lock(&convos.mutex);
        convos.expiries.clear();
        convos.pending.clear();
        convos.vanishing.clear();
        convos.cleaned.clear();
        convos.calls.clear();
    }
    PeltoCleanConvos::setSource(&convos);
}

void TestPeltoAppClock::cleanup()
{
    clock.reset();
    PeltoCleanConvos::setSource(nullptr);
}

void TestPeltoAppClock::startsFromInitialTime()
{
    clock.reset(new PeltoAppClock(1700000000, 0, 1000));
    PeltoAppClockWorker *worker = clock->worker;
    QCOMPARE(worker->thread(), clock->thread);
    QCOMPARE(worker->currentTime.load(), qint64(1700000000));
    QCOMPARE(worker->intervalMs, 1000);
    // The constructor queues starttimer to the clock thread.
    QTRY_VERIFY_WITH_TIMEOUT(worker->running.load(), 5000);
    invokeOnWorker(worker, "stoptimer");
    QCOMPARE(worker->timer.interval(), 1000);
    QCOMPARE(worker->timer.timerType(), Qt::PreciseTimer);
}

void TestPeltoAppClock::tickArithmetic_data()
{
    QTest::addColumn<quint64>("elapsedMs");
    QTest::addColumn<qint64>("advance");
    QTest::newRow("0") << quint64(0) << qint64(0);
    QTest::newRow("970") << quint64(970) << qint64(0);
    QTest::newRow("974") << quint64(974) << qint64(0);
    QTest::newRow("975") << quint64(975) << qint64(1);
    QTest::newRow("980") << quint64(980) << qint64(1);
    QTest::newRow("1000") << quint64(1000) << qint64(1);
    QTest::newRow("1020") << quint64(1020) << qint64(1);
    QTest::newRow("1974") << quint64(1974) << qint64(1);
    QTest::newRow("1975") << quint64(1975) << qint64(2);
    QTest::newRow("2000") << quint64(2000) << qint64(2);
    QTest::newRow("a day asleep") << quint64(86400000) << qint64(86400);
}

void TestPeltoAppClock::tickArithmetic()
{
    QFETCH(quint64, elapsedMs);
    QFETCH(qint64, advance);

    clock.reset(new PeltoAppClock(0, 0, 60000));
    PeltoAppClockWorker *worker = clock->worker;
    setTime(worker, 5000);  // lastTick = fake now

    fakeTicks += elapsedMs;
    invokeOnWorker(worker, "tick");
    QCOMPARE(worker->currentTime.load(), 5000 + advance);

    // The remainder is carried: two equal intervals add what their sum does.
    fakeTicks += elapsedMs;
    invokeOnWorker(worker, "tick");
    QCOMPARE(worker->currentTime.load(), 5000 + qint64((2 * elapsedMs + 25) / 1000));
}

// A run of ticks reaches the time its whole span gives, however late or early
// each timer event came: what a tick does not count is carried to the next.
// A negative step sets the tick count back that far (a source swapped).
void TestPeltoAppClock::tickSequences_data()
{
    QTest::addColumn<QVector<qint64>>("steps");
    QTest::addColumn<qint64>("reached");
    QTest::newRow("ten late ticks") << QVector<qint64>(10, 1400) << qint64(14);
    QTest::newRow("two early ticks") << QVector<qint64>{ 970, 970 } << qint64(1);
    QTest::newRow("early slack paid back") << QVector<qint64>{ 980, 980 } << qint64(1);
    QTest::newRow("early slack, then a third") << QVector<qint64>{ 980, 980, 1000 } << qint64(2);
    QTest::newRow("a minute of 1020") << QVector<qint64>(60, 1020) << qint64(61);
    QTest::newRow("a minute of 980") << QVector<qint64>(60, 980) << qint64(58);
    QTest::newRow("half seconds") << QVector<qint64>(9, 500) << qint64(4);
    QTest::newRow("late and early") << QVector<qint64>{ 1600, 400, 1990, 10 } << qint64(4);
    QTest::newRow("count behind moves nothing") << QVector<qint64>{ 970, -500000 } << qint64(0);
    QTest::newRow("count behind keeps the carry") << QVector<qint64>{ 970, -500000, 970 } << qint64(1);
}

void TestPeltoAppClock::tickSequences()
{
    QFETCH(QVector<qint64>, steps);
    QFETCH(qint64, reached);

    clock.reset(new PeltoAppClock(0, 0, 60000));
    PeltoAppClockWorker *worker = clock->worker;
    setTime(worker, 5000);  // lastTick = fake now

    for (const qint64 step : steps) {
        if (step >= 0)
            fakeTicks += quint64(step);
        else
            fakeTicks -= quint64(-step);
        invokeOnWorker(worker, "tick");
    }
    QCOMPARE(worker->currentTime.load(), 5000 + reached);

    // A new time drops what was carried: a tick short of a second adds nothing.
    setTime(worker, 7000);
    fakeTicks += 974;
    invokeOnWorker(worker, "tick");
    QCOMPARE(worker->currentTime.load(), qint64(7000));
}

// A tick count behind the last one (a tick source swapped for one that reads
// less) moves the time by nothing, not by the wrapped difference; the next
// ticks count from it.
void TestPeltoAppClock::tickCountBehindMovesNothing()
{
    clock.reset(new PeltoAppClock(0, 0, 60000));
    PeltoAppClockWorker *worker = clock->worker;
    setTime(worker, 5000);  // lastTick = fake now

    fakeTicks -= 500000;
    invokeOnWorker(worker, "tick");
    QCOMPARE(worker->currentTime.load(), qint64(5000));

    fakeTicks += 1000;
    invokeOnWorker(worker, "tick");
    QCOMPARE(worker->currentTime.load(), qint64(5001));
}

void TestPeltoAppClock::followsNewServerTime()
{
    clock.reset(new PeltoAppClock(1000, 0, 60000));
    PeltoAppClockWorker *worker = clock->worker;
    QTRY_VERIFY_WITH_TIMEOUT(worker->running.load(), 5000);
    fakeTicks += 3000;
    invokeOnWorker(worker, "tick");
    QCOMPARE(worker->currentTime.load(), qint64(1003));

    // A new server time replaces the running time, also backwards, and the
    // interval is measured from that moment.
    fakeTicks += 400;
    setTime(worker, 900);
    QCOMPARE(worker->currentTime.load(), qint64(900));
    QVERIFY(worker->running.load());
    fakeTicks += 1000;
    invokeOnWorker(worker, "tick");
    QCOMPARE(worker->currentTime.load(), qint64(901));
}

void TestPeltoAppClock::setTimeOnStoppedWorker()
{
    clock.reset(new PeltoAppClock(10, 0, 60000));
    PeltoAppClockWorker *worker = clock->worker;
    QTRY_VERIFY_WITH_TIMEOUT(worker->running.load(), 5000);
    invokeOnWorker(worker, "stoptimer");
    QVERIFY(!worker->running.load());
    QVERIFY(!worker->timer.isActive());

    setTime(worker, 50);
    QCOMPARE(worker->currentTime.load(), qint64(50));
    QVERIFY(worker->running.load());
    QVERIFY(worker->timer.isActive());
}

void TestPeltoAppClock::startTimerTwiceKeepsLastTick()
{
    clock.reset(new PeltoAppClock(100, 0, 60000));
    PeltoAppClockWorker *worker = clock->worker;
    QTRY_VERIFY_WITH_TIMEOUT(worker->running.load(), 5000);
    fakeTicks += 500;
    invokeOnWorker(worker, "starttimer");  // already running: nothing changes
    fakeTicks += 500;
    invokeOnWorker(worker, "tick");
    QCOMPARE(worker->currentTime.load(), qint64(101));
}

void TestPeltoAppClock::stopTimer()
{
    clock.reset(new PeltoAppClock(100, 0, 60000));
    PeltoAppClockWorker *worker = clock->worker;
    QTRY_VERIFY_WITH_TIMEOUT(worker->running.load(), 5000);
    invokeOnWorker(worker, "stoptimer");
    QVERIFY(!worker->running.load());
    invokeOnWorker(worker, "stoptimer");  // stopping twice is harmless
    QVERIFY(!worker->running.load());
    invokeOnWorker(worker, "starttimer");
    QVERIFY(worker->running.load());
}

// The real timer, with a short interval and a tick source that moves one
// second per reading: the clock advances by itself in its own thread.
void TestPeltoAppClock::timerRunsInClockThread()
{
    fakeStep = 1000;
    clock.reset(new PeltoAppClock(2000, 0, 5));
    PeltoAppClockWorker *worker = clock->worker;
    QSignalSpy ticks(worker, &PeltoAppClockWorker::PeltoAppClockWorkerDidTick);
    QTRY_VERIFY_WITH_TIMEOUT(worker->currentTime.load() >= 2003, 5000);
    QVERIFY(ticks.count() >= 3);
    invokeOnWorker(worker, "stoptimer");
}

void TestPeltoAppClock::time64Bit()
{
    const qint64 year2100 = 4102444800LL;
    clock.reset(new PeltoAppClock(year2100, 0, 60000));
    PeltoAppClockWorker *worker = clock->worker;
    QTRY_VERIFY_WITH_TIMEOUT(worker->running.load(), 5000);
    fakeTicks += 1000;
    invokeOnWorker(worker, "tick");
    QCOMPARE(worker->currentTime.load(), year2100 + 1);

    QSignalSpy spy(worker, &PeltoAppClockWorker::runConvoCleaner);
    fakeTicks += 1000;
    invokeOnWorker(worker, "tick");
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<qint64>(), year2100 + 2);
}

// Steps, run in order: "w100" puts the application clock at 100, "s100:3"
// expects the stamp (100, 3) for a message written now, "r100:5" shows a
// message stamped (100, 5) in the conversation; "b" begins writing a message
// on a thread of its own, held just before the counter's lock while the
// steps after it run, and "e100:3" lets it go and expects its stamp.
void TestPeltoAppClock::subSecondOrder_data()
{
    QTest::addColumn<QString>("steps");
    QTest::newRow("written in one second") << "w100 s100:1 s100:2 s100:3";
    QTest::newRow("one second, then the next") << "w100 s100:1 s100:2 w101 s101:1 w102 s102:1";
    QTest::newRow("smaller shown value") << "w100 s100:1 s100:2 s100:3 s100:4 r100:2 s100:5";
    QTest::newRow("larger shown value") << "w100 s100:1 r100:500 s100:501 s100:502";
    QTest::newRow("shown before any message") << "w100 r100:40 s100:41";
    QTest::newRow("newer second the clock reached") << "w100 s100:1 s100:2 w101 r101:300 s101:301";
    QTest::newRow("second ahead of the clock") << "w100 s100:1 r101:300 s101:301 w101 s101:302";
    QTest::newRow("clock a second behind the server's") << "w999 r1000:800 s1000:801 w1000 s1000:802";
    QTest::newRow("shown value, then the clock set back") << "w100 r100:500 w101 s101:1 w100 s101:2";
    QTest::newRow("older second") << "w101 s101:1 r100:700 s101:2";
    QTest::newRow("negative shown value") << "w100 r100:-5 s100:1";
    QTest::newRow("written on a clock behind the server's")
        << "w100 r104:300 s104:301 s104:302 w104 s104:303 w105 s105:1";
    QTest::newRow("written before any message shown") << "w100 s100:1 s100:2";
    QTest::newRow("written on a clock set back") << "w200 s200:1 w150 s200:2 s200:3 w201 s201:1";
    QTest::newRow("a stamp just within the lead") << "w100 r700:5 s700:6";
    // Ours after a stamp at the lead's very edge follow it, past the edge.
    QTest::newRow("a stamp at the lead's edge") << "w100 r700:999 s701:0 s701:1 s701:2 w101 s701:3";
    // Our values stay within the wire's 0..999: after 999 the next second.
    QTest::newRow("shown value beyond the wire's range") << "w100 r100:2147483647 s101:0 s101:1";
    QTest::newRow("the last values of a second") << "w100 r100:998 s100:999 s101:0 s101:1";
    // A stamp beyond the lead changes nothing, neither second nor value.
    QTest::newRow("shown second beyond the lead") << "w100 r1000:5 s100:1 s100:2";
    QTest::newRow("a year ahead, its last value") << "w100 r31536100:999 s100:1 s100:2";
    QTest::newRow("beyond the lead after one within it") << "w100 r101:5 r1000:900 s101:6";
    QTest::newRow("clock set back beyond the lead") << "w2000 s2000:1 w100 s100:1 s100:2";
    // Begun before the clock's second turned and stamped after another
    // writer's at the lead's edge: it follows that one.
    QTest::newRow("two writers, the one begun first stamped last")
        << "w100 b w101 r701:999 s702:0 e702:1 s702:2";
}

void TestPeltoAppClock::subSecondOrder()
{
    QFETCH(QString, steps);

    SubSecondCounter order;
    orderClock = 0;
    // The writer begun by "b": held at the seam until "e" lets it go.
    std::thread begun;
    std::thread::id begunId;
    QSemaphore started;
    QSemaphore holding;
    QSemaphore letGo;
    SubSecondCounter::Stamp begunStamp;
    SubSecondCounter::beforeStampLock = [&] {
        if (std::this_thread::get_id() != begunId)
            return;
        holding.release();
        letGo.acquire();
    };
    const auto end = qScopeGuard([&] {
        if (begun.joinable()) {
            letGo.release();
            begun.join();
        }
        SubSecondCounter::beforeStampLock = nullptr;
    });
    const QRegularExpression step(QStringLiteral("^([wrseb])(\\d*)(?::(-?\\d+))?$"));
    for (const QString &word : steps.split(QLatin1Char(' '))) {
        const QRegularExpressionMatch m = step.match(word);
        QVERIFY2(m.hasMatch(), qPrintable(word));
        const QString kind = m.captured(1);
        const qint64 second = m.captured(2).toLongLong();
        const QString expected = QStringLiteral("%1:%2").arg(second).arg(m.captured(3));
        if (kind == QLatin1String("w")) {
            orderClock = second;
        } else if (kind == QLatin1String("b")) {
            QVERIFY2(!begun.joinable(), "one writer begun at a time");
            begun = std::thread([&] {
                begunId = std::this_thread::get_id();
                started.release();
                begunStamp = order.stamp(&readOrderClock);
            });
            // The seam asks for the writer's id: known before it stamps.
            QVERIFY(started.tryAcquire(1, 60000));
            QVERIFY2(holding.tryAcquire(1, 60000), "the begun writer never reached the counter's lock");
        } else if (kind == QLatin1String("e")) {
            QVERIFY2(begun.joinable(), qPrintable(word));
            letGo.release();
            begun.join();
            QCOMPARE(QStringLiteral("%1:%2").arg(begunStamp.second).arg(begunStamp.value), expected);
        } else if (kind == QLatin1String("s")) {
            const SubSecondCounter::Stamp stamp = order.stamp(&readOrderClock);
            QCOMPARE(QStringLiteral("%1:%2").arg(stamp.second).arg(stamp.value), expected);
        } else {
            order.raise(second, m.captured(3).toLongLong(), orderClock.load());
        }
    }
    QVERIFY2(!begun.joinable(), "a writer begun and never ended");
}

// The server's stamp of a message of ours, and those of ours written after
// it that still wait for theirs: "100:400" stamps, "|" between waiting ones.
void TestPeltoAppClock::placedAfterTheServersStamp_data()
{
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("waiting");
    QTest::addColumn<QString>("placed");
    QTest::addColumn<QString>("next");
    QTest::newRow("written before the server stamped it") << "100:400" << "100:2|100:3" << "100:401|100:402"
                                                          << "100:403";
    QTest::newRow("one already after it") << "100:400" << "100:2|100:700" << "100:401|100:700" << "100:701";
    QTest::newRow("crowded to the end of the second") << "100:998" << "100:2|100:999" << "100:999|101:0"
                                                      << "101:1";
    QTest::newRow("stamped in the next second") << "101:3" << "100:2|100:3" << "101:4|101:5" << "101:6";
    QTest::newRow("none waiting") << "100:400" << "" << "" << "100:401";
    QTest::newRow("beyond the lead") << "1000:5" << "100:2|100:3" << "100:2|100:3" << "100:4";
    QTest::newRow("at the lead's edge") << "700:999" << "100:2|100:3" << "701:0|701:1" << "701:2";
}

void TestPeltoAppClock::placedAfterTheServersStamp()
{
    QFETCH(QString, accepted);
    QFETCH(QString, waiting);
    QFETCH(QString, placed);
    QFETCH(QString, next);

    const auto stampOf = [](const QString &text) {
        const QStringList parts = text.split(QLatin1Char(':'));
        return SubSecondCounter::Stamp{parts.at(0).toLongLong(), parts.at(1).toInt()};
    };
    const auto textOf = [](const SubSecondCounter::Stamp &stamp) {
        return QStringLiteral("%1:%2").arg(stamp.second).arg(stamp.value);
    };
    const qint64 now = 100;
    SubSecondCounter order;
    QVector<SubSecondCounter::Stamp> stamps;
    for (const QString &text : waiting.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        stamps.append(stampOf(text));
        order.raise(stamps.last().second, stamps.last().value, now);
    }
    QStringList got;
    for (const SubSecondCounter::Stamp &stamp : order.placeAfter(stampOf(accepted), stamps, now))
        got << textOf(stamp);
    QCOMPARE(got.join(QLatin1Char('|')), placed);
    // A message written now follows them all.
    orderClock = now;
    QCOMPARE(textOf(order.stamp(&readOrderClock)), next);
}

// Messages written on several threads while others are listed and accepted:
// every stamp given is distinct, later on its thread than the one before,
// and within the wire's values.
void TestPeltoAppClock::stampsOnSeveralThreads()
{
    SubSecondCounter order;
    const qint64 now = 100;
    orderClock = now;
    constexpr int writers = 4;
    constexpr int perWriter = 3000;
    QVector<QVector<qint64>> given(writers);
    ThreadStartGate gate(writers + 1);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back(QThread::create([&, w] {
            gate.arriveAndWait();
            for (int i = 0; i < perWriter; ++i) {
                const SubSecondCounter::Stamp stamp = order.stamp(&readOrderClock);
                if (stamp.value < 0 || stamp.value > 999)
                    given[w].append(-1);
                else
                    given[w].append(SubSecondCounter::keyOf(stamp));
            }
        }));
    }
    threads.emplace_back(QThread::create([&] {
        gate.arriveAndWait();
        for (int i = 0; i < perWriter; ++i) {
            order.raise(now + i / 500, i % 1000, now);
            order.placeAfter({now + i / 500, 500}, {{now, 1}, {now, 2}}, now);
        }
    }));
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        QVERIFY(thread->wait(60000));
    QSet<qint64> all;
    for (const QVector<qint64> &keys : qAsConst(given)) {
        QCOMPARE(keys.size(), perWriter);
        for (int i = 0; i < keys.size(); ++i) {
            QVERIFY(keys.at(i) >= 0);
            QVERIFY(i == 0 || keys.at(i) > keys.at(i - 1));
            all.insert(keys.at(i));
        }
    }
    QCOMPARE(all.size(), writers * perWriter);
}

// Writers on several threads while the clock turns and each new second shows
// a stamp at the lead's edge: taken in the order of their clock readings,
// the stamps sort in that order, none before one given earlier.
void TestPeltoAppClock::stampsInTheOrderOfTheirReadings()
{
    SubSecondCounter order;
    orderClock = 100;
    orderReadings = 0;
    constexpr int writers = 4;
    constexpr int perWriter = 3000;
    constexpr int seconds = 300;
    QVector<QVector<QPair<qint64, qint64>>> given(writers);
    ThreadStartGate gate(writers + 1);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back(QThread::create([&, w] {
            gate.arriveAndWait();
            for (int i = 0; i < perWriter; ++i) {
                const SubSecondCounter::Stamp stamp = order.stamp(&countedOrderClock);
                given[w].append({lastOrderReading, SubSecondCounter::keyOf(stamp)});
            }
        }));
    }
    threads.emplace_back(QThread::create([&] {
        gate.arriveAndWait();
        for (int i = 0; i < seconds; ++i) {
            const qint64 now = orderClock.fetch_add(1) + 1;
            order.raise(now + SubSecondCounter::maxLead, SubSecondCounter::wireMax, now);
            QThread::yieldCurrentThread();
        }
    }));
    for (auto &thread : threads)
        thread->start();
    for (auto &thread : threads)
        QVERIFY(thread->wait(60000));
    QMap<qint64, qint64> byReading;
    for (const auto &stamps : qAsConst(given)) {
        QCOMPARE(stamps.size(), perWriter);
        for (const auto &stamp : stamps)
            byReading.insert(stamp.first, stamp.second);
    }
    QCOMPARE(byReading.size(), writers * perWriter);
    qint64 previous = -1;
    for (auto it = byReading.cbegin(); it != byReading.cend(); ++it) {
        QVERIFY2(it.value() > previous, qPrintable(QStringLiteral("reading %1: %2 after %3")
                                                       .arg(it.key()).arg(it.value()).arg(previous)));
        previous = it.value();
    }
}

void TestPeltoAppClock::cleanerStartsAndStopsWithWorker()
{
    QVERIFY(convoCleaner == nullptr);
    QVERIFY(!convoCleanerThread.isRunning());

    std::unique_ptr<PeltoAppClock> first(new PeltoAppClock(1, 0, 60000));
    PeltoCleanConvos *cleaner = convoCleaner;
    QVERIFY(cleaner != nullptr);
    QCOMPARE(cleaner->thread(), &convoCleanerThread);
    QVERIFY(convoCleanerThread.isRunning());

    // A second worker shares the existing cleaner and leaves it alone when it goes.
    std::unique_ptr<PeltoAppClock> second(new PeltoAppClock(1, 0, 60000));
    QCOMPARE(convoCleaner, cleaner);
    second.reset();
    QCOMPARE(convoCleaner, cleaner);
    QVERIFY(convoCleanerThread.isRunning());

    first.reset();
    QVERIFY(convoCleaner == nullptr);
    QVERIFY(convoCleanerThread.isFinished());

    // The next login starts it again.
    first.reset(new PeltoAppClock(1, 0, 60000));
    QVERIFY(convoCleaner != nullptr);
    QVERIFY(convoCleanerThread.isRunning());
    first.reset();
    QVERIFY(convoCleaner == nullptr);
}

void TestPeltoAppClock::cleanerAskedOncePerDueConversation()
{
    {
        QMutexLocker lock(&convos.mutex);
        convos.expiries = {{"a", 100}, {"b", 101}, {"c", 50}, {"e", 100}, {"f", -1}};
        convos.vanishing = QStringList{QStringLiteral("d")};
    }
    clock.reset(new PeltoAppClock(0, 0, 60000));
    PeltoAppClockWorker *worker = clock->worker;
    setTime(worker, 99);

    fakeTicks += 1000;  // -> 100: equal expiry is due
    invokeOnWorker(worker, "tick");
    drainCleaner();
    QCOMPARE(convos.takeCleaned(), (QStringList{"a", "c", "e", "f"}));

    fakeTicks += 1000;  // -> 101
    invokeOnWorker(worker, "tick");
    drainCleaner();
    QCOMPARE(convos.takeCleaned(), QStringList{"b"});

    fakeTicks += 1000;  // -> 102: nothing due any more
    invokeOnWorker(worker, "tick");
    drainCleaner();
    QCOMPARE(convos.takeCleaned(), QStringList());
}

void TestPeltoAppClock::cleanerLoadsEmptyCacheFirst()
{
    {
        QMutexLocker lock(&convos.mutex);
        convos.pending = {{"x", 10}, {"y", 500}};
    }
    clock.reset(new PeltoAppClock(0, 0, 60000));
    PeltoAppClockWorker *worker = clock->worker;
    setTime(worker, 199);
    fakeTicks += 1000;
    invokeOnWorker(worker, "tick");
    drainCleaner();
    QCOMPARE(convos.takeCalls(), (QStringList{"load", "keys"}));
    QCOMPARE(convos.takeCleaned(), QStringList{"x"});
}

void TestPeltoAppClock::noCleanupWhileLoggingOut()
{
    {
        QMutexLocker lock(&convos.mutex);
        convos.expiries = {{"a", 0}};
    }
    clock.reset(new PeltoAppClock(0, 0, 60000));
    PeltoAppClockWorker *worker = clock->worker;
    setTime(worker, 10);
    QSignalSpy cleanerRuns(worker, &PeltoAppClockWorker::runConvoCleaner);
    QSignalSpy ticks(worker, &PeltoAppClockWorker::PeltoAppClockWorkerDidTick);

    fakeLoggingOut = true;
    fakeTicks += 1000;
    invokeOnWorker(worker, "tick");
    QCOMPARE(worker->currentTime.load(), qint64(11));  // the clock still runs
    QCOMPARE(ticks.count(), 1);
    QCOMPARE(cleanerRuns.count(), 0);

    fakeLoggingOut = false;
    fakeTicks += 1000;
    invokeOnWorker(worker, "tick");
    QCOMPARE(cleanerRuns.count(), 1);
    QCOMPARE(cleanerRuns.at(0).at(0).value<qint64>(), qint64(12));
    drainCleaner();
    QCOMPARE(convos.takeCleaned(), QStringList{"a"});
}

// A cleanup already queued when the session close begins must not touch the
// conversations that the close is about to delete.
void TestPeltoAppClock::queuedCleanupSkippedWhenLogoutBegan()
{
    {
        QMutexLocker lock(&convos.mutex);
        convos.expiries = {{"a", 0}};
    }
    clock.reset(new PeltoAppClock(0, 0, 60000));
    fakeLoggingOut = true;
    QVERIFY(QMetaObject::invokeMethod(convoCleaner, "doConvoCleanup", Qt::BlockingQueuedConnection,
                                      Q_ARG(qint64, 100)));
    QCOMPARE(convos.takeCalls(), QStringList());
    QCOMPARE(convos.takeCleaned(), QStringList());
}

void TestPeltoAppClock::cleanerWithoutSourceDoesNothing()
{
    PeltoCleanConvos::setSource(nullptr);
    clock.reset(new PeltoAppClock(0, 0, 60000));
    PeltoAppClockWorker *worker = clock->worker;
    setTime(worker, 10);
    fakeTicks += 1000;
    invokeOnWorker(worker, "tick");
    drainCleaner();
    QCOMPARE(convos.takeCalls(), QStringList());
}

void TestPeltoAppClock::wallClock()
{
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const qint64 now = currentUnixTime();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QVERIFY(now >= before && now <= after);

    const quint64 t1 = systemTickCount();
    const quint64 t2 = systemTickCount();
    QVERIFY(t2 >= t1);
    QVERIFY(t1 > 0);

    // The tick count is the kernel's uptime, sleep included.
    QFile uptime(QStringLiteral("/proc/uptime"));
    QVERIFY(uptime.open(QIODevice::ReadOnly));
    const double up = uptime.readAll().split(' ').value(0).toDouble();
    const quint64 ticks = systemTickCount();
    QVERIFY2(qAbs(qint64(ticks / 1000) - qint64(up)) <= 2, qPrintable(QStringLiteral("%1 vs %2").arg(ticks).arg(up)));

    const qint64 boot = systemBootTime();
    QVERIFY(boot > 0 && boot <= now);
    QVERIFY(qAbs(boot - (currentUnixTime() - qint64(up))) <= 2);
}

QTEST_MAIN(TestPeltoAppClock)
#include "tst_peltoappclock.moc"
