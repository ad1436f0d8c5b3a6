// The preloaded libpulse annotations, checked through pulse_probe: a static
// mutex's making and a run-once block's end order what came before them
// against the thread that finds them; another static mutex, or a write after
// the block, is still reported.

#include "ProbeRun.h"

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

    checkProbe(QStringLiteral(PELTO_PULSE_PROBE), QStringLiteral("pulse_probe.cpp"), probe, raced, 60000);
}

QTEST_GUILESS_MAIN(tst_PulseEdges)
#include "tst_pulseedges.moc"
