// A user's devices and their keys reached by several threads at once, as the
// send, the opening of messages, the validation threads and the key update do:
// against a real core session and a real encrypted database. Each round
// starts from a user read from its row with no device listed yet; its threads
// start together, and afterwards every device is listed once and every set of
// keys that a thread read belongs to one record.

#include <QElapsedTimer>
#include <QSet>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include "db/PeltoApp.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserWrappers.h"
#include "testlib/ThreadStartGate.h"
#include "testlib/UsersTestEnvironment.h"
#include "UserTestSession.h"

using PeltoCore::PeltoApp;
using PeltoCore::PeltoUser;
using namespace UsersTest;
using namespace UserTestSession;

namespace {

const int deviceCount = 3;

// The rounds of a row stop early once this time has passed (after a few):
// each round's threads and saves take a hundred times as long under
// ThreadSanitizer on a busy machine, where the sanitizer finds an unguarded
// access without the rare interleaving that the many rounds wait for.
constexpr int roundsBudgetMs = 20000;
constexpr int leastRounds = 3;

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

// What a thread does, over and over, to one user and one of its devices
// while the others do theirs: the values that are copied whole.
enum class Touch {
    SealIdentity,  // replaces the sealed identity (a validation's record)
    CopyIdentity,  // copies it whole (a send's record of the user)
    DecodeNames,   // the core decodes the ID and nickname again
    ForgetAlias,   // forgets the decoded nickname
    ReadNames,     // the screens read the ID, nickname and shown name
    ReplaceKeys,   // every key value of the device at once
    TakeKeys,      // a validation's record: the sealed app ID and unstored values
    ForgetKeys,    // forgets the cached unstored values (after a send)
    CopyKeys,      // copies the key values whole (an opening, the key update)
};

// How many times a changer does its part in a row.
struct Touches
{
    QList<int> touches;
    int rounds;
};

// A value a changer gives: the name, "-" and its round.
QByteArray tagged(const char *name, int round)
{
    return QByteArray(name) + "-" + QByteArray::number(round);
}

// A device's whole set of keys as one changer's round gives them.
PeltoApp::Keys taggedKeys(int round)
{
    PeltoApp::Keys keys;
    keys.appIDSec = tagged("sec", round);
    keys.pubKey = tagged("pk", round);
    keys.pubKey2 = tagged("pk2", round);
    keys.unstoredKey1 = tagged("k1", round);
    keys.unstoredKey2 = tagged("k2", round);
    keys.unstoredKey3 = tagged("k3", round);
    keys.unstoredKey4 = tagged("k4", round);
    keys.ecSigningKeySig = tagged("sig", round);
    keys.verified = 1;
    return keys;
}

} // namespace

class TestUserThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void devicesOnceAndKeysWhole_data();
    void devicesOnceAndKeysWhole();

    void valuesCopiedWhole_data();
    void valuesCopiedWhole();

private:
    // A cached user read from its row, no device listed.
    PeltoUser *rowLoadedUser(const QString &plainId);
    QString deviceHash(const QString &plainId, int i) const { return plainId + QStringLiteral("-dev%1").arg(i); }
    void run(Role role, PeltoUser *user, const QString &plainId, const QByteArray &tag, Seen *seen);
    // One touch, round `round`; what it found wrong, or empty.
    QString touch(Touch what, PeltoUser *user, PeltoApp *app, const QString &plainId, int round);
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
    QTest::addColumn<int>("rounds");

    auto roles = [](std::initializer_list<Role> list) {
        QList<int> values;
        for (Role role : list)
            values << int(role);
        return values;
    };
    QTest::newRow("several threads ask a row-loaded user's devices")
        << roles({Role::Ask, Role::Ask, Role::Ask, Role::List}) << int(Start::Stored) << 40;
    // A device stored before the ask is found by it however the list fills
    // meanwhile; an ask that meets the first listing is rare, hence the
    // rounds and the askers.
    QTest::newRow("many threads ask a row-loaded user's devices as they are listed")
        << roles({Role::Ask, Role::Ask, Role::Ask, Role::Ask, Role::Ask, Role::List}) << int(Start::Stored) << 800;
    QTest::newRow("threads ask while another merges a validation's result")
        << roles({Role::Merge, Role::Ask, Role::Ask, Role::List}) << int(Start::Nothing) << 40;
    QTest::newRow("two validations merge while threads ask")
        << roles({Role::Merge, Role::Merge, Role::Ask, Role::Ask}) << int(Start::Nothing) << 40;
    QTest::newRow("a device takes two records' keys while threads read and forget them")
        << roles({Role::Keys, Role::Keys, Role::Ask, Role::Clear}) << int(Start::Listed) << 40;
}

void TestUserThreads::devicesOnceAndKeysWhole()
{
    QFETCH(QList<int>, roles);
    QFETCH(int, start);
    QFETCH(int, rounds);
    const int repeats = 8;
    static int userNumber = 0;

    QElapsedTimer spent;
    spent.start();
    for (int round = 0; round < rounds && (round < leastRounds || !spent.hasExpired(roundsBudgetMs)); ++round) {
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

        ThreadStartGate gate(roles.size());
        std::vector<Seen> seen(roles.size());
        std::vector<std::thread> threads;
        for (int t = 0; t < roles.size(); ++t) {
            const Role role = Role(roles.at(t));
            threads.emplace_back([&, t, role]() {
                gate.arriveAndWait();
                for (int r = 0; r < repeats; ++r)
                    run(role, user, plainId, "r" + QByteArray::number(r) + "t" + QByteArray::number(t), &seen[t]);
            });
        }
        for (std::thread &thread : threads)
            thread.join();

        for (const Seen &one : seen) {
            QVERIFY2(one.problems.isEmpty(), qPrintable(one.problems.join(QStringLiteral("; "))));
            for (int i = 0; i < deviceCount; ++i) {
                // Not yet merged is none, but a stored device is found
                // from the first ask on; found is the one listed.
                for (PeltoApp *app : one.found[i]) {
                    if (start != int(Start::Nothing))
                        QVERIFY2(app, qPrintable(QStringLiteral("round %1: stored device %2 found as none")
                                                     .arg(round)
                                                     .arg(i)));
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

QString TestUserThreads::touch(Touch what, PeltoUser *user, PeltoApp *app, const QString &plainId, int round)
{
    switch (what) {
    case Touch::SealIdentity: {
        PeltoUser::Sealed values;
        values.userAliasHash = QString::fromLatin1(tagged("ah", round));
        values.userIDSec = tagged("id", round);
        values.userAlias = tagged("al", round);
        values.userNameSec = tagged("nm", round);
        values.userSigningKey = tagged("sk", round);
        values.uspsSec = tagged("us", round);
        user->setSealed(values);
        break;
    }
    case Touch::CopyIdentity: {
        const PeltoUser::Sealed values = user->sealed();
        const QByteArray tag = tagOf(values.userIDSec);
        for (const QByteArray &value : {values.userAliasHash.toLatin1(), values.userAlias, values.userNameSec,
                                        values.userSigningKey, values.uspsSec}) {
            if (tagOf(value) != tag)
                return QStringLiteral("identity copied mixed: ") + QString::fromLatin1(values.userIDSec + " " + value);
        }
        break;
    }
    case Touch::DecodeNames: {
        int status = 0;
        user->decodeNames(&status);
        break;
    }
    case Touch::ForgetAlias:
        user->forgetAliasText();
        break;
    case Touch::ReadNames: {
        // The nickname is the ID's text, or none while it is forgotten.
        const QString id = user->userId(), nickname = user->alias(), shown = user->displayName();
        if (id != plainId || (!nickname.isEmpty() && nickname != plainId) || shown != plainId)
            return QStringLiteral("names read as %1, %2, %3").arg(id, nickname, shown);
        break;
    }
    case Touch::ReplaceKeys: {
        app->setKeys(taggedKeys(round));
        break;
    }
    case Touch::TakeKeys: {
        app->takeKeyMaterial(taggedKeys(round));
        break;
    }
    case Touch::ForgetKeys:
        app->forgetCachedKeys();
        break;
    case Touch::CopyKeys: {
        const PeltoApp::Keys keys = app->keys();
        const QByteArray latest = tagOf(keys.unstoredKey1);
        const bool cachedTogether = (keys.unstoredKey2.isEmpty() && keys.unstoredKey3.isEmpty())
                                    || (tagOf(keys.unstoredKey2) == latest && tagOf(keys.unstoredKey3) == latest);
        const bool publicWhole =
            tagOf(keys.pubKey2) == tagOf(keys.pubKey) && tagOf(keys.ecSigningKeySig) == tagOf(keys.pubKey);
        if (tagOf(keys.appIDSec) != latest || tagOf(keys.unstoredKey4) != latest || !cachedTogether || !publicWhole)
            return QStringLiteral("keys copied mixed: ")
                   + QString::fromLatin1(keys.appIDSec + " " + keys.unstoredKey1 + " " + keys.unstoredKey2 + " "
                                         + keys.unstoredKey4 + " " + keys.pubKey + " " + keys.ecSigningKeySig);
        break;
    }
    }
    return QString();
}

// The values of a user and of a device that are copied whole under their
// object's guard (QString and QByteArray members, whose copies the thread
// sanitizer does not see into): changers replace them while readers copy
// them. A copy taken outside the guard reads a value being freed, which the
// address sanitizer reports, or a mix of two rounds, which the readers do.
void TestUserThreads::valuesCopiedWhole_data()
{
    QTest::addColumn<QList<int>>("touches");
    QTest::addColumn<int>("rounds");

    auto touches = [](std::initializer_list<Touch> list) {
        QList<int> values;
        for (Touch one : list)
            values << int(one);
        return values;
    };
    QTest::newRow("a user's sealed identity replaced while copied")
        << touches({Touch::SealIdentity, Touch::SealIdentity, Touch::CopyIdentity, Touch::CopyIdentity}) << 20000;
    QTest::newRow("a user's names decoded and forgotten while read")
        << touches({Touch::DecodeNames, Touch::ForgetAlias, Touch::ReadNames, Touch::ReadNames}) << 1500;
    QTest::newRow("a device's keys replaced whole while copied")
        << touches({Touch::ReplaceKeys, Touch::ReplaceKeys, Touch::CopyKeys, Touch::CopyKeys}) << 20000;
    QTest::newRow("a device takes records' keys and forgets them while copied")
        << touches({Touch::TakeKeys, Touch::ForgetKeys, Touch::CopyKeys, Touch::CopyKeys}) << 20000;
}

void TestUserThreads::valuesCopiedWhole()
{
    QFETCH(QList<int>, touches);
    QFETCH(int, rounds);
    static int userNumber = 0;
    // A name the core decodes as itself, so the readers know what to expect.
    const QString plainId = QStringLiteral("val%1x").arg(++userNumber, 4, 10, QLatin1Char('0'));
    PeltoUser *user = newUser(plainId);
    QVERIFY(user);
    QVERIFY(user->setAlias(plainId));
    PeltoApp *app = PeltoApp::fromKeyMaterial(plainId + QStringLiteral("-dev"), "sec-0", "pk-0", "pk2-0", "k1-0",
                                              "k2-0", "k3-0", "k4-0", "sig-0", 1, user);
    QVERIFY(app);

    // Changers change for `rounds` rounds; readers go on until every changer
    // is done.
    const QList<Touch> changers = {Touch::SealIdentity, Touch::DecodeNames, Touch::ReplaceKeys, Touch::TakeKeys};
    ThreadStartGate gate(touches.size());
    std::atomic<int> changing{0};
    for (int one : touches) {
        if (!changers.contains(Touch(one)))
            continue;
        ++changing;
        // Round 0 before the threads start: the readers know every value's form.
        QCOMPARE(touch(Touch(one), user, app, plainId, 0), QString());
    }
    std::vector<QStringList> problems(touches.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < touches.size(); ++t) {
        const Touch what = Touch(touches.at(t));
        const bool changer = changers.contains(what);
        threads.emplace_back([&, t, what, changer]() {
            gate.arriveAndWait();
            for (int round = 1; changer ? round <= rounds : changing.load() > 0; ++round) {
                const QString problem = touch(what, user, app, plainId, round);
                if (!problem.isEmpty() && problems[t].size() < 5)
                    problems[t] << problem;
            }
            if (changer)
                --changing;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (const QStringList &seen : problems)
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestUserThreads)
#include "tst_userthreads.moc"
