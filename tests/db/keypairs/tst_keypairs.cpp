// Stored key pairs and the key-pair factory's stock checks, on a real
// encrypted database.

#include <QDateTime>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include "testlib/TestAppClock.h"
#include "testlib/TestWallClock.h"
#include "testlib/UsersTestEnvironment.h"
#include "app/PeltoAppClock.h"
#include "db/PeltoAccount.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoKeyPair.h"
#include "db/PeltoKeyPairFactory.h"
#include "db/PeltoSessionLinks.h"

using PeltoCore::PeltoKeyPair;

namespace {

// The key material is derived from the timestamp, so a row made with timestamp 100 carries
// "private-100" and "public-100" and a test can recognise it later. Tests that tell rows apart
// this way need distinct timestamps.
void addKey(qint64 identifier, qint64 timestamp, bool fallback, qint64 expireTime = 0, int threshold = 0)
{
    PeltoKeyPair *pair = PeltoKeyPair::PeltoKeyPairFromValues(
        fallback, expireTime, identifier, "private-" + QByteArray::number(timestamp),
        "public-" + QByteArray::number(timestamp), timestamp);
    // The factory call takes no threshold, so it is set on the object before save() writes the
    // row. Deleting the object afterwards frees only the memory; the row stays for the test.
    pair->threshold = threshold;
    pair->save();
    delete pair;
}

// Returns the first column of the result, in the order the statement gives. No rows make an empty
// list, on which value(0) yields 0, and a NULL also reads as 0, so a check against 0 cannot tell
// these cases apart.
QList<qint64> rows(const QString &sql)
{
    QList<qint64> values;
    QSqlQuery query = execQuery(sql);
    while (query.next())
        values.append(query.value(0).toLongLong());
    // Ends the statement at once, so that it holds no read on the database while later statements
    // or other threads write.
    query.finish();
    return values;
}

// Sorting in SQL makes the comparison independent of insertion order; the timestamps stand for the
// rows that survived a call.
QList<qint64> timestamps()
{
    return rows(QStringLiteral("SELECT timestamp FROM Pelto_KeyPair ORDER BY timestamp"));
}

} // namespace

// The tests share one database and one account. Qt Test calls init() before each test function and
// before each row of its _data table, so a test finds no key pairs but the ones it adds itself.
class tst_KeyPairs : public QObject
{
    Q_OBJECT

private:
    // Owned here, while PeltoSessionLinks only gets the pointer. It stays valid from
    // initTestCase() until cleanupTestCase().
    PeltoCore::PeltoAccount *account = nullptr;

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void saveInsertsOneRowWithItsIdentifier();
    void listByIdentifierOldestFirst();
    void newestFallbackDropsOlderRowsOfItsIdentifier();
    void pruneFallbackKeys_data();
    void pruneFallbackKeys();
    void scheduleExpiryTouchesOnlyOldOrdinaryKeys();
    void expiryOnUse_data();
    void expiryOnUse();
    void usedKeyExpiresInServerTime_data();
    void usedKeyExpiresInServerTime();
    void deleteExpiredKeepsKeysWithoutExpiry();
    void fallbackStockSize_data();
    void fallbackStockSize();
    void checkLocalKeys_data();
    void checkLocalKeys();
    void checkServerKeyCount_data();
    void checkServerKeyCount();
    void stockTakenWhileRefilled();
};

void tst_KeyPairs::initTestCase()
{
    UsersTest::setUpDataDirectory(QStringLiteral("keypairs"));
    const QString key = UsersTest::openFreshDatabase();
    QVERIFY(!key.isEmpty());
    // The core session is opened with the key that opening the database returned, so the database
    // comes first. The account is saved after both, and its single row is the one
    // stockTakenWhileRefilled() reads highE from.
    QCOMPARE(UsersTest::openCoreSession(QStringLiteral("keyholder"), QStringLiteral("a long enough password"), key), 1);
    account = new PeltoCore::PeltoAccount;
    account->modified = true;
    account->save();
    // The static key-pair calls take no account argument. Through this link keyPairsByIdentifier()
    // reaches the object whose highE the tests check.
    PeltoSessionLinks::setAccount(account);
}

// Conversations go too, because the unread one that pruneFallbackKeys() inserts would keep old
// fallback keys alive in later tests. highE is reset in memory only, since look-ups raise it and
// scheduleExpiry() compares against it.
void tst_KeyPairs::init()
{
    runStatement(QStringLiteral("DELETE FROM Pelto_KeyPair"));
    runStatement(QStringLiteral("DELETE FROM Pelto_Convo"));
    PeltoCore::PeltoConvo::detachFromSession();
    account->highE = 0;
}

void tst_KeyPairs::cleanupTestCase()
{
    // The link is cleared before the account is deleted, so that it never points at freed memory.
    // The database and the core session close last.
    PeltoSessionLinks::clear();
    delete account;
    closeDatabase();
    UsersTest::closeCoreSession();
}

void tst_KeyPairs::saveInsertsOneRowWithItsIdentifier()
{
    PeltoKeyPair *pair = PeltoKeyPair::PeltoKeyPairFromValues(false, 0, 42, "sk", "pk", 7);
    QVERIFY(pair->save());
    QCOMPARE(pair->id, 42);
    QVERIFY(!pair->modified);
    // The first save clears modified, and a second one returns false without adding a row, as the
    // single 42 read back below shows.
    QVERIFY(!pair->save()); // written once
    delete pair;
    QCOMPARE(rows(QStringLiteral("SELECT identifier FROM Pelto_KeyPair")), QList<qint64>{42});
    QCOMPARE(rows(QStringLiteral("SELECT needsUpload FROM Pelto_KeyPair")), QList<qint64>{1});
    QCOMPARE(PeltoKeyPair::highestIdentifier(), 42);
}

void tst_KeyPairs::listByIdentifierOldestFirst()
{
    QCOMPARE(PeltoKeyPair::highestIdentifier(), 0);
    // The newer row goes in first, so the order 100, 200 can only come from sorting by timestamp.
    // The row with identifier 8 must not appear in the result.
    addKey(7, 200, false);
    addKey(7, 100, false);
    addKey(8, 150, false);
    QList<PeltoKeyPair *> pairs = PeltoKeyPair::keyPairsByIdentifier(7);
    QCOMPARE(pairs.size(), 2);
    QCOMPARE(pairs.at(0)->timestamp, 100);
    QCOMPARE(pairs.at(0)->privateKey, QByteArray("private-100"));
    QCOMPARE(pairs.at(1)->timestamp, 200);
    QCOMPARE(pairs.at(1)->publicKey, QByteArray("public-200"));
    // The caller owns the listed pairs; deleting them leaves their rows in place.
    qDeleteAll(pairs);
    QCOMPARE(account->highE, 7); // the highest identifier that messages name
    // A look-up that finds nothing does not raise highE: 9 is above 7, yet the account stays at 7.
    QVERIFY(PeltoKeyPair::keyPairsByIdentifier(9).isEmpty());
    QCOMPARE(account->highE, 7);
}

// newestFallback() is a look-up with a side effect. Of the timestamps 50, 100 and 200 it returns
// 200 and deletes 100, which has the same identifier 7. The row at 50 is older still but belongs
// to identifier 3, so it stays. Without fallback keys the result is null.
void tst_KeyPairs::newestFallbackDropsOlderRowsOfItsIdentifier()
{
    QVERIFY(!PeltoKeyPair::newestFallback());
    addKey(7, 100, true);
    addKey(7, 200, true);
    addKey(3, 50, true);
    PeltoKeyPair *newest = PeltoKeyPair::newestFallback();
    QVERIFY(newest);
    QCOMPARE(newest->timestamp, 200);
    QCOMPARE(newest->identifier, 7);
    delete newest;
    QCOMPARE(timestamps(), (QList<qint64>{50, 200}));
}

void tst_KeyPairs::pruneFallbackKeys_data()
{
    QTest::addColumn<int>("fallbackKeys");
    QTest::addColumn<bool>("unread");
    QTest::addColumn<QList<qint64>>("left");
    // Two fallback keys are left alone. From three on, one call removes just the oldest: four keys
    // at 100 to 400 leave 200, 300 and 400, not the newest two. With unread messages in a
    // conversation even the third key stays.
    QTest::newRow("two") << 2 << false << QList<qint64>{100, 200};
    QTest::newRow("three") << 3 << false << QList<qint64>{200, 300};
    QTest::newRow("four") << 4 << false << QList<qint64>{200, 300, 400};
    QTest::newRow("three, unread messages") << 3 << true << QList<qint64>{100, 200, 300};
}

void tst_KeyPairs::pruneFallbackKeys()
{
    QFETCH(int, fallbackKeys);
    QFETCH(bool, unread);
    QFETCH(QList<qint64>, left);
    for (int i = 1; i <= fallbackKeys; ++i)
        addKey(10 + i, 100 * i, true);
    if (unread) {
        runStatement(QStringLiteral("INSERT INTO Pelto_Convo (vGroupID, unreadMessages) VALUES ('g-unread', 2)"));
    }
    PeltoKeyPair::pruneFallbackKeys();
    QCOMPARE(timestamps(), left);
}

void tst_KeyPairs::scheduleExpiryTouchesOnlyOldOrdinaryKeys()
{
    account->highE = 10;
    addKey(5, 1, false);          // below highE, no expiry: scheduled
    addKey(6, 2, false, 999);     // already has one
    addKey(7, 3, true);           // fallback
    addKey(10, 4, false);         // at highE
    addKey(12, 5, false);         // above
    // Only an identifier strictly below highE qualifies: with highE at 10, key 5 is scheduled and
    // key 10 is not. The first expected value is -1 + 2592000 seconds, which is 30 days; the 999
    // already stored is not overwritten.
    PeltoKeyPair::scheduleExpiry();
    // Without an application clock the time counts from -1.
    QCOMPARE(rows(QStringLiteral("SELECT expireTime FROM Pelto_KeyPair ORDER BY timestamp")),
             (QList<qint64>{2591999, 999, 0, 0, 0}));
}

void tst_KeyPairs::expiryOnUse_data()
{
    QTest::addColumn<bool>("fallback");
    QTest::addColumn<qint64>("expireTime");
    QTest::addColumn<bool>("changes");
    QTest::newRow("ordinary key") << false << qint64(0) << true;
    QTest::newRow("fallback key") << true << qint64(0) << false;
    QTest::newRow("already expiring") << false << qint64(555) << false;
}

void tst_KeyPairs::expiryOnUse()
{
    QFETCH(bool, fallback);
    QFETCH(qint64, expireTime);
    QFETCH(bool, changes);
    addKey(21, 1, fallback, expireTime);
    QList<PeltoKeyPair *> pairs = PeltoKeyPair::keyPairsByIdentifier(21);
    QCOMPARE(pairs.size(), 1);
    // The call writes the row itself: the pairs are deleted without a save() and the new time is
    // then read from the table.
    pairs.first()->startExpiryOnUse();
    qDeleteAll(pairs);
    const qint64 stored = rows(QStringLiteral("SELECT expireTime FROM Pelto_KeyPair")).value(0);
    if (changes) {
        const qint64 expected = currentUnixTime() + 691200;
        // The clock is read once inside startExpiryOnUse() and again here, so the two may differ
        // by a tick; five seconds allow for a slow run.
        QVERIFY(qAbs(stored - expected) <= 5);
    } else {
        QCOMPARE(stored, expireTime);
    }
}

void tst_KeyPairs::usedKeyExpiresInServerTime_data()
{
    QTest::addColumn<qint64>("machineOff");
    QTest::newRow("machine 2 h ahead") << qint64(7200);
    QTest::newRow("machine 2 h behind") << qint64(-7200);
    QTest::newRow("true machine clock") << qint64(0);
}

// A used key pair lives its lifetime from the application clock's time of
// use, whatever the machine's clock says; the sweep that deletes it reads
// the same clock.
void tst_KeyPairs::usedKeyExpiresInServerTime()
{
    QFETCH(qint64, machineOff);
    constexpr qint64 usedKeyLifetime = 691200; // eight days
    // Read before the machine clock is shifted, so that the offset cannot get into the expected
    // value.
    const qint64 serverNow = QDateTime::currentSecsSinceEpoch();
    TestAppClock::TestClock clock(serverNow);
    TestWallClock::Shifted machine(machineOff);
    addKey(22, 1, false);
    QList<PeltoKeyPair *> pairs = PeltoKeyPair::keyPairsByIdentifier(22);
    QCOMPARE(pairs.size(), 1);
    pairs.first()->startExpiryOnUse();
    qDeleteAll(pairs);
    // The comparison is exact. If the machine clock were used, the first two rows would be off by
    // 7200 seconds either way.
    QCOMPARE(rows(QStringLiteral("SELECT expireTime FROM Pelto_KeyPair")).value(0),
             serverNow + usedKeyLifetime);
    // The limit is exclusive: at exactly the expiry time the key is still there, and one second
    // later the sweep deletes it.
    clock.set(serverNow + usedKeyLifetime);
    PeltoKeyPair::deleteExpired();
    QCOMPARE(rows(QStringLiteral("SELECT COUNT(*) FROM Pelto_KeyPair")).value(0), 1);
    clock.set(serverNow + usedKeyLifetime + 1);
    PeltoKeyPair::deleteExpired();
    QCOMPARE(rows(QStringLiteral("SELECT COUNT(*) FROM Pelto_KeyPair")).value(0), 0);
}

void tst_KeyPairs::deleteExpiredKeepsKeysWithoutExpiry()
{
    addKey(1, 1, false, 0);
    addKey(2, 2, false, -5); // expired before any clock time
    // Keys 2 and 3 have the same expiry of -5, so only the fallback flag decides that key 3 stays.
    // Key 1 stays because an expireTime of 0 means that none is set.
    addKey(3, 3, true, -5);  // fallback keys never expire
    PeltoKeyPair::deleteExpired();
    QCOMPARE(timestamps(), (QList<qint64>{1, 3}));
}

void tst_KeyPairs::fallbackStockSize_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("size");
    // The -1 is no threshold but tells the test to store no key at all. The other sizes are the
    // threshold plus 5, capped at 200: 40 gives 45, and 196 gives 200 instead of 201.
    QTest::newRow("no fallback key") << -1 << 20;
    QTest::newRow("threshold 0") << 0 << 25;
    QTest::newRow("threshold 40") << 40 << 45;
    QTest::newRow("threshold 196") << 196 << 200;
}

void tst_KeyPairs::fallbackStockSize()
{
    QFETCH(int, threshold);
    QFETCH(int, size);
    if (threshold >= 0)
        addKey(30, 1, true, 0, threshold);
    QCOMPARE(PeltoKeyPair::fallbackStockSize(), size);
}

void tst_KeyPairs::checkLocalKeys_data()
{
    QTest::addColumn<QList<int>>("fallbackThresholds");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<int>("fallbackKeysLeft");
    QTest::newRow("no fallback key") << QList<int>{} << true << 0;
    QTest::newRow("one in stock") << QList<int>{20} << false << 1;
    // A request goes out here although a fallback key remains: of the two stored, with thresholds
    // 20 and 250, one is removed during the check. The single key with threshold 20 above causes
    // neither.
    QTest::newRow("one from an old rule") << QList<int>{20, 250} << true << 1;
}

void tst_KeyPairs::checkLocalKeys()
{
    QFETCH(QList<int>, fallbackThresholds);
    QFETCH(bool, asks);
    QFETCH(int, fallbackKeysLeft);
    for (int i = 0; i < fallbackThresholds.size(); ++i)
        addKey(40 + i, i + 1, true, 0, fallbackThresholds.at(i));
    PeltoCore::PeltoKeyPairFactory factory;
    // The spy records only what is emitted after it is attached, so it comes before the check.
    QSignalSpy asked(&factory, &PeltoCore::PeltoKeyPairFactory::acceptkeyrequests);
    factory.checkLocalKeys();
    QCOMPARE(asked.count(), asks ? 1 : 0);
    if (asks)
        QCOMPARE(asked.first(), (QVariantList{20, true}));
    QCOMPARE(rows(QStringLiteral("SELECT COUNT(*) FROM Pelto_KeyPair WHERE dnd=1")).value(0), fallbackKeysLeft);
}

void tst_KeyPairs::checkServerKeyCount_data()
{
    QTest::addColumn<int>("serverCount");
    QTest::addColumn<bool>("enough");
    QTest::addColumn<bool>("asks");
    // Enough means strictly more than 100. Between the two limits nothing happens: 100 and 7 are
    // not enough, yet neither asks for new keys. Of these counts only 0 does.
    QTest::newRow("plenty") << 101 << true << false;
    QTest::newRow("exactly 100") << 100 << false << false;
    QTest::newRow("some") << 7 << false << false;
    QTest::newRow("none") << 0 << false << true;
}

void tst_KeyPairs::checkServerKeyCount()
{
    QFETCH(int, serverCount);
    QFETCH(bool, enough);
    QFETCH(bool, asks);
    PeltoCore::PeltoKeyPairFactory factory;
    // Constructing a factory makes it the one instance() returns, so the test's local object is
    // the one in use for this data row.
    QCOMPARE(PeltoCore::PeltoKeyPairFactory::instance(), &factory);
    QSignalSpy asked(&factory, &PeltoCore::PeltoKeyPairFactory::acceptkeyrequests);
    factory.checkServerKeyCount(serverCount);
    QCOMPARE(factory.enoughKeys.load(), enough);
    // The spy is called directly during the emit, so its count is final once checkServerKeyCount()
    // returns. The request itself is made on another thread, which is why requestsMade below is
    // polled instead of compared once.
    QCOMPARE(asked.count(), asks ? 1 : 0);
    if (asks) {
        QCOMPARE(asked.first(), (QVariantList{20, true}));
        // The request reaches the factory's own thread, where it is made.
        QTRY_COMPARE(factory.requestsMade.load(), 1);
    }
}

// Openings on several threads take one-time keys (each raising the account's
// highE and saving it) while a key upload stores new ones.
void tst_KeyPairs::stockTakenWhileRefilled()
{
    const int stock = 120;
    const int takers = 3;
    for (int id = 1; id <= stock; ++id)
        addKey(id, id, false);
    // Holds all threads back until the last one exists, so that taking and storing really overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < takers; ++t) {
        threads.emplace_back([t, &go] {
            while (!go)
                std::this_thread::yield();
            // The takers share out the identifiers without overlap: with t = 0 it is 120, 117 down
            // to 3, with t = 1 it is 119 down to 2, with t = 2 it is 118 down to 1. Going
            // downwards, later look-ups bring lower identifiers, which must not pull highE back.
            for (int id = stock - t; id > 0; id -= takers) {
                const QList<PeltoKeyPair *> pairs = PeltoKeyPair::keyPairsByIdentifier(id);
                for (PeltoKeyPair *pair : pairs)
                    PeltoKeyPair::deleteByIdentifierAndTimestamp(pair->identifier, pair->timestamp);
                qDeleteAll(pairs);
            }
        });
    }
    threads.emplace_back([&go] {
        while (!go)
            std::this_thread::yield();
        // Stores 121 to 240, which no taker looks up, so these keys must not raise highE above
        // 120.
        for (int id = stock + 1; id <= 2 * stock; ++id)
            addKey(id, id, false);
    });
    go = true;
    // All threads must be joined before the comparisons, which return early on failure: destroying
    // a thread that is still joinable ends the program.
    for (std::thread &thread : threads)
        thread.join();
    // The highest identifier taken wins, in memory and in the row.
    QCOMPARE(qint64(account->highE), qint64(stock));
    QCOMPARE(rows(QStringLiteral("SELECT highE FROM Pelto_Account")), QList<qint64>{stock});
    QCOMPARE(rows(QStringLiteral("SELECT COUNT(*) FROM Pelto_KeyPair WHERE identifier <= %1").arg(stock)),
             QList<qint64>{0});
    // 120 keys were taken and 120 stored, so exactly the new ones remain.
    QCOMPARE(rows(QStringLiteral("SELECT COUNT(*) FROM Pelto_KeyPair")), QList<qint64>{stock});
}

QTEST_MAIN(tst_KeyPairs)
#include "tst_keypairs.moc"
