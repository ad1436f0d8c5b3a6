// A user's devices and their keys reached by several threads at once, as the
// send, the opening of messages, the validation threads and the key update do:
// against a real core session and a real encrypted database. Each round
// starts from a user read from its row with no device listed yet; its threads
// start together, and afterwards every device is listed once and every set of
// keys that a thread read belongs to one record.

#include <QSet>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include "db/PeltoApp.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserWrappers.h"
#include "testlib/UsersTestEnvironment.h"
#include "UserTestSession.h"

using PeltoCore::PeltoApp;
using PeltoCore::PeltoUser;
using namespace UsersTest;
using namespace UserTestSession;

namespace {

const int deviceCount = 3;

// What one thread does, in a loop, until every thread has done its part.
enum class Role {
    Ask,      // finds each device by hash and reads its keys (an opening, the key update)
    List,     // hands the user with its devices to the core (a send)
    Merge,    // imports a validation's record of the user with its devices
    Keys,     // the factory takes another record's keys for the first device
    Clear,    // forgets the cached keys of the user's devices (after a send)
};

// The tag of a key value ("k2-r3t1" -> "r3t1"); empty for an empty value.
QByteArray tagOf(const QByteArray &value)
{
    const int dash = value.indexOf('-');
    return dash < 0 ? QByteArray() : value.mid(dash + 1);
}

QByteArray bytes(CFDataRef data)
{
    return byteArrayFromCFData(data, false);
}

// Whether the keys the core was handed belong together. The public keys and
// signature come from one record (or none yet). The unstored values are held
// only in memory, so a device read from its row has none until a record
// arrives; otherwise the sealed app ID and the first and fourth values come
// from one record, and the second and third from it too unless both were
// forgotten.
QString mixedKeys(const PeltoAppStorage *record)
{
    const QByteArray sec = bytes(record->appIDSec), k1 = bytes(record->key1), k2 = bytes(record->key2),
                     k3 = bytes(record->key3), k4 = bytes(record->key4), pk = bytes(record->pubKey),
                     pk2 = bytes(record->pubKey2), sig = bytes(record->ecSigningKeySig);
    const QByteArray latest = tagOf(k1);
    const bool cachedTogether = (k2.isEmpty() && k3.isEmpty()) || (tagOf(k2) == latest && tagOf(k3) == latest);
    const bool unstoredWhole = k1.isEmpty() ? (k2.isEmpty() && k3.isEmpty() && k4.isEmpty())
                                            : (tagOf(sec) == latest && tagOf(k4) == latest && cachedTogether);
    const bool publicWhole = tagOf(pk2) == tagOf(pk) && tagOf(sig) == tagOf(pk);
    if (unstoredWhole && publicWhole)
        return QString();
    QStringList values;
    for (const QByteArray &value : {sec, k1, k2, k3, k4, pk, pk2, sig})
        values << QString::fromLatin1(value.isEmpty() ? QByteArray("(none)") : value);
    return values.join(QLatin1Char(' '));
}

// What the user has when a round's threads start.
enum class Start {
    Nothing, // no device
    Stored,  // devices stored with the user as owner (as a validation stores
             // them before it lists them), none listed
    Listed,  // devices stored and listed
};

// What the threads of one round saw.
struct Seen
{
    QList<PeltoApp *> found[deviceCount];
    QStringList problems;
};

} // namespace

class TestUserThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void devicesOnceAndKeysWhole_data();
    void devicesOnceAndKeysWhole();

private:
    // A cached user read from its row, no device listed.
    PeltoUser *rowLoadedUser(const QString &plainId);
    QString deviceHash(const QString &plainId, int i) const { return plainId + QStringLiteral("-dev%1").arg(i); }
    void run(Role role, PeltoUser *user, const QString &plainId, const QByteArray &tag, Seen *seen);
    Counters counters;
};

void TestUserThreads::initTestCase()
{
    startUserSession(QStringLiteral("users-threads"), &counters);
}

void TestUserThreads::cleanupTestCase()
{
    endUserSession();
}

PeltoUser *TestUserThreads::rowLoadedUser(const QString &plainId)
{
    PeltoUser *made = newUser(plainId);
    if (!made)
        return nullptr;
    const QString hash = made->userIDHash;
    takeFromCache(userCache, hash);
    delete made;
    return PeltoUser::findByUserIdHash(hash);
}

void TestUserThreads::run(Role role, PeltoUser *user, const QString &plainId, const QByteArray &tag, Seen *seen)
{
    int status = 0;
    PeltoActiveContext *context = activeSessionGetActiveContext(activeSessionHandle(), &status);
    switch (role) {
    case Role::Ask:
        for (int i = 0; i < deviceCount; ++i) {
            PeltoApp *app = user->appByHash(deviceHash(plainId, i));
            seen->found[i].append(app);
            PeltoAppStorage *record = coreAppStorage(app, context);
            if (record) {
                const QString mixed = mixedKeys(record);
                if (!mixed.isEmpty())
                    seen->problems << QStringLiteral("keys read mixed: ") + mixed;
                freePeltoAppStorage(&record);
            }
        }
        break;
    case Role::List: {
        CFMutableArrayRef array = PeltoUser::toUserStorageArray({user}, true, false);
        if (array)
            PeltoUserStorageFreeArray(array);
        break;
    }
    case Role::Merge: {
        PeltoUserStorage *record = PeltoUser::toUserStorage(user);
        if (!record) {
            seen->problems << QStringLiteral("no record of the user");
            break;
        }
        CFMutableArrayRef apps = CFArrayCreateMutable(nullptr, deviceCount, nullptr);
        for (int i = 0; i < deviceCount; ++i)
            CFArrayAppendValue(apps, appRecord(deviceHash(plainId, i), tag, 1));
        replaceStorageApps(record, apps);
        if (PeltoUser::fromStorageReplacingApps(record) != user)
            seen->problems << QStringLiteral("the validation found another object");
        PeltoUserStorageFree(&record);
        break;
    }
    case Role::Keys: {
        auto k = [&tag](const char *name) { return QByteArray(name) + "-" + tag; };
        PeltoApp::fromKeyMaterial(deviceHash(plainId, 0), k("sec"), k("pk"), k("pk2"), k("k1"), k("k2"), k("k3"),
                                  k("k4"), k("sig"), 1, user);
        break;
    }
    case Role::Clear:
        user->clearAppKeyCache();
        break;
    }
}

void TestUserThreads::devicesOnceAndKeysWhole_data()
{
    QTest::addColumn<QList<int>>("roles");
    QTest::addColumn<int>("start");

    auto roles = [](std::initializer_list<Role> list) {
        QList<int> values;
        for (Role role : list)
            values << int(role);
        return values;
    };
    QTest::newRow("several threads ask a row-loaded user's devices")
        << roles({Role::Ask, Role::Ask, Role::Ask, Role::List}) << int(Start::Stored);
    QTest::newRow("threads ask while another merges a validation's result")
        << roles({Role::Merge, Role::Ask, Role::Ask, Role::List}) << int(Start::Nothing);
    QTest::newRow("two validations merge while threads ask")
        << roles({Role::Merge, Role::Merge, Role::Ask, Role::Ask}) << int(Start::Nothing);
    QTest::newRow("a device takes two records' keys while threads read and forget them")
        << roles({Role::Keys, Role::Keys, Role::Ask, Role::Clear}) << int(Start::Listed);
}

void TestUserThreads::devicesOnceAndKeysWhole()
{
    QFETCH(QList<int>, roles);
    QFETCH(int, start);
    const int rounds = 40;
    const int repeats = 8;
    static int userNumber = 0;

    for (int round = 0; round < rounds; ++round) {
        const QString plainId = QStringLiteral("thr%1x").arg(++userNumber, 4, 10, QLatin1Char('0'));
        PeltoUser *user = rowLoadedUser(plainId);
        QVERIFY(user);
        if (start != int(Start::Nothing)) {
            // Stored with the user as owner, as a validation stores a device
            // before it lists it.
            for (int i = 0; i < deviceCount; ++i) {
                PeltoAppStorage *record = appRecord(deviceHash(plainId, i), "s", 1);
                QVERIFY(PeltoApp::fromKeyMaterial(
                    deviceHash(plainId, i), bytes(record->appIDSec), bytes(record->pubKey), bytes(record->pubKey2),
                    bytes(record->key1), bytes(record->key2), bytes(record->key3), bytes(record->key4),
                    bytes(record->ecSigningKeySig), 1, user));
                freePeltoAppStorage(&record);
            }
        }
        if (start == int(Start::Listed))
            QVERIFY(user->appByHash(deviceHash(plainId, 0)));

        std::atomic<int> ready{0};
        std::vector<Seen> seen(roles.size());
        std::vector<std::thread> threads;
        for (int t = 0; t < roles.size(); ++t) {
            const Role role = Role(roles.at(t));
            threads.emplace_back([&, t, role]() {
                ++ready;
                while (ready.load() < roles.size())
                    std::this_thread::yield();
                for (int r = 0; r < repeats; ++r)
                    run(role, user, plainId, "r" + QByteArray::number(r) + "t" + QByteArray::number(t), &seen[t]);
            });
        }
        for (std::thread &thread : threads)
            thread.join();

        for (const Seen &one : seen) {
            QVERIFY2(one.problems.isEmpty(), qPrintable(one.problems.join(QStringLiteral("; "))));
            for (int i = 0; i < deviceCount; ++i) {
                // Not yet merged is none; found is the one listed.
                for (PeltoApp *app : one.found[i]) {
                    if (app)
                        QCOMPARE(app, user->appByHash(deviceHash(plainId, i)));
                }
            }
        }

        // What a send hands to the core: each device once.
        CFMutableArrayRef array = PeltoUser::toUserStorageArray({user}, true, false);
        QVERIFY(array);
        const auto *listed = static_cast<const PeltoUserStorage *>(CFArrayGetValueAtIndex(array, 0));
        QSet<QString> hashes;
        const CFIndex count = listed->apps ? CFArrayGetCount(listed->apps) : 0;
        for (CFIndex i = 0; i < count; ++i) {
            const auto *app = static_cast<const PeltoAppStorage *>(CFArrayGetValueAtIndex(listed->apps, i));
            hashes.insert(stringFromCFString(app->appIDHash, false));
            const QString mixed = mixedKeys(app);
            QVERIFY2(mixed.isEmpty(), qPrintable(mixed));
        }
        PeltoUserStorageFreeArray(array);
        QCOMPARE(int(count), deviceCount);
        QCOMPARE(hashes.size(), deviceCount);

        // The rows hold what the devices hold.
        for (int i = 0; i < deviceCount; ++i) {
            PeltoApp *app = user->appByHash(deviceHash(plainId, i));
            QVERIFY(app);
            int status = 0;
            PeltoAppStorage *held =
                coreAppStorage(app, activeSessionGetActiveContext(activeSessionHandle(), &status));
            QVERIFY(held);
            QSqlQuery row = execQuery(
                QStringLiteral("SELECT appIDSec, pubKey, user FROM Pelto_App WHERE appIDHash = ?"), {app->appIDHash});
            QVERIFY(row.next());
            QCOMPARE(row.value(0).toByteArray(), bytes(held->appIDSec));
            QCOMPARE(row.value(1).toByteArray(), bytes(held->pubKey));
            QCOMPARE(row.value(2).toString(), user->userIDHash);
            QVERIFY(!row.next());
            row.finish();
            freePeltoAppStorage(&held);
        }
    }
}

QTEST_MAIN(TestUserThreads)
#include "tst_userthreads.moc"
