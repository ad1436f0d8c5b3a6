// Contact records: numbered in creation order by one counter for the whole
// run, and only valid phone numbers kept.

#include "contacts/Contact.h"

#include <QThread>

#include <vector>
#include <QtTest>

// Checks how contact records get their ids and which phone texts they accept. The counter is
// shared by the whole process, so the test that expects ids 1 and 2 has to stay first: Qt Test
// runs the slots in declaration order, and the others create records too.
class TestContactRecords : public QObject
{
    Q_OBJECT

private slots:
    void firstRecordIsNumberedOneAndOnward();
    void numbersNeverRepeatAcrossThreads();
    void phones_data();
    void phones();
};

void TestContactRecords::firstRecordIsNumberedOneAndOnward()
{
    Contact first(Contact::Google);
    Contact second(Contact::Yahoo);
    QCOMPARE(first.id, QStringLiteral("1"));
    QCOMPARE(second.id, QStringLiteral("2"));
    QCOMPARE(first.source, 3);
    QVERIFY(first.emails.isEmpty() && first.phones.isEmpty());
}

void TestContactRecords::numbersNeverRepeatAcrossThreads()
{
    // Sized before the threads start and never resized, so each thread can append to its own list
    // without a lock.
    std::vector<QStringList> ids(4);
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs.
        threads.append(QThread::create([&ids, t] {
            for (int i = 0; i < 500; ++i) {
                Contact record(Contact::Outlook);
                ids[t].append(record.id);
            }
        }));
        threads.last()->start();
    }
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(10000));
        delete thread;
    }
    QSet<QString> all;
    for (const QStringList &list : ids)
        all.unite(QSet<QString>(list.begin(), list.end()));
    // A set drops duplicates, so 4 x 500 ids give 2000 only if no two are equal.
    QCOMPARE(all.size(), 2000);
}

void TestContactRecords::phones_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("kept");
    QTest::newRow("valid US number") << "+1 202 555 0143" << true;
    QTest::newRow("not a number") << "call me" << false;
    QTest::newRow("too short") << "+1 20" << false;
}

void TestContactRecords::phones()
{
    QFETCH(QString, text);
    QFETCH(bool, kept);
    Contact record(Contact::Google);
    QCOMPARE(record.addPhone(text), kept);
    QCOMPARE(record.phones.size(), kept ? 1 : 0);
}

QTEST_MAIN(TestContactRecords)
#include "tst_contactrecords.moc"
