// Two accounts on one machine talk through the real loopback server: Alice
// sends a text, a voice clip and a message with three attachments through
// the send queue; Bob's receive cycle stores, downloads and acknowledges
// them and he opens exactly what she sent. Re-sends are not delivered twice,
// a send while the server is away ends unsent with its error and goes on
// re-send, a failed download is fetched by the next cycle, a message from a
// sender Bob has never validated is verified once her keys are refreshed,
// and the key stock is uploaded and refilled.
//
// One process holds one session at a time, so Alice and Bob take turns.

#include "AccountTestSupport.h"

#include <QSqlQuery>

#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoApp.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoError.h"
#include "db/PeltoInbox.h"
#include "db/PeltoKeyPair.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserWrappers.h"
#include "services/MessageSendQueue.h"
#include "services/PeltoKeypairService.h"
#include "services/PeltoMsgrecvService.h"
#include "services/PeltoMsgsendService.h"
#include "services/PeltoUserValidatorService.h"

using namespace AccountTest;
using ServiceTest::liveCount;

namespace {

const QString password = QStringLiteral("Correct horse battery 42");

struct SendOutcome
{
    bool reported = false;
    bool success = false;
    qint32 sendState = -1;
    QString errorText;
    PeltoCore::PeltoOutbox *outbox = nullptr;
};

SendOutcome send(PeltoMsgsendService *service)
{
    SendOutcome outcome;
    outcome.outbox = service->outbox();
    runToReport(service, [&](PeltoMsgsendService *s) {
        outcome.reported = true;
        outcome.success = s->success;
        outcome.sendState = s->sendState;
        outcome.errorText = s->errorText;
    });
    return outcome;
}

struct ReceiveOutcome
{
    bool reported = false;
    bool success = false;
    int stored = 0;
};

ReceiveOutcome receive()
{
    ReceiveOutcome outcome;
    runToReport(new PeltoMsgrecvService, [&](PeltoMsgrecvService *s) {
        outcome.reported = true;
        outcome.success = s->success;
        outcome.stored = s->messagesStored;
    });
    return outcome;
}

// The user found on the server for a user ID, refreshed in the store.
PeltoCore::PeltoUser *validatedUser(const QString &userId)
{
    auto *validator = new PeltoUserValidatorService(userId, 0, PeltoSessionContext::current()->appIdCache);
    serviceLimit(4)->acquire();
    PeltoCore::PeltoUser *found = nullptr;
    runToReport(validator, [&](PeltoUserValidatorService *v) {
        if (v->success && v->users.size() == 1)
            found = v->users.first();
    });
    return found;
}

QList<PeltoCore::PeltoMessage *> messagesOf(PeltoCore::PeltoConvo *convo)
{
    QList<PeltoCore::PeltoMessage *> list;
    PeltoNotifyList *messages = convo->messages();
    messages->semaphore.acquire();
    for (PeltoDBObject *item : qAsConst(messages->items))
        list.append(static_cast<PeltoCore::PeltoMessage *>(item));
    messages->semaphore.release();
    std::sort(list.begin(), list.end(), [](PeltoCore::PeltoMessage *a, PeltoCore::PeltoMessage *b) {
        return a->timestamp != b->timestamp ? a->timestamp < b->timestamp : a->msec < b->msec;
    });
    return list;
}

int countRows(const QString &sql)
{
    QSqlQuery query = execQuery(sql);
    const int n = query.next() ? query.value(0).toInt() : -1;
    query.finish();
    return n;
}

PeltoCore::PeltoAttachmentRecord picture(char fill, int size)
{
    PeltoCore::PeltoAttachmentRecord record;
    record.kind = 2;
    record.bytes = QByteArray(size, fill);
    return record;
}

} // namespace

class tst_SendReceive : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir work;
    std::unique_ptr<LoopbackAccounts> accounts;
    QString alice = QStringLiteral("alice.sendreceive");
    QString bob = QStringLiteral("bob.sendreceive");
    QString group;
    QString textId;
    QStringList sentTexts;

    void logInAs(const QString &directory, const QString &userId)
    {
        LoopbackAccounts::logout();
        accounts->use(directory);
        const Outcome outcome = accounts->login(userId, password);
        QVERIFY2(outcome.success, qPrintable(outcome.errorText));
        // The factory's first uploads, asked for by the login, are done.
        QTRY_COMPARE_WITH_TIMEOUT(liveServiceCounts[6].load(), 0, 20000);
    }

    // Alice's conversation with Bob (made on first use).
    PeltoCore::PeltoConvo *conversationWithBob()
    {
        PeltoCore::PeltoUser *bobUser = validatedUser(bob);
        if (!bobUser)
            return nullptr;
        if (group.isEmpty()) {
            int status = 0;
            group = generateVGroupId({bobUser}, &status);
        }
        if (PeltoCore::PeltoConvo *found = PeltoCore::PeltoConvo::findByVGroupId(group))
            return found;
        return PeltoCore::PeltoConvo::PeltoConvoFromMembers(group, QString(), {bobUser}, -1);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void queueHandsTurnsOnInOrder();
    void closingQueueEndsWaitingSenders();
    void aliceSends();
    void bobReceivesAndOpens();
    void failedDownloadArrivesOnNextCheck();
    void keyStockRules_data();
    void keyStockRules();
};

void tst_SendReceive::initTestCase()
{
    QVERIFY(work.isValid());
    accounts = std::make_unique<LoopbackAccounts>(work.path());
    QVERIFY(accounts->start());
    QVERIFY(accounts->registerDevice(QStringLiteral("bob"), bob, password).success);
    QVERIFY(accounts->registerDevice(QStringLiteral("alice"), alice, password).success);
}

void tst_SendReceive::cleanupTestCase()
{
    LoopbackAccounts::logout();
    QTRY_COMPARE(liveCount(4), 0);
    stopServiceReaper();
}

void tst_SendReceive::queueHandsTurnsOnInOrder()
{
    MessageSendQueue queue;
    int a = 0, b = 0, c = 0;
    QVERIFY(queue.waitForTurn(&a));
    QList<int *> order;
    QMutex orderGuard;
    auto waiter = [&](int *sender) {
        return QThread::create([&, sender] {
            if (queue.waitForTurn(sender)) {
                QMutexLocker lock(&orderGuard);
                order.append(sender);
            }
        });
    };
    QThread *second = waiter(&b);
    second->start();
    QTRY_COMPARE(queue.size(), 2);
    QThread *third = waiter(&c);
    third->start();
    QTRY_COMPARE(queue.size(), 3);
    QVERIFY(order.isEmpty());
    queue.finishTurn(&a);
    QVERIFY(second->wait(5000));
    QCOMPARE(order, QList<int *>{&b});
    queue.finishTurn(&b);
    QVERIFY(third->wait(5000));
    QCOMPARE(order, (QList<int *>{&b, &c}));
    queue.finishTurn(&c);
    QCOMPARE(queue.size(), 0);
    delete second;
    delete third;
}

void tst_SendReceive::closingQueueEndsWaitingSenders()
{
    auto *queue = new MessageSendQueue;
    int holder = 0;
    QVERIFY(queue->waitForTurn(&holder));
    QAtomicInt refused = 0;
    QList<QThread *> senders;
    int ids[3];
    for (int &id : ids) {
        senders.append(QThread::create([&, sender = &id] {
            if (!queue->waitForTurn(sender))
                refused.fetchAndAddOrdered(1);
        }));
        senders.last()->start();
    }
    QTRY_COMPARE(queue->size(), 4);
    // The queue goes while three senders wait on it: each is woken and
    // leaves without a turn before the queue is gone.
    delete queue;
    for (QThread *thread : qAsConst(senders)) {
        QVERIFY(thread->wait(5000));
        delete thread;
    }
    QCOMPARE(refused.loadAcquire(), 3);
}

void tst_SendReceive::aliceSends()
{
    logInAs(QStringLiteral("alice"), alice);
    // The login asked for a fallback stock, which is stored and uploaded.
    QVERIFY(countRows(QStringLiteral("SELECT COUNT(*) FROM Pelto_KeyPair WHERE dnd=1")) > 0);
    PeltoCore::PeltoConvo *convo = conversationWithBob();
    QVERIFY(convo);

    sentTexts = QStringList{QStringLiteral("Hello Bob, this goes away"), QStringLiteral("Three pictures")};
    SendOutcome text = send(new PeltoMsgsendService(convo, sentTexts.at(0), {}, 3600, true));
    QVERIFY2(text.success, qPrintable(text.errorText));
    QCOMPARE(text.sendState, int(PeltoMsgsendService::Sent));
    QVERIFY(text.outbox && !text.outbox->msgIDs.isEmpty());
    QVERIFY(!text.outbox->sending);
    textId = text.outbox->msgId();

    const SendOutcome voice =
        send(PeltoMsgsendService::PeltoMsgsendServiceForAudio(convo, QByteArray(4000, 'v'), 3600, true));
    QVERIFY2(voice.success, qPrintable(voice.errorText));
    const SendOutcome pictures = send(new PeltoMsgsendService(
        convo, sentTexts.at(1), {picture('a', 1000), picture('b', 2000), picture('c', 3000)}, 3600, true));
    QVERIFY2(pictures.success, qPrintable(pictures.errorText));

    // A re-send of an accepted message is answered with the first post's ID
    // and not delivered again.
    const SendOutcome again = send(PeltoMsgsendService::PeltoMsgsendServiceForResend(text.outbox, true));
    QVERIFY2(again.success, qPrintable(again.errorText));
    QCOMPARE(text.outbox->msgId(), textId);

    // Too large: refused before any traffic, with its error stored.
    const SendOutcome large = send(new PeltoMsgsendService(
        convo, QString(), {picture('x', 2500000), picture('y', 2500001)}, 3600, true));
    QVERIFY(!large.success);
    QCOMPARE(large.sendState, int(PeltoMsgsendService::Failed));
    QCOMPARE(large.errorText, QStringLiteral("The message is too large to send"));
    QList<PeltoCore::PeltoError *> errors = large.outbox->errors();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first()->code, 0);
    qDeleteAll(errors);

    // The server goes away while the message is posted: it stays unsent with
    // its error, and the re-send delivers it.
    accounts->server->stop();
    const SendOutcome lost = send(new PeltoMsgsendService(convo, QStringLiteral("Sent on re-send"), {}, 3600, true));
    QVERIFY(!lost.success);
    QCOMPARE(lost.sendState, int(PeltoMsgsendService::Failed));
    QVERIFY(!lost.errorText.isEmpty());
    QVERIFY(lost.outbox->msgIDs.isEmpty());
    errors = lost.outbox->errors();
    QVERIFY(!errors.isEmpty());
    qDeleteAll(errors);
    QVERIFY(accounts->server->start());
    accounts->useMainServer();
    lost.outbox->clearErrors();
    const SendOutcome resent = send(PeltoMsgsendService::PeltoMsgsendServiceForResend(lost.outbox, true));
    QVERIFY2(resent.success, qPrintable(resent.errorText));
    QVERIFY(!lost.outbox->msgIDs.isEmpty());
    sentTexts.append(QStringLiteral("Sent on re-send"));
}

void tst_SendReceive::bobReceivesAndOpens()
{
    logInAs(QStringLiteral("bob"), bob);
    const int keysBefore = countRows(QStringLiteral("SELECT COUNT(*) FROM Pelto_KeyPair"));
    const ReceiveOutcome first = receive();
    QVERIFY(first.success);
    // Text, voice clip, three pictures and the re-sent one: the repeat of
    // the text was not delivered twice.
    QCOMPARE(first.stored, 4);
    PeltoCore::PeltoConvo *convo = PeltoCore::PeltoConvo::findByVGroupId(group);
    QVERIFY(convo);
    const QList<PeltoCore::PeltoMessage *> messages = messagesOf(convo);
    QCOMPARE(messages.size(), 4);

    // Alice was never validated on this device: her keys are fetched when
    // her first message is opened, and the message is then verified.
    PeltoCore::PeltoUser *aliceUser = messages.first()->sender();
    QVERIFY(aliceUser);
    auto *textMessage = static_cast<PeltoCore::PeltoInbox *>(messages.at(0));
    QCOMPARE(textMessage->openState(), 1);
    QCOMPARE(textMessage->bodyText(), sentTexts.at(0));
    QTRY_VERIFY_WITH_TIMEOUT(!textMessage->waitingForKey, 20000);
    QCOMPARE(textMessage->verifiedSender, 1);
    QVERIFY(textMessage->senderApp());
    // It now destroys itself on Bob's clock, within its time to live.
    QCOMPARE(textMessage->openState(), 2);
    QVERIFY(textMessage->secondsLeft() > 3500 && textMessage->secondsLeft() <= 3600);

    auto *voiceMessage = static_cast<PeltoCore::PeltoInbox *>(messages.at(1));
    QCOMPARE(voiceMessage->audioBody(), QByteArray(4000, 'v'));
    auto *pictureMessage = static_cast<PeltoCore::PeltoInbox *>(messages.at(2));
    QCOMPARE(pictureMessage->bodyText(), sentTexts.at(1));
    const QList<PeltoCore::PeltoAttachmentRecord> pictures = pictureMessage->attachments();
    QCOMPARE(pictures.size(), 3);
    QCOMPARE(pictures.at(2).bytes, QByteArray(3000, 'c'));
    QCOMPARE(static_cast<PeltoCore::PeltoInbox *>(messages.at(3))->bodyText(), sentTexts.at(2));

    // The downloads used up keys: new ones are made and uploaded.
    QTRY_COMPARE_WITH_TIMEOUT(liveServiceCounts[6].load(), 0, 20000);
    QVERIFY(countRows(QStringLiteral("SELECT COUNT(*) FROM Pelto_KeyPair")) >= keysBefore);

    // Acknowledged: the next check finds nothing.
    const ReceiveOutcome second = receive();
    QVERIFY(second.success);
    QCOMPARE(second.stored, 0);
    QCOMPARE(messagesOf(convo).size(), 4);
}

void tst_SendReceive::failedDownloadArrivesOnNextCheck()
{
    logInAs(QStringLiteral("alice"), alice);
    PeltoCore::PeltoConvo *convo = conversationWithBob();
    QVERIFY(convo);
    const SendOutcome sent = send(new PeltoMsgsendService(convo, QStringLiteral("Try again"), {}, 3600, true));
    QVERIFY2(sent.success, qPrintable(sent.errorText));

    logInAs(QStringLiteral("bob"), bob);
    const QString downloadUrl = PeltoUtil::downloadMessageUrl;
    PeltoUtil::downloadMessageUrl = QStringLiteral("https://127.0.0.1:1/service/110/src/downloadMessage.php");
    const ReceiveOutcome failed = receive();
    PeltoUtil::downloadMessageUrl = downloadUrl;
    QVERIFY(failed.success);
    QCOMPARE(failed.stored, 0);
    // Kept without body and not acknowledged.
    QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE convo IS NULL AND class=1")), 1);

    const ReceiveOutcome next = receive();
    QVERIFY(next.success);
    QCOMPARE(next.stored, 1);
    QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE convo IS NULL AND class=1")), 0);
    const QList<PeltoCore::PeltoMessage *> messages = messagesOf(PeltoCore::PeltoConvo::findByVGroupId(group));
    QCOMPARE(messages.last()->bodyText(), QStringLiteral("Try again"));
}

void tst_SendReceive::keyStockRules_data()
{
    QTest::addColumn<bool>("withFallback");
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("daysBefore");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("nextThreshold");
    QTest::newRow("no fallback key") << false << 0 << 0 << 20 << 20;
    QTest::newRow("threshold 0") << true << 0 << 0 << 20 << 25;
    QTest::newRow("threshold 198") << true << 198 << 0 << 198 << 200;
    QTest::newRow("two months old") << true << 120 << 61 << 110 << 125;
    QTest::newRow("from the future") << true << 120 << -40 << 120 << 125;
}

void tst_SendReceive::keyStockRules()
{
    QFETCH(bool, withFallback);
    QFETCH(int, threshold);
    QFETCH(int, daysBefore);
    QFETCH(int, limit);
    QFETCH(int, nextThreshold);
    QVERIFY(PeltoSessionContext::current());
    runStatement(QStringLiteral("DELETE FROM Pelto_KeyPair WHERE dnd=1"));
    const qint64 now = PeltoClockLink::currentTime();
    if (withFallback) {
        auto *pair = PeltoCore::PeltoKeyPair::PeltoKeyPairFromValues(true, 0, 999999, QByteArray(32, 's'),
                                                                    QByteArray(32, 'p'), now - daysBefore * 86400);
        pair->threshold = threshold;
        QVERIFY(pair->save());
        delete pair;
    }
    QCOMPARE(PeltoKeypairService::generationLimit(now), limit);
    QCOMPARE(PeltoKeypairService::fallbackThreshold(), nextThreshold);
}

QTEST_MAIN(tst_SendReceive)
#include "tst_sendreceive.moc"
