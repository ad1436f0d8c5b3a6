// Users against a real core session and a real encrypted database: lookups by
// hash and by plain ID, rows that never hold a plain ID, nickname or picture in
// the clear, the built-in support user, names and flags with their
// announcements, and the merge of the devices that core records carry.

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QSignalSpy>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent>

#include "db/PeltoApp.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserLinks.h"
#include "db/PeltoUserWrappers.h"
#include "app/PeltoUtil.h"
#include "testlib/UsersTestEnvironment.h"

using PeltoCore::PeltoApp;
using PeltoCore::PeltoUser;
using namespace UsersTest;

// The engine's row trace, reached through the driver's connection handle.
extern "C" int sqlite3_trace_v2(void *db, unsigned mask, int (*callback)(unsigned, void *, void *, void *),
                                void *context);
// SQLite's call for the SQL text of a prepared statement. Both functions are declared here with
// void pointers instead of SQLite's own types, which works because C linkage does not encode
// parameter types. They must come from the same SQLite library as the driver, since handles of one
// copy are not valid in another.
extern "C" const char *sqlite3_sql(void *statement);

namespace {

// The value of SQLITE_TRACE_ROW: the callback then runs once for each row a statement produces.
const unsigned traceRow = 0x04;

// Counts the rows that SELECT statements give; the column lists that table
// models read (PRAGMA table_info) are not stored data.
int countRow(unsigned, void *context, void *statement, void *)
{
    // For a row event the third argument is the prepared statement; the event code and the fourth
    // argument are not needed.
    const char *sql = sqlite3_sql(statement);
    // Trimmed and in upper case, so leading blanks or a lower-case "select" make no difference.
    if (sql && QByteArray(sql).trimmed().toUpper().startsWith("SELECT"))
        ++*static_cast<int *>(context);
    // SQLite asks trace callbacks to return 0.
    return 0;
}

const QString selfId = QStringLiteral("tester01");

// One colour and a fixed size give the same picture at each call. Width and height differ, so a
// size comparison would also notice swapped sides.
QImage testPicture()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 200));
    return image;
}

// Holds what the session links of PeltoUserLinks were asked to do, in place of doing it. The links
// write into it and init() resets it before each test.
struct Counters
{
    int backupNeeded = 0;
    int backupNow = 0;
    // In order and with repeats: a user announced twice is listed twice. The pointers are not
    // owned.
    QList<PeltoUser *> announced;
};

} // namespace

// One core session and one encrypted database serve all tests, so users and rows stay from test to
// test and each test uses plain IDs or hashes of its own. Users come from newUser, which goes
// through the core, or are built by hand when a single field matters. Results are checked on the
// object, on the row through userColumn and rowCount, and through the signals of userCache and the
// counters that the session links fill.
class TestPeltoUser : public QObject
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
    void savedPictureSurvivesARowReadWithoutIt();
    void importOfACachedUserUpdatesIt();
    void stampTimeFoundOnlyForNewUsers();
    void selfUserIsHiddenAndCached();
    void idKinds_data();
    void idKinds();
    void supportUserRule_data();
    void supportUserRule();
    void supportUserFromTheCore();
    void namesFlagsAndAnnouncements();
    void verificationAndBackups();
    void mergeDevicesFromCoreRecords();
    void devicesForTheCore();
    void groupIdsAndIdentityTexts();
    void sharedPictures();

private:
    PeltoAppStorage *appRecord(const QString &hash, const QByteArray &tag, qint32 verified);
    PeltoUser *newUser(const QString &plainId);

    Counters counters;
};

void TestPeltoUser::initTestCase()
{
    // Registers the compiled-in resources by hand, which is needed when they are linked from a
    // static library.
    Q_INIT_RESOURCE(pelto);
    setUpDataDirectory(QStringLiteral("users"));
    const QString key = openFreshDatabase();
    QVERIFY(!key.isEmpty());
    // Needs the key of the database opened just before; 1 is success.
    QCOMPARE(openCoreSession(selfId, QStringLiteral("a good password 1"), key), 1);
    QVERIFY(activeSessionHandle() != 0);
    // The three links capture this object, so they must not outlive it; cleanupTestCase clears
    // them.
    PeltoUserLinks::markBackupNeeded = [this]() { ++counters.backupNeeded; };
    PeltoUserLinks::startBackup = [this]() { ++counters.backupNow; };
    PeltoUserLinks::announceToConversations = [this](PeltoUser *user) { counters.announced.append(user); };
}

void TestPeltoUser::cleanupTestCase()
{
    QSignalSpy deleted(&userCache, &PeltoNotifyList::deletedItem);
    // Taken before closeDatabase, which empties the cache and must announce each user it held
    // exactly once.
    const int cached = userCache.keys().size();
    closeDatabase();
    QCOMPARE(deleted.count(), cached);
    QVERIFY(userCache.keys().isEmpty());
    closeCoreSession();
    PeltoUserLinks::clear();
}

// Qt Test calls this before each test function and each data row, which lets tests compare the
// counters with plain numbers such as 1. Only the counters start afresh; the cache and the rows do
// not.
void TestPeltoUser::init()
{
    counters = Counters();
}

// A refusal by the core is only logged, and the result may then be null, so callers check it. The
// object belongs to the cache; a test deletes it only after taking it out of there.
PeltoUser *TestPeltoUser::newUser(const QString &plainId)
{
    int status = 0;
    PeltoUser *user = PeltoUser::createWithUserName(plainId, &status);
    if (status != 1)
        qWarning("core refused user %s: %d", qPrintable(plainId), status);
    return user;
}

// Makes a device record as the core would deliver it, with values that tell where they came from:
// tag "1" gives "pk-1", "k3-1" and so on. A later record with tag "2" then shows for each value
// whether it was kept or replaced.
PeltoAppStorage *TestPeltoUser::appRecord(const QString &hash, const QByteArray &tag, qint32 verified)
{
    int status = 0;
    PeltoActiveContext *context = activeSessionGetActiveContext(activeSessionHandle(), &status);
    auto data = [&](const char *name) { return cfDataFromByteArray(QByteArray(name) + "-" + tag); };
    CFDataRef sec = data("sec"), pk = data("pk"), pk2 = data("pk2"), sig = data("sig");
    CFDataRef k1 = data("k1"), k2 = data("k2"), k3 = data("k3"), k4 = data("k4");
    CFStringRef hashCF = cfStringFromString(hash);
    PeltoAppStorage *record = nullptr;
    // The fourth key goes before the third in this call. mergeDevicesFromCoreRecords checks that
    // "k3" and "k4" arrive under their own numbers, so the order must not be straightened.
    initPeltoApp(&record, context, sec, hashCF, pk, pk2, sig, k1, k2, k4, k3);
    // These values were created here and are released here; the record lives on with references of
    // its own.
    for (CFTypeRef v : {CFTypeRef(sec), CFTypeRef(pk), CFTypeRef(pk2), CFTypeRef(sig), CFTypeRef(k1), CFTypeRef(k2),
                        CFTypeRef(k3), CFTypeRef(k4), CFTypeRef(hashCF)})
        CFRelease(v);
    // Verification is not an argument of the init call and is set afterwards, if there is a record
    // at all.
    if (record)
        record->verified = verified;
    return record;
}

void TestPeltoUser::lookupsByHashAndByAlias()
{
    QSignalSpy added(&userCache, &PeltoNotifyList::addedItem);
    PeltoUser *alice = newUser(QStringLiteral("alice2042"));
    QVERIFY(alice);
    QVERIFY(alice->id > 0);
    QVERIFY(!alice->userIDHash.isEmpty());
    QVERIFY(!alice->userAliasHash.isEmpty());
    QCOMPARE(added.count(), 1);
    QCOMPARE(alice->userId(), QStringLiteral("alice2042"));
    // Kind 0 is a service ID; idKinds below lists the other kinds.
    QCOMPARE(alice->idKind, 0);

    // By hash and by plain ID (through the secure alias) the cached object comes back.
    QCOMPARE(PeltoUser::findByUserIdHash(alice->userIDHash), alice);
    QCOMPARE(PeltoUser::findByUserId(QStringLiteral("alice2042")), alice);
    QCOMPARE(PeltoUser::findOrCreateByUserId(QStringLiteral("alice2042")), alice);
    int status = 0;
    // The alias hash is the link between a plain ID and its row: computed again from the same ID
    // it must give the stored value.
    QCOMPARE(PeltoUser::secureAlias(QStringLiteral("alice2042"), &status), alice->userAliasHash);
    QCOMPARE(status, 1);
    // Still 1: none of the look-ups above made a second object.
    QCOMPARE(added.count(), 1);

    // Out of the cache, the row is read back into a new object with decoded names.
    const QString hash = alice->userIDHash;
    // Only the cache entry goes. The object stays alive until the end of the comparisons, so the
    // new one cannot be given the same address.
    takeFromCache(userCache, hash);
    PeltoUser *reloaded = PeltoUser::findByUserId(QStringLiteral("alice2042"));
    QVERIFY(reloaded && reloaded != alice);
    QCOMPARE(reloaded->id, alice->id);
    QCOMPARE(reloaded->userAlias, alice->userAlias);
    QCOMPARE(reloaded->userId(), QStringLiteral("alice2042"));
    QCOMPARE(PeltoUser::findByUserIdHash(hash), reloaded);
    // The reload counts as an addition to the cache; the look-up by hash after it does not.
    QCOMPARE(added.count(), 2);
    delete alice;

    // A plain ID nobody stored is not found, but can be made.
    QCOMPARE(PeltoUser::findByUserId(QStringLiteral("bob77x")), nullptr);
    // Creates the user that the line before could not find; the next look-up then returns this
    // same object.
    PeltoUser *bob = PeltoUser::findOrCreateByUserId(QStringLiteral("bob77x"));
    QVERIFY(bob);
    QCOMPARE(PeltoUser::findByUserId(QStringLiteral("bob77x")), bob);
}

void TestPeltoUser::concurrentLoadsShareOneObject()
{
    PeltoUser *kim = newUser(QStringLiteral("kim7878"));
    QVERIFY(kim);
    const QString hash = kim->userIDHash;
    // With the cached object gone and the row still there, each of the 16 look-ups may have to
    // load from the database.
    takeFromCache(userCache, hash);
    delete kim;

    QThreadPool pool;
    pool.setMaxThreadCount(8);
    QList<QFuture<PeltoUser *>> futures;
    for (int i = 0; i < 16; ++i)
        futures << QtConcurrent::run(&pool, [hash]() { return PeltoUser::findByUserIdHash(hash); });
    // Waits for the first load; the loop below compares the other results with it.
    PeltoUser *first = futures.first().result();
    QVERIFY(first);
    for (QFuture<PeltoUser *> &future : futures)
        QCOMPARE(future.result(), first);
    QCOMPARE(PeltoUser::findByUserIdHash(hash), first);
    QCOMPARE(first->userId(), QStringLiteral("kim7878"));
}

// Plays a race on a single thread. The load of lee builds his device, the device's addedItem
// signal runs the slot below in the middle of that load, and the slot caches another object for
// the same user. The load then finds the place taken and must return that object, with the device
// pointing to it.
void TestPeltoUser::devicesOfALostLoadKeepALiveOwner()
{
    PeltoUser *lee = newUser(QStringLiteral("lee3131"));
    QVERIFY(lee);
    const QString hash = lee->userIDHash;
    const int row = lee->id;
    QVERIFY(PeltoApp::findByAppIdHash(QStringLiteral("dev-lost-load"), lee));
    // The device must be out of its cache too, or the load would not create it and no signal would
    // fire.
    delete takeFromCache(appCache, QStringLiteral("dev-lost-load"));
    takeFromCache(userCache, hash);
    delete lee;

    // Another thread caches its object for the user while this load is still
    // reading the user's devices: this load loses and its object goes.
    auto *winner = new PeltoUser();
    // Hash and row id are enough for this object to pass as the loaded user.
    winner->userIDHash = hash;
    winner->id = row;
    QObject context;
    // A direct connection runs the slot inside the emit, before the load goes on. It takes the
    // semaphore of userCache, so the load must not hold that one while it reads devices, or the
    // test would hang.
    connect(&appCache, &PeltoNotifyList::addedItem, &context, [&](PeltoDBObject *) {
        userCache.semaphore.acquire();
        // Inserts once only, however many devices are announced, and directly into the items, so
        // userCache sends no signal of its own.
        if (!userCache.items.contains(hash))
            userCache.items.insert(hash, winner);
        userCache.semaphore.release();
    }, Qt::DirectConnection);
    PeltoUser *found = PeltoUser::findByUserIdHash(hash);
    // Otherwise devices cached later in this test would run the slot again.
    QObject::disconnect(&appCache, nullptr, &context, nullptr);

    QCOMPARE(found, winner);
    // Looks into the cache directly instead of calling findByAppIdHash, which could load or create
    // a device and hide a missing one.
    appCache.semaphore.acquire();
    auto *device = static_cast<PeltoApp *>(appCache.items.value(QStringLiteral("dev-lost-load")));
    appCache.semaphore.release();
    QVERIFY(device);
    // The device's owner is the object that stays, never the deleted one.
    QCOMPARE(device->owner, winner);
    // Changing and saving the device makes it use its owner once more. The row must carry the hash
    // of the surviving user; an owner already deleted would be read after its end.
    device->pubKey = QByteArrayLiteral("pk-after-lost-load");
    device->modified = true;
    device->save();
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_App WHERE appIDHash = ? AND user = ?"),
                      {QStringLiteral("dev-lost-load"), hash}),
             1);
}

// Covers three ways to miss: an unknown hash, an empty ID and a well-formed ID that nobody stored.
// None may leave an entry in the cache.
void TestPeltoUser::lookupMissesCacheNothing()
{
    QSignalSpy added(&userCache, &PeltoNotifyList::addedItem);
    const int cached = userCache.keys().size();
    QCOMPARE(PeltoUser::findByUserIdHash(QStringLiteral("u-no-such-hash")), nullptr);
    QCOMPARE(PeltoUser::findByUserId(QString()), nullptr);
    QCOMPARE(PeltoUser::findByUserId(QStringLiteral("nobody99")), nullptr);
    QCOMPARE(userCache.keys().size(), cached);
    QCOMPARE(added.count(), 0);
}

void TestPeltoUser::rowsHoldNoPlainIdentity()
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
        // The block closes the buffer before the bytes are used.
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        PeltoUtil::writeJpeg(picture, &buffer);
    }
    // The ID is searched in UTF-8 and in UTF-16, as text may be kept in either: "zelda4521" has 9
    // characters and so 18 bytes in UTF-16. For the picture the first 64 bytes of its JPEG form
    // serve as the pattern.
    const QList<QByteArray> secrets = {plainId.toUtf8(), nickname.toUtf8(),
                                       QByteArray(reinterpret_cast<const char *>(plainId.utf16()), plainId.size() * 2),
                                       jpeg.left(64)};
    QSqlQuery row = execQuery(QStringLiteral("SELECT * FROM Pelto_User WHERE _id = ?"), {zelda->id});
    QVERIFY(row.next());
    for (int i = 0; i < row.record().count(); ++i) {
        // Each column is searched as raw bytes, and a failure names the column.
        const QByteArray value = row.value(i).toByteArray();
        for (const QByteArray &secret : secrets)
            QVERIFY2(!value.contains(secret), qPrintable(row.record().fieldName(i)));
    }
    row.finish();
    // Shows that a picture was stored at all; with an empty column the search would succeed for
    // nothing.
    QVERIFY(!userColumn(zelda->userIDHash, QStringLiteral("userImageSec")).toByteArray().isEmpty());
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_User WHERE userAliasHash = ?"), {plainId}), 0);

    // Nor does the database file.
    QFile file(databaseFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Read as raw bytes past the database engine, so pages outside the user table are covered too.
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.size() > 0);
    for (const QByteArray &secret : secrets)
        QVERIFY(!bytes.contains(secret));
}

// The return value of save tells whether a row was inserted, not whether anything was written. The
// first call gives true; the later ones give false, even when they update the row.
void TestPeltoUser::saveWritesOnceAndRemoveForgets()
{
    // On the heap, because save puts the object into the cache and it has to outlive this function
    // unless removed.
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
    // Fields set directly do not mark the object; without this flag the change would not be
    // written.
    user->modified = true;
    QVERIFY(!user->save());
    QVERIFY(userColumn(user->userIDHash, QStringLiteral("privacyMan")).toInt() > 0);
    QVERIFY(!user->modified);

    // A row that went away underneath: nothing is written, the flag is cleared.
    auto *orphan = new PeltoUser();
    orphan->userIDHash = QStringLiteral("u-bare-orphan");
    QVERIFY(orphan->save());
    // Deletes the row behind the object's back, so the object still has its id and its place in
    // the cache.
    execQuery(QStringLiteral("DELETE FROM Pelto_User WHERE _id = ?"), {orphan->id}).finish();
    orphan->isStarred = true;
    orphan->modified = true;
    // The update matches no row, and save must not fall back to inserting the user again.
    QVERIFY(!orphan->save());
    QVERIFY(!orphan->modified);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_User WHERE userIDHash = 'u-bare-orphan'")), 0);

    QSignalSpy deleted(&userCache, &PeltoNotifyList::deletedItem);
    user->remove();
    QCOMPARE(deleted.count(), 1);
    QVERIFY(user->deleted);
    // Even marked as modified, a removed user must not come back as a row.
    user->modified = true;
    QVERIFY(!user->save());
    QCOMPARE(PeltoUser::findByUserIdHash(QStringLiteral("u-bare-save")), nullptr);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_User WHERE userIDHash = 'u-bare-save'")), 0);
    // remove has taken it out of the cache, so nobody else owns it now.
    delete user;
}

// Counts the rows SELECT statements return while one user is saved. With 6 or more users stored,
// reading the whole table would give at least that many rows, so a count below the stored number
// shows that it was not read. A few rows are allowed.
void TestPeltoUser::insertReadsNoOtherRows()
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

    // The trace has to be set on the very connection the save uses, so the handle is taken from
    // the driver.
    void *db = databaseConnection.driver()->handle().value<void *>();
    QVERIFY(db);
    int rowsRead = 0;
    // From here to the second trace call the save must stay the only database work, or foreign
    // rows would be counted.
    QCOMPARE(sqlite3_trace_v2(db, traceRow, &countRow, &rowsRead), 0);
    auto *fresh = new PeltoUser();
    fresh->userIDHash = QStringLiteral("u-bulk-new");
    // The result is kept and checked later: a failing QVERIFY returns at once and would leave the
    // trace writing to a local variable that no longer exists.
    const bool inserted = fresh->save();
    // An empty mask and a null callback switch the trace off.
    sqlite3_trace_v2(db, 0, nullptr, nullptr);

    QVERIFY(inserted);
    QVERIFY(fresh->id > 0);
    QCOMPARE(userColumn(fresh->userIDHash, QStringLiteral("_id")).toInt(), fresh->id);
    // Inserting one user reads none of the users already stored.
    QVERIFY2(rowsRead < stored, qPrintable(QStringLiteral("%1 rows read").arg(rowsRead)));

    made.append(fresh);
    // Removes the bulk rows, so that the tests after this one do not find them.
    for (PeltoUser *user : qAsConst(made)) {
        user->remove();
        delete user;
    }
}

void TestPeltoUser::savedPictureSurvivesARowReadWithoutIt()
{
    PeltoUser *user = newUser(QStringLiteral("picture88"));
    QVERIFY(user);
    const QImage picture = testPicture();
    user->setImage(&picture);
    // The stored bytes are compared again after the save of the reloaded object.
    const QByteArray stored = userColumn(user->userIDHash, QStringLiteral("userImageSec")).toByteArray();
    QVERIFY(!stored.isEmpty());

    takeFromCache(userCache, user->userIDHash);
    PeltoUser *reloaded = PeltoUser::findByUserIdHash(user->userIDHash);
    QVERIFY(reloaded && reloaded != user);
    QVERIFY(reloaded->userImageSec.isEmpty()); // rows are read without the picture
    // Saves the row while the object has no picture bytes in memory. The picture column must be
    // left alone, not overwritten with the empty value.
    reloaded->setStarred(true);
    QCOMPARE(userColumn(user->userIDHash, QStringLiteral("userImageSec")).toByteArray(), stored);
    QCOMPARE(userColumn(user->userIDHash, QStringLiteral("isStarred")).toInt(), 1);
    QVERIFY(reloaded->image);
    QCOMPARE(reloaded->image->size(), picture.size());

    // A picture taken away stores the encryption of empty bytes, not nothing.
    reloaded->setImage(nullptr);
    const QByteArray sealedEmpty = userColumn(user->userIDHash, QStringLiteral("userImageSec")).toByteArray();
    QVERIFY(!sealedEmpty.isEmpty());
    int status = 0;
    // Empty output alone could also mean a failed decryption; the status of 1 tells the two apart.
    QVERIFY(PeltoUtil::decryptBytes(sealedEmpty, &status).isEmpty());
    QCOMPARE(status, 1);
    // The first object, out of the cache since the reload; the reloaded one stays there.
    delete user;
}

void TestPeltoUser::importOfACachedUserUpdatesIt()
{
    PeltoUser *carol = newUser(QStringLiteral("carol5150"));
    QVERIFY(carol);
    const int cached = userCache.keys().size();
    // The record describes a user who is already cached, so both imports must return that object
    // and add none.
    PeltoUserStorage *record = PeltoUser::toUserStorage(carol);
    QVERIFY(record);
    QCOMPARE(PeltoUser::fromStorage(record), carol);
    QCOMPARE(PeltoUser::fromStorageReplacingApps(record), carol);
    // The imports leave the record with the caller, who frees it once after both.
    PeltoUserStorageFree(&record);
    QCOMPARE(userCache.keys().size(), cached);
    QCOMPARE(PeltoUser::fromStorage(nullptr), nullptr);
}

void TestPeltoUser::stampTimeFoundOnlyForNewUsers()
{
    PeltoUser *known = newUser(QStringLiteral("known3030"));
    QVERIFY(known);
    // 0 means that no time was stamped.
    QCOMPARE(known->timeFound, 0);

    int status = 0;
    CFStringRef freshId = cfStringFromString(QStringLiteral("fresh4040"));
    // Made by the core only: this user has no row yet and so counts as new in the import.
    PeltoUserStorage *fresh = activeSessionCreateUserWithUsername(activeSessionHandle(), freshId, &status);
    CFRelease(freshId);
    QVERIFY(fresh);
    // Created without callbacks, so the array neither retains nor releases the records. They are
    // freed together with it by PeltoUserStorageFreeArray.
    CFMutableArrayRef records = CFArrayCreateMutable(nullptr, 2, nullptr);
    CFArrayAppendValue(records, fresh);
    CFArrayAppendValue(records, PeltoUser::toUserStorage(known));

    // Whole seconds, so the import can fall into the same second; hence the comparisons with >=
    // and <=.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QList<PeltoUser *> users = PeltoUser::fromStorageArray(records, false, true);
    PeltoUserStorageFreeArray(records);
    QCOMPARE(users.size(), 2);
    // Results keep the order of the records: the new user at 0, the known one at 1.
    QCOMPARE(users.at(1), known);
    QCOMPARE(known->timeFound, 0);
    QVERIFY(users.at(0)->timeFound >= before);
    QVERIFY(users.at(0)->timeFound <= QDateTime::currentSecsSinceEpoch());
    QCOMPARE(users.at(0)->userId(), QStringLiteral("fresh4040"));
    // A null array gives an empty list.
    QVERIFY(PeltoUser::fromStorageArray(nullptr, false, true).isEmpty());
}

void TestPeltoUser::selfUserIsHiddenAndCached()
{
    PeltoUser *self = PeltoUser::selfUser();
    QVERIFY(self);
    QCOMPARE(self->userId(), selfId);
    QVERIFY(self->isHidden);
    QCOMPARE(userColumn(self->userIDHash, QStringLiteral("isHidden")).toInt(), 1);
    // The second call and the look-up by plain ID both end at the one cached object.
    QCOMPARE(PeltoUser::selfUser(), self);
    QCOMPARE(PeltoUser::findByUserId(selfId), self);
}

// The kinds are 0 for a service ID, 1 for an e-mail address, 2 for a phone number and -1 for none
// of them. "walter99@pelto" is a service ID in spite of its @, while "w@pelto" shows that the
// suffix alone does not make an ID valid.
void TestPeltoUser::idKinds_data()
{
    QTest::addColumn<QString>("decoded");
    QTest::addColumn<int>("kind");
    QTest::newRow("service ID with suffix") << "walter99@pelto" << 0;
    QTest::newRow("invalid ID with suffix") << "w@pelto" << -1;
    QTest::newRow("plain service ID") << "walter99" << 0;
    QTest::newRow("e-mail address") << "walter@example.com" << 1;
    QTest::newRow("phone number") << "+14155552671" << 2;
    QTest::newRow("other ending, nothing valid") << "wa@lter@x!" << -1;
    QTest::newRow("three characters") << "abc" << -1;
    QTest::newRow("fifty-one characters") << QString(51, QLatin1Char('a')) << -1;
}

void TestPeltoUser::idKinds()
{
    QFETCH(QString, decoded);
    QFETCH(int, kind);
    PeltoUser user;
    user.userIdText = decoded;
    // Makes the user take the text as already decoded, so no session or sealed value is involved.
    user.namesDecoded = true;
    // This call also works out idKind, so it has to come before the kind is compared.
    QCOMPARE(user.userId(), decoded);
    QCOMPARE(user.idKind, kind);
    // Without a nickname the name falls back to the ID.
    QCOMPARE(user.userName(), decoded);
}

// The rule compares the whole ID and ignores case, so "PELTO" matches while "peltoman" and
// "pelto2" do not.
void TestPeltoUser::supportUserRule_data()
{
    QTest::addColumn<QString>("decoded");
    QTest::addColumn<bool>("support");
    QTest::newRow("pelto") << "pelto" << true;
    QTest::newRow("PELTO") << "PELTO" << true;
    QTest::newRow("Pelto") << "Pelto" << true;
    QTest::newRow("longer ID") << "peltoman" << false;
    QTest::newRow("digit after") << "pelto2" << false;
}

void TestPeltoUser::supportUserRule()
{
    QFETCH(QString, decoded);
    QFETCH(bool, support);
    auto *user = new PeltoUser();
    // The decoded ID is part of the hash as it is written, so "pelto" and "PELTO" get separate
    // rows.
    user->userIDHash = QStringLiteral("u-rule-") + decoded;
    // Gives the user an identity value. The bare user in namesFlagsAndAnnouncements has none, and
    // setHidden leaves its flag unchanged.
    user->userAlias = "sealed identity";
    user->userIdText = decoded;
    user->aliasText = QStringLiteral("Server Name");
    user->namesDecoded = true;
    QVERIFY(user->save());
    QCOMPARE(user->isSupportUser(), support);
    QCOMPARE(user->alias(), support ? QStringLiteral("Team Pelto") : QStringLiteral("Server Name"));
    // Nothing set this flag here; the save above did it for the support user.
    QCOMPARE(user->isHidden, support);
    QCOMPARE(userColumn(user->userIDHash, QStringLiteral("isHidden")).toInt(), support ? 1 : 0);

    // Shown again by the user: the rule hides it at the save.
    user->setHidden(false);
    QCOMPARE(user->isHidden, support);
    QCOMPARE(userColumn(user->userIDHash, QStringLiteral("isHidden")).toInt(), support ? 1 : 0);

    // A nickname does not replace the support name.
    QVERIFY(user->setAlias(QStringLiteral("My Nick")));
    QCOMPARE(user->displayName(), support ? QStringLiteral("Team Pelto") : QStringLiteral("My Nick"));
    int status = 0;
    // Decrypts the column itself, since the name shown could be right while a wrong one was
    // stored.
    const QString storedName = PeltoUtil::decryptString(
        userColumn(user->userIDHash, QStringLiteral("userNameSec")).toByteArray(), &status);
    QCOMPARE(status, 1);
    QCOMPARE(storedName, support ? QStringLiteral("Team Pelto") : QStringLiteral("My Nick"));

    if (support) {
        // The test never sets a picture, so these bytes come from the support rule: a JPEG of 200
        // by 200 pixels.
        const QByteArray jpeg = PeltoUtil::decryptBytes(
            userColumn(user->userIDHash, QStringLiteral("userImageSec")).toByteArray(), &status);
        QCOMPARE(status, 1);
        QImage picture;
        QVERIFY(picture.loadFromData(jpeg, "JPG"));
        QCOMPARE(picture.size(), QSize(200, 200));
    }
}

void TestPeltoUser::supportUserFromTheCore()
{
    PeltoUser *team = newUser(QStringLiteral("pelto"));
    QVERIFY(team);
    QCOMPARE(team->displayName(), QStringLiteral("Team Pelto"));
    QVERIFY(team->isHidden);

    // Whatever the server says about its name, picture and visibility.
    PeltoUserStorage *record = PeltoUser::toUserStorageWithImage(team);
    QVERIFY(record);
    // Changes the record to say visible; the import must hide the user again, on the object and in
    // the row.
    record->isHidden = 0;
    int status = 0;
    PeltoUser *again = PeltoUser::fromStorageWithDetails(record);
    // Freed before the checks, so what they read cannot depend on the record.
    PeltoUserStorageFree(&record);
    QCOMPARE(again, team);
    QVERIFY(team->isHidden);
    QCOMPARE(userColumn(team->userIDHash, QStringLiteral("isHidden")).toInt(), 1);
    QCOMPARE(PeltoUtil::decryptString(userColumn(team->userIDHash, QStringLiteral("userNameSec")).toByteArray(),
                                      &status),
             QStringLiteral("Team Pelto"));

    // Read back from its row, it is still the support user.
    takeFromCache(userCache, team->userIDHash);
    PeltoUser *loaded = PeltoUser::findByUserIdHash(team->userIDHash);
    QVERIFY(loaded && loaded != team);
    QVERIFY(loaded->isHidden);
    QCOMPARE(loaded->displayName(), QStringLiteral("Team Pelto"));
    // The first object, no longer in the cache; the loaded one has taken its place.
    delete team;
}

// The number of changed signals grows with each call: three setAlias calls give 3, setStarred 4
// and setHidden 5. Conversations hear of the first four only.
void TestPeltoUser::namesFlagsAndAnnouncements()
{
    PeltoUser *dave = newUser(QStringLiteral("dave6060"));
    QVERIFY(dave);
    QSignalSpy changed(&userCache, &PeltoNotifyList::changedItem);
    // Making the user marks a backup as well, so later counts are relative to this value.
    const int marked = counters.backupNeeded;

    QVERIFY(dave->setAlias(QStringLiteral("Davey")));
    QCOMPARE(dave->displayName(), QStringLiteral("Davey"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<PeltoDBObject *>(), static_cast<PeltoDBObject *>(dave));
    QCOMPARE(counters.announced, QList<PeltoUser *>{dave});
    QCOMPARE(counters.backupNeeded, marked + 1);

    // The same nickname again changes nothing for the backup; an empty one removes it.
    QVERIFY(dave->setAlias(QStringLiteral("Davey")));
    QCOMPARE(counters.backupNeeded, marked + 1);
    QVERIFY(dave->setAlias(QString()));
    // With the nickname gone the plain ID is shown again.
    QCOMPARE(dave->displayName(), QStringLiteral("dave6060"));
    QVERIFY(userColumn(dave->userIDHash, QStringLiteral("userNameSec")).toByteArray().isEmpty());
    // The repeated nickname was announced too, although it marked no backup.
    QCOMPARE(changed.count(), 3);

    dave->setStarred(true);
    QVERIFY(dave->isStarred);
    QCOMPARE(userColumn(dave->userIDHash, QStringLiteral("isStarred")).toInt(), 1);
    QCOMPARE(changed.count(), 4);
    QCOMPARE(counters.announced.size(), 4);

    // Hiding is announced on the user list only.
    dave->setHidden(true);
    QVERIFY(dave->isHidden);
    QCOMPARE(userColumn(dave->userIDHash, QStringLiteral("isHidden")).toInt(), 1);
    QCOMPARE(changed.count(), 5);
    // Still 4, while the changed signal of userCache went up to 5.
    QCOMPARE(counters.announced.size(), 4);

    // A user without its identity keeps its flags; the backup is still marked.
    PeltoUser bare;
    bare.userIDHash = QStringLiteral("u-no-identity");
    const int marks = counters.backupNeeded;
    bare.setHidden(true);
    bare.setStarred(true);
    // The flags do not change, yet both calls marked a backup, and no signal was sent.
    QVERIFY(!bare.isHidden);
    QVERIFY(!bare.isStarred);
    QCOMPARE(counters.backupNeeded, marks + 2);
    QCOMPARE(changed.count(), 5);
}

// Verified goes from 0 to 2 (pending) to 1 (verified) for erin and from 0 straight to 1 for frank.
// Leaving 0 starts a backup at once; going from 2 to 1 only marks one as needed.
void TestPeltoUser::verificationAndBackups()
{
    PeltoUser *erin = newUser(QStringLiteral("erin7070"));
    QVERIFY(erin);
    QVERIFY(!erin->isVerified());
    QSignalSpy changed(&userCache, &PeltoNotifyList::changedItem);

    erin->setVerificationPending();
    QCOMPARE(erin->Verified, 2);
    // Pending already counts as verified here, so code that must tell the two apart has to read
    // the field.
    QVERIFY(erin->isVerified());
    QCOMPARE(counters.backupNow, 1);
    QCOMPARE(userColumn(erin->userIDHash, QStringLiteral("Verified")).toInt(), 2);

    const int marks = counters.backupNeeded;
    erin->setVerified();
    QCOMPARE(erin->Verified, 1);
    QCOMPARE(counters.backupNow, 1);                // was pending: the account is marked instead
    QCOMPARE(counters.backupNeeded, marks + 1);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(counters.announced.size(), 2);

    PeltoUser *frank = newUser(QStringLiteral("frank8080"));
    QVERIFY(frank);
    frank->setVerified();
    QCOMPARE(counters.backupNow, 2);                // from unverified: a backup at once
}

// Imports two records for one user. The first brings two devices with tag 1, the second only
// a-gina-1 with tag 2. The list of devices keeps both, the list of validated devices follows the
// latest record, and a known device mixes kept and new values by the rules of
// PeltoApp::fromKeyMaterial.
void TestPeltoUser::mergeDevicesFromCoreRecords()
{
    PeltoUser *gina = newUser(QStringLiteral("gina9090"));
    QVERIFY(gina);
    QVERIFY(gina->apps.isEmpty());

    // Added: two devices arrive with a validation.
    PeltoUserStorage *record = PeltoUser::toUserStorage(gina);
    CFMutableArrayRef apps = CFArrayCreateMutable(nullptr, 2, nullptr);
    CFArrayAppendValue(apps, appRecord(QStringLiteral("a-gina-1"), "1", 1));
    CFArrayAppendValue(apps, appRecord(QStringLiteral("a-gina-2"), "1", 0));
    // Hands the array over to the record; the test does not release it itself.
    replaceStorageApps(record, apps);
    QCOMPARE(PeltoUser::fromStorageReplacingApps(record), gina);
    PeltoUserStorageFree(&record);
    QCOMPARE(gina->apps.size(), 2);
    QCOMPARE(gina->validatedApps.size(), 2);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_App WHERE user = ?"), {gina->userIDHash}), 2);
    PeltoApp *first = gina->appByHash(QStringLiteral("a-gina-1"));
    QVERIFY(first);
    QCOMPARE(first->pubKey, QByteArray("pk-1"));
    // Keys 3 and 4 are compared one by one because they are passed in swapped order when a record
    // is built.
    QCOMPARE(first->unstoredKey3, QByteArray("k3-1"));
    QCOMPARE(first->unstoredKey4, QByteArray("k4-1"));
    QCOMPARE(first->verified, 1);

    // Changed keys, and one device no longer reported.
    record = PeltoUser::toUserStorage(gina);
    apps = CFArrayCreateMutable(nullptr, 1, nullptr);
    CFArrayAppendValue(apps, appRecord(QStringLiteral("a-gina-1"), "2", 0));
    replaceStorageApps(record, apps);
    QCOMPARE(PeltoUser::fromStorageReplacingApps(record), gina);
    PeltoUserStorageFree(&record);
    QCOMPARE(gina->apps.size(), 2);                    // one entry per device, none dropped
    // a-gina-2 is missing from the second record, so it is no longer validated, though it stays in
    // apps.
    QCOMPARE(gina->validatedApps, QList<PeltoApp *>{first});
    QCOMPARE(first->pubKey, QByteArray("pk-1"));        // kept
    QCOMPARE(first->ecSigningKeySig, QByteArray("sig-1"));
    QCOMPARE(first->appIDSec, QByteArray("sec-2"));     // taken
    QCOMPARE(first->unstoredKey2, QByteArray("k2-2"));
    QCOMPARE(first->unstoredKey3, QByteArray("k3-2"));
    QCOMPARE(first->unstoredKey4, QByteArray("k4-2"));
    // The record said 0, but a verification once set is not taken back.
    QCOMPARE(first->verified, 1);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_App WHERE user = ?"), {gina->userIDHash}), 2);

    // Cached keys go; stored keys stay.
    gina->clearAppKeyCache();
    // Only unstored keys 2 and 3 are emptied; 1 and 4 must survive, and dropAppsWithoutKey further
    // down depends on key 1.
    for (PeltoApp *app : qAsConst(gina->apps)) {
        QVERIFY(app->unstoredKey2.isEmpty());
        QVERIFY(app->unstoredKey3.isEmpty());
        QVERIFY(!app->unstoredKey1.isEmpty());
        QVERIFY(!app->unstoredKey4.isEmpty());
        QVERIFY(!app->pubKey.isEmpty());
    }
    QSqlQuery stored = execQuery(QStringLiteral("SELECT pubKey, pubKey2 FROM Pelto_App WHERE appIDHash = ?"),
                                 {QStringLiteral("a-gina-1")});
    QVERIFY(stored.next());
    QCOMPARE(stored.value(0).toByteArray(), QByteArray("pk-1"));
    QCOMPARE(stored.value(1).toByteArray(), QByteArray("pk2-1"));
    stored.finish();

    // A user object that never loaded its devices finds them by hash.
    PeltoUser fresh;
    // Only the hash is set, so appByHash has to load the list itself. It ends with the same device
    // objects gina holds, not with copies.
    fresh.userIDHash = gina->userIDHash;
    QCOMPARE(fresh.appByHash(QStringLiteral("a-gina-2")), gina->appByHash(QStringLiteral("a-gina-2")));
    QCOMPARE(fresh.apps.size(), 2);
    // An unknown hash gives null and does not create a device, unlike PeltoApp::findByAppIdHash.
    QCOMPARE(fresh.appByHash(QStringLiteral("a-nobody")), nullptr);

    // Devices without their first key value can be dropped from the list.
    gina->appByHash(QStringLiteral("a-gina-2"))->unstoredKey1.clear();
    gina->dropAppsWithoutKey();
    // Key 1 was cleared on a-gina-2 only, so that device leaves the list and the other stays.
    QCOMPARE(gina->apps, QList<PeltoApp *>{first});
}

void TestPeltoUser::devicesForTheCore()
{
    PeltoUser *hank = newUser(QStringLiteral("hank1212"));
    QVERIFY(hank);
    PeltoApp *one = PeltoApp::fromKeyMaterial(QStringLiteral("a-hank-1"), "s", "p", "p2", "k1", "k2", "k3", "k4",
                                              "sig", 1, hank);
    PeltoApp *two = PeltoApp::fromKeyMaterial(QStringLiteral("a-hank-2"), "s", "p", "p2", "k1", "k2", "k3", "k4",
                                              "sig", 0, hank);
    hank->mergeApps({one, two});
    QCOMPARE(hank->apps.size(), 2);
    // Merging a part of the list neither repeats that device nor drops the other.
    hank->mergeApps({one});
    QCOMPARE(hank->apps.size(), 2);

    // Taking over another user's devices adds only those this user lacks.
    PeltoUser *lena = newUser(QStringLiteral("lena2323"));
    QVERIFY(lena);
    PeltoApp *hers = PeltoApp::fromKeyMaterial(QStringLiteral("a-lena-1"), "s", "p", "p2", "k1", "k2", "k3", "k4",
                                               "sig", 0, lena);
    // Lena gets one of hank's devices besides her own, so that the two lists overlap.
    lena->mergeApps({hers, one});
    QVERIFY(hank->addAppsOf(lena));
    // The shared device is not repeated, and the new one goes to the end.
    QCOMPARE(hank->apps, (QList<PeltoApp *>{one, two, hers}));

    // Without devices the record keeps the core's own apps value.
    PeltoUserStorage *plain = PeltoUser::toUserStorage(hank);
    QVERIFY(plain);
    // The pointer is only tested for null after its record is freed; it must not be followed.
    CFMutableArrayRef coreApps = plain->apps;
    PeltoUserStorageFree(&plain);
    PeltoUserStorage *same = PeltoUser::toUserStorageWithApps(hank, {});
    QVERIFY(same);
    QCOMPARE(same->apps == nullptr, coreApps == nullptr);
    PeltoUserStorageFree(&same);

    PeltoUserStorage *withApps = PeltoUser::toUserStorageWithApps(hank, {one, two});
    QVERIFY(withApps && withApps->apps);
    QCOMPARE(CFArrayGetCount(withApps->apps), CFIndex(2));
    const auto *first = static_cast<const PeltoAppStorage *>(CFArrayGetValueAtIndex(withApps->apps, 0));
    QCOMPARE(stringFromCFString(first->appIDHash, false), QStringLiteral("a-hank-1"));
    // Keys 3 and 4 must also keep their numbers on the way out to the core.
    QCOMPARE(byteArrayFromCFData(first->key3, false), QByteArray("k3"));
    QCOMPARE(byteArrayFromCFData(first->key4, false), QByteArray("k4"));
    QCOMPARE(first->verified, 1);
    PeltoUserStorageFree(&withApps);

    // No device gives no record.
    QCOMPARE(coreAppStorage(nullptr, nullptr), nullptr);

    CFMutableArrayRef array = PeltoUser::toUserStorageArray({hank, lena}, true, false);
    QVERIFY(array);
    QCOMPARE(CFArrayGetCount(array), CFIndex(2));
    const auto *second = static_cast<const PeltoUserStorage *>(CFArrayGetValueAtIndex(array, 1));
    QVERIFY(second->apps);
    // Lena's record is second, as in the input, and carries both of her devices.
    QCOMPARE(CFArrayGetCount(second->apps), CFIndex(2));
    PeltoUserStorageFreeArray(array);
    // An empty list gives an empty array, which still has to be freed; null is kept for failure.
    array = PeltoUser::toUserStorageArray({}, false, true);
    QVERIFY(array);
    QCOMPARE(CFArrayGetCount(array), CFIndex(0));
    PeltoUserStorageFreeArray(array);
    // One null user makes the whole result null, instead of an array with a gap.
    QCOMPARE(PeltoUser::toUserStorageArray({hank, nullptr}, false, false), nullptr);
}

void TestPeltoUser::groupIdsAndIdentityTexts()
{
    PeltoUser *ivy = newUser(QStringLiteral("ivy3434"));
    PeltoUser *jack = newUser(QStringLiteral("jack5656"));
    QVERIFY(ivy && jack);
    int status = 0;
    QVERIFY(generateVGroupId({}, &status).isEmpty());
    // An empty list and a list with a null member are both refused with -2 and an empty ID.
    QCOMPARE(status, -2);
    QVERIFY(generateVGroupId({ivy, nullptr}, &status).isEmpty());
    QCOMPARE(status, -2);
    const QString forward = generateVGroupId({ivy, jack}, &status);
    QCOMPARE(status, 1);
    QVERIFY(!forward.isEmpty());
    // The ID depends on who is in the group, not on the order in which the users are given.
    QCOMPARE(generateVGroupId({jack, ivy}, &status), forward);
    QVERIFY(generateVGroupId({ivy}, &status) != forward);

    // Identity texts need the user's key: the own user has it, a user known
    // only by name does not yet.
    PeltoUser *self = PeltoUser::selfUser();
    QVERIFY(self);
    // Set back, so that the 1 checked below must come from the call.
    status = 0;
    const QString shortText = PeltoUser::identityShort(self, &status);
    QCOMPARE(status, 1);
    QVERIFY(!shortText.isEmpty());
    const QString longText = PeltoUser::identityLong(self, &status);
    QCOMPARE(status, 1);
    QVERIFY(longText.size() > shortText.size());
    // Here the text is empty and the status must be an error, so callers can tell this from a
    // valid result.
    QVERIFY(PeltoUser::identityShort(ivy, &status).isEmpty());
    QVERIFY(peltoIsError(status));
}

void TestPeltoUser::sharedPictures()
{
    PeltoUser user;
    QVERIFY(!user.keyStatusImage().isNull());
    QVERIFY(!user.keyStatusLargeImage().isNull());
    QVERIFY(!PeltoUser::starImage().isNull());
    QVERIFY(!PeltoUser::starLargeImage().isNull());
    QVERIFY(!PeltoUser::starIcon().isNull());
    // Taken while Verified is still 0, to compare with the pictures for 2 and 1.
    const QImage pending = user.keyStatusImage();
    user.Verified = 2;
    QCOMPARE(user.keyStatusImage(), pending);   // sent, not yet verified
    QVERIFY(!user.keyStatusIcon().isNull());
    user.Verified = 1;
    // Only the value 1 changes the picture; 0 and 2 share one.
    QVERIFY(user.keyStatusImage() != pending);
    QCOMPARE(user.keyStatusImage(), QImage(QStringLiteral(":/hidpi/key_valid_small.png")));
    QVERIFY(!user.keyStatusLargeIcon().isNull());
}

QTEST_MAIN(TestPeltoUser)
#include "tst_peltouser.moc"
