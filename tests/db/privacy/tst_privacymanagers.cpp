// The privacy-list and contact managers against a real core session and
// encrypted database, without a server: the stored row of the privacy list,
// its reset and replacement, the request texts' failures, the login's backup
// decision, applying a downloaded backup and starting the friend finder.

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include "db/PeltoAccount.h"
#include "db/PeltoContactMan.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoPrivacyMan.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserLinks.h"
#include "testlib/UsersTestEnvironment.h"

using PeltoCore::PeltoAccount;
using PeltoCore::PeltoContactMan;
using PeltoCore::PeltoPrivacyMan;
using PeltoCore::PeltoUser;

namespace {

const QString selfId = QStringLiteral("privacy01");

PeltoUser *newUser(const QString &plainId)
{
    // The status is dropped, so callers check the returned pointer instead. The tests never delete
    // these users themselves.
    int status = 0;
    return PeltoUser::createWithUserName(plainId, &status);
}

// Counts what the managers would start, in place of the requests.
struct Started
{
    // Plain integers, so they suit only makers that run on the test's own thread; the tests with
    // threads count with atomics instead.
    int toBackup = 0, fromBackup = 0, finders = 0, stops = 0;
};

} // namespace

// Nothing is cleared between the tests, and Qt Test runs them in the order they are declared. Some
// rely on that: the first expects no privacy row, the second loads the row the first left behind,
// and the last empties the user cache. Moving or inserting a test can break its neighbours.
class TestPrivacyManagers : public QObject
{
    Q_OBJECT

private:
    // Constructed together with the test object, before a database is open; its row is written
    // only in initTestCase(). Tests that depend on its backup or friend-finder fields set them
    // first.
    PeltoAccount account;
    Started started;

    void installMakers()
    {
        PeltoContactMan::RequestMakers makers;
        // Both backup makers only count and return null, so there is no request that could run or
        // finish.
        makers.toBackup = [this](PeltoContactMan *) { ++started.toBackup; return nullptr; };
        makers.fromBackup = [this](PeltoContactMan *) { ++started.fromBackup; return nullptr; };
        // A stand-in pointer: the manager only keeps and hands it back.
        makers.friendFinder = [this](PeltoContactMan *) {
            ++started.finders;
            // The pointer is not null, so the manager can tell that a finder is running, but it
            // does not point to a PeltoService and must never be dereferenced.
            return reinterpret_cast<PeltoService *>(&started);
        };
        makers.stopFinder = [this](PeltoService *) { ++started.stops; };
        PeltoContactMan::setRequestMakers(makers);
    }

private slots:
    void initTestCase()
    {
        UsersTest::setUpDataDirectory(QStringLiteral("privacy"));
        const QString key = UsersTest::openFreshDatabase();
        QVERIFY(!key.isEmpty());
        QCOMPARE(UsersTest::openCoreSession(selfId, QStringLiteral("a good password 1"), key), 1);
        account.modified = true;
        account.save();
        QCOMPARE(account.id, 1);
        installMakers();
    }

    void cleanupTestCase()
    {
        // The makers capture this, so they are removed while the test object still exists.
        PeltoContactMan::setRequestMakers({});
        closeDatabase();
        UsersTest::closeCoreSession();
    }

    void init() { started = Started(); }

    void newListInsertsItsRowOnFirstSave()
    {
        // Holds only while no earlier test has saved a privacy list.
        QCOMPARE(UsersTest::rowCount(QStringLiteral("SELECT * FROM Pelto_PrivacyMan")), 0);
        PeltoPrivacyMan man(&account);
        QCOMPARE(man.lastUpdate, qint64(1));
        QCOMPARE(man.type, 0);
        QVERIFY(man.users().isEmpty());
        man.modified = true;
        QVERIFY(man.save());
        QCOMPARE(UsersTest::rowCount(QStringLiteral("SELECT * FROM Pelto_PrivacyMan WHERE _id=?"), {man.id}), 1);
        man.type = 1;
        man.lastUpdate = 0;
        man.modified = true;
        // The return value tells an insert from an update, not success from failure: this save
        // returns false, yet the type 1 and time 0 it writes are what the next test loads.
        QVERIFY(!man.save());
    }

    void storedZeroTimeLoadsAsOne()
    {
        PeltoPrivacyMan man(&account);
        // A list without a row starts with type 0, so the 1 proves that the stored row was loaded.
        // Its lastUpdate of 0 then comes back as 1. The type is put back to 0 for the tests that
        // follow.
        QCOMPARE(man.type, 1);
        QCOMPARE(man.lastUpdate, qint64(1));
        man.type = 0;
        man.modified = true;
        man.save();
    }

    void resetOfAnEmptyListSavesAndAsksOnce()
    {
        PeltoPrivacyMan man(&account);
        // The 77 exists in memory only. resetList() has to write the row itself, since no save()
        // follows before the column is read.
        man.lastUpdate = 77;
        QSignalSpy asked(&man, &PeltoPrivacyMan::doListUpdate);
        man.resetList();
        QCOMPARE(asked.count(), 1);
        QSqlQuery q = execQuery(QStringLiteral("SELECT lastUpdate FROM Pelto_PrivacyMan WHERE _id=?"), {man.id});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toLongLong(), 0);
    }

    void replacingTheListMovesTheFlags()
    {
        PeltoPrivacyMan man(&account);
        PeltoUser *stays = newUser(QStringLiteral("stays01"));
        PeltoUser *goes = newUser(QStringLiteral("goes01"));
        QVERIFY(stays && goes);
        QSignalSpy changed(&userCache, &PeltoNotifyList::changedItem);
        man.setList({stays, goes}, 0, 500);
        man.setList({stays}, 1, 600);
        QVERIFY(stays->onPrivacyList);
        QVERIFY(!goes->onPrivacyList);
        // Cleared and set again: announced on both replacements.
        QCOMPARE(changed.count(), 5);
        QCOMPARE(man.lastUpdate, qint64(600));
        QCOMPARE(man.type, 1);
        // The stored flag is the id of the list's row, and 0 means that the user is on no list.
        // That is how a second manager finds its members.
        QCOMPARE(UsersTest::userColumn(stays->userIDHash, QStringLiteral("privacyMan")).toInt(), man.id);
        QCOMPARE(UsersTest::userColumn(goes->userIDHash, QStringLiteral("privacyMan")).toInt(), 0);

        // A new manager of the session finds the member by its stored flag.
        PeltoPrivacyMan again(&account);
        QCOMPARE(again.users(), QList<PeltoUser *>{stays});
        man.resetList();
        QVERIFY(!stays->onPrivacyList);
    }

    // Privacy requests change the members on their threads while the
    // block-list page reads them.
    void membersReadWhileRequestsChangeThem()
    {
        PeltoPrivacyMan man(&account);
        PeltoUser *kept = newUser(QStringLiteral("kept01"));
        PeltoUser *blocked = newUser(QStringLiteral("blocked1"));
        QVERIFY(kept && blocked);
        // kept stays on the list throughout while blocked comes and goes, so a reader may see one
        // or two members, always with kept first.
        man.setList({kept}, 0, 700);
        std::atomic<bool> done{false};
        std::atomic<bool> reading{false};
        std::thread requests([&] {
            // The changes start once the reader runs, however the threads
            // are scheduled.
            while (!reading)
                std::this_thread::yield();
            for (int i = 0; i < 20000; ++i) {
                man.addMember(blocked);
                man.removeMember(blocked);
            }
            done = true;
        });
        int reads = 0;
        bool whole = true;
        // The body runs before the condition is tested, and the writer waits for reading, so at
        // least one read happens before the first change.
        do {
            const QList<PeltoUser *> seen = man.users();
            // value(0) gives null for an empty list instead of failing, so a list caught half
            // changed shows up as a wrong result and not as a crash.
            whole = whole && seen.value(0) == kept && seen.size() <= 2;
            ++reads;
            reading = true;
        } while (!done);
        requests.join();
        QVERIFY(reads > 0);
        QVERIFY(whole);
        QCOMPARE(man.users(), QList<PeltoUser *>{kept});
        // Leaves the list empty for the next test, which begins with the stored time of 800.
        man.setList({}, 0, 800);
    }

    // A full fetch replaces the list on its thread while the block-list page
    // and the login read the mode and the time.
    void listReplacedWhileItsModeIsRead()
    {
        PeltoPrivacyMan man(&account);
        const qint64 start = man.lastUpdate;
        const int fetches = 300;
        std::atomic<bool> done{false};
        std::thread fetching([&] {
            for (int i = 1; i <= fetches; ++i)
                man.setList({}, i % 2, 1000 + i);
            done = true;
        });
        qint64 reads = 0;
        bool known = true;
        while (!done) {
            const qint64 time = man.lastUpdate;
            const int mode = man.type;
            // The time and the mode are read one after the other, so a replacement may fall
            // between them. Each is therefore checked alone: the time is the starting one or
            // within 1001 to 1300, the mode 0 or 1.
            known = known && (time == start || (time > 1000 && time <= 1000 + fetches)) && (mode == 0 || mode == 1);
            ++reads;
        }
        fetching.join();
        QVERIFY(reads > 0);
        QVERIFY(known);
        QCOMPARE(qint64(man.lastUpdate), qint64(1000 + fetches));
        // The last replacement is number 300, which leaves time 1300 and type 300 % 2 = 0.
        QCOMPARE(int(man.type), fetches % 2);
    }

    // The close deletes the manager while its thread is starting a full
    // fetch: every fetch started is handed back.
    void managerDeletedWhileItsFetchStarts()
    {
        // Static, so that the makers below can use them without capturing anything. They are
        // initialised only once, hence the explicit reset. Of stand only the address matters.
        static std::atomic<int> made{0};
        static std::atomic<int> released{0};
        static int stand;
        made = 0;
        released = 0;
        PeltoPrivacyMan::setRequestMaker(
            [](PeltoPrivacyMan *) {
                ++made;
                return reinterpret_cast<PeltoService *>(&stand);
            },
            [](PeltoService *) { ++released; });
        const int rounds = 100;
        for (int i = 1; i <= rounds; ++i) {
            auto *man = new PeltoPrivacyMan(&account);
            emit man->doListUpdate();
            // The maker counts before it returns, so the delete can begin while the other thread
            // has not yet handed the new pointer to the manager. That is the moment this test aims
            // at.
            while (made.load() < i)
                std::this_thread::yield();
            delete man;
        }
        // Removed before the comparisons, because a failing QCOMPARE leaves the function at once
        // and the makers would stay installed for later tests.
        PeltoPrivacyMan::setRequestMaker(nullptr, nullptr);
        QCOMPARE(made.load(), rounds);
        // There is no waiting here, so each fetch must have been handed back by the time the
        // delete of its manager returned.
        QCOMPARE(released.load(), rounds);
    }

    void requestTextsWithoutUser()
    {
        PeltoPrivacyMan man(&account);
        // The status starts at a value other than the expected one, so a call that never wrote it
        // would be noticed. Without a user the text is empty and the status -1.
        int status = 1;
        QVERIFY(man.blockUserRequest(nullptr, &status).isEmpty());
        QCOMPARE(status, -1);
        status = 1;
        QVERIFY(man.unblockUserRequest(nullptr, &status).isEmpty());
        QCOMPARE(status, -1);
        status = 0;
        // Takes the id as text, so it needs no user object; this test creates none for it.
        QVERIFY(!man.blockUserIdRequest(QStringLiteral("someone01"), &status).isEmpty());
        QCOMPARE(status, 1);
    }

    void loginBackupDecision_data()
    {
        QTest::addColumn<int>("serverVersion");
        QTest::addColumn<int>("localVersion");
        QTest::addColumn<bool>("needsBackup");
        QTest::addColumn<int>("fetches");
        QTest::addColumn<int>("uploads");
        // In the first two rows a local change is waiting as well, but the download goes first and
        // no upload starts beside it. An upload needs equal versions and a waiting change.
        QTest::newRow("no server version") << -1 << 3 << true << 1 << 0;
        QTest::newRow("newer on the server") << 4 << 3 << true << 1 << 0;
        QTest::newRow("same, change waiting") << 3 << 3 << true << 0 << 1;
        QTest::newRow("same, nothing waiting") << 3 << 3 << false << 0 << 0;
        QTest::newRow("older on the server") << 2 << 3 << false << 0 << 0;
    }

    void loginBackupDecision()
    {
        QFETCH(int, serverVersion);
        QFETCH(int, localVersion);
        QFETCH(bool, needsBackup);
        QFETCH(int, fetches);
        QFETCH(int, uploads);
        account.bVersion = localVersion;
        account.needsBackup = needsBackup;
        PeltoContactMan man(&account);
        man.syncBackup(serverVersion);
        QCOMPARE(started.fromBackup, fetches);
        QCOMPARE(started.toBackup, uploads);
        // While an exchange runs nothing new starts.
        man.busy = true;
        man.syncBackup(serverVersion);
        QCOMPARE(started.fromBackup + started.toBackup, fetches + uploads);
    }

    void applyingABackup_data()
    {
        QTest::addColumn<int>("backupVersion");
        QTest::addColumn<int>("localVersion");
        QTest::addColumn<bool>("applied");
        // Version 0 is applied even over local version 9, and the account then takes version 0.
        // Otherwise the backup must be strictly newer, so 5 over 5 is refused.
        QTest::newRow("version 0 always") << 0 << 9 << true;
        QTest::newRow("newer") << 6 << 5 << true;
        QTest::newRow("same") << 5 << 5 << false;
        QTest::newRow("older") << 4 << 5 << false;
    }

    void applyingABackup()
    {
        QFETCH(int, backupVersion);
        QFETCH(int, localVersion);
        QFETCH(bool, applied);
        // The backup version is part of the ids, so each data row works with its own two users,
        // such as kept6 and missing6, and no hidden flag carries over.
        PeltoUser *kept = newUser(QStringLiteral("kept") + QString::number(backupVersion));
        PeltoUser *missing = newUser(QStringLiteral("missing") + QString::number(backupVersion));
        PeltoUser *self = PeltoUser::selfUser();
        QVERIFY(kept && missing && self);
        missing->setHiddenLocal(false);
        account.bVersion = localVersion;
        // loginBackupDecision() leaves its own value here. Starting from false means that a true
        // at the end could only come from applyBackup().
        account.needsBackup = false;
        PeltoContactMan man(&account);
        PeltoCore::PeltoBackupResult backup;
        // Only kept is in the backup. missing is hidden for being absent, and only when the backup
        // is applied; a refused backup changes neither the user nor the account's version.
        backup.users = {kept};
        backup.version = backupVersion;
        QCOMPARE(man.applyBackup(&backup), applied);
        QCOMPARE(missing->isHidden, applied);
        QVERIFY(!kept->isHidden);
        QCOMPARE(account.bVersion, applied ? backupVersion : localVersion);
        // Hiding a missing user is not a change of its own to upload.
        QVERIFY(!account.needsBackup);
        QVERIFY(!man.applyBackup(nullptr));
    }

    void backupLeavesOutHiddenAndLinkedIds()
    {
        PeltoUser *friendly = newUser(QStringLiteral("friendly01"));
        PeltoUser *hidden = newUser(QStringLiteral("hidden01"));
        QVERIFY(friendly && hidden);
        hidden->setHiddenLocal(true);
        friendly->setHiddenLocal(false);
        PeltoContactMan man(&account);
        const QList<PeltoUser *> users = man.backupContacts();
        // The results are noted first and checked after the loop: the returned users have to be
        // given back with drop(), after which the pointers are no longer used, and a failing
        // QVERIFY before that would skip the drops.
        const bool hasFriendly = users.contains(friendly);
        const bool hasHidden = users.contains(hidden);
        for (PeltoUser *user : users)
            PeltoDBObject::drop(user);
        QVERIFY(hasFriendly);
        QVERIFY(!hasHidden);
    }

    // Contact look-ups of several requests record their core status at once.
    void contactLookupsOnSeveralThreads()
    {
        PeltoContactMan man(&account);
        PeltoCore::PeltoContactIds contact;
        contact.id = QStringLiteral("c-1");
        contact.name = QStringLiteral("Some One");
        contact.emails = QStringList{QStringLiteral("some.one@example.org")};
        // The threads count failures because a failing QCOMPARE inside the lambda would only leave
        // the lambda. Each call has its own status, while managerStatus is shared by all 600
        // calls.
        std::atomic<int> failed{0};
        std::vector<std::thread> lookups;
        for (int t = 0; t < 3; ++t) {
            lookups.emplace_back([&] {
                for (int i = 0; i < 200; ++i) {
                    int status = 0;
                    if (man.contactQueryRequest(contact, QStringLiteral("batch"), &status).isEmpty() || status != 1)
                        ++failed;
                }
            });
        }
        for (std::thread &lookup : lookups)
            lookup.join();
        QCOMPARE(failed.load(), 0);
        QCOMPARE(int(man.managerStatus), 1);
    }

    void oneFriendFinderAtATime()
    {
        account.isFriendFinderEnabled = false;
        PeltoContactMan man(&account);
        // Nothing starts while friendFinderEnabled is false. Once it is set, the first start
        // creates a finder and the second finds it running, so the count stays at 1.
        man.startFriendFinder();
        QCOMPARE(started.finders, 0);
        man.friendFinderEnabled = true;
        man.startFriendFinder();
        man.startFriendFinder();
        QCOMPARE(started.finders, 1);
        // Stopping hands the finder back once and also switches friendFinderEnabled off, so a
        // later start needs the flag set again. A second stop has nothing to hand back.
        man.stopFriendFinder();
        QCOMPARE(started.stops, 1);
        QVERIFY(!man.friendFinderEnabled);
        man.stopFriendFinder();
        QCOMPARE(started.stops, 1);
    }

    // A pause empties the user cache (the GUI frees the users once the
    // removals are announced) while an upload builds its backup. Last: the
    // users of the tests above are gone afterwards.
    void backupBuiltWhileTheCacheEmpties()
    {
        for (int i = 0; i < 12; ++i)
            QVERIFY(newUser(QStringLiteral("cached%1").arg(i, 2, 10, QLatin1Char('0'))));
        // Taken before the loop, because the cache is emptied there and could no longer name its
        // users.
        const QStringList hashes = userCache.keys();
        PeltoContactMan man(&account);
        std::atomic<bool> done{false};
        std::atomic<int> empty{0};
        std::thread upload([&] {
            for (int i = 0; i < 60; ++i) {
                // The upload may hit a moment when the cache is empty, and must still produce its
                // data in all 60 rounds.
                if (man.backupUploadData().isEmpty())
                    ++empty;
            }
            done = true;
        });
        int pauses = 0;
        while (!done) {
            userCache.takeAllAndDispose();
            // No event loop runs inside this while loop, so the queued events are delivered by
            // hand. The look-ups that follow bring the users back into the cache, which gives the
            // next round something to empty.
            QCoreApplication::sendPostedEvents();
            for (const QString &hash : hashes)
                PeltoUser::findByUserIdHash(hash);
            ++pauses;
        }
        upload.join();
        QVERIFY(pauses > 0);
        QCOMPARE(empty.load(), 0);
    }
};

QTEST_MAIN(TestPrivacyManagers)
#include "tst_privacymanagers.moc"
