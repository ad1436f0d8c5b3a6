// Received messages opened (unlocked, their destruct time sealed and set)
// while the cleaner sweeps their list, a row reads them and another thread
// loads the conversation's rows, many rounds over: messages sealed by the
// real core for this account, stored by the real download path in a real
// encrypted database.

#include <QTest>

#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "testlib/SessionTestAccounts.h"
#include "testlib/TestAppClock.h"
#include "testlib/UsersTestEnvironment.h"
#include "app/PeltoAppClock.h"
#include "app/PeltoCoreBridge.h"
#include "app/PeltoGlobals.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoInbox.h"
#include "db/PeltoMessageWrappers.h"
#include "db/PeltoUser.h"

using namespace SessionTest;
using PeltoCore::PeltoConvo;
using PeltoCore::PeltoInbox;
using PeltoCore::PeltoMessage;

namespace {

const QString sid = QStringLiteral("inbox-threads-sid");
constexpr int messageCount = 10;
constexpr qint64 lifetime = 3600;

} // namespace

class TestInboxThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void openedWhileSweptAndLoaded_data();
    void openedWhileSweptAndLoaded();
    void conversationWhileMessagesArrive();

private:
    // This round's copies of the received messages, stored locked and
    // listed in their conversation by the download path.
    std::vector<PeltoInbox *> storeRound();
    void forget(const std::vector<PeltoInbox *> &messages);

    FakeServer server;
    RegisteredAccount bob;
    RegisteredAccount alice;
    QStringList sent;
    QList<QByteArray> bodies;
    QByteArray checkReply;
    TestAppClock::TestClock *clock = nullptr;
};

void TestInboxThreads::initTestCase()
{
    UsersTest::setUpDataDirectory(QStringLiteral("inboxthreads"));
    bob = registerAccount(server, QStringLiteral("bobinbox"), QStringLiteral("Bob's long password 9"), sid);
    alice = registerAccount(server, QStringLiteral("aliceinbox"), QStringLiteral("Alice's long password 3"), sid);
    QVERIFY(!bob.appID.isEmpty() && bob.keyId > 0 && !alice.appID.isEmpty());

    int status = 0;
    const quint32 aliceSession = openSession(alice, &status);
    QCOMPARE(status, 1);
    PeltoUserStorage *bobAtAlice = validateUser(server, aliceSession, bob.userId);
    QVERIFY(bobAtAlice);
    for (int i = 0; i < messageCount; ++i)
        sent.append(sendText(server, aliceSession, bobAtAlice, QStringLiteral("note %1 to burn").arg(i), lifetime));
    PeltoUserStorageFree(&bobAtAlice);
    logoutActiveSession(aliceSession);
    QVERIFY(!sent.contains(QString()));

    QFile::remove(databaseFilePath());
    bool lockedOut = false;
    QVERIFY(openDatabase(bob.dbKey, lockedOut));
    databaseKeyText = bob.dbKey;
    delete storeAccount(bob, 100);
    const quint32 bobSession = openSession(bob, &status);
    QCOMPARE(status, 1);
    setActiveSessionHandle(bobSession);
    clock = new TestAppClock::TestClock(currentUnixTime());

    PeltoUserStorage *aliceAtBob = validateUser(server, bobSession, alice.userId);
    QVERIFY(aliceAtBob);
    QVERIFY(PeltoCore::PeltoUser::fromStorageReplacingApps(aliceAtBob));
    PeltoUserStorageFree(&aliceAtBob);

    checkReply = serverReply(server, messageCheckRequest(&status));
    for (const QString &id : qAsConst(sent)) {
        const QByteArray body = serverReply(server, PeltoInbox::downloadRequest(id, &status));
        QCOMPARE(PeltoInbox::checkDownloadReply(body), 0);
        bodies.append(body);
    }
}

void TestInboxThreads::cleanupTestCase()
{
    PeltoConvo::detachFromSession();
    delete clock;
    clock = nullptr;
    closeDatabase();
    UsersTest::closeCoreSession();
}

std::vector<PeltoInbox *> TestInboxThreads::storeRound()
{
    int status = 0, code = 0;
    QList<PeltoInbox *> checked = messageCheckResults(checkReply, &status, &code);
    std::vector<PeltoInbox *> stored;
    for (PeltoInbox *inbox : qAsConst(checked)) {
        const int i = sent.indexOf(inbox->serverMsgId());
        inbox->hold();  // the download's own hold
        if (i < 0 || inbox->processDownload(bodies.at(i)) != 1 || !inbox->storedInConvo()) {
            PeltoDBObject::drop(inbox);
            continue;
        }
        stored.push_back(inbox);  // the test keeps the download's hold
    }
    return stored;
}

void TestInboxThreads::forget(const std::vector<PeltoInbox *> &messages)
{
    for (PeltoInbox *message : messages) {
        PeltoConvo *convo = message->convo;
        if (convo && convo->takeMessage(message->msgId()) == message)
            PeltoDBObject::drop(message);
        message->dropContent();
        message->deleteMessage();
        PeltoDBObject::drop(message);
    }
}

void TestInboxThreads::openedWhileSweptAndLoaded_data()
{
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("openers");
    QTest::newRow("two openers") << 12 << 2;
    QTest::newRow("three openers") << 8 << 3;
}

void TestInboxThreads::openedWhileSweptAndLoaded()
{
    QFETCH(int, rounds);
    QFETCH(int, openers);
    std::atomic<int> strangeTime{0};   // a destruct time no thread set
    std::atomic<int> strangeState{0};  // neither locked nor opened
    std::atomic<int> failedOpen{0};
    std::atomic<int> strangeLoad{0};   // a load that missed a row
    std::atomic<int> strangeLeft{0};   // an opened message shown with no time left
    for (int round = 0; round < rounds; ++round) {
        const std::vector<PeltoInbox *> messages = storeRound();
        QCOMPARE(int(messages.size()), messageCount);
        PeltoConvo *convo = messages.front()->convo;
        QVERIFY(convo);
        const qint64 now = clock->now();
        // Every destruct time a thread sets lies in (now, now + lifetime].
        const auto plausible = [&](qint64 time) { return time > now && time <= now + lifetime + 5; };
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;

        for (int o = 0; o < openers; ++o) {
            threads.emplace_back([&, o] {
                std::mt19937 random(unsigned(round * 37 + o));
                while (!stop.load()) {
                    PeltoInbox *message = messages[random() % messages.size()];
                    if (random() % 2) {
                        if (message->open() != 1)
                            ++failedOpen;
                    } else {
                        int status = 0;
                        const int time = message->destructTime(&status);
                        if (status == 1 && time > 0 && !plausible(time))
                            ++strangeTime;
                    }
                }
            });
        }
        // The destruct time set again and again, as an opening on another
        // device reported by the state sync would.
        threads.emplace_back([&] {
            std::mt19937 random(unsigned(round * 41 + 3));
            while (!stop.load()) {
                for (PeltoInbox *message : messages)
                    message->updateDestructTime(int(now + 1 + random() % lifetime));
            }
        });
        // The cleaner's rule over the list, and its real pass.
        threads.emplace_back([&] {
            while (!stop.load()) {
                for (PeltoInbox *message : messages) {
                    const int state = message->openStateByTime();
                    if (state != 1 && state != 2)
                        ++strangeState;
                    const int expiry = message->expiryTime();
                    if (expiry != message->timestamp + 691200 && !plausible(expiry))
                        ++strangeTime;
                }
            }
        });
        threads.emplace_back([&] {
            while (!stop.load())
                convo->cleanupMessages();
        });
        // A row paints each message; another thread loads the rows of the
        // conversation as a fresh list would.
        threads.emplace_back([&] {
            while (!stop.load()) {
                for (PeltoInbox *message : messages) {
                    (void)message->senderText();
                    // An opened message shows time left: every destruct
                    // time lies ahead of the clock, which stands still.
                    const int state = message->openStateByTime();
                    if (state == 2 && message->secondsLeft() <= 0)
                        ++strangeLeft;
                    (void)message->openState();
                    PeltoInboxMetaStorage *meta = message->metaStorage();
                    freeInboxMetaStorage(&meta);
                }
                PeltoConvo loaded(convo->id);
                PeltoNotifyList *list = loaded.messages();
                list->semaphore.acquire();
                if (list->items.size() != messageCount)
                    ++strangeLoad;
                list->semaphore.release();
            }
        });

        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        stop = true;
        for (std::thread &thread : threads)
            thread.join();

        for (PeltoInbox *message : messages) {
            // Opened once, whatever came after: never locked again.
            QCOMPARE(message->open(), 1);
            QCOMPARE(message->openStateByTime(), 2);
            int status = 0;
            QVERIFY(plausible(message->destructTime(&status)));
            QCOMPARE(status, 1);
            QVERIFY(!message->recipientList().isEmpty());
        }
        forget(messages);
    }
    QCOMPARE(strangeTime.load(), 0);
    QCOMPARE(strangeState.load(), 0);
    QCOMPARE(failedOpen.load(), 0);
    QCOMPARE(strangeLoad.load(), 0);
    QCOMPARE(strangeLeft.load(), 0);
}

void TestInboxThreads::conversationWhileMessagesArrive()
{
    // Downloads store messages in the conversation (its unread count, last
    // time and user change) while the list rows read it and a reader opens
    // and marks them read.
    const std::vector<PeltoInbox *> first = storeRound();
    QCOMPARE(int(first.size()), messageCount);
    PeltoConvo *convo = first.front()->convo;
    forget(first);
    std::atomic<bool> stop{false};
    std::atomic<int> strange{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const int unread = convo->unreadMessages;
            if (unread < 0)
                ++strange;
            if (convo->lastTimestamp < 0)
                ++strange;
            (void)convo->lastUser(false);
            (void)convo->vGroupTag();
            (void)convo->nextExpiry.load();
        }
    });
    // The user renames the group meanwhile; every save writes the tag.
    const QStringList tags{QStringLiteral("Climbers"), QStringLiteral("Trip planning")};
    std::thread tagger([&] {
        for (int i = 0; !stop.load(); ++i) {
            convo->setVGroupTag(tags.at(i % 2));
            if (!tags.contains(convo->vGroupTag()) || convo->sealedVGroupTag().isEmpty())
                ++strange;
        }
    });
    for (int round = 0; round < 4; ++round) {
        const std::vector<PeltoInbox *> messages = storeRound();
        QCOMPARE(int(messages.size()), messageCount);
        for (PeltoInbox *message : messages)
            QCOMPARE(message->open(), 1);
        forget(messages);
    }
    stop = true;
    reader.join();
    tagger.join();
    QCOMPARE(strange.load(), 0);
    QVERIFY(tags.contains(convo->vGroupTag()));
}

QTEST_MAIN(TestInboxThreads)
#include "tst_inboxthreads.moc"
