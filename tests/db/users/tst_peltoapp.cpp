// Devices: finding or making a device by its hash, its row, and the rules by
// which a device takes the key values of a core record.

#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QtConcurrent>

#include "db/PeltoApp.h"
#include "db/PeltoUser.h"
#include "testlib/UsersTestEnvironment.h"

using PeltoCore::PeltoApp;
using PeltoCore::PeltoUser;
using namespace UsersTest;

// The tests share one database and one device cache that stay open from initTestCase to
// cleanupTestCase, so rows and cached devices of one test are still there in the next. Each test
// therefore works with hashes of its own. A device is obtained through PeltoApp's look-ups with an
// owner from makeOwner, and then checked twice: on the object itself and, through appColumn or
// rowCount, on its row in Pelto_App.
class TestPeltoApp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void emptyHashGivesNothing();
    void newHashMakesOneStoredDevice();
    void cachedDeviceKeepsFirstOwner();
    void takesKeyMaterial_data();
    void takesKeyMaterial();
    void concurrentLookupsMakeOneDevice();

private:
    PeltoUser *makeOwner(const QString &hash);
    // Holds the owners until cleanupTestCase, because cached devices keep a plain pointer to their
    // owner after the test that made them has ended.
    QList<PeltoUser *> owners;
    QVariant appColumn(const QString &hash, const QString &column);
};

void TestPeltoApp::initTestCase()
{
    setUpDataDirectory(QStringLiteral("apps"));
    QVERIFY(!openFreshDatabase().isEmpty());
}

void TestPeltoApp::cleanupTestCase()
{
    // Spy and count must both come before closeDatabase, which empties the cache; afterwards there
    // would be nothing to compare with.
    QSignalSpy deleted(&appCache, &PeltoNotifyList::deletedItem);
    const int cached = appCache.keys().size();
    // Without a cached device the comparison below would be 0 with 0 and prove nothing.
    QVERIFY(cached > 0);
    closeDatabase();
    QCOMPARE(deleted.count(), cached);
    QVERIFY(appCache.keys().isEmpty());
    // Last, since the devices in the cache pointed to these owners until it was emptied.
    qDeleteAll(owners);
}

// The owner gets a hash but is not saved here, so no row is written for it. The list takes
// ownership; callers must not delete the result.
PeltoUser *TestPeltoApp::makeOwner(const QString &hash)
{
    // Owners are only read for their hash here.
    auto *owner = new PeltoUser();
    owner->userIDHash = hash;
    owners.append(owner);
    return owner;
}

// The column name is put into the SQL text because a placeholder can only bind a value; the hash
// is bound. A missing row gives a null QVariant, just as a NULL column does.
QVariant TestPeltoApp::appColumn(const QString &hash, const QString &column)
{
    QSqlQuery query = execQuery(QStringLiteral("SELECT %1 FROM Pelto_App WHERE appIDHash = ?").arg(column), {hash});
    QVariant value;
    if (query.next())
        value = query.value(0);
    // Ends the statement, so that it holds no read open on the table while later calls write.
    query.finish();
    return value;
}

void TestPeltoApp::emptyHashGivesNothing()
{
    QSignalSpy added(&appCache, &PeltoNotifyList::addedItem);
    // Compared as before and after, so the check does not depend on how many devices other tests
    // stored.
    const int rowsBefore = rowCount(QStringLiteral("SELECT _id FROM Pelto_App"));
    QCOMPARE(PeltoApp::findByAppIdHash(QString(), makeOwner(QStringLiteral("u-empty"))), nullptr);
    // Here the owner is null as well; the empty hash has to be turned down before an owner is
    // needed.
    QCOMPARE(PeltoApp::fromKeyMaterial(QString(), "sec", "pk", "pk2", "k1", "k2", "k3", "k4", "sig", 1, nullptr),
             nullptr);
    QCOMPARE(added.count(), 0);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_App")), rowsBefore);
}

void TestPeltoApp::newHashMakesOneStoredDevice()
{
    PeltoUser *owner = makeOwner(QStringLiteral("u-owner-1"));
    // Watches from before the first look-up, so the count of 1 further down covers the whole test
    // up to the cache removal.
    QSignalSpy added(&appCache, &PeltoNotifyList::addedItem);

    PeltoApp *app = PeltoApp::findByAppIdHash(QStringLiteral("a-new-1"), owner);
    QVERIFY(app);
    QCOMPARE(app->appIDHash, QStringLiteral("a-new-1"));
    QVERIFY(app->id > 0);
    QCOMPARE(app->owner, owner);
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).value<PeltoDBObject *>(), static_cast<PeltoDBObject *>(app));

    // The row holds the hash and the owner's hash; verified stays unset.
    QCOMPARE(appColumn(QStringLiteral("a-new-1"), QStringLiteral("user")).toString(), QStringLiteral("u-owner-1"));
    // The owner check just before shows that the row exists; appColumn alone could not tell a
    // missing row from an unset column.
    QVERIFY(appColumn(QStringLiteral("a-new-1"), QStringLiteral("verified")).isNull());
    // Built straight from the row id, without a cache look-up, so it shows what was stored. An
    // unset verified column is read as 0.
    PeltoApp reloaded(app->id, owner);
    QCOMPARE(reloaded.keys().verified, 0);
    QCOMPARE(reloaded.appIDHash, QStringLiteral("a-new-1"));

    // A second look-up is served from the cache.
    QCOMPARE(PeltoApp::findByAppIdHash(QStringLiteral("a-new-1"), owner), app);
    QCOMPARE(added.count(), 1);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_App WHERE appIDHash = ?"), {QStringLiteral("a-new-1")}),
             1);

    // A row that is stored but not cached is read back, not made again.
    takeFromCache(appCache, QStringLiteral("a-new-1"));
    PeltoApp *again = PeltoApp::findByAppIdHash(QStringLiteral("a-new-1"), owner);
    // The old object is still alive here, so its address cannot have been reused and the pointer
    // comparison is reliable.
    QVERIFY(again && again != app);
    QCOMPARE(again->id, app->id);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_App WHERE appIDHash = ?"), {QStringLiteral("a-new-1")}),
             1);
    // Taken out of the cache, the old object belongs to the test. It is deleted only after its id
    // has been compared.
    delete app;
}

// The second look-up names another owner for the same hash. The cached object comes back as it is,
// and the owner argument has no effect on it.
void TestPeltoApp::cachedDeviceKeepsFirstOwner()
{
    PeltoUser *first = makeOwner(QStringLiteral("u-first"));
    PeltoUser *second = makeOwner(QStringLiteral("u-second"));
    PeltoApp *app = PeltoApp::findByAppIdHash(QStringLiteral("a-shared"), first);
    QCOMPARE(PeltoApp::findByAppIdHash(QStringLiteral("a-shared"), second), app);
    QCOMPARE(app->owner, first);
}

void TestPeltoApp::takesKeyMaterial_data()
{
    QTest::addColumn<bool>("alreadyKeyed");
    QTest::newRow("new device takes everything") << false;
    QTest::newRow("keyed device keeps its keys") << true;
}

// For the keyed row a first record ending in -0 with verified 1 is taken, then one ending in -1
// with verified 2. The device ends with pubKey "pk-0" and verified 1 but appIDSec "sec-1". The
// fresh row only sees the second record and ends with "pk-1" and 2.
void TestPeltoApp::takesKeyMaterial()
{
    QFETCH(bool, alreadyKeyed);
    // Each data row has its own hash; with a shared one the device of the first row would still be
    // cached and keyed in the second.
    const QString hash = alreadyKeyed ? QStringLiteral("a-keyed") : QStringLiteral("a-fresh");
    PeltoUser *owner = makeOwner(QStringLiteral("u-keys"));
    if (alreadyKeyed) {
        PeltoApp *app = PeltoApp::fromKeyMaterial(hash, "sec-0", "pk-0", "pk2-0", "u1-0", "u2-0", "u3-0", "u4-0",
                                                  "sig-0", 1, owner);
        QVERIFY(app);
        QCOMPARE(app->keys().verified, 1);
    }

    PeltoApp *app = PeltoApp::fromKeyMaterial(hash, "sec-1", "pk-1", "pk2-1", "u1-1", "u2-1", "u3-1", "u4-1",
                                              "sig-1", 2, owner);
    QVERIFY(app);
    const PeltoApp::Keys keys = app->keys();
    // The sealed app ID and the four unstored values always follow the record.
    QCOMPARE(keys.appIDSec, QByteArray("sec-1"));
    QCOMPARE(keys.unstoredKey1, QByteArray("u1-1"));
    QCOMPARE(keys.unstoredKey2, QByteArray("u2-1"));
    QCOMPARE(keys.unstoredKey3, QByteArray("u3-1"));
    QCOMPARE(keys.unstoredKey4, QByteArray("u4-1"));
    // Public keys, signature and verification are kept once set.
    const QByteArray suffix = alreadyKeyed ? "-0" : "-1";
    QCOMPARE(keys.pubKey, "pk" + suffix);
    QCOMPARE(keys.pubKey2, "pk2" + suffix);
    QCOMPARE(keys.ecSigningKeySig, "sig" + suffix);
    QCOMPARE(keys.verified, alreadyKeyed ? 1 : 2);

    // What is stored is what the object holds; the unstored values never reach the row.
    QCOMPARE(appColumn(hash, QStringLiteral("appIDSec")).toByteArray(), QByteArray("sec-1"));
    QCOMPARE(appColumn(hash, QStringLiteral("pubKey")).toByteArray(), "pk" + suffix);
    QCOMPARE(appColumn(hash, QStringLiteral("verified")).toInt(), alreadyKeyed ? 1 : 2);
    // Selects all columns, so a value that landed in an unexpected column would be found too.
    QSqlQuery all = execQuery(QStringLiteral("SELECT * FROM Pelto_App WHERE appIDHash = ?"), {hash});
    QVERIFY(all.next());
    for (int i = 0; i < all.record().count(); ++i)
        QVERIFY(!all.value(i).toByteArray().contains("u2-1"));
    all.finish();
}

// Sixteen look-ups run over four hashes, four for each, so several threads can miss the cache for
// the same hash at once. All of them must still get one object and leave one row.
void TestPeltoApp::concurrentLookupsMakeOneDevice()
{
    PeltoUser *owner = makeOwner(QStringLiteral("u-race"));
    QList<QString> hashes;
    // For example i = 1, 5, 9 and 13 all ask for "a-race-1".
    for (int i = 0; i < 16; ++i)
        hashes << QStringLiteral("a-race-%1").arg(i % 4);
    QThreadPool pool;
    // A pool of its own with a fixed size keeps the look-ups overlapping even on a machine with
    // few cores, where the global pool would have fewer threads.
    pool.setMaxThreadCount(8);
    QList<QFuture<PeltoApp *>> futures;
    for (const QString &hash : qAsConst(hashes))
        futures << QtConcurrent::run(&pool, [owner, hash]() { return PeltoApp::findByAppIdHash(hash, owner); });
    QList<PeltoApp *> found;
    for (QFuture<PeltoApp *> &future : futures)
        found << future.result();
    for (int i = 0; i < found.size(); ++i) {
        QVERIFY(found.at(i));
        // The results are in the order of the hashes, so index 6 is compared with index 2, both
        // for "a-race-2".
        QCOMPARE(found.at(i), found.at(i % 4));
    }
    // Equal pointers do not rule out a second insert, so the rows are counted as well.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_App WHERE appIDHash = ?"),
                          {QStringLiteral("a-race-%1").arg(i)}),
                 1);
    }
}

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// after it.
QTEST_MAIN(TestPeltoApp)
#include "tst_peltoapp.moc"
