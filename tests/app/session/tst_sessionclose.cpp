// The session close asked for again while it waits for the account's
// requests: an event its wait delivers on the same thread (a logout, a
// refused login closing later, a reset) must not wait for the close that
// runs it.

#include "testlib/SessionTestAccounts.h"
#include "testlib/SessionTestLogin.h"
#include "testlib/TestServiceManager.h"
#include "testlib/UsersTestEnvironment.h"

#include "app/PeltoSessionContext.h"
#include "db/PeltoAccount.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoKeyPairFactory.h"
#include "services/PeltoServiceGlobals.h"

#include <QFile>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace SessionTest;

namespace {

const QString sid = QStringLiteral("session-close-sid");

// What a second close, asked for from inside the first one's wait, does;
// true when it left the running close alone (the store still open).
using NestedClose = std::function<bool()>;

// Ends the process with the reason when the scope is not left in time: a
// close that waits for itself never returns, and no check could report it.
class HangGuard
{
public:
    explicit HangGuard(const char *what)
        : watcher([this, what] {
            std::unique_lock<std::mutex> lock(guard);
            if (!left.wait_for(lock, std::chrono::minutes(2), [this] { return done; }))
                qFatal("%s", what);
        })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(guard);
            done = true;
        }
        left.notify_one();
        watcher.join();
    }

private:
    std::mutex guard;
    std::condition_variable left;
    bool done = false;
    std::thread watcher;
};

} // namespace

Q_DECLARE_METATYPE(NestedClose)

class tst_SessionClose : public QObject
{
    Q_OBJECT

    FakeServer server;
    RegisteredAccount bob;

    bool login();

private slots:
    void initTestCase();
    void cleanupTestCase();
    void closeAskedAgainFromItsOwnWait_data();
    void closeAskedAgainFromItsOwnWait();
};

bool tst_SessionClose::login()
{
    bool lockedOut = false;
    if (!databaseConnection.isOpen() && !openDatabase(bob.dbKey, lockedOut))
        return false;
    databaseKeyText = bob.dbKey;
    return SessionTest::logInSession(server, bob.password, sid, QStringLiteral("push-1"), SessionTest::KeyStock::Left);
}

void tst_SessionClose::initTestCase()
{
    TestServiceManager::start();
    UsersTest::setUpDataDirectory(QStringLiteral("sessionclose"));
    bob = registerAccount(server, QStringLiteral("bobby"), QStringLiteral("Bob's long password 1"), sid);
    QVERIFY(!bob.appID.isEmpty());
    QFile::remove(databaseFilePath());
    bool lockedOut = false;
    QVERIFY(openDatabase(bob.dbKey, lockedOut));
    delete storeAccount(bob, 100);
    closeDatabase();
}

void tst_SessionClose::cleanupTestCase()
{
    PeltoSessionContext::closeSession();
    stopServiceReaper();
}

void tst_SessionClose::closeAskedAgainFromItsOwnWait_data()
{
    QTest::addColumn<NestedClose>("nested");
    QTest::newRow("close") << NestedClose([] { return PeltoSessionContext::closeSession() == 0; });
    QTest::newRow("close and drop the store") << NestedClose([] {
        PeltoSessionContext::closeSessionAndDropDatabase();
        return true;
    });
}

void tst_SessionClose::closeAskedAgainFromItsOwnWait()
{
    QFETCH(NestedClose, nested);
    QVERIFY(login());
    // Counted work of the session holds the close in its wait until the
    // second call has returned.
    QVERIFY(beginSessionWork());
    bool askedWhileWaiting = false;
    bool leftAlone = false;
    QTimer::singleShot(0, [&] {
        askedWhileWaiting = PeltoSessionContext::isLoggingOut();
        leftAlone = nested() && databaseConnection.isOpen() && PeltoSessionContext::current();
        endSessionWork();
    });
    HangGuard hang("a close asked for again from its own wait never returned");
    QCOMPARE(PeltoSessionContext::closeSession(), 1);
    QVERIFY(askedWhileWaiting);
    QVERIFY(leftAlone);
    QVERIFY(!PeltoSessionContext::current());
    QVERIFY(!PeltoSessionContext::isLoggingOut());
    QVERIFY(!databaseConnection.isOpen());
}

QTEST_GUILESS_MAIN(tst_SessionClose)
#include "tst_sessionclose.moc"
