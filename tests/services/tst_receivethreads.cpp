// The receive cycle's messages while other threads read them, through the
// real loopback server: once a conversation lists a received message, the
// rows read its class on their own thread, so nothing of it that is fixed
// at listing changes afterwards. A screenshot notice keeps its signed class
// and is shown and stored as a text.

#include "AccountTestSupport.h"

#include <QThread>

#include <atomic>

#include "app/PeltoMessageClass.h"
#include "app/PeltoMessageContext.h"
#include "app/PeltoSessionContext.h"
#include "db/PeltoConvo.h"
#include "db/PeltoInbox.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserWrappers.h"
#include "services/PeltoMsgrecvService.h"
#include "services/PeltoMsgsendService.h"

using namespace AccountTest;
using ServiceTest::liveCount;

namespace {

const QString password = QStringLiteral("Correct horse battery 42");

// Reads the class of every message listed in the conversations of the
// cache, and the text of those shown as texts, on a thread of its own, as
// the rows do, until told to stop.
class RowReader
{
public:
    RowReader()
        : thread(QThread::create([this] { run(); }))
    {
        thread->start();
    }
    ~RowReader()
    {
        stop();
        delete thread;
    }

    void stop()
    {
        ending = true;
        thread->wait();
    }

    std::atomic<int> reads{0};

private:
    void run()
    {
        while (!ending) {
            // No conversation leaves the cache while the test receives.
            convoCache.semaphore.acquire();
            const QList<PeltoDBObject *> convos = convoCache.items.values();
            convoCache.semaphore.release();
            for (PeltoDBObject *object : convos) {
                PeltoNotifyList *list = static_cast<PeltoCore::PeltoConvo *>(object)->messages();
                list->semaphore.acquire();
                const QList<PeltoDBObject *> items = list->items.values();
                list->semaphore.release();
                // Decoding may write rows: not inside the list's semaphore.
                // Nothing leaves the list while the test receives.
                for (PeltoDBObject *item : items) {
                    auto *message = static_cast<PeltoCore::PeltoMessage *>(item);
                    if (messageClassOf(message->type).kind < 0)
                        continue;
                    if (messageClassOf(message->shownType()) == *messageClassTable().at(MessageClassText))
                        message->bodyText();
                    ++reads;
                }
            }
            QThread::yieldCurrentThread();
        }
    }

    QThread *thread;
    std::atomic<bool> ending{false};
};

} // namespace

class tst_ReceiveThreads : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir work;
    std::unique_ptr<LoopbackAccounts> accounts;
    QString alice;
    QString bob;

    void logInAs(const QString &directory, const QString &userId)
    {
        LoopbackAccounts::logout();
        accounts->use(directory);
        const Outcome outcome = accounts->login(userId, password);
        QVERIFY2(outcome.success, qPrintable(outcome.errorText));
        QTRY_COMPARE_WITH_TIMEOUT(liveServiceCounts[6].load(), 0, 20000);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void noticeShownAsTextWhileRowsRead();
};

void tst_ReceiveThreads::initTestCase()
{
    QVERIFY(work.isValid());
    accounts = std::make_unique<LoopbackAccounts>(work.path());
    QVERIFY(accounts->start());
    const QString suffix = UsersTest::randomHex(3);
    alice = QStringLiteral("alice") + suffix;
    bob = QStringLiteral("bob") + suffix;
    QVERIFY(accounts->registerDevice(QStringLiteral("bob"), bob, password).success);
    QVERIFY(accounts->registerDevice(QStringLiteral("alice"), alice, password).success);
}

void tst_ReceiveThreads::cleanupTestCase()
{
    LoopbackAccounts::logout();
    QTRY_COMPARE(liveCount(4), 0);
    stopServiceReaper();
}

// Alice's client tells Bob that she took a screenshot; Bob's receive cycle
// stores it while his rows read what is listed. It shows as an opened text
// saying who took the screenshot, whatever the sender's body says, after a
// drop of what was decoded and an opening too; stored so and loaded so
// again; the class it was signed with stays.
void tst_ReceiveThreads::noticeShownAsTextWhileRowsRead()
{
    logInAs(QStringLiteral("alice"), alice);
    PeltoCore::PeltoUser *bobUser = validatedUser(bob);
    QVERIFY(bobUser);
    int status = 0;
    const QString group = generateVGroupId({bobUser}, &status);
    QCOMPARE(status, 1);
    PeltoCore::PeltoConvo *convo = PeltoCore::PeltoConvo::PeltoConvoFromMembers(group, QString(), {bobUser}, -1);
    QVERIFY(convo);
    const PeltoMessageClass screenshot = *messageClassTable().at(MessageClassScreenshot);
    PeltoMsgsendService *notice = PeltoMsgsendService::PeltoMsgsendServiceForKeyVerification(screenshot, convo, true);
    // The sender's client gives it a body the way the core takes one.
    QCOMPARE(notice->context->setText(QStringLiteral("screenshot")), 1);
    bool sent = false;
    QString sendError;
    QVERIFY(runToReport(notice, [&](PeltoMsgsendService *s) {
        sent = s->success;
        sendError = s->errorText;
    }));
    QVERIFY2(sent, qPrintable(sendError));

    logInAs(QStringLiteral("bob"), bob);
    RowReader rows;
    int stored = -1;
    QVERIFY(runToReport(new PeltoMsgrecvService, [&](PeltoMsgrecvService *s) { stored = s->messagesStored; }));
    rows.stop();
    QCOMPARE(stored, 1);
    QVERIFY(rows.reads.load() > 0);

    PeltoCore::PeltoConvo *received = PeltoCore::PeltoConvo::findByVGroupId(group);
    QVERIFY(received);
    PeltoNotifyList *list = received->messages();
    list->semaphore.acquire();
    const QList<PeltoDBObject *> items = list->items.values();
    list->semaphore.release();
    QCOMPARE(items.size(), 1);
    auto *message = static_cast<PeltoCore::PeltoInbox *>(items.first());
    QCOMPARE(messageClassOf(message->type), screenshot);
    QCOMPARE(messageClassOf(message->shownType()), *messageClassTable().at(MessageClassText));
    QCOMPARE(message->openState(), 2);
    const QString shown = alice + QStringLiteral(" took a screenshot");
    QCOMPARE(message->bodyText(), shown);
    // As the sender check after a key update drops it.
    message->dropContent();
    QCOMPARE(message->bodyText(), shown);
    QCOMPARE(message->open(), 1);
    QCOMPARE(message->bodyText(), shown);
    QSqlQuery query = execQuery(QStringLiteral("SELECT type FROM Pelto_Message WHERE msgID = ?"), {message->msgId()});
    QVERIFY(query.next());
    QCOMPARE(messageClassOf(query.value(0).toString()), *messageClassTable().at(MessageClassText));
    query.finish();

    // Loaded again, the stored row shows the same.
    logInAs(QStringLiteral("bob"), bob);
    PeltoCore::PeltoConvo *reloaded = PeltoCore::PeltoConvo::findByVGroupId(group);
    QVERIFY(reloaded);
    PeltoNotifyList *loaded = reloaded->messages();
    loaded->semaphore.acquire();
    const QList<PeltoDBObject *> again = loaded->items.values();
    loaded->semaphore.release();
    QCOMPARE(again.size(), 1);
    auto *fromRow = static_cast<PeltoCore::PeltoInbox *>(again.first());
    QCOMPARE(messageClassOf(fromRow->shownType()), *messageClassTable().at(MessageClassText));
    QCOMPARE(fromRow->openState(), 2);
    QCOMPARE(fromRow->bodyText(), shown);
}

QTEST_MAIN(tst_ReceiveThreads)
#include "tst_receivethreads.moc"
