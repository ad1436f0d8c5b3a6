// Users and the core library, against a real core session and a real
// encrypted database: core records imported into cached users, the merge of
// the devices that they carry, records made for the core, group IDs and
// identity texts.

#include <QDateTime>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QTest>

#include "app/PeltoUtil.h"
#include "db/PeltoApp.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserWrappers.h"
#include "testlib/UsersTestEnvironment.h"
#include "UserTestSession.h"

using PeltoCore::PeltoApp;
using PeltoCore::PeltoUser;
using namespace UsersTest;
using namespace UserTestSession;

// The slots share one session, opened by initTestCase() and closed by cleanupTestCase(), and no
// slot clears the users it makes, so each one works with user names of its own. Most follow a
// round trip: newUser() gives a cached PeltoUser, toUserStorage() turns it into a core record, the
// test alters the record or its device array, and an import such as fromStorageReplacingApps()
// brings it back. Comparing pointers then shows that the import updated the cached object instead
// of making a second one. Effects on storage are checked apart from the objects, by querying
// Pelto_User and Pelto_App or by counting written rows.
class TestPeltoUserCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void importOfACachedUserUpdatesIt();
    void importWithoutANameLeavesTheUserAlone();
    void stampTimeFoundOnlyForNewUsers();
    void mergeDevicesFromCoreRecords();
    void revalidationWritesEachDeviceOnce();
    void devicesForTheCore();
    void groupIdsAndIdentityTexts();

private:
    // The session is given the address of this member, so it has to stay in place for as long as
    // the session is open.
    Counters counters;
};

void TestPeltoUserCore::initTestCase()
{
    startUserSession(QStringLiteral("users-core"), &counters);
}

void TestPeltoUserCore::cleanupTestCase()
{
    endUserSession();
}

void TestPeltoUserCore::init()
{
    // Qt Test calls this before each test function; assigning in place resets the counts while the
    // address held by the session stays valid.
    counters = Counters();
}

namespace {

// Rows inserted, updated or deleted on the store's connection since it opened.
int rowsWritten()
{
    // The count is cumulative for the connection, so a single value means little: callers take it
    // before and after a step and compare the difference.
    QSqlQuery query = execQuery(QStringLiteral("SELECT total_changes()"));
    const int n = query.next() ? query.value(0).toInt() : -1;
    query.finish();
    return n;
}

} // namespace

void TestPeltoUserCore::importOfACachedUserUpdatesIt()
{
    PeltoUser *carol = newUser(QStringLiteral("carol5150"));
    QVERIFY(carol);
    // Counted after newUser(), so that only an entry added by the imports below could change the
    // number.
    const int cached = userCache.keys().size();
    PeltoUserStorage *record = PeltoUser::toUserStorage(carol);
    QVERIFY(record);
    QCOMPARE(PeltoUser::fromStorage(record), carol);
    QCOMPARE(PeltoUser::fromStorageReplacingApps(record), carol);
    // Both imports read the same record and leave it to the caller, so it is freed once, after the
    // second.
    PeltoUserStorageFree(&record);
    QCOMPARE(userCache.keys().size(), cached);
    QCOMPARE(PeltoUser::fromStorage(nullptr), nullptr);
}

// A user who set no name is validated with none: nothing about the user
// changes, so the row is not written again and the decoded names stay. A
// name that arrives later is taken and stored.
void TestPeltoUserCore::importWithoutANameLeavesTheUserAlone()
{
    PeltoUser *dora = newUser(QStringLiteral("dora6060"));
    QVERIFY(dora);
    // The starting state matters: no sealed name, names already decoded and nothing waiting to be
    // saved. Otherwise the import could have a reason of its own to write the row.
    QVERIFY(dora->sealed().userNameSec.isEmpty());
    QCOMPARE(dora->userId(), QStringLiteral("dora6060"));
    QVERIFY(dora->namesDecoded);
    QVERIFY(!dora->modified);

    PeltoUserStorage *record = PeltoUser::toUserStorage(dora);
    QVERIFY(record);
    // Taken after the record is built, so the difference covers the import alone.
    const int before = rowsWritten();
    QCOMPARE(PeltoUser::fromStorageReplacingApps(record), dora);
    // SQLite also counts an UPDATE that sets the values a row already has, so 0 means that no row
    // was touched, not just that no value changed.
    QCOMPARE(rowsWritten() - before, 0);
    QVERIFY(dora->namesDecoded);
    QVERIFY(dora->sealed().userNameSec.isEmpty());
    PeltoUserStorageFree(&record);

    int status = 0;
    const QByteArray name = PeltoUtil::encryptString(QStringLiteral("Dora"), &status);
    QCOMPARE(status, 1);
    // A separate object with dora's hash and sealed values stands in for the core's newer data.
    // The hash leads the import back to dora, and the name is the one sealed value that differs.
    PeltoUser named;
    named.userIDHash = dora->userIDHash;
    PeltoUser::Sealed values = dora->sealed();
    values.userNameSec = name;
    named.setSealed(values);
    record = PeltoUser::toUserStorage(&named);
    QVERIFY(record);
    QCOMPARE(PeltoUser::fromStorageReplacingApps(record), dora);
    PeltoUserStorageFree(&record);
    QCOMPARE(dora->sealed().userNameSec, name);
    // Reading the row directly shows that the name was saved and not only set on the cached
    // object. The sealed bytes are compared, so the row must hold exactly what the record carried.
    QSqlQuery stored = execQuery(QStringLiteral("SELECT userNameSec FROM Pelto_User WHERE _id = ?"), {dora->id});
    QVERIFY(stored.next());
    QCOMPARE(stored.value(0).toByteArray(), name);
    stored.finish();
}

void TestPeltoUserCore::stampTimeFoundOnlyForNewUsers()
{
    PeltoUser *known = newUser(QStringLiteral("known3030"));
    QVERIFY(known);
    QCOMPARE(known->timeFound, 0);

    int status = 0;
    CFStringRef freshId = cfStringFromString(QStringLiteral("fresh4040"));
    // Made by the core directly and not through newUser(), so this user is new to the import while
    // the other one is already known.
    PeltoUserStorage *fresh = activeSessionCreateUserWithUsername(activeSessionHandle(), freshId, &status);
    CFRelease(freshId);
    QVERIFY(fresh);
    // Null callbacks mean that the array neither retains nor releases its elements; the records
    // are freed through PeltoUserStorageFreeArray() below.
    CFMutableArrayRef records = CFArrayCreateMutable(nullptr, 2, nullptr);
    CFArrayAppendValue(records, fresh);
    CFArrayAppendValue(records, PeltoUser::toUserStorage(known));

    // Times are whole seconds, so both bounds below are inclusive: an import that starts and ends
    // within second 1000 gives 1000 for all three values.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QList<PeltoUser *> users = PeltoUser::fromStorageArray(records, false, true);
    PeltoUserStorageFreeArray(records);
    QCOMPARE(users.size(), 2);
    // Results keep the order of the records: index 0 is the fresh user, index 1 the known one.
    QCOMPARE(users.at(1), known);
    QCOMPARE(known->timeFound, 0);
    QVERIFY(users.at(0)->timeFound >= before);
    QVERIFY(users.at(0)->timeFound <= QDateTime::currentSecsSinceEpoch());
    QCOMPARE(users.at(0)->userId(), QStringLiteral("fresh4040"));
    QVERIFY(PeltoUser::fromStorageArray(nullptr, false, true).isEmpty());
}

void TestPeltoUserCore::mergeDevicesFromCoreRecords()
{
    PeltoUser *gina = newUser(QStringLiteral("gina9090"));
    QVERIFY(gina);
    QVERIFY(gina->validatedDevices().isEmpty());

    // Added: two devices arrive with a validation.
    PeltoUserStorage *record = PeltoUser::toUserStorage(gina);
    CFMutableArrayRef apps = CFArrayCreateMutable(nullptr, 2, nullptr);
    // The tag ends up in the key values and the last argument in verified: tag "1" gives "pk-1",
    // "k3-1" and "k4-1", as checked below.
    CFArrayAppendValue(apps, appRecord(QStringLiteral("a-gina-1"), "1", 1));
    CFArrayAppendValue(apps, appRecord(QStringLiteral("a-gina-2"), "1", 0));
    replaceStorageApps(record, apps);
    QCOMPARE(PeltoUser::fromStorageReplacingApps(record), gina);
    PeltoUserStorageFree(&record);
    QCOMPARE(gina->devices().size(), 2);
    QCOMPARE(gina->validatedDevices().size(), 2);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_App WHERE user = ?"), {gina->userIDHash}), 2);
    PeltoApp *first = gina->appByHash(QStringLiteral("a-gina-1"));
    QVERIFY(first);
    QCOMPARE(first->keys().pubKey, QByteArray("pk-1"));
    QCOMPARE(first->keys().unstoredKey3, QByteArray("k3-1"));
    QCOMPARE(first->keys().unstoredKey4, QByteArray("k4-1"));
    QCOMPARE(first->keys().verified, 1);

    // Changed keys, and one device no longer reported.
    record = PeltoUser::toUserStorage(gina);
    apps = CFArrayCreateMutable(nullptr, 1, nullptr);
    // Tag "2" changes every tagged value, verified drops to 0, and a-gina-2 is left out. The
    // checks below separate what a merge keeps from what it takes.
    CFArrayAppendValue(apps, appRecord(QStringLiteral("a-gina-1"), "2", 0));
    replaceStorageApps(record, apps);
    QCOMPARE(PeltoUser::fromStorageReplacingApps(record), gina);
    PeltoUserStorageFree(&record);
    QCOMPARE(gina->devices().size(), 2);                // one entry per device, none dropped
    // The validated list follows the latest record, so a-gina-2 leaves it although it stays in
    // devices(). Finding the same pointer shows that the device was updated in place.
    QCOMPARE(gina->validatedDevices(), QList<PeltoApp *>{first});
    const PeltoApp::Keys keys = first->keys();
    QCOMPARE(keys.pubKey, QByteArray("pk-1"));          // kept
    QCOMPARE(keys.ecSigningKeySig, QByteArray("sig-1"));
    QCOMPARE(keys.appIDSec, QByteArray("sec-2"));       // taken
    QCOMPARE(keys.unstoredKey2, QByteArray("k2-2"));
    QCOMPARE(keys.unstoredKey3, QByteArray("k3-2"));
    QCOMPARE(keys.unstoredKey4, QByteArray("k4-2"));
    // The record said 0, but a device once verified stays verified through a merge.
    QCOMPARE(keys.verified, 1);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_App WHERE user = ?"), {gina->userIDHash}), 2);

    // Cached keys go; stored keys stay.
    gina->clearAppKeyCache();
    // The loop runs over devices(), not validatedDevices(), so it also covers a-gina-2, which the
    // last record did not name.
    for (PeltoApp *app : gina->devices()) {
        const PeltoApp::Keys cleared = app->keys();
        QVERIFY(cleared.unstoredKey2.isEmpty());
        QVERIFY(cleared.unstoredKey3.isEmpty());
        QVERIFY(!cleared.unstoredKey1.isEmpty());
        QVERIFY(!cleared.unstoredKey4.isEmpty());
        QVERIFY(!cleared.pubKey.isEmpty());
    }
    // The second record carried tag "2", yet the row must still hold both public keys from the
    // first.
    QSqlQuery stored = execQuery(QStringLiteral("SELECT pubKey, pubKey2 FROM Pelto_App WHERE appIDHash = ?"),
                                 {QStringLiteral("a-gina-1")});
    QVERIFY(stored.next());
    QCOMPARE(stored.value(0).toByteArray(), QByteArray("pk-1"));
    QCOMPARE(stored.value(1).toByteArray(), QByteArray("pk2-1"));
    stored.finish();

    // A user object that never loaded its devices finds them by hash.
    PeltoUser fresh;
    fresh.userIDHash = gina->userIDHash;
    // Only the hash is set on this object. Equal pointers show that the lookup gives the shared
    // device object and not a copy with the same values.
    QCOMPARE(fresh.appByHash(QStringLiteral("a-gina-2")), gina->appByHash(QStringLiteral("a-gina-2")));
    QCOMPARE(fresh.devices().size(), 2);
    QCOMPARE(fresh.appByHash(QStringLiteral("a-nobody")), nullptr);

    // Devices without their first key value can be dropped from the list.
    PeltoApp *second = gina->appByHash(QStringLiteral("a-gina-2"));
    // keys() hands out a copy, so the cleared value has to be put back with setKeys(). The other
    // keys stay set, which shows that the first key value alone decides.
    PeltoApp::Keys keyless = second->keys();
    keyless.unstoredKey1.clear();
    second->setKeys(keyless);
    gina->dropAppsWithoutKey();
    QCOMPARE(gina->devices(), QList<PeltoApp *>{first});
}

// A validation names the devices again, each with a freshly sealed app ID:
// each device's row is written once with it, not once more unchanged.
void TestPeltoUserCore::revalidationWritesEachDeviceOnce()
{
    PeltoUser *ivan = newUser(QStringLiteral("ivan7171"));
    QVERIFY(ivan);
    // Imports a record that names the same two devices, with values made from the tag, and returns
    // the user that the import resolved to.
    auto validate = [&](const QByteArray &tag) {
        PeltoUserStorage *record = PeltoUser::toUserStorage(ivan);
        CFMutableArrayRef apps = CFArrayCreateMutable(nullptr, 2, nullptr);
        CFArrayAppendValue(apps, appRecord(QStringLiteral("a-ivan-1"), tag, 1));
        CFArrayAppendValue(apps, appRecord(QStringLiteral("a-ivan-2"), tag, 0));
        replaceStorageApps(record, apps);
        PeltoUser *user = PeltoUser::fromStorageReplacingApps(record);
        PeltoUserStorageFree(&record);
        return user;
    };
    QCOMPARE(validate("1"), ivan);
    QCOMPARE(ivan->validatedDevices().size(), 2);

    // The first validation, which adds the devices, is already done here, so its writes are not
    // counted.
    const int before = rowsWritten();
    QCOMPARE(validate("2"), ivan);
    // One write for each of the two devices and none for the user's row; a repeated write of a
    // single device would already give 3.
    QCOMPARE(rowsWritten() - before, 2);
    QCOMPARE(ivan->validatedDevices().size(), 2);
    QSqlQuery stored = execQuery(QStringLiteral("SELECT appIDSec, pubKey FROM Pelto_App WHERE user = ? ORDER BY appIDHash"),
                                 {ivan->userIDHash});
    for (int i = 0; i < 2; ++i) {
        QVERIFY(stored.next());
        QCOMPARE(stored.value(0).toByteArray(), QByteArray("sec-2"));
        QCOMPARE(stored.value(1).toByteArray(), QByteArray("pk-1"));
    }
    QVERIFY(!stored.next());
    stored.finish();
}

void TestPeltoUserCore::devicesForTheCore()
{
    PeltoUser *hank = newUser(QStringLiteral("hank1212"));
    QVERIFY(hank);
    PeltoApp *one = PeltoApp::fromKeyMaterial(QStringLiteral("a-hank-1"), "s", "p", "p2", "k1", "k2", "k3", "k4",
                                              "sig", 1, hank);
    PeltoApp *two = PeltoApp::fromKeyMaterial(QStringLiteral("a-hank-2"), "s", "p", "p2", "k1", "k2", "k3", "k4",
                                              "sig", 0, hank);
    hank->mergeApps({one, two});
    QCOMPARE(hank->devices().size(), 2);
    // Merging a shorter list removes nothing: hank keeps both devices although only one is passed.
    hank->mergeApps({one});
    QCOMPARE(hank->devices().size(), 2);

    // Taking over another user's devices adds only those this user lacks.
    PeltoUser *lena = newUser(QStringLiteral("lena2323"));
    QVERIFY(lena);
    PeltoApp *hers = PeltoApp::fromKeyMaterial(QStringLiteral("a-lena-1"), "s", "p", "p2", "k1", "k2", "k3", "k4",
                                               "sig", 0, lena);
    // lena now holds hers and one. hank already has one, so only hers is added, at the end of his
    // list.
    lena->mergeApps({hers, one});
    QVERIFY(hank->addAppsOf(lena));
    QCOMPARE(hank->devices(), (QList<PeltoApp *>{one, two, hers}));

    // Without devices the record keeps the core's own apps value.
    PeltoUserStorage *plain = PeltoUser::toUserStorage(hank);
    QVERIFY(plain);
    // Read before the record is freed. Afterwards the pointer is only tested for null and never
    // followed.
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
    // The record's key3 and key4 come from the "k3" and "k4" arguments given to fromKeyMaterial()
    // above.
    QCOMPARE(byteArrayFromCFData(first->key3, false), QByteArray("k3"));
    QCOMPARE(byteArrayFromCFData(first->key4, false), QByteArray("k4"));
    QCOMPARE(first->verified, 1);
    PeltoUserStorageFree(&withApps);

    QCOMPARE(coreAppStorage(nullptr, nullptr), nullptr);

    CFMutableArrayRef array = PeltoUser::toUserStorageArray({hank, lena}, true, false);
    QVERIFY(array);
    QCOMPARE(CFArrayGetCount(array), CFIndex(2));
    const auto *second = static_cast<const PeltoUserStorage *>(CFArrayGetValueAtIndex(array, 1));
    QVERIFY(second->apps);
    // Index 1 is lena, whose two devices are hers and the one merged in from hank.
    QCOMPARE(CFArrayGetCount(second->apps), CFIndex(2));
    PeltoUserStorageFreeArray(array);
    // No users gives an empty array that still has to be freed, while a null user in the list,
    // below, makes the whole result null.
    array = PeltoUser::toUserStorageArray({}, false, true);
    QVERIFY(array);
    QCOMPARE(CFArrayGetCount(array), CFIndex(0));
    PeltoUserStorageFreeArray(array);
    QCOMPARE(PeltoUser::toUserStorageArray({hank, nullptr}, false, false), nullptr);
}

void TestPeltoUserCore::groupIdsAndIdentityTexts()
{
    PeltoUser *ivy = newUser(QStringLiteral("ivy3434"));
    PeltoUser *jack = newUser(QStringLiteral("jack5656"));
    QVERIFY(ivy && jack);
    int status = 0;
    // An empty list and a list with a null member are refused alike: empty text and status -2.
    QVERIFY(generateVGroupId({}, &status).isEmpty());
    QCOMPARE(status, -2);
    QVERIFY(generateVGroupId({ivy, nullptr}, &status).isEmpty());
    QCOMPARE(status, -2);
    const QString forward = generateVGroupId({ivy, jack}, &status);
    QCOMPARE(status, 1);
    // Without this check, two empty results would pass the comparison on the next line.
    QVERIFY(!forward.isEmpty());
    // The ID depends on who the members are and not on their order.
    QCOMPARE(generateVGroupId({jack, ivy}, &status), forward);
    QVERIFY(generateVGroupId({ivy}, &status) != forward);

    // Identity texts need the user's key: the own user has it, a user known
    // only by name does not yet.
    PeltoUser *self = PeltoUser::selfUser();
    QVERIFY(self);
    // Reset so that the 1 checked below must come from this call and not from the group calls
    // above.
    status = 0;
    const QString shortText = PeltoUser::identityShort(self, &status);
    QCOMPARE(status, 1);
    QVERIFY(!shortText.isEmpty());
    const QString longText = PeltoUser::identityLong(self, &status);
    QCOMPARE(status, 1);
    QVERIFY(longText.size() > shortText.size());
    // The short text is read in 13 groups of two hex digits, and it is the
    // start of the long one: both prove the same key.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{26}$")).match(shortText).hasMatch(), qPrintable(shortText));
    // The long text contains spaces, which are removed before the prefix check; remove() changes
    // its string, so it works on a copy and longText stays intact for the failure message.
    QVERIFY2(QString(longText).remove(QLatin1Char(' ')).startsWith(shortText), qPrintable(longText));
    // A missing key gives an empty text together with an error status, so a caller can tell it
    // from a real result.
    QVERIFY(PeltoUser::identityShort(ivy, &status).isEmpty());
    QVERIFY(peltoIsError(status));
}

QTEST_MAIN(TestPeltoUserCore)
#include "tst_peltousercore.moc"
