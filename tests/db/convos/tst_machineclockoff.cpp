// A computer whose clock is wrong, for the stored messages: the server (the
// in-process fake, on the true clock) stamps every message, the application
// clock keeps its time, and the machine's clock is off by the row's seconds.
// Bob's own short messages written on his second device are listed on his
// first for the time they have left, and a received message counts down from
// its full time once opened, whatever the machine's clock says.

#include "testlib/TestServiceManager.h"
#include "testlib/SessionTestAccounts.h"
#include "testlib/SessionTestLogin.h"
#include "testlib/TestWallClock.h"
#include "testlib/UsersTestEnvironment.h"
#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"
#include "app/PeltoCleanConvos.h"
#include "app/PeltoSessionContext.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoInbox.h"
#include "db/PeltoKeyPairFactory.h"
#include "db/PeltoMessageWrappers.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoUser.h"
#include "services/PeltoServiceGlobals.h"
#include "services/PeltoServiceManager.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>

using namespace SessionTest;
using PeltoCore::PeltoInbox;

namespace {

const QString sid = QStringLiteral("machine-clock-sid");

int count(const QString &sql)
{
    QSqlQuery query = execQuery(sql);
    const int n = query.next() ? query.value(0).toInt() : -1;
    query.finish();
    return n;
}

} // namespace

class tst_MachineClockOff : public QObject
{
    Q_OBJECT

private:
    FakeServer server;
    RegisteredAccount bob;
    RegisteredAccount bob2;
    RegisteredAccount alice;
    RegisteredAccount carol;
    PeltoUserStorage *bobAtAlice = nullptr;

    PeltoSessionContext *loginBob();
    // The message of that ID in the check's list, the others deleted.
    PeltoInbox *checkedMessage(const QString &msgId);
    QByteArray download(const QString &msgId);
    // The message of that ID checked, downloaded and acknowledged, with its
    // body; null when a step fails.
    PeltoInbox *downloadedMessage(const QString &msgId, QByteArray *body);
    // Stores a downloaded message as the message check does: held for it and
    // let go after; one that joined no conversation is the check's own, one a
    // conversation took is the list's, which its conversion to outgoing let
    // go of. What processDownload returned.
    static int storeDownload(PeltoInbox *inbox, const QByteArray &body);
    // Sends from the account's own session (the core holds one at a time:
    // Bob's is logged out by it).
    QString sendFrom(const RegisteredAccount &account, const QStringList &to, const QString &text, qint64 ttl);

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void ownMessageFromAnotherDeviceListedForItsTime_data();
    void ownMessageFromAnotherDeviceListedForItsTime();
    void countdownFromTheFullTime_data();
    void countdownFromTheFullTime();
    void ownMessageOpensItsConversation_data();
    void ownMessageOpensItsConversation();
};

PeltoSessionContext *tst_MachineClockOff::loginBob()
{
    bool lockedOut = false;
    if (!databaseConnection.isOpen()) {
        if (!openDatabase(bob.dbKey, lockedOut))
            return nullptr;
        databaseKeyText = bob.dbKey;
    }
    return SessionTest::logInSession(server, bob.password, sid, QStringLiteral("push-1"), SessionTest::KeyStock::Left);
}

PeltoInbox *tst_MachineClockOff::checkedMessage(const QString &msgId)
{
    int status = 0, code = 0;
    const QString request = messageCheckRequest(&status);
    PeltoInbox *found = nullptr;
    for (PeltoInbox *candidate : messageCheckResults(serverReply(server, request), &status, &code)) {
        if (!found && candidate->serverMsgId() == msgId)
            found = candidate;
        else
            delete candidate;
    }
    return found;
}

QByteArray tst_MachineClockOff::download(const QString &msgId)
{
    int status = 0;
    const QByteArray body = serverReply(server, PeltoInbox::downloadRequest(msgId, &status));
    return PeltoInbox::checkDownloadReply(body) == 0 ? body : QByteArray();
}

PeltoInbox *tst_MachineClockOff::downloadedMessage(const QString &msgId, QByteArray *body)
{
    PeltoInbox *inbox = checkedMessage(msgId);
    if (!inbox)
        return nullptr;
    *body = download(msgId);
    if (body->isEmpty()) {
        delete inbox;
        return nullptr;
    }
    serverReply(server, ackDownloadRequest({msgId}));
    return inbox;
}

int tst_MachineClockOff::storeDownload(PeltoInbox *inbox, const QByteArray &body)
{
    inbox->hold();
    const int stored = inbox->processDownload(body);
    if (!inbox->convo)
        PeltoDBObject::drop(inbox);
    PeltoDBObject::drop(inbox);
    return stored;
}

QString tst_MachineClockOff::sendFrom(const RegisteredAccount &account, const QStringList &to, const QString &text,
                                      qint64 ttl)
{
    int status = 0;
    const quint32 h = openSession(account, &status);
    if (status != 1)
        return QString();
    QList<PeltoUserStorage *> users;
    for (const QString &userId : to) {
        if (PeltoUserStorage *user = validateUser(server, h, userId))
            users.append(user);
    }
    const QString msgId = users.size() == to.size() ? sendText(server, h, users, text, ttl) : QString();
    for (PeltoUserStorage *user : users)
        PeltoUserStorageFree(&user);
    logoutActiveSession(h);
    return msgId;
}

void tst_MachineClockOff::initTestCase()
{
    // An opened message is acknowledged through a request: the request
    // framework's manager thread runs as in the program.
    TestServiceManager::start();
    UsersTest::setUpDataDirectory(QStringLiteral("machineclockoff"));
    bob = registerAccount(server, QStringLiteral("bobclock"), QStringLiteral("Bob's long password 1"), sid);
    bob2 = registerAccount(server, bob.userId, bob.password, sid, true);
    alice = registerAccount(server, QStringLiteral("aliceclock"), QStringLiteral("Alice's long password 2"), sid);
    QVERIFY(!bob.appID.isEmpty() && bob.keyId > 0);
    QVERIFY(!bob2.appID.isEmpty() && bob2.appID != bob.appID);
    QVERIFY(!alice.appID.isEmpty());
    carol = registerAccount(server, QStringLiteral("carolclock"), QStringLiteral("Carol's long password 3"), sid);
    QVERIFY(!carol.appID.isEmpty());

    QFile::remove(databaseFilePath());
    bool lockedOut = false;
    QVERIFY(openDatabase(bob.dbKey, lockedOut));
    databaseKeyText = bob.dbKey;
    delete storeAccount(bob, 100);
    closeDatabase();

    // Bob's conversation with Alice exists on this device before the rows
    // (made by her message of an hour): the rows' messages join it.
    const QString first = sendFrom(alice, {bob.userId}, QStringLiteral("the first, for an hour"), 3600);
    QVERIFY(!first.isEmpty());
    QVERIFY(loginBob());
    PeltoInbox *inbox = checkedMessage(first);
    QVERIFY(inbox);
    QCOMPARE(storeDownload(inbox, download(first)), 1);
    serverReply(server, ackDownloadRequest({first}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE class=1 AND msgID='") + first + "'"), 1);
    cleanup();
}

void tst_MachineClockOff::cleanupTestCase()
{
    PeltoSessionContext::closeSession();
    QTRY_COMPARE(liveServiceCounts[0].load(), 0);
    stopServiceReaper();
}

void tst_MachineClockOff::cleanup()
{
    PeltoSessionContext::closeSession();
    if (databaseConnection.isOpen())
        closeDatabase();
}

void tst_MachineClockOff::ownMessageFromAnotherDeviceListedForItsTime_data()
{
    QTest::addColumn<qint64>("machineOff");
    QTest::addColumn<qint64>("ttl");
    // Seconds of the server's time gone since the post when it is stored.
    QTest::addColumn<qint64>("delivered");
    QTest::addColumn<bool>("listed");
    QTest::newRow("3 s, machine 30 s ahead") << qint64(30) << qint64(3) << qint64(0) << true;
    QTest::newRow("10 s, machine 30 s ahead") << qint64(30) << qint64(10) << qint64(0) << true;
    QTest::newRow("30 s, machine 30 s ahead") << qint64(30) << qint64(30) << qint64(0) << true;
    QTest::newRow("30 s, machine 30 s ahead, 20 s on the way") << qint64(30) << qint64(30) << qint64(20) << true;
    QTest::newRow("10 s, machine 2 h ahead") << qint64(7200) << qint64(10) << qint64(0) << true;
    QTest::newRow("10 s, true machine clock") << qint64(0) << qint64(10) << qint64(0) << true;
    // Its time over by the server's, although the machine's clock is behind.
    QTest::newRow("3 s, machine 30 s behind, its time over") << qint64(-30) << qint64(3) << qint64(3) << false;
    QTest::newRow("10 s, machine 2 h behind, its time over") << qint64(-7200) << qint64(10) << qint64(12) << false;
}

// Bob writes to Alice from his second device; the copy for this device comes
// as his own message and is listed until the server's time reaches its end.
void tst_MachineClockOff::ownMessageFromAnotherDeviceListedForItsTime()
{
    QFETCH(qint64, machineOff);
    QFETCH(qint64, ttl);
    QFETCH(qint64, delivered);
    QFETCH(bool, listed);
    const QString text = QStringLiteral("own %1 s message, machine %2 s off").arg(ttl).arg(machineOff);
    const QString sent = sendFrom(bob2, {alice.userId, bob.userId}, text, ttl);
    QVERIFY(!sent.isEmpty());

    PeltoSessionContext *context = loginBob();
    QVERIFY(context);
    QByteArray body;
    PeltoInbox *inbox = downloadedMessage(sent, &body);
    QVERIFY(inbox);
    // The application clock holds the server's time, `delivered` seconds
    // after the post (set by hand, so the row does not hang on how long the
    // login took), and stands still. The machine's clock goes off now: the
    // server's exchanges are behind, what is stored is decided here.
    QMetaObject::invokeMethod(context->clock->worker, "stoptimer", Qt::BlockingQueuedConnection);
    // A sweep its last tick asked for, at the true time, is over first.
    QVERIFY(convoCleaner);
    QVERIFY(QMetaObject::invokeMethod(convoCleaner, [] {}, Qt::BlockingQueuedConnection));
    const qint64 inboxTime = inbox->timestamp;
    context->clock->worker->currentTime.store(inboxTime + delivered);
    TestWallClock::Shifted machine(machineOff);
    // Each outgoing message's end as it stood the moment a row or a cleanup
    // could first see it: when its list (or its new conversation) announced
    // it, on the storing thread, with the announcing list's semaphore held.
    QHash<const PeltoDBObject *, qint64> endsWhenListed;
    const auto lookAt = [&endsWhenListed](PeltoDBObject *object) {
        auto *listed = dynamic_cast<PeltoCore::PeltoOutbox *>(static_cast<PeltoCore::PeltoMessage *>(object));
        if (listed && !endsWhenListed.contains(listed))
            endsWhenListed.insert(listed, listed->cleanup.load());
    };
    QList<QMetaObject::Connection> watching;
    convoCache.semaphore.acquire();
    const QList<PeltoDBObject *> cachedConvos = convoCache.items.values();
    convoCache.semaphore.release();
    for (PeltoDBObject *object : cachedConvos) {
        auto *cached = static_cast<PeltoCore::PeltoConvo *>(object);
        watching.append(QObject::connect(
            &cached->messageList, &PeltoNotifyList::addedItem, &cached->messageList,
            lookAt, Qt::DirectConnection));
    }
    watching.append(QObject::connect(
        &convoCache, &PeltoNotifyList::addedItem, &convoCache,
        [&lookAt](PeltoDBObject *object) {
            // Known to no other thread yet: its list is read as it is.
            for (PeltoDBObject *message : static_cast<PeltoCore::PeltoConvo *>(object)->messageList.items)
                lookAt(message);
        },
        Qt::DirectConnection));
    const int stored = storeDownload(inbox, body);
    for (const QMetaObject::Connection &connection : qAsConst(watching))
        QObject::disconnect(connection);
    QCOMPARE(stored, 1);

    const int convoRow =
        count(QStringLiteral("SELECT convo FROM Pelto_Message WHERE class=2 AND msgID='") + sent + "'");
    PeltoCore::PeltoConvo *convo = convoRow > 0 ? PeltoCore::PeltoConvo::findCachedByRowId(convoRow) : nullptr;
    auto *outbox = convo ? dynamic_cast<PeltoCore::PeltoOutbox *>(
                               static_cast<PeltoCore::PeltoMessage *>(convo->messages()->items.value(sent, nullptr)))
                         : nullptr;
    if (!listed) {
        QVERIFY2(!outbox, "listed after its time");
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE msgID='") + sent + "'"), 0);
        return;
    }
    QVERIFY2(outbox, qPrintable(QStringLiteral("not listed although its time is not over (rows of its ID by class: "
                                               "%1 incoming, %2 outgoing; %3 s of the server's time since its post)")
                                    .arg(count(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE class=1 "
                                                              "AND msgID='") + sent + "'"))
                                    .arg(count(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE class=2 "
                                                              "AND msgID='") + sent + "'"))
                                    .arg(PeltoClockLink::currentTime() - inboxTime)));
    QVERIFY(!outbox->isIncoming());
    QCOMPARE(outbox->bodyText(), text);
    // Its end is the post's time and its own, so it has the rest left; so
    // it was from the moment it was listed.
    QCOMPARE(qint64(outbox->cleanup.load()), qint64(outbox->timestamp) + ttl);
    QVERIFY(endsWhenListed.contains(outbox));
    QCOMPARE(endsWhenListed.value(outbox), qint64(outbox->timestamp) + ttl);
    QCOMPARE(qint64(outbox->cleanup.load()) - PeltoClockLink::currentTime(), ttl - delivered);
}

void tst_MachineClockOff::countdownFromTheFullTime_data()
{
    QTest::addColumn<qint64>("machineOff");
    QTest::newRow("machine 2 h ahead") << qint64(7200);
    QTest::newRow("machine 2 h behind") << qint64(-7200);
    QTest::newRow("true machine clock") << qint64(0);
}

// Alice's 30 s message, opened on Bob's device, has 30 s left and ends 30 s
// after the opening in the server's time.
void tst_MachineClockOff::countdownFromTheFullTime()
{
    QFETCH(qint64, machineOff);
    const QString text = QStringLiteral("thirty seconds, machine %1 s off").arg(machineOff);
    const QString sent = sendFrom(alice, {bob.userId}, text, 30);
    QVERIFY(!sent.isEmpty());

    PeltoSessionContext *context = loginBob();
    QVERIFY(context);
    // Alice's keys, so her message is verified when it opens.
    PeltoUserStorage *aliceAtBob = validateUser(server, activeSessionHandle(), alice.userId);
    QVERIFY(aliceAtBob);
    QVERIFY(PeltoCore::PeltoUser::fromStorageReplacingApps(aliceAtBob));
    PeltoUserStorageFree(&aliceAtBob);
    QByteArray body;
    PeltoInbox *inbox = downloadedMessage(sent, &body);
    QVERIFY(inbox);
    // The clock stands still from here (its timer is stopped), so the
    // countdown is read exactly; the machine's clock goes off.
    QMetaObject::invokeMethod(context->clock->worker, "stoptimer", Qt::BlockingQueuedConnection);
    TestWallClock::Shifted machine(machineOff);
    QCOMPARE(inbox->processDownload(body), 1);
    QVERIFY(inbox->storedInConvo());
    const qint64 opened = PeltoClockLink::currentTime();
    QCOMPARE(inbox->open(), 1);
    QCOMPARE(inbox->bodyText(), text);
    QCOMPARE(inbox->secondsLeft(), 30);
    QCOMPARE(qint64(inbox->destructTimeCache), opened + 30);
}

void tst_MachineClockOff::ownMessageOpensItsConversation_data()
{
    QTest::addColumn<qint64>("machineOff");
    // Bob and Carol's group has no conversation on this device before it.
    QTest::newRow("true machine clock") << qint64(0);
}

// Bob's message from his second device is the first of its group here: the
// conversation it opens lists it once, as outgoing, under the server's ID,
// with one row, and announces no other object of it.
void tst_MachineClockOff::ownMessageOpensItsConversation()
{
    QFETCH(qint64, machineOff);
    const QStringList to{carol.userId, bob.userId};
    const QString text = QStringLiteral("opens a conversation, machine %1 s off").arg(machineOff);
    const QString sent = sendFrom(bob2, to, text, 3600);
    QVERIFY(!sent.isEmpty());

    PeltoSessionContext *context = loginBob();
    QVERIFY(context);
    QByteArray body;
    PeltoInbox *inbox = downloadedMessage(sent, &body);
    QVERIFY(inbox);
    const int convosBefore = count(QStringLiteral("SELECT COUNT(*) FROM Pelto_Convo"));
    TestWallClock::Shifted machine(machineOff);

    // What the new conversation's list announces from the moment the
    // conversation is known, as the rows see it: every object added and not
    // taken out again must be one the list holds.
    QList<PeltoDBObject *> announced;
    auto *watcher = new QObject;
    connect(PeltoCore::PeltoConvo::convoList(), &PeltoNotifyList::addedItem, watcher,
            [&announced, watcher](PeltoDBObject *item) {
                auto *convo = static_cast<PeltoCore::PeltoConvo *>(item);
                convo->messageList.semaphore.acquire();
                announced += convo->messageList.items.values();
                convo->messageList.semaphore.release();
                connect(&convo->messageList, &PeltoNotifyList::addedItem, watcher,
                        [&announced](PeltoDBObject *m) { announced.append(m); }, Qt::DirectConnection);
                connect(&convo->messageList, &PeltoNotifyList::deletedItem, watcher,
                        [&announced](PeltoDBObject *m) { announced.removeAll(m); }, Qt::DirectConnection);
            },
            Qt::DirectConnection);
    inbox->hold();
    const int stored = inbox->processDownload(body);
    // Its connections go with it.
    delete watcher;
    QCOMPARE(stored, 1);
    if (!inbox->convo)
        PeltoDBObject::drop(inbox);
    PeltoDBObject::drop(inbox);

    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Pelto_Convo")), convosBefore + 1);
    const QString ofId = QStringLiteral(" FROM Pelto_Message WHERE msgID='") + sent + "'";
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*)") + ofId + " AND class=2"), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*)") + ofId + " AND class=1"), 0);
    const int convoRow = count(QStringLiteral("SELECT convo") + ofId);
    PeltoCore::PeltoConvo *convo = convoRow > 0 ? PeltoCore::PeltoConvo::findCachedByRowId(convoRow) : nullptr;
    QVERIFY(convo);
    PeltoNotifyList *list = convo->messages();
    list->semaphore.acquire();
    const QList<PeltoDBObject *> held = list->items.values();
    auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(
        static_cast<PeltoCore::PeltoMessage *>(list->items.value(sent, nullptr)));
    list->semaphore.release();
    QVERIFY2(outbox, "not listed under its ID as outgoing");
    QCOMPARE(held.size(), 1);
    for (PeltoDBObject *object : qAsConst(announced))
        QVERIFY2(held.contains(object), "an object of it announced that the list does not hold");
    QVERIFY(!outbox->isIncoming());
    QVERIFY2(QFile::exists(outbox->bodyFilePath()), qPrintable(outbox->bodyFilePath()));
    QCOMPARE(outbox->bodyText(), text);
    QCOMPARE(qint64(outbox->cleanup.load()), qint64(outbox->timestamp) + 3600);
}

QTEST_MAIN(tst_MachineClockOff)
#include "tst_machineclockoff.moc"
