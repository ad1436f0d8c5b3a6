// The logged-in session context end to end, with the real core library, a
// real encrypted database and the in-process fake server: login from the
// saved account, storing and opening a received message, refusals, and a
// logout that leaves nothing behind.

#include "testlib/TestServiceManager.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "testlib/SessionTestAccounts.h"
#include "testlib/SessionTestLogin.h"
#include "testlib/UsersTestEnvironment.h"
#include "app/PeltoAccountInfo.h"
#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"
#include "app/PeltoCleanConvos.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoStatus.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoInbox.h"
#include "db/PeltoKeyPair.h"
#include "db/PeltoKeyPairFactory.h"
#include "db/PeltoMessageWrappers.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoSessionManagers.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserLinks.h"
#include "services/PeltoServiceGlobals.h"
#include "services/PeltoServiceManager.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace SessionTest;
using PeltoCore::PeltoInbox;

namespace {

const QString sid = QStringLiteral("session-test-sid");

int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

int count(const QString &sql)
{
    QSqlQuery query = execQuery(sql);
    const int n = query.next() ? query.value(0).toInt() : -1;
    query.finish();
    return n;
}

} // namespace

namespace {

// One thread's side of a row: step i of its loop on the logged-in context;
// false when what it saw was not a whole value.
using ContextStep = std::function<bool(PeltoSessionContext *, int)>;

} // namespace

Q_DECLARE_METATYPE(ContextStep)

class tst_SessionContext : public QObject
{
    Q_OBJECT

private:
    FakeServer server;
    RegisteredAccount bob;
    RegisteredAccount alice;
    PeltoUserStorage *bobAtAlice = nullptr;

    bool openBobDatabase();
    PeltoSessionContext *loginBob();
    QList<PeltoInbox *> checkMessages();
    QByteArray download(const QString &msgId);
    QString aliceSends(const QString &text, qint64 ttl);
    void learnAlice();

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void closeWithoutContextChangesNothing();
    void openingRefusals();
    void loginStartsTheSession();
    void refusedSideCallKeepsTheSessionLoggingIn_data();
    void refusedSideCallKeepsTheSessionLoggingIn();
    void receivedMessageIsStoredOpenedVerifiedAndCountsDown();
    void refusedMessages_data();
    void refusedMessages();
    void olderKeyPairThatDoesNotFitIsDropped();
    void accountDevices();
    void closeWaitsForARequestReadingTheContext();
    void closeOnAnotherThreadFreesAfterTheListsHeard();
    void closesOnTwoThreadsAtOnce();
    void appIdReadWhileSessionsOpenAndClose();
    void valuesSharedWithOtherThreads_data();
    void valuesSharedWithOtherThreads();
    void ownMessageFromAnotherDeviceBecomesOutgoing();
    void loginLogoutLoginLeavesNothingBehind();
};

bool tst_SessionContext::openBobDatabase()
{
    bool lockedOut = false;
    if (!openDatabase(bob.dbKey, lockedOut))
        return false;
    databaseKeyText = bob.dbKey;
    return true;
}

PeltoSessionContext *tst_SessionContext::loginBob()
{
    if (!databaseConnection.isOpen() && !openBobDatabase())
        return nullptr;
    // The factory still counts what it is asked for.
    return SessionTest::logInSession(server, bob.password, sid, QStringLiteral("push-1"), SessionTest::KeyStock::Left);
}

QList<PeltoInbox *> tst_SessionContext::checkMessages()
{
    int status = 0, code = 0;
    const QString request = messageCheckRequest(&status);
    return messageCheckResults(serverReply(server, request), &status, &code);
}

QByteArray tst_SessionContext::download(const QString &msgId)
{
    int status = 0;
    const QByteArray body = serverReply(server, PeltoInbox::downloadRequest(msgId, &status));
    return PeltoInbox::checkDownloadReply(body) == 0 ? body : QByteArray();
}

QString tst_SessionContext::aliceSends(const QString &text, qint64 ttl)
{
    // The core holds one session: Bob's (if any) is logged out by Alice's,
    // so Bob sends nothing until he logs in again.
    int status = 0;
    const quint32 h = openSession(alice, &status);
    const QString msgId = sendText(server, h, bobAtAlice, text, ttl);
    logoutActiveSession(h);
    return msgId;
}

void tst_SessionContext::learnAlice()
{
    PeltoUserStorage *storage = validateUser(server, activeSessionHandle(), alice.userId);
    QVERIFY(storage);
    QVERIFY(PeltoCore::PeltoUser::fromStorageReplacingApps(storage));
    PeltoUserStorageFree(&storage);
}

void tst_SessionContext::initTestCase()
{
    // An opened message is acknowledged to the server through a request:
    // the request framework's manager thread runs as in the program.
    TestServiceManager::start();
    UsersTest::setUpDataDirectory(QStringLiteral("session"));
    bob = registerAccount(server, QStringLiteral("bobby"), QStringLiteral("Bob's long password 1"), sid);
    alice = registerAccount(server, QStringLiteral("alice"), QStringLiteral("Alice's long password 2"), sid);
    QVERIFY(!bob.appID.isEmpty() && bob.keyId > 0);
    QVERIFY(!alice.appID.isEmpty());
    int status = 0;
    const quint32 h = openSession(alice, &status);
    QCOMPARE(status, 1);
    bobAtAlice = validateUser(server, h, bob.userId);
    logoutActiveSession(h);
    QVERIFY(bobAtAlice);

    QFile::remove(databaseFilePath());
    QVERIFY(openBobDatabase());
    delete storeAccount(bob, 100);
    closeDatabase();
}

void tst_SessionContext::cleanupTestCase()
{
    PeltoSessionContext::closeSession();
    QTRY_COMPARE(liveServiceCounts[0].load(), 0);
    stopServiceReaper();
    if (bobAtAlice)
        PeltoUserStorageFree(&bobAtAlice);
}

void tst_SessionContext::cleanup()
{
    PeltoSessionContext::closeSession();
    if (databaseConnection.isOpen())
        closeDatabase();
}

void tst_SessionContext::closeWithoutContextChangesNothing()
{
    QVERIFY(!PeltoSessionContext::current());
    QCOMPARE(PeltoSessionContext::closeSession(), 0);
    QVERIFY(!loggingOut.load());
}

void tst_SessionContext::openingRefusals()
{
    QVERIFY(openBobDatabase());
    PeltoCore::PeltoAccount account(1);
    QCOMPARE(PeltoSessionContext::openSavedSession(&account, QString(), bob.dbKey, sid, 260), -1);
    QCOMPARE(PeltoSessionContext::openSavedSession(&account, bob.password, bob.dbKey, QString(), 260), -1);
    QCOMPARE(activeSessionHandle(), 0u);

    // The saved context does not open under another database key.
    databaseKeyText = alice.dbKey;
    auto *wrong = new PeltoCore::PeltoAccount(1);
    auto *refused = new PeltoSessionContext(wrong, bob.password, sid, nullptr);
    const int refusedStatus = refused->status;
    delete refused;
    delete wrong;
    databaseKeyText = bob.dbKey;
    QVERIFY(refusedStatus != 1);
    QVERIFY(!PeltoSessionContext::current());
    QVERIFY(!PeltoStatus(refusedStatus).statusText().isEmpty());

    PeltoSessionContext *context = loginBob();
    QVERIFY(context);
    // A second context is never opened while one is current.
    auto *second = new PeltoCore::PeltoAccount(1);
    auto *other = new PeltoSessionContext(second, bob.password, sid, nullptr);
    const int otherStatus = other->status;
    const bool otherRequestEmpty = other->loginRequest(QString(), false).isEmpty();
    delete other;
    delete second;
    QCOMPARE(otherStatus, -5);
    QCOMPARE(PeltoSessionContext::current(), context);
    QVERIFY(otherRequestEmpty);
}

void tst_SessionContext::loginStartsTheSession()
{
    // A stored key pair above lastAPID raises it before the core sees it.
    QVERIFY(openBobDatabase());
    PeltoCore::PeltoKeyPair *high =
        PeltoCore::PeltoKeyPair::PeltoKeyPairFromValues(false, 0, bob.lastAPID + 50, "sk", "pk", 1);
    QVERIFY(high->save());
    delete high;

    PeltoSessionContext *context = loginBob();
    QVERIFY(context);
    QCOMPARE(context->account->lastAPID, bob.lastAPID + 50);
    QVERIFY(context->clock);
    const qint64 now = PeltoClockLink::currentTime();
    QVERIFY(qAbs(now - currentUnixTime()) < 60);
    QVERIFY(PeltoCore::PeltoKeyPairFactory::instance());
    // The server holds no one-time keys of Bob's: a fallback stock is asked for.
    QTRY_VERIFY(PeltoCore::PeltoKeyPairFactory::instance()->requestsMade.load() >= 1);
    QCOMPARE(context->userNameCache, bob.userId);

    // Settings sealed with the session come back; the row holds no clear value.
    QCOMPARE(context->defaultTtl(), 86400);
    QCOMPARE(context->setDefaultTtl(600), 1);
    context->defaultTtlCache = 0;
    QCOMPARE(context->defaultTtl(), 600);
    QVERIFY(!context->account->defaultTTL.contains("600"));
    QCOMPARE(context->sessionTimeout(), 3600);
    QCOMPARE(context->setSessionTimeout(900), 1);
    context->sessionTimeoutSeconds = 0;
    QCOMPARE(context->sessionTimeout(), 900);

    PeltoCore::PeltoKeyPair::deleteByIdentifier(bob.lastAPID + 50);
}

void tst_SessionContext::refusedSideCallKeepsTheSessionLoggingIn_data()
{
    QTest::addColumn<ContextStep>("sideCall");
    // The login keeps no password when the user did not ask for it: the
    // core refuses to seal an empty one.
    QTest::newRow("no password to keep") << ContextStep([](PeltoSessionContext *context, int) {
        return context->savePasswordCache(QString()) != 1;
    });
    QTest::newRow("sealed time-out that does not open") << ContextStep([](PeltoSessionContext *context, int) {
        context->account->sessionTimeout = QByteArray(48, 'x');
        context->sessionTimeoutSeconds = 0;
        return context->sessionTimeout() > 0;
    });
    QTest::newRow("sealed default that does not open") << ContextStep([](PeltoSessionContext *context, int) {
        context->account->defaultTTL = QByteArray(48, 'x');
        context->defaultTtlCache = 0;
        return context->defaultTtl() > 0;
    });
}

// A core call made through the context beside the login (the password
// cache, a sealed setting) reports to its caller; the session goes on
// renewing its login and reading its settings.
void tst_SessionContext::refusedSideCallKeepsTheSessionLoggingIn()
{
    QFETCH(ContextStep, sideCall);
    PeltoSessionContext *context = loginBob();
    QVERIFY(context);
    const QByteArray sealedTimeout = context->account->sessionTimeout;
    const QByteArray sealedTtl = context->account->defaultTTL;
    QVERIFY(sideCall(context, 0));
    QCOMPARE(int(context->status), 1);
    // Later rows and the re-login's save find the account as it was.
    context->account->sessionTimeout = sealedTimeout;
    context->account->defaultTTL = sealedTtl;
    context->sessionTimeoutSeconds = 0;
    context->defaultTtlCache = 0;
    QVERIFY(context->defaultTtl() > 0);
    const QString request = context->loginRequest(QStringLiteral("push-1"), true);
    QCOMPARE(int(context->status), 1);
    QVERIFY(!request.isEmpty());
    PeltoLoginResult *result = context->processLoginResponse(serverReply(server, request));
    QVERIFY(result);
    const int code = result->serverCode;
    delete result;
    QCOMPARE(code, 0);
}

void tst_SessionContext::receivedMessageIsStoredOpenedVerifiedAndCountsDown()
{
    const QString text = QStringLiteral("the heron flies at midnight");
    const QString sent = aliceSends(text, 3600);
    QVERIFY(!sent.isEmpty());
    PeltoSessionContext *context = loginBob();
    QVERIFY(context);
    learnAlice();

    QList<PeltoInbox *> inboxes = checkMessages();
    QCOMPARE(inboxes.size(), 1);
    PeltoInbox *inbox = inboxes.first();
    QCOMPARE(inbox->serverMsgId(), sent);
    const QByteArray body = download(sent);
    QVERIFY(!body.isEmpty());
    QCOMPARE(inbox->processDownload(body), 1);
    QVERIFY(inbox->storedInConvo());
    QCOMPARE(inbox->openState(), 1); // stored locked
    QVERIFY(QFile::exists(inbox->bodyFilePath()));
    QCOMPARE(inbox->convo->unreadMessages, 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE class=1")), 1);
    // Stored locked, it keeps no decode context open in the core.
    CFStringRef idCF = cfStringFromString(sent);
    QCOMPARE(activeSessionCloseDecodeCtx(activeSessionHandle(), idCF), int(PELTO_ERR_NO_DECODE_CTX));
    CFRelease(idCF);

    QSignalSpy changed(inbox->convo->messages(), &PeltoNotifyList::changedItem);
    QCOMPARE(inbox->open(), 1);
    QCOMPARE(inbox->openState(), 2);
    QCOMPARE(inbox->bodyText(), text);
    QCOMPARE(inbox->verifiedSender, 1);
    QVERIFY(inbox->errors().isEmpty());
    QCOMPARE(inbox->convo->unreadMessages, 0);
    QVERIFY(changed.count() >= 1);
    const int left = inbox->secondsLeft();
    QVERIFY(left > 3500 && left <= 3600);
    QCOMPARE(qint64(inbox->convo->nextExpiry.load()), qint64(inbox->destructTimeCache));

    // The countdown runs on the application clock.
    QMetaObject::invokeMethod(context->clock->worker, "setcurrenttime", Qt::BlockingQueuedConnection,
                              Q_ARG(qint64, PeltoClockLink::currentTime() + 600));
    QCOMPARE(inbox->secondsLeft(), left - 600);
    // The fallback key that opened it is kept (fallback keys never expire).
    const QList<PeltoCore::PeltoKeyPair *> kept = PeltoCore::PeltoKeyPair::keyPairsByIdentifier(bob.keyId);
    QCOMPARE(kept.size(), 1);
    qDeleteAll(kept);
    serverReply(server, ackDownloadRequest({sent}));
}

void tst_SessionContext::refusedMessages_data()
{
    QTest::addColumn<bool>("tamperBody");
    QTest::addColumn<int>("status");
    QTest::newRow("tampered body") << true << int(PELTO_ERR_UNLOCK_FAILED);
    QTest::newRow("wrong sender") << false << int(PELTO_ERR_CORRUPT_MESSAGE);
}

void tst_SessionContext::refusedMessages()
{
    QFETCH(bool, tamperBody);
    QFETCH(int, status);
    const QString sent = aliceSends(QStringLiteral("not for strangers"), 3600);
    QVERIFY(!sent.isEmpty());
    PeltoSessionContext *context = loginBob();
    QVERIFY(context);
    QList<PeltoInbox *> inboxes = checkMessages();
    PeltoInbox *inbox = nullptr;
    for (PeltoInbox *candidate : inboxes) {
        if (candidate->serverMsgId() == sent)
            inbox = candidate;
        else
            delete candidate;
    }
    QVERIFY(inbox);
    QByteArray body = download(sent);
    QVERIFY(!body.isEmpty());
    if (tamperBody) {
        body[body.size() - 100] = char(body.at(body.size() - 100) ^ 0x01);
    } else {
        PeltoCore::PeltoUser *self = PeltoCore::PeltoUser::selfUser();
        QVERIFY(self);
        inbox->senderUserID = QStringLiteral("u000000");
        inbox->senderUser = nullptr;
    }
    // Refused when the download unlocks it to learn the conversation's
    // members, otherwise when it is opened; never stored opened.
    int result = inbox->processDownload(body);
    if (result == 1) {
        QVERIFY(inbox->storedInConvo());
        result = inbox->open();
    } else {
        QVERIFY(!inbox->storedInConvo());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE msgID='") + sent + "'"), 0);
    }
    QCOMPARE(result, status);
    QVERIFY(!PeltoStatus(result).statusText().isEmpty());
    QCOMPARE(PeltoStatus(result).statusText(), PeltoStatus(status).statusText());
    QVERIFY(inbox->openState() != 2);
    if (!inbox->storedInConvo())
        delete inbox;
    // The key pair was right, so it is kept for the genuine copy.
    const QList<PeltoCore::PeltoKeyPair *> kept = PeltoCore::PeltoKeyPair::keyPairsByIdentifier(bob.keyId);
    QCOMPARE(kept.size(), 1);
    qDeleteAll(kept);
    serverReply(server, ackDownloadRequest({sent}));
}

void tst_SessionContext::accountDevices()
{
    PeltoSessionContext *context = loginBob();
    QVERIFY(context);
    PeltoAccountInfo *info = context->accountInfo;
    QVERIFY(info && info->devices.isEmpty());
    const QString thisApp = context->appIdCache;
    QVERIFY(!thisApp.isEmpty());
    info->devices.append(new PeltoCore::PeltoDevice(QStringLiteral("other"), QStringLiteral("Linux"),
                                                    QStringLiteral("tablet"), QStringLiteral("tablet detail"), true, 5));
    QCOMPARE(context->thisDeviceText(), QString()); // this installation is not listed
    info->devices.append(new PeltoCore::PeltoDevice(thisApp, QStringLiteral("Linux"), QStringLiteral("desk"),
                                                    QStringLiteral("desk detail"), true, 6));
    QCOMPARE(context->thisDeviceText(), QStringLiteral("desk detail"));

    // A reply the server refuses leaves the list as it was and gives its code.
    int status = 0;
    const QString request = selfQueryRequest(&status);
    QCOMPARE(status, 1);
    int infoStatus = 1;
    const int code = info->processSelfQueryResult(serverReply(server, request), &infoStatus);
    QVERIFY(code != 0);
    QCOMPARE(info->devices.size(), 2);
    info->clear();
    QVERIFY(info->devices.isEmpty() && !info->flag);
    QCOMPARE(context->thisDeviceText(), QString());
}

// A request's reply reads the context on its own thread while the GUI logs
// out. The close clears the current pointer first (no later reply finds the
// context), then waits for the reply that already holds it, then deletes it.
void tst_SessionContext::closeWaitsForARequestReadingTheContext()
{
    PeltoSessionContext *context = loginBob();
    QVERIFY(context);
    std::atomic<bool> holding{false};
    std::atomic<bool> clearedWhileHeld{false};
    std::atomic<bool> readableWhileHeld{false};
    std::thread reply([&] {
        const PeltoSessionContext::Hold hold;
        PeltoSessionContext *held = hold.context();
        holding = true;
        while (PeltoSessionContext::current())
            std::this_thread::yield();
        clearedWhileHeld = true;
        // The destructor empties this field: the context is still whole.
        readableWhileHeld = held && held->accountInfo && held->account;
    });
    while (!holding)
        std::this_thread::yield();
    QCOMPARE(PeltoSessionContext::closeSession(), 1);
    reply.join();
    QVERIFY(clearedWhileHeld);
    QVERIFY(readableWhileHeld);
    QVERIFY(!PeltoSessionContext::current());
    const PeltoSessionContext::Hold late;
    QVERIFY(!late.context());
}

// The console closes the session on its own thread while the screens list
// the session's users: every removal reaches the screens' thread queued, and
// the user is freed only after that notification was handled there.
void tst_SessionContext::closeOnAnotherThreadFreesAfterTheListsHeard()
{
    QVERIFY(loginBob());
    learnAlice();
    PeltoCore::PeltoUser *listed = PeltoCore::PeltoUser::findByUserId(alice.userId);
    QVERIFY(listed);
    const QString listedHash = listed->userIDHash;
    QObject screen;
    QStringList heard;
    connect(&userCache, &PeltoNotifyList::deletedItem, &screen, [&heard](PeltoDBObject *object) {
        // A row reads what it showed while it removes itself.
        heard.append(static_cast<PeltoCore::PeltoUser *>(object)->userIDHash);
    }, Qt::QueuedConnection);
    QThread *console = QThread::create([] { PeltoSessionContext::closeSession(); });
    console->start();
    QVERIFY(console->wait(60000));
    delete console;
    QVERIFY(!PeltoSessionContext::current());
    QTRY_VERIFY(heard.contains(listedHash));
}

// A quit on the GUI thread while a refused first login closes its session
// on the login request's thread: one close takes the session down, the
// other waits for it (delivering its own thread's events meanwhile) and
// finds nothing left to close.
void tst_SessionContext::closesOnTwoThreadsAtOnce()
{
    for (int round = 0; round < 3; ++round) {
        QVERIFY(loginBob());
        std::atomic<int> ready{0};
        std::atomic<int> otherResult{-1};
        QThread *login = QThread::create([&] {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            otherResult = PeltoSessionContext::closeSession();
        });
        login->start();
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        const int result = PeltoSessionContext::closeSession();
        QVERIFY(login->wait(60000));
        delete login;
        QCOMPARE(result + otherResult.load(), 1);
        QVERIFY(!PeltoSessionContext::current());
        QVERIFY(!PeltoSessionContext::isLoggingOut());
        QVERIFY(!databaseConnection.isOpen());
    }
}

// Requests read the session's app ID on their own threads while the GUI
// logs in and out: they see it or nothing, never a context being deleted.
void tst_SessionContext::appIdReadWhileSessionsOpenAndClose()
{
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> foreign{0};
    std::vector<std::thread> requests;
    for (int i = 0; i < 3; ++i) {
        requests.emplace_back([&] {
            while (!done) {
                const QString id = PeltoSessionManagers::currentAppId();
                if (!id.isEmpty() && id != bob.appID)
                    ++foreign;
                ++reads;
            }
        });
    }
    int sessions = 0;
    for (int i = 0; i < 3; ++i) {
        if (loginBob())
            ++sessions;
        PeltoSessionContext::closeSession();
    }
    done = true;
    for (std::thread &request : requests)
        request.join();
    QCOMPARE(sessions, 3);
    QVERIFY(reads > 0);
    QCOMPARE(foreign.load(), 0);
    QVERIFY(PeltoSessionManagers::currentAppId().isEmpty());
}

// What the context keeps that changes while the session runs is set and read
// on several threads at once: a re-login's thread makes its request text and
// takes the reply's limit while the screens, the console or a send started
// from a conversation find read the account's default, and openings on
// several threads ask for the user's name. Each row runs a writer and two
// readers.
void tst_SessionContext::valuesSharedWithOtherThreads_data()
{
    QTest::addColumn<ContextStep>("writer");
    QTest::addColumn<ContextStep>("reader");

    const ContextStep readTtl = [](PeltoSessionContext *context, int) {
        const qint32 ttl = context->defaultTtl();
        return ttl == 600 || ttl == 601 || ttl == 86400;
    };
    QTest::newRow("re-login's request text, default read elsewhere")
        << ContextStep([](PeltoSessionContext *context, int) {
               return !context->loginRequest(QStringLiteral("push-1"), true).isEmpty();
           })
        << readTtl;
    QTest::newRow("default set by the console, read by a request")
        << ContextStep([](PeltoSessionContext *context, int i) { return context->setDefaultTtl(600 + i % 2) == 1; })
        << readTtl;
    QTest::newRow("a re-login's limit, read by the friend finder")
        << ContextStep([](PeltoSessionContext *context, int i) {
               context->friendFinderLimit = 500 + i % 2;
               return true;
           })
        << ContextStep([](PeltoSessionContext *, int) {
               const int limit = PeltoSessionManagers::currentFriendFinderLimit();
               return limit == 0 || limit == 500 || limit == 501;
           });
    const ContextStep askName = [this](PeltoSessionContext *, int) {
        return PeltoUserLinks::sessionUserName() == bob.userId;
    };
    QTest::newRow("the user's name asked by openings") << askName << askName;
}

void tst_SessionContext::valuesSharedWithOtherThreads()
{
    QFETCH(ContextStep, writer);
    QFETCH(ContextStep, reader);
    PeltoSessionContext *context = loginBob();
    QVERIFY(context);
    constexpr int rounds = 200;
    std::atomic<int> started{0};
    std::atomic<int> wrong{0};
    const auto run = [&](const ContextStep &step) {
        ++started;
        while (started.load() < 3)
            std::this_thread::yield();
        for (int i = 0; i < rounds; ++i) {
            if (!step(context, i))
                ++wrong;
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(run, writer);
    threads.emplace_back(run, reader);
    threads.emplace_back(run, reader);
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(int(context->status), 1);
}

void tst_SessionContext::olderKeyPairThatDoesNotFitIsDropped()
{
    const QString sent = aliceSends(QStringLiteral("under the right key"), 3600);
    QVERIFY(!sent.isEmpty());
    PeltoSessionContext *context = loginBob();
    QVERIFY(context);
    // An older key pair under the identifier the message names, that does not fit.
    PeltoCore::PeltoKeyPair *wrong = PeltoCore::PeltoKeyPair::PeltoKeyPairFromValues(
        true, 0, bob.keyId, QByteArray(32, '\x11'), QByteArray(32, '\x22'), 50);
    QVERIFY(wrong->save());
    delete wrong;
    PeltoInbox *inbox = nullptr;
    for (PeltoInbox *candidate : checkMessages()) {
        if (candidate->serverMsgId() == sent)
            inbox = candidate;
        else
            delete candidate;
    }
    QVERIFY(inbox);
    const QByteArray body = download(sent);
    QCOMPARE(inbox->processDownload(body), 1);
    QVERIFY(inbox->storedInConvo());
    // The older pair that does not fit is dropped and the younger one tried
    // at once: the message opens on the first try.
    QCOMPARE(inbox->open(), 1);
    QCOMPARE(inbox->bodyText(), QStringLiteral("under the right key"));
    QList<PeltoCore::PeltoKeyPair *> left = PeltoCore::PeltoKeyPair::keyPairsByIdentifier(bob.keyId);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first()->timestamp, 100);
    qDeleteAll(left);
    serverReply(server, ackDownloadRequest({sent}));
}

void tst_SessionContext::ownMessageFromAnotherDeviceBecomesOutgoing()
{
    // Bob writes to Alice from a second device; the copy for his first
    // device arrives there as his own message.
    const RegisteredAccount bob2 = registerAccount(server, bob.userId, bob.password, sid, true);
    QVERIFY(!bob2.appID.isEmpty() && bob2.appID != bob.appID);
    int status = 0;
    const quint32 h = openSession(bob2, &status);
    QCOMPARE(status, 1);
    PeltoUserStorage *aliceAtBob2 = validateUser(server, h, alice.userId);
    PeltoUserStorage *bobAtBob2 = validateUser(server, h, bob.userId);
    const QString text = QStringLiteral("sent from my other desk");
    const QString sent = (aliceAtBob2 && bobAtBob2) ? sendText(server, h, {aliceAtBob2, bobAtBob2}, text, 3600) : QString();
    logoutActiveSession(h);
    if (aliceAtBob2)
        PeltoUserStorageFree(&aliceAtBob2);
    if (bobAtBob2)
        PeltoUserStorageFree(&bobAtBob2);
    QVERIFY(!sent.isEmpty());

    PeltoSessionContext *context = loginBob();
    QVERIFY(context);
    PeltoInbox *inbox = nullptr;
    for (PeltoInbox *candidate : checkMessages()) {
        if (candidate->serverMsgId() == sent)
            inbox = candidate;
        else
            delete candidate;
    }
    QVERIFY(inbox);
    // Its place in its second is the one the server stamped it with.
    const qint32 serverOrder = inbox->msec;
    QCOMPARE(inbox->processDownload(download(sent)), 1);
    QVERIFY(!inbox->storedInConvo()); // the incoming form is not kept
    delete inbox;
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE class=1 AND msgID='") + sent + "'"), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE class=2 AND msgID='") + sent + "'"), 1);
    const int convoRow =
        count(QStringLiteral("SELECT convo FROM Pelto_Message WHERE class=2 AND msgID='") + sent + "'");
    PeltoCore::PeltoConvo *convo = PeltoCore::PeltoConvo::findCachedByRowId(convoRow);
    QVERIFY(convo);
    // Still listed in its conversation, as an outgoing message.
    auto *outbox = static_cast<PeltoCore::PeltoMessage *>(convo->messages()->items.value(sent, nullptr));
    QVERIFY(outbox);
    QVERIFY(!outbox->isIncoming());
    QCOMPARE(outbox->msec, serverOrder);
    QCOMPARE(count(QStringLiteral("SELECT msec FROM Pelto_Message WHERE class=2 AND msgID='") + sent + "'"),
             int(serverOrder));
    QCOMPARE(qint64(static_cast<PeltoCore::PeltoOutbox *>(outbox)->cleanup), qint64(outbox->timestamp) + 3600);
    QVERIFY(QFile::exists(outbox->bodyFilePath()));
    // Its body opens as an outgoing message.
    QCOMPARE(outbox->open(), 1);
    closeDecodeCtx(outbox->msgId());
    serverReply(server, ackDownloadRequest({sent}));
}

void tst_SessionContext::loginLogoutLoginLeavesNothingBehind()
{
    // The acknowledgements of earlier tests' openings are over first.
    QTRY_COMPARE(liveServiceCounts[0].load(), 0);
    const int threadsBefore = threadCount();
    const QString sent = aliceSends(QStringLiteral("read me, then forget me"), 3600);
    PeltoSessionContext *context = loginBob();
    QVERIFY(context);
    // The server's login reply lists "s1" and "s2" as opened elsewhere: the
    // message opened earlier under "s1" is gone with its file.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE msgID='s1'")), 0);
    QList<PeltoInbox *> inboxes = checkMessages();
    PeltoInbox *opened = nullptr;
    for (PeltoInbox *inbox : inboxes) {
        if (inbox->serverMsgId() == sent)
            opened = inbox;
        else
            delete inbox;
    }
    QVERIFY(opened);
    QCOMPARE(opened->processDownload(download(sent)), 1);
    QVERIFY(opened->storedInConvo());
    QCOMPARE(opened->open(), 1);
    const QString openedId = opened->serverMsgId();
    QVERIFY(!opened->bodyText().isEmpty()); // its decode context is open
    QVERIFY(threadCount() > threadsBefore);

    QSignalSpy convosGone(&convoCache, &PeltoNotifyList::deletedItem);
    const int cachedConvos = convoCache.items.size();
    QCOMPARE(PeltoSessionContext::closeSession(), 1);
    QCOMPARE(convosGone.count(), cachedConvos);
    QVERIFY(!PeltoSessionContext::current());
    QVERIFY(!PeltoSessionContext::isLoggingOut());
    QVERIFY(convoCache.items.isEmpty() && userCache.items.isEmpty() && appCache.items.isEmpty());
    QVERIFY(!databaseConnection.isOpen());
    QCOMPARE(activeSessionHandle(), 0u);
    QVERIFY(!PeltoCore::PeltoKeyPairFactory::instance());
    QVERIFY(!PeltoClockLink::clock());
    QVERIFY(!convoCleaner);
    // At most as many: a short-lived thread of Qt's counted before may have
    // ended meanwhile.
    QTRY_VERIFY(threadCount() <= threadsBefore);

    context = loginBob();
    QVERIFY(context);
    // The decode context of the first session is gone with it.
    CFStringRef idCF = cfStringFromString(openedId);
    QCOMPARE(activeSessionCloseDecodeCtx(activeSessionHandle(), idCF), int(PELTO_ERR_NO_DECODE_CTX));
    CFRelease(idCF);
    QCOMPARE(PeltoSessionContext::closeSession(), 1);
    QTRY_VERIFY(threadCount() <= threadsBefore);
    QVERIFY(convoCache.items.isEmpty() && userCache.items.isEmpty());
}

QTEST_MAIN(tst_SessionContext)
#include "tst_sessioncontext.moc"
