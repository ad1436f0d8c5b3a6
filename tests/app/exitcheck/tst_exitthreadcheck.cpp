// The exit check (tests/testlib/ExitThreadCheck), linked into a probe program
// that leaves a thread behind: a thread of ours still running when main
// returns fails the program, however soon it would end, and also when a
// static's destructor would end it; one that is ending as main returns, or
// one that is not ours, does not.

#include <QProcess>
#include <QtTest>

namespace {

// A probe that returns at once; the longest wait is the check's grace.
const int boundMs = 60000;

} // namespace

class TestExitThreadCheck : public QObject
{
    Q_OBJECT

private slots:
    void threadsLeftAtExit_data();
    void threadsLeftAtExit();
};

void TestExitThreadCheck::threadsLeftAtExit_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("named");

    QTest::newRow("control: joined before main returns") << QStringList{"joined", "PeltoProbe"} << 0 << QString();
    QTest::newRow("ending as main returns") << QStringList{"std", "PeltoProbe", "20"} << 0 << QString();
    QTest::newRow("a std::thread of ours, 1 s after main")
        << QStringList{"std", "PeltoProbe", "1000"} << 1 << "PeltoProbe";
    QTest::newRow("the video player's picture thread, 1 s after main")
        << QStringList{"qthread", "PeltoVideoPlay", "1000"} << 1 << "PeltoVideoPlay";
    QTest::newRow("the video player's sound thread, 1 s after main")
        << QStringList{"qthread", "PeltoAudioPlay", "1000"} << 1 << "PeltoAudioPlay";
    QTest::newRow("an unnamed QThread, 1 s after main") << QStringList{"qthread", "", "1000"} << 1 << "QThread";
    QTest::newRow("QThread::create, 1 s after main") << QStringList{"create", "1000"} << 1 << "QThread";
    QTest::newRow("joined only as the statics go") << QStringList{"static", "PeltoProbe"} << 1 << "PeltoProbe";
    // A library's thread (here named as GLib's) is not the check's to judge.
    QTest::newRow("not ours") << QStringList{"std", "gmain", "1000"} << 0 << QString();
}

void TestExitThreadCheck::threadsLeftAtExit()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, named);
    QProcess probe;
    probe.start(QStringLiteral(PELTO_EXIT_PROBE), arguments);
    QVERIFY2(probe.waitForFinished(boundMs), "the probe did not end");
    const QString errors = QString::fromLocal8Bit(probe.readAllStandardError());
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QVERIFY2(probe.exitCode() == exitCode, qPrintable(QStringLiteral("exit code %1: %2").arg(probe.exitCode()).arg(errors)));
    if (named.isEmpty()) {
        QVERIFY2(!errors.contains(QStringLiteral("FAIL!")), qPrintable(errors));
    } else {
        QVERIFY2(errors.contains(QStringLiteral("[%1]").arg(named)), qPrintable(errors));
    }
}

QTEST_GUILESS_MAIN(TestExitThreadCheck)
#include "tst_exitthreadcheck.moc"
