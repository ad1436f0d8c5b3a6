// The preloaded libpulse annotations, checked through pulse_probe: a static
// mutex's making and a run-once block's end order what came before them
// against the thread that finds them; another static mutex, or a write after
// the block, is still reported.

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtTest/QtTest>

class tst_PulseEdges : public QObject
{
    Q_OBJECT

private slots:
    void handOff_data();
    void handOff();
};

void tst_PulseEdges::handOff_data()
{
    QTest::addColumn<QString>("probe");
    QTest::addColumn<bool>("raced");

    QTest::newRow("static mutex made, then locked by another thread") << "static-mutex-edge" << false;
    QTest::newRow("another static mutex orders nothing") << "static-mutex-narrow" << true;
    QTest::newRow("run-once block's writes") << "once-edge" << false;
    QTest::newRow("write after the run-once block") << "once-after" << true;
}

void tst_PulseEdges::handOff()
{
    QFETCH(QString, probe);
    QFETCH(bool, raced);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The probe's reports come back here rather than into the run's folder
    // of reports; the preload and the suppressions stay.
    env.insert("TSAN_OPTIONS", env.value("TSAN_OPTIONS") + ":log_path=stderr:exitcode=66");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PELTO_PULSE_PROBE), {probe});
    QVERIFY2(process.waitForFinished(60000), qPrintable(probe));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    if (process.exitCode() == 77)
        QSKIP("libpulse is not installed");
    const bool reported = errors.contains("WARNING: ThreadSanitizer: data race");

    QVERIFY2(process.exitStatus() == QProcess::NormalExit, qPrintable(errors));
    QCOMPARE(process.exitCode(), raced ? 66 : 0);
    QVERIFY2(reported == raced, qPrintable(errors));
    if (raced)
        QVERIFY2(errors.contains("pulse_probe.cpp"), qPrintable(errors));
}

QTEST_GUILESS_MAIN(tst_PulseEdges)
#include "tst_pulseedges.moc"
