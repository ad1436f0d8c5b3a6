// The state sync manager of a logged-in session and the sync-state and
// sync-mode requests: which flagged messages are offered again, what a failed
// acknowledgement leaves, the message an answer changes while its list lets
// it go, the messages that the server names as gone, and the refusals of a
// sync-mode switch.

#include "SyncTestSession.h"

#include <QDeadlineTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

#include "app/PeltoAccountInfo.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoStateSyncMan.h"
#include "services/PeltoSetSyncStateService.h"

using namespace ServiceTest;
using namespace SyncTest;

namespace {

// A stored message that tells when it is freed.
class WatchedInbox : public PeltoCore::PeltoInbox
{
public:
    WatchedInbox(int row, PeltoCore::PeltoConvo *convo, std::atomic<bool> *gone)
        : PeltoInbox(row, convo)
        , gone(gone)
    {
    }
    ~WatchedInbox() override { gone->store(true); }

private:
    std::atomic<bool> *const gone;
};

// The database held by the test, as a long save on another thread would.
class DatabaseTaken
{
public:
    DatabaseTaken() { databaseSemaphore.acquire(); }
    ~DatabaseTaken() { release(); }
    void release()
    {
        if (held)
            databaseSemaphore.release();
        held = false;
    }
    DatabaseTaken(const DatabaseTaken &) = delete;
    DatabaseTaken &operator=(const DatabaseTaken &) = delete;

private:
    bool held = true;
};

} // namespace

class tst_SyncState : public QObject
{
    Q_OBJECT

private:
    FakeServer server;
    PeltoCore::PeltoConvo *convo = nullptr;

    PeltoCore::PeltoStateSyncMan *manager() { return PeltoSessionContext::current()->stateSyncMan; }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sessionMakesTheManagers();
    void flaggedMessagesAreOfferedAgain();
    void flaggedMessageOfAnUncachedConversation();
    void failedAcknowledgementFlagsTheMessage();
    void answeredMessageLivesUntilTheAnswerIsDone();
    void messagesNamedAsGoneAreDeleted();
    void syncModeRefusals_data();
    void syncModeRefusals();
};

void tst_SyncState::initTestCase()
{
    startServiceManager();
    useServerOutOfReach();
    QVERIFY(logInBob(server, QStringLiteral("syncstate")));
    convo = PeltoCore::PeltoConvo::PeltoConvoFromMembers(QStringLiteral("gsyncstate"), QString(), {}, -1);
    QVERIFY(convo && convo->id != -1);
}

void tst_SyncState::cleanupTestCase()
{
    PeltoSessionContext::closeSession();
    stopServiceReaper();
}

void tst_SyncState::sessionMakesTheManagers()
{
    PeltoSessionContext *context = PeltoSessionContext::current();
    QVERIFY(context->stateSyncMan);
    QVERIFY(context->keyUpdateMan);
    QVERIFY(!context->stateSyncMan->appId.isEmpty());
    QCOMPARE(context->stateSyncMan->appId, context->appIdCache);
    QVERIFY(context->stateSyncMan->QObject::thread() != QThread::currentThread());
}

void tst_SyncState::flaggedMessagesAreOfferedAgain()
{
    storedInbox(convo, QStringLiteral("a"), true);
    storedInbox(convo, QStringLiteral("b"), true);
    storedInbox(convo, QStringLiteral("c"), false);
    // A flagged row that its conversation's list does not hold is skipped.
    QSqlQuery insert = execQuery(
        QStringLiteral("INSERT INTO Pelto_Message (msgID, class, convo, needsSync) VALUES ('srvgone', 1, ?, 1)"),
        {convo->id});
    QVERIFY(insert.isActive());
    insert.finish();

    const int before = manager()->requestsStarted.load();
    manager()->syncPending();
    QCOMPARE(manager()->requestsStarted.load() - before, 2);
    // Out of reach, the flags stay for the next re-login.
    QTRY_COMPARE(manager()->requestsRunning.load(), 0);
    QVERIFY(storedNeedsSync(QStringLiteral("srva")));
    QVERIFY(storedNeedsSync(QStringLiteral("srvb")));
}

void tst_SyncState::flaggedMessageOfAnUncachedConversation()
{
    PeltoCore::PeltoConvo *other =
        PeltoCore::PeltoConvo::PeltoConvoFromMembers(QStringLiteral("gsyncother"), QString(), {}, -1);
    storedInbox(other, QStringLiteral("o"), true);
    delete UsersTest::takeFromCache(convoCache, QStringLiteral("gsyncother"));
    const int before = manager()->requestsStarted.load();
    manager()->syncPending();
    // a, b and o: the conversation is loaded by its row for the lookup.
    QCOMPARE(manager()->requestsStarted.load() - before, 3);
    QTRY_COMPARE(manager()->requestsRunning.load(), 0);
}

void tst_SyncState::failedAcknowledgementFlagsTheMessage()
{
    PeltoCore::PeltoInbox *inbox = storedInbox(convo, QStringLiteral("d"), false);
    QVERIFY(!storedNeedsSync(QStringLiteral("srvd")));
    manager()->syncMessage(inbox);
    QTRY_VERIFY(storedNeedsSync(QStringLiteral("srvd")));
    QVERIFY(inbox->needsSync);
    QTRY_COMPARE(manager()->requestsRunning.load(), 0);
}

// The answer to a message's acknowledgement flags it and waits to save it
// while the test holds the database; meanwhile the message leaves its list
// and the list lets it go, as the cleaner does with a message whose time
// came. It lives until the answer is done with it, and no longer.
void tst_SyncState::answeredMessageLivesUntilTheAnswerIsDone()
{
    PeltoCore::PeltoInbox *stored = storedInbox(convo, QStringLiteral("h"), false);
    const QString key = stored->msgId();
    const int row = stored->id;
    PeltoCore::PeltoConvo::retireMessages({convo->takeMessage(key)});
    std::atomic<bool> gone{false};
    auto *watched = new WatchedInbox(row, convo, &gone);
    QCOMPARE(watched->msgId(), key);
    PeltoNotifyList *list = convo->messages();
    list->semaphore.acquire();
    list->items.insert(key, watched);
    list->semaphore.release();
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);

    DatabaseTaken database;
    manager()->syncMessage(watched);
    // Waited for without this thread's events: nothing here may ask for the
    // database it holds.
    QDeadlineTimer deadline(60000);
    while (!watched->needsSync && !deadline.hasExpired())
        QThread::msleep(5);
    QVERIFY(watched->needsSync);
    PeltoCore::PeltoConvo::retireMessages({convo->takeMessage(key)});
    QCoreApplication::sendPostedEvents(qApp, QEvent::MetaCall);
    const bool keptWhileAnswered = !gone;
    database.release();

    QVERIFY(keptWhileAnswered);
    QTRY_COMPARE_WITH_TIMEOUT(manager()->requestsRunning.load(), 0, 60000);
    QTRY_VERIFY(gone);
    QVERIFY(storedNeedsSync(key));
}

void tst_SyncState::messagesNamedAsGoneAreDeleted()
{
    PeltoCore::PeltoInbox *inbox = storedInbox(convo, QStringLiteral("e"), false);
    const int rows = UsersTest::rowCount(QStringLiteral("SELECT _id FROM Pelto_Message"));
    PeltoCore::PeltoStateSyncMan::deleteMessages({});
    QCOMPARE(UsersTest::rowCount(QStringLiteral("SELECT _id FROM Pelto_Message")), rows);
    QVERIFY(inbox->id != -1);
    PeltoCore::PeltoStateSyncMan::deleteMessages({QStringLiteral("srve"), QStringLiteral("srvnever")});
    QCOMPARE(UsersTest::rowCount(QStringLiteral("SELECT _id FROM Pelto_Message")), rows - 1);
    QVERIFY(!convo->messages()->keys().contains(QStringLiteral("srve")));
}

void tst_SyncState::syncModeRefusals_data()
{
    QTest::addColumn<bool>("mode");
    QTest::addColumn<QString>("text");
    QTest::newRow("mode already set") << false << "sync state is already that type";
    QTest::newRow("server out of reach") << true << "Network Connectivity Error";
}

void tst_SyncState::syncModeRefusals()
{
    QFETCH(bool, mode);
    QFETCH(QString, text);
    PeltoSessionContext *context = PeltoSessionContext::current();
    context->accountInfo->flag = false;
    auto *service = new PeltoSetSyncStateService(mode, context->accountInfo, context->appIdCache);
    Completions completions;
    completions.watch(service);
    PeltoService::submit(service);
    QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), 1, 20000);
    QVERIFY(!service->success);
    QVERIFY2(service->errorText.startsWith(text), qPrintable(service->errorText));
    QCOMPARE(context->accountInfo->flag.load(), false);
    PeltoService::release(service);
}

QTEST_MAIN(tst_SyncState)
#include "tst_syncstate.moc"
