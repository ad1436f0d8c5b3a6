// User rows and the user cache, against a real core session and a real
// encrypted database: lookups by hash and by plain ID, one object per user
// across threads, rows that never hold a plain ID, nickname or picture in the
// clear, what a save, an insert and a remove write and read, and who frees a
// removed user.

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent>

#include "db/PeltoApp.h"
#include "db/PeltoUser.h"
#include "app/PeltoUtil.h"
#include "testlib/UsersTestEnvironment.h"
#include "UserTestSession.h"

using PeltoCore::PeltoApp;
using PeltoCore::PeltoUser;
using namespace UsersTest;
using namespace UserTestSession;

// The engine's row trace, reached through the driver's connection handle.
extern "C" int sqlite3_trace_v2(void *db, unsigned mask, int (*callback)(unsigned, void *, void *, void *),
                                void *context);
extern "C" const char *sqlite3_sql(void *statement);

namespace {

const unsigned traceRow = 0x04;

// A user that says when it is freed.
class WatchedUser : public PeltoUser
{
public:
    explicit WatchedUser(bool *freed_) : freed(freed_) {}
    ~WatchedUser() override { *freed = true; }

private:
    bool *freed;
};

// Counts the rows that SELECT statements give; the column lists that table
// models read (PRAGMA table_info) are not stored data.
int countRow(unsigned, void *context, void *statement, void *)
{
    const char *sql = sqlite3_sql(statement);
    if (sql && QByteArray(sql).trimmed().toUpper().startsWith("SELECT"))
        ++*static_cast<int *>(context);
    return 0;
}

} // namespace

class TestPeltoUserRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void lookupsByHashAndByAlias();
    void lookupMissesCacheNothing();
    void concurrentLoadsShareOneObject();
    void devicesOfALostLoadKeepALiveOwner();
    void rowsHoldNoPlainIdentity();
    void saveWritesOnceAndRemoveForgets();
    void insertReadsNoOtherRows();
    void removedUserIsFreedByItsLastReference_data();
    void removedUserIsFreedByItsLastReference();
    void savedPictureSurvivesARowReadWithoutIt();
    void selfUserIsHiddenAndCached();

private:
    Counters counters;
};

void TestPeltoUserRows::initTestCase()
{
    startUserSession(QStringLiteral("users-rows"), &counters);
}

void TestPeltoUserRows::cleanupTestCase()
{
    endUserSession();
}

void TestPeltoUserRows::init()
{
    counters = Counters();
}

void TestPeltoUserRows::lookupsByHashAndByAlias()
{
    QSignalSpy added(&userCache, &PeltoNotifyList::addedItem);
    PeltoUser *alice = newUser(QStringLiteral("alice2042"));
    QVERIFY(alice);
    QVERIFY(alice->id > 0);
    QVERIFY(!alice->userIDHash.isEmpty());
    QVERIFY(!alice->sealed().userAliasHash.isEmpty());
    QCOMPARE(added.count(), 1);
    QCOMPARE(alice->userId(), QStringLiteral("alice2042"));
    QCOMPARE(alice->idKind, 0);

    // By hash and by plain ID (through the secure alias) the cached object comes back.
    QCOMPARE(PeltoUser::findByUserIdHash(alice->userIDHash), alice);
    QCOMPARE(PeltoUser::findByUserId(QStringLiteral("alice2042")), alice);
    QCOMPARE(PeltoUser::findOrCreateByUserId(QStringLiteral("alice2042")), alice);
    int status = 0;
    QCOMPARE(PeltoUser::secureAlias(QStringLiteral("alice2042"), &status), alice->sealed().userAliasHash);
    QCOMPARE(status, 1);
    QCOMPARE(added.count(), 1);

    // Out of the cache, the row is read back into a new object with decoded names.
    const QString hash = alice->userIDHash;
    takeFromCache(userCache, hash);
    PeltoUser *reloaded = PeltoUser::findByUserId(QStringLiteral("alice2042"));
    QVERIFY(reloaded && reloaded != alice);
    QCOMPARE(reloaded->id, alice->id);
    QCOMPARE(reloaded->sealed().userAlias, alice->sealed().userAlias);
    QCOMPARE(reloaded->userId(), QStringLiteral("alice2042"));
    QCOMPARE(PeltoUser::findByUserIdHash(hash), reloaded);
    QCOMPARE(added.count(), 2);
    delete alice;

    // A plain ID nobody stored is not found, but can be made.
    QCOMPARE(PeltoUser::findByUserId(QStringLiteral("bob77x")), nullptr);
    PeltoUser *bob = PeltoUser::findOrCreateByUserId(QStringLiteral("bob77x"));
    QVERIFY(bob);
    QCOMPARE(PeltoUser::findByUserId(QStringLiteral("bob77x")), bob);
}

void TestPeltoUserRows::lookupMissesCacheNothing()
{
    QSignalSpy added(&userCache, &PeltoNotifyList::addedItem);
    const int cached = userCache.keys().size();
    QCOMPARE(PeltoUser::findByUserIdHash(QStringLiteral("u-no-such-hash")), nullptr);
    QCOMPARE(PeltoUser::findByUserId(QString()), nullptr);
    QCOMPARE(PeltoUser::findByUserId(QStringLiteral("nobody99")), nullptr);
    QCOMPARE(userCache.keys().size(), cached);
    QCOMPARE(added.count(), 0);
}

void TestPeltoUserRows::concurrentLoadsShareOneObject()
{
    PeltoUser *kim = newUser(QStringLiteral("kim7878"));
    QVERIFY(kim);
    const QString hash = kim->userIDHash;
    takeFromCache(userCache, hash);
    delete kim;

    QThreadPool pool;
    pool.setMaxThreadCount(8);
    QList<QFuture<PeltoUser *>> futures;
    for (int i = 0; i < 16; ++i)
        futures << QtConcurrent::run(&pool, [hash]() { return PeltoUser::findByUserIdHash(hash); });
    PeltoUser *first = futures.first().result();
    QVERIFY(first);
    for (QFuture<PeltoUser *> &future : futures)
        QCOMPARE(future.result(), first);
    QCOMPARE(PeltoUser::findByUserIdHash(hash), first);
    QCOMPARE(first->userId(), QStringLiteral("kim7878"));
}

void TestPeltoUserRows::devicesOfALostLoadKeepALiveOwner()
{
    PeltoUser *lee = newUser(QStringLiteral("lee3131"));
    QVERIFY(lee);
    const QString hash = lee->userIDHash;
    const int row = lee->id;
    QVERIFY(PeltoApp::findByAppIdHash(QStringLiteral("dev-lost-load"), lee));
    delete takeFromCache(appCache, QStringLiteral("dev-lost-load"));
    takeFromCache(userCache, hash);
    delete lee;

    // Another thread caches its object for the user while this load is still
    // reading the user's devices: this load loses and its object goes.
    auto *winner = new PeltoUser();
    winner->userIDHash = hash;
    winner->id = row;
    QObject context;
    connect(&appCache, &PeltoNotifyList::addedItem, &context, [&](PeltoDBObject *) {
        userCache.semaphore.acquire();
        if (!userCache.items.contains(hash))
            userCache.items.insert(hash, winner);
        userCache.semaphore.release();
    }, Qt::DirectConnection);
    PeltoUser *found = PeltoUser::findByUserIdHash(hash);
    QObject::disconnect(&appCache, nullptr, &context, nullptr);

    QCOMPARE(found, winner);
    appCache.semaphore.acquire();
    auto *device = static_cast<PeltoApp *>(appCache.items.value(QStringLiteral("dev-lost-load")));
    appCache.semaphore.release();
    QVERIFY(device);
    // The device's owner is the object that stays, never the deleted one.
    QCOMPARE(device->owner, winner);
    PeltoApp::Keys keys = device->keys();
    keys.pubKey = QByteArrayLiteral("pk-after-lost-load");
    device->setKeys(keys);
    device->modified = true;
    device->save();
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_App WHERE appIDHash = ? AND user = ?"),
                      {QStringLiteral("dev-lost-load"), hash}),
             1);
}

void TestPeltoUserRows::rowsHoldNoPlainIdentity()
{
    const QString plainId = QStringLiteral("zelda4521");
    const QString nickname = QStringLiteral("Nick Zed Secret");
    PeltoUser *zelda = newUser(plainId);
    QVERIFY(zelda);
    QVERIFY(zelda->setAlias(nickname));
    const QImage picture = testPicture();
    zelda->setImage(&picture);
    QCOMPARE(zelda->displayName(), nickname);

    // No column of the row holds the ID, the nickname or the picture in clear.
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        PeltoUtil::writeJpeg(picture, &buffer);
    }
    const QList<QByteArray> secrets = {plainId.toUtf8(), nickname.toUtf8(),
                                       QByteArray(reinterpret_cast<const char *>(plainId.utf16()), plainId.size() * 2),
                                       jpeg.left(64)};
    QSqlQuery row = execQuery(QStringLiteral("SELECT * FROM Pelto_User WHERE _id = ?"), {zelda->id});
    QVERIFY(row.next());
    for (int i = 0; i < row.record().count(); ++i) {
        const QByteArray value = row.value(i).toByteArray();
        for (const QByteArray &secret : secrets)
            QVERIFY2(!value.contains(secret), qPrintable(row.record().fieldName(i)));
    }
    row.finish();
    QVERIFY(!userColumn(zelda->userIDHash, QStringLiteral("userImageSec")).toByteArray().isEmpty());
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_User WHERE userAliasHash = ?"), {plainId}), 0);

    // Nor does the database file.
    QFile file(databaseFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.size() > 0);
    for (const QByteArray &secret : secrets)
        QVERIFY(!bytes.contains(secret));
}

void TestPeltoUserRows::saveWritesOnceAndRemoveForgets()
{
    auto *user = new PeltoUser();
    user->userIDHash = QStringLiteral("u-bare-save");
    QSignalSpy added(&userCache, &PeltoNotifyList::addedItem);
    QVERIFY(user->save());
    QVERIFY(user->id > 0);
    QCOMPARE(added.count(), 1);
    QCOMPARE(counters.backupNeeded, 1);
    QVERIFY(!user->save());

    // A new row: account 1, the columns the object does not carry left at their defaults.
    QCOMPARE(userColumn(user->userIDHash, QStringLiteral("account")).toInt(), 1);
    QVERIFY(userColumn(user->userIDHash, QStringLiteral("isNew")).isNull());
    QVERIFY(userColumn(user->userIDHash, QStringLiteral("sendToVerifiedAppsOnly")).isNull());
    QVERIFY(userColumn(user->userIDHash, QStringLiteral("advancedIdentityVerification")).isNull());

    user->onPrivacyList = true;
    user->modified = true;
    QVERIFY(!user->save());
    QVERIFY(userColumn(user->userIDHash, QStringLiteral("privacyMan")).toInt() > 0);
    QVERIFY(!user->modified);

    // A row that went away underneath: nothing is written, the flag is cleared.
    auto *orphan = new PeltoUser();
    orphan->userIDHash = QStringLiteral("u-bare-orphan");
    QVERIFY(orphan->save());
    execQuery(QStringLiteral("DELETE FROM Pelto_User WHERE _id = ?"), {orphan->id}).finish();
    orphan->isStarred = true;
    orphan->modified = true;
    QVERIFY(!orphan->save());
    QVERIFY(!orphan->modified);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_User WHERE userIDHash = 'u-bare-orphan'")), 0);

    QSignalSpy deleted(&userCache, &PeltoNotifyList::deletedItem);
    user->remove();
    QCOMPARE(deleted.count(), 1);
    QVERIFY(user->deleted);
    user->modified = true;
    QVERIFY(!user->save());
    QCOMPARE(PeltoUser::findByUserIdHash(QStringLiteral("u-bare-save")), nullptr);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_User WHERE userIDHash = 'u-bare-save'")), 0);
    // The cache let it go: freed once the queued notifications are through.
}

void TestPeltoUserRows::insertReadsNoOtherRows()
{
    // Enough stored users that reading the table back would show.
    QList<PeltoUser *> made;
    for (int i = 0; i < 6; ++i) {
        auto *user = new PeltoUser();
        user->userIDHash = QStringLiteral("u-bulk-%1").arg(i);
        QVERIFY(user->save());
        made.append(user);
    }
    const int stored = rowCount(QStringLiteral("SELECT _id FROM Pelto_User"));
    QVERIFY(stored >= 6);

    void *db = databaseConnection.driver()->handle().value<void *>();
    QVERIFY(db);
    int rowsRead = 0;
    QCOMPARE(sqlite3_trace_v2(db, traceRow, &countRow, &rowsRead), 0);
    auto *fresh = new PeltoUser();
    fresh->userIDHash = QStringLiteral("u-bulk-new");
    const bool inserted = fresh->save();
    sqlite3_trace_v2(db, 0, nullptr, nullptr);

    QVERIFY(inserted);
    QVERIFY(fresh->id > 0);
    QCOMPARE(userColumn(fresh->userIDHash, QStringLiteral("_id")).toInt(), fresh->id);
    // Inserting one user reads none of the users already stored.
    QVERIFY2(rowsRead < stored, qPrintable(QStringLiteral("%1 rows read").arg(rowsRead)));

    made.append(fresh);
    // Each was cached by its save: the cache frees it behind its notifications.
    for (PeltoUser *user : qAsConst(made))
        user->remove();
}

void TestPeltoUserRows::removedUserIsFreedByItsLastReference_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("the cache's only") << false;
    QTest::newRow("held by a request") << true;
}

void TestPeltoUserRows::removedUserIsFreedByItsLastReference()
{
    QFETCH(bool, held);
    bool freed = false;
    auto *user = new WatchedUser(&freed);
    user->userIDHash = held ? QStringLiteral("u-watched-held") : QStringLiteral("u-watched-alone");
    QVERIFY(user->save());
    QCOMPARE(PeltoUser::findByUserIdHash(user->userIDHash), user);
    const QString hash = user->userIDHash;
    // Its device stays cached after it: a later record of the user saves it.
    PeltoApp *device = PeltoApp::findByAppIdHash(hash + QStringLiteral("-device"), user);
    QVERIFY(device);
    QCOMPARE(device->owner, static_cast<PeltoUser *>(user));
    // A row of the screens reads the user when the removal reaches it.
    bool readWhole = false;
    QMetaObject::Connection rowRead =
        connect(&userCache, &PeltoNotifyList::deletedItem, this, [&](PeltoDBObject *object) {
            if (object == user)
                readWhole = !freed && static_cast<PeltoUser *>(object)->deleted;
        }, Qt::QueuedConnection);
    if (held)
        user->hold();

    user->remove();
    QVERIFY(!freed);
    QVERIFY(user->deleted);
    QCOMPARE(PeltoUser::findByUserIdHash(QString(user->userIDHash)), nullptr);
    // Posted after the removal: delivered after what the removal queued.
    bool delivered = false;
    QMetaObject::invokeMethod(this, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(delivered, 5000);
    disconnect(rowRead);
    QVERIFY(readWhole);
    if (held) {
        // The cache let it go; its holder still reads it whole.
        QVERIFY(!freed);
        QVERIFY(user->userIDHash.startsWith(QStringLiteral("u-watched-")));
        PeltoDBObject::drop(user);
    }
    // The last reference freed it.
    QVERIFY(freed);
    // The device no longer points to it, and its row still names its user.
    QCOMPARE(device->owner, nullptr);
    PeltoApp::Keys keys = device->keys();
    keys.verified = 1;
    device->setKeys(keys);
    device->modified = true;
    device->save();
    QSqlQuery query = execQuery(QStringLiteral("SELECT user FROM Pelto_App WHERE appIDHash = ?"), {device->appIDHash});
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), hash);
    query.finish();
}

void TestPeltoUserRows::savedPictureSurvivesARowReadWithoutIt()
{
    PeltoUser *user = newUser(QStringLiteral("picture88"));
    QVERIFY(user);
    const QImage picture = testPicture();
    user->setImage(&picture);
    const QByteArray stored = userColumn(user->userIDHash, QStringLiteral("userImageSec")).toByteArray();
    QVERIFY(!stored.isEmpty());

    takeFromCache(userCache, user->userIDHash);
    PeltoUser *reloaded = PeltoUser::findByUserIdHash(user->userIDHash);
    QVERIFY(reloaded && reloaded != user);
    QVERIFY(reloaded->userImageSec.isEmpty()); // rows are read without the picture
    reloaded->setStarred(true);
    QCOMPARE(userColumn(user->userIDHash, QStringLiteral("userImageSec")).toByteArray(), stored);
    QCOMPARE(userColumn(user->userIDHash, QStringLiteral("isStarred")).toInt(), 1);
    QVERIFY(reloaded->picture());
    QCOMPARE(reloaded->picture()->size(), picture.size());

    // A picture taken away stores the encryption of empty bytes, not nothing.
    reloaded->setImage(nullptr);
    const QByteArray sealedEmpty = userColumn(user->userIDHash, QStringLiteral("userImageSec")).toByteArray();
    QVERIFY(!sealedEmpty.isEmpty());
    int status = 0;
    QVERIFY(PeltoUtil::decryptBytes(sealedEmpty, &status).isEmpty());
    QCOMPARE(status, 1);
    delete user;
}

void TestPeltoUserRows::selfUserIsHiddenAndCached()
{
    PeltoUser *self = PeltoUser::selfUser();
    QVERIFY(self);
    QCOMPARE(self->userId(), selfId);
    QVERIFY(self->isHidden);
    QCOMPARE(userColumn(self->userIDHash, QStringLiteral("isHidden")).toInt(), 1);
    QCOMPARE(PeltoUser::selfUser(), self);
    QCOMPARE(PeltoUser::findByUserId(selfId), self);

    // Once out of the cache, the object found before is not handed out again.
    self->remove();
    PeltoUser *again = PeltoUser::selfUser();
    QVERIFY(again);
    QVERIFY(again != self);
    QCOMPARE(again->userId(), selfId);
    QCOMPARE(PeltoUser::selfUser(), again);
    // The removed one is freed behind the cache's notifications.
}

QTEST_MAIN(TestPeltoUserRows)
#include "tst_peltouserrows.moc"
