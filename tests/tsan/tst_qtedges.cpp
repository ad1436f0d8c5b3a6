// The preloaded annotations, checked through tsan_probe: each hand-off Qt
// makes between threads orders the write before it against the read after
// it; a write after the hand-off, a race between other threads, one that an
// edge keyed too widely would hide (another signal of the sender, another
// call, event or receiver) and two unguarded changes of one Qt value are
// still reported.

#include "ProbeRun.h"

#include <QtTest/QtTest>

class tst_QtEdges : public QObject
{
    Q_OBJECT

private slots:
    void handOff_data();
    void handOff();
};

void tst_QtEdges::handOff_data()
{
    QTest::addColumn<QString>("probe");
    QTest::addColumn<bool>("raced");

    QTest::newRow("thread start and wait") << "thread-edge" << false;
    QTest::newRow("thread's end to a queued slot of finished()") << "finished-edge" << false;
    QTest::newRow("queued signal") << "signal-edge" << false;
    QTest::newRow("queued signal's argument of a registered type") << "argument-edge" << false;
    QTest::newRow("write after the signal") << "signal-after" << true;
    QTest::newRow("another sender's signal orders nothing") << "signal-narrow" << true;
    QTest::newRow("another signal of the sender, 13 apart, orders nothing") << "signal-sibling" << true;
    QTest::newRow("senders deleted while their signals are delivered") << "sender-gone" << false;
    QTest::newRow("queued functor") << "invoke-edge" << false;
    QTest::newRow("another queued functor to the receiver orders nothing") << "invoke-narrow" << true;
    QTest::newRow("queued call by name") << "invoke-name-edge" << false;
    QTest::newRow("a call by name to another receiver orders nothing") << "invoke-name-narrow" << true;
    QTest::newRow("blocking calls, there and back") << "blocking-edge" << false;
    QTest::newRow("blocking signals, there and back") << "blocking-signal-edge" << false;
    QTest::newRow("a queued signal's slot orders nothing back") << "queued-signal-no-return" << true;
    QTest::newRow("single-shot functor") << "singleshot-edge" << false;
    QTest::newRow("another single-shot functor to the receiver orders nothing") << "singleshot-narrow" << true;
    QTest::newRow("posted event") << "postevent-edge" << false;
    QTest::newRow("another event posted to the receiver orders nothing") << "postevent-narrow" << true;
    QTest::newRow("deleteLater") << "deletelater-edge" << false;
    QTest::newRow("another object's deleteLater orders nothing") << "deletelater-narrow" << true;
    QTest::newRow("receiver destroyed, then its sender on another thread") << "disconnect-edge" << false;
    QTest::newRow("thread pool task and its end") << "future-edge" << false;
    QTest::newRow("two string copy-assignments") << "assign-race" << true;
    QTest::newRow("string copy-assignment and conversion") << "convert-race" << true;
    QTest::newRow("byte array append and copy-assignment") << "bytes-race" << true;
}

void tst_QtEdges::handOff()
{
    QFETCH(QString, probe);
    QFETCH(bool, raced);

    checkProbe(QStringLiteral(PELTO_TSAN_PROBE), QStringLiteral("tsan_probe.cpp"), probe, raced, 120000);
}

QTEST_GUILESS_MAIN(tst_QtEdges)
#include "tst_qtedges.moc"
