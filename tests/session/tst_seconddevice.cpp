// The account's second device in the real window (account B on the loopback
// server): B's other device (pelto-script with a HOME of its own, logged in as
// B) writes to A, and the window, idle in the open conversation, lists the
// message when it downloads it and lets it go at the end its writer gave it:
// the server's time of the post plus its time to live, on the application
// clock, however late the download came.

#include "ScriptPeer.h"

#include "testlib/LinkedMediaMaker.h"
#include "testlib/SessionWindowFixture.h"
#include "testlib/TestWallClock.h"

#include "app/PeltoAppClockWorker.h"
#include "app/PeltoCleanConvos.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoMessage.h"
#include "db/PeltoOutbox.h"
#include "forms/ui_ScrSession.h"
#include "mainwindow/peltoMain.h"
#include "peltowidgets/MessageMember.h"
#include "session/ScrSession.h"

#include <QDateTime>
#include <QListWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <optional>

namespace {
const QString PeerId = QStringLiteral("adev001");
const QString PeerPassword = QStringLiteral("A device pass 1");
const QString OwnId = QStringLiteral("bdev001");
const QString OwnPassword = QStringLiteral("B device pass 1");

// The true time: the server's.
qint64 realNow()
{
    return QDateTime::currentSecsSinceEpoch();
}

// The clock worker's tick count while a row steps it by hand.
std::atomic<quint64> &heldTicks()
{
    static std::atomic<quint64> ms{1000000};
    return ms;
}

quint64 readHeldTicks()
{
    return heldTicks().load();
}
} // namespace

class tst_SecondDevice : public QObject
{
    Q_OBJECT

    SessionWindowFixture fixture;
    QTemporaryDir work;
    std::unique_ptr<ScriptPeer> peer;
    std::unique_ptr<ScriptPeer> otherDevice;
    int serial = 0;

    peltoMain *window() { return fixture.window(); }
    Ui_ScrSession *ui() { return fixture.session()->form(); }

    MessageMember *rowOf(const QString &text)
    {
        for (MessageMember *row : fixture.messageRows())
            if (!row->message()->isIncoming() && row->message()->bodyText() == text)
                return row;
        return nullptr;
    }

    static PeltoAppClockWorker *clock() { return PeltoClockLink::clock(); }

    // Sets the application clock, running on the tick source in place.
    static void setClock(qint64 time)
    {
        QMetaObject::invokeMethod(clock(), "setcurrenttime", Qt::BlockingQueuedConnection, Q_ARG(qint64, time));
    }

    // Moves the held tick count on by a second and ticks: the application
    // clock goes a second on, and the cleaner's pass that tick asked for is
    // over (its removals announced to the rows) on return.
    static bool stepSecond()
    {
        heldTicks().fetch_add(1000);
        QMetaObject::invokeMethod(clock(), "tick", Qt::BlockingQueuedConnection);
        if (!convoCleaner || !QMetaObject::invokeMethod(convoCleaner, [] {}, Qt::BlockingQueuedConnection))
            return false;
        QCoreApplication::processEvents();
        return true;
    }

private slots:
    void initTestCase()
    {
        installLinkedMediaMaker();
        QVERIFY(work.isValid());
        QVERIFY2(fixture.setUp(OwnId, OwnPassword), qPrintable(fixture.failure()));
        peer = std::make_unique<ScriptPeer>(work.path() + QStringLiteral("/peer"), fixture.server());
        otherDevice = std::make_unique<ScriptPeer>(work.path() + QStringLiteral("/other"), fixture.server());
        const ScriptPeer::Run registered = peer->registerAccount(PeerId, PeerPassword);
        QVERIFY2(ScriptPeer::registered(registered), qPrintable(registered.report()));
        // A opens the conversation; the window shows it, as a user left it.
        const ScriptPeer::Run sent =
            peer->run(ScriptPeer::loginLines(PeerId, PeerPassword)
                      + QStringLiteral("validate %1\nfindconvo\nadduser %1\nfind\nTEST find\n"
                                       "msgtext hello B\nnewmsg\nsend\nTEST sent\nlogout\n")
                            .arg(OwnId));
        QVERIFY2(sent.allPassed(3), qPrintable(sent.report()));
        QVERIFY(fixture.checkUntilConvos(1));
        fixture.openConvoRow(ui()->lvConvos->item(0));
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.messageRows().isEmpty(), 20000);
    }

    void cleanupTestCase() { fixture.tearDown(); }

    // B's other device sends a text of `ttl` seconds to A. The window lists
    // it when its application clock reads `late` seconds after the post (the
    // window checks for messages every few seconds, and less often when the
    // conversation is quiet) and removes it once that clock passes the post's
    // server time plus `ttl`, not `ttl` seconds after the download. The
    // machine's clock is off by `machineOff` meanwhile, which changes
    // nothing.
    void ownMessageLeavesAtItsTime_data()
    {
        QTest::addColumn<qint64>("machineOff");
        QTest::addColumn<qint64>("late");
        QTest::addColumn<qint64>("ttl");
        QTest::newRow("true clock, listed 6 s after the post") << qint64(0) << qint64(6) << qint64(30);
        QTest::newRow("true clock, listed 17 s after the post") << qint64(0) << qint64(17) << qint64(30);
        QTest::newRow("machine 30 s ahead, listed 10 s after the post") << qint64(30) << qint64(10) << qint64(30);
    }
    void ownMessageLeavesAtItsTime()
    {
        QFETCH(qint64, machineOff);
        QFETCH(qint64, late);
        QFETCH(qint64, ttl);
        QVERIFY(clock());
        std::optional<TestWallClock::Shifted> machine;
        if (machineOff != 0)
            machine.emplace(machineOff);
        // The window's clock back on the true time and the boot's count after
        // the row, whatever it ended in.
        const auto restore = qScopeGuard([] {
            PeltoAppClockWorker::setTickSource(nullptr);
            setClock(realNow());
        });
        // Ahead by `late` from before the post, so the download, whenever the
        // window's check brings it, reads at least that much after the post.
        setClock(realNow() + late);

        const QString text = QStringLiteral("own-%1s-%2").arg(ttl).arg(++serial);
        const qint64 from = realNow();
        const ScriptPeer::Run sent =
            otherDevice->run(ScriptPeer::loginLines(OwnId, OwnPassword)
                             + QStringLiteral("validate %1\nfindconvo\nadduser %1\nfind\nTEST find\n"
                                              "msgttl %2\nmsgtext %3\nnewmsg\nsend\nTEST sent\nlogout\n")
                                   .arg(PeerId)
                                   .arg(ttl)
                                   .arg(text));
        const qint64 to = realNow();
        QVERIFY2(sent.allPassed(3), qPrintable(sent.report()));

        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         window()->refreshStart();
                         return rowOf(text) != nullptr;
                     },
                     30000),
                 "the other device's message was not listed");
        auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(rowOf(text)->message());
        QVERIFY(outbox);
        const qint64 posted = outbox->timestamp;
        QVERIFY2(posted >= from - 1 && posted <= to + 1,
                 qPrintable(QStringLiteral("stamped %1, written between %2 and %3").arg(posted).arg(from).arg(to)));
        const qint64 end = posted + ttl;
        QCOMPARE(qint64(outbox->cleanup.load()), end);

        // From 2 s before its end the clock moves a second at a time, each
        // with its cleaner pass: listed up to its end, gone a second after.
        heldTicks().store(1000000);
        PeltoAppClockWorker::setTickSource(&readHeldTicks);
        setClock(end - 3);
        for (qint64 second = end - 2; second <= end; ++second) {
            QVERIFY(stepSecond());
            QVERIFY2(rowOf(text), qPrintable(QStringLiteral("left %1 s before its end").arg(end - second)));
        }
        qint64 leftAt = 0;
        while (!leftAt && clock()->currentTime.load() < end + late + 5) {
            QVERIFY(stepSecond());
            if (!rowOf(text))
                leftAt = clock()->currentTime.load();
        }
        QVERIFY2(leftAt, qPrintable(QStringLiteral("still listed %1 s after its end").arg(late + 5)));
        QVERIFY2(leftAt <= end + 2, qPrintable(QStringLiteral("left %1 s after its end, the post's server time plus "
                                                              "its %2 s (listed %3 s after the post)")
                                                   .arg(leftAt - end)
                                                   .arg(ttl)
                                                   .arg(late)));
    }
};

QTEST_MAIN(tst_SecondDevice)
#include "tst_seconddevice.moc"
