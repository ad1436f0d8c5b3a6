// A message's IDs while one thread completes its send (the server's ID
// arrives, the body file is renamed, the list re-keyed) and others read them
// as the rows, the cleaner and the core's meta record do, many rounds over.

#include <QTest>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "ConvosTestEnvironment.h"

using namespace ConvosTest;
using PeltoCore::PeltoConvo;
using PeltoCore::PeltoUser;
using Outbox = PeltoCore::PeltoOutbox;

namespace {

QString tempIdOf(int round, int i)
{
    return QStringLiteral("tmpr%1m%2").arg(round).arg(i);
}

QString serverIdOf(int round, int i)
{
    return QStringLiteral("srvr%1m%2").arg(round).arg(i);
}

// An outgoing message as the send path stores and lists it before the
// server has answered.
Outbox *unsentOutbox(PeltoConvo *convo, const QString &tempId, qint32 now)
{
    auto *outbox = new Outbox;
    outbox->setTempMsgId(tempId);
    outbox->timestamp = now;
    outbox->type = QStringLiteral("1000");
    outbox->ottl = 3600;
    outbox->setEncryptedBody("outgoing body");
    outbox->writeBodyFile();
    outbox->save();
    convo->addMessage(outbox);
    return outbox;
}

} // namespace

class TestMessageIdThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void acceptedWhileRead_data();
    void acceptedWhileRead();

private:
    PeltoUser *frank = nullptr;
    PeltoUser *grace = nullptr;
    TestClock *clock = nullptr;
    int groups = 0;
};

void TestMessageIdThreads::initTestCase()
{
    setUpDataDirectory(QStringLiteral("idthreads"));
    const QString key = openFreshDatabase();
    QVERIFY(!key.isEmpty());
    QCOMPARE(openCoreSession(QStringLiteral("owner07"), QStringLiteral("a password"), key), 1);
    frank = newUser(QStringLiteral("frank77"));
    grace = newUser(QStringLiteral("grace88"));
    QVERIFY(frank && grace);
    clock = new TestClock(1800000000);
}

void TestMessageIdThreads::cleanupTestCase()
{
    delete clock;
    clock = nullptr;
    closeDatabase();
    closeCoreSession();
}

void TestMessageIdThreads::acceptedWhileRead_data()
{
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("readers");
    QTest::newRow("two readers") << 40 << 2;
    QTest::newRow("three readers") << 25 << 3;
}

void TestMessageIdThreads::acceptedWhileRead()
{
    QFETCH(int, rounds);
    QFETCH(int, readers);
    const int count = 16;
    std::atomic<int> strangeId{0};    // an ID that is neither the temporary nor the server's
    std::atomic<int> strangeFile{0};  // a body file name of neither
    std::atomic<int> expiredEarly{0}; // expired an hour before its time
    for (int round = 0; round < rounds; ++round) {
        PeltoConvo *convo =
            PeltoConvo::PeltoConvoFromMembers(QStringLiteral("idgroup") + QString::number(++groups), QString(),
                                              {frank, grace}, -1);
        QVERIFY(convo);
        const qint32 now = qint32(clock->now());
        std::vector<Outbox *> messages;
        for (int i = 0; i < count; ++i)
            messages.push_back(unsentOutbox(convo, tempIdOf(round, i), now));
        std::atomic<bool> stop{false};

        std::vector<std::thread> threads;
        for (int r = 0; r < readers; ++r) {
            threads.emplace_back([&, r] {
                std::mt19937 random(unsigned(round * 31 + r));
                while (!stop.load()) {
                    const int i = int(random() % unsigned(count));
                    Outbox *message = messages[size_t(i)];
                    const QString id = message->msgId();
                    if (id != tempIdOf(round, i) && id != serverIdOf(round, i))
                        ++strangeId;
                    const QString name = message->fileName();
                    if (name != tempIdOf(round, i) && !name.startsWith(QLatin1Char('o')))
                        ++strangeFile;
                    if (message->bodyFilePath().isEmpty())
                        ++strangeFile;
                    // What a row shows: sending, unsent, or its countdown.
                    if (!message->sending && !message->awaitsServerId() && message->expiryTime() > 0
                        && message->isExpired())
                        ++expiredEarly;
                    (void)message->tempMsgId();
                    (void)message->serverMsgId();
                    PeltoOutboxMeta *meta = message->metaStorage();
                    freePeltoOutboxMeta(&meta);
                }
            });
        }
        // The cleaner looks the list over meanwhile.
        threads.emplace_back([&] {
            while (!stop.load())
                convo->cleanupMessages();
        });
        // The sends complete on their own thread, one after another.
        std::thread completer([&] {
            for (int i = 0; i < count; ++i)
                messages[size_t(i)]->setMsgId(serverIdOf(round, i));
        });
        completer.join();
        stop = true;
        for (std::thread &thread : threads)
            thread.join();

        for (int i = 0; i < count; ++i) {
            Outbox *message = messages[size_t(i)];
            QCOMPARE(message->msgId(), serverIdOf(round, i));
            QVERIFY(message->tempMsgId().isEmpty());
            QVERIFY(!message->awaitsServerId());
            QVERIFY(QFile::exists(bodyPath(message->fileName())));
            QVERIFY(!QFile::exists(bodyPath(tempIdOf(round, i))));
            QCOMPARE(convo->takeMessage(serverIdOf(round, i)), static_cast<PeltoCore::PeltoMessage *>(message));
            QVERIFY(message->deleteMessage());
            PeltoDBObject::drop(message);
        }
    }
    QCOMPARE(strangeId.load(), 0);
    QCOMPARE(strangeFile.load(), 0);
    QCOMPARE(expiredEarly.load(), 0);
}

QTEST_MAIN(TestMessageIdThreads)
#include "tst_messageidthreads.moc"
