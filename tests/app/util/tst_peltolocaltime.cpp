// PeltoLocalTime gives the local date and time that Qt gives, also around the
// zone's changes of offset, whatever order the instants come in.
#include "app/PeltoLocalTime.h"

#include <QDateTime>
#include <QTest>

class TestPeltoLocalTime : public QObject
{
    Q_OBJECT
private slots:
    void sameAsQt_data();
    void sameAsQt();
    void longRunSameAsQt();
};

void TestPeltoLocalTime::sameAsQt_data()
{
    QTest::addColumn<qint64>("instant");
    // The zone is Europe/Helsinki (see CMakeLists.txt): summer time began
    // at 2024-03-31 01:00 UTC and ended at 2024-10-27 01:00 UTC.
    const qint64 spring = QDateTime(QDate(2024, 3, 31), QTime(1, 0), Qt::UTC).toSecsSinceEpoch();
    const qint64 autumn = QDateTime(QDate(2024, 10, 27), QTime(1, 0), Qt::UTC).toSecsSinceEpoch();
    for (qint64 change : {spring, autumn}) {
        const QByteArray name = QDateTime::fromSecsSinceEpoch(change, Qt::UTC).toString(Qt::ISODate).toLatin1();
        QTest::newRow(name + " -1h") << change - 3600;
        QTest::newRow(name + " -1s") << change - 1;
        QTest::newRow(name) << change;
        QTest::newRow(name + " +1s") << change + 1;
        QTest::newRow(name + " +14m59s") << change + 899;
    }
    QTest::newRow("epoch") << qint64(0);
    QTest::newRow("before the epoch") << qint64(-86400 * 400 - 1);
    QTest::newRow("midnight local") << QDateTime(QDate(2024, 6, 1), QTime(0, 0)).toSecsSinceEpoch();
    QTest::newRow("a second before midnight local")
        << QDateTime(QDate(2024, 6, 1), QTime(0, 0)).toSecsSinceEpoch() - 1;
}

void TestPeltoLocalTime::sameAsQt()
{
    QFETCH(qint64, instant);
    const QDateTime expected = QDateTime::fromSecsSinceEpoch(instant);
    // Twice: the second answer comes from the kept offset.
    for (int pass = 0; pass < 2; ++pass) {
        QCOMPARE(PeltoLocalTime::dateAt(instant), expected.date());
        QCOMPARE(PeltoLocalTime::timeAt(instant), expected.time());
        QCOMPARE(PeltoLocalTime::offsetAt(instant), expected.offsetFromUtc());
    }
}

void TestPeltoLocalTime::longRunSameAsQt()
{
    // Every 7 minutes 13 seconds over the days around both changes of 2024,
    // forwards and backwards.
    const qint64 spring = QDateTime(QDate(2024, 3, 30), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    const qint64 autumn = QDateTime(QDate(2024, 10, 26), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    for (qint64 start : {spring, autumn}) {
        for (qint64 t = start; t < start + 3 * 86400; t += 433)
            QCOMPARE(PeltoLocalTime::dateTimeAt(t).time(), QDateTime::fromSecsSinceEpoch(t).time());
        for (qint64 t = start + 3 * 86400; t > start; t -= 433)
            QCOMPARE(PeltoLocalTime::dateTimeAt(t).date(), QDateTime::fromSecsSinceEpoch(t).date());
    }
}

QTEST_GUILESS_MAIN(TestPeltoLocalTime)
#include "tst_peltolocaltime.moc"
