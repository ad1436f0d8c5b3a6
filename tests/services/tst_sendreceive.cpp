// Two accounts on one machine talk through the real loopback server: Alice
// sends a text, a voice clip and a message with three attachments through
// the send queue; Bob's receive cycle stores, downloads and acknowledges
// them and he opens exactly what she sent. Re-sends are not delivered twice,
// a send while the server is away ends unsent with its error and goes on
// re-send, a failed download is fetched by the next cycle, a message from a
// sender Bob has never validated is verified once her keys are refreshed,
// the key stock is uploaded and refilled, and a recipient's install added
// later gets what is sent from then on. A picture shown while it is sent
// leaves no decode context in the core once delivered and destroyed, or
// refused, and neither does an opening refused for want of a key.
//
// One process holds one session at a time, so Alice and Bob take turns.

#include "AccountTestSupport.h"

#include <QMutexLocker>
#include <QScopeGuard>
#include <QSqlQuery>

#include "app/PeltoCoreBridge.h"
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

#include <atomic>

using namespace AccountTest;
using ServiceTest::liveCount;

namespace {

const QString password = QStringLiteral("Correct horse battery 42");
constexpr int manyMessages = 50;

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

// The senders in the send queue, the holder of the turn first.
QList<const void *> queuedSenders()
{
    QMutexLocker lock(&messageSendQueue.guard);
    QList<const void *> senders;
    for (const MessageSendQueue::Entry *entry : qAsConst(messageSendQueue.waiting))
        senders.append(entry->sender);
    return senders;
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

// A send of one picture, made but not submitted yet; its outbox is held
// until the test is done with it.
struct PictureSend
{
    PictureSend(PeltoCore::PeltoConvo *convo, const QString &text, const PeltoCore::PeltoAttachmentRecord &picture)
        : service(new PeltoMsgsendService(convo, text, {picture}, 3600, true))
        , outbox(service->outbox())
    {
        if (outbox)
            outbox->hold();
    }
    ~PictureSend()
    {
        if (outbox)
            PeltoDBObject::drop(outbox);
    }
    PictureSend(const PictureSend &) = delete;
    PictureSend &operator=(const PictureSend &) = delete;

    PeltoMsgsendService *const service;
    PeltoCore::PeltoOutbox *const outbox;
};

// The decode contexts the core holds open, of every message.
int openDecodeContexts()
{
    return activeSessionOpenDecodeCtxCount(activeSessionHandle());
}

int countRows(const QString &sql)
{
    QSqlQuery query = execQuery(sql);
    const int n = query.next() ? query.value(0).toInt() : -1;
    query.finish();
    return n;
}

// Bytes that read as a PNG picture, of that size.
QByteArray pictureBytes(char fill, int size)
{
    QByteArray bytes = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    return bytes + QByteArray(size - bytes.size(), fill);
}

PeltoCore::PeltoAttachmentRecord picture(char fill, int size)
{
    PeltoCore::PeltoAttachmentRecord record;
    record.kind = 2;
    record.bytes = pictureBytes(fill, size);
    return record;
}

// Passes connections through to the server. Once the client has sent more
// on a connection than a handshake and small requests (the recipients'
// validation), whatever the server sends is dropped and the client's
// connection is cut: the server still reads and answers the post, but its
// reply is lost on the way, on whichever connection the post travels.
class ReplyDroppingProxy : public QTcpServer
{
public:
    explicit ReplyDroppingProxy(int serverPort) : serverPort(serverPort) { listen(QHostAddress::LocalHost, 0); }

    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1/service/110/src").arg(QTcpServer::serverPort()); }

    int dropped = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *client = new QTcpSocket(this);
        client->setSocketDescriptor(descriptor);
        auto *upstream = new QTcpSocket(this);
        auto *sent = new qint64(0);
        connect(client, &QObject::destroyed, [sent] { delete sent; });
        upstream->connectToHost(QHostAddress::LocalHost, quint16(serverPort));
        connect(client, &QTcpSocket::readyRead, upstream, [client, upstream, sent] {
            const QByteArray bytes = client->readAll();
            *sent += bytes.size();
            upstream->write(bytes);
        });
        connect(upstream, &QTcpSocket::readyRead, this, [this, client, upstream, sent] {
            const QByteArray answer = upstream->readAll();
            if (*sent < requestBytes) {
                if (client->state() == QAbstractSocket::ConnectedState)
                    client->write(answer);
                return;
            }
            if (client->state() != QAbstractSocket::UnconnectedState) {
                ++dropped;
                client->abort();
            }
        });
    }

private:
    // Far more than a handshake, far less than the post of a long text.
    static constexpr qint64 requestBytes = 6000;
    int serverPort;
};

} // namespace

class tst_SendReceive : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir work;
    std::unique_ptr<LoopbackAccounts> accounts;
    QString alice;
    QString bob;
    QString carol;
    QString groupWithCarol;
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
    void turnsFollowEntryOrder();
    void closingQueueEndsWaitingSenders();
    void aliceSends();
    void bobReceivesAndOpens();
    void carolReceivesTheGroupMessage();
    void failedDownloadArrivesOnNextCheck();
    void manySendsArriveInOrder();
    void closingSessionEndsQueuedSenders();
    void turnsFollowSubmissionOrder();
    void turnPassesOnceTheSendIsDone();
    void unsubmittedSendHoldsNoOneUp();
    void messageDeletedInTheQueueIsNotSent();
    void pictureSeenWhileSentLeavesNoDecodeContext();
    void refusedPictureLeavesNoDecodeContext();
    void unsentOrResentPictureLeavesNoDecodeContext_data();
    void unsentOrResentPictureLeavesNoDecodeContext();
    void openingWithoutAKeyLeavesNoDecodeContext();
    void malformedOldestKeyPairIsSkipped();
    void keyStockRules_data();
    void keyStockRules();
    void addedDeviceReceives_data();
    void addedDeviceReceives();
};

void tst_SendReceive::initTestCase()
{
    QVERIFY(work.isValid());
    accounts = std::make_unique<LoopbackAccounts>(work.path());
    QVERIFY(accounts->start());
    const QString suffix = UsersTest::randomHex(3);
    alice = QStringLiteral("alice") + suffix;
    bob = QStringLiteral("bob") + suffix;
    carol = QStringLiteral("carol") + suffix;
    QVERIFY(accounts->registerDevice(QStringLiteral("carol"), carol, password).success);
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

void tst_SendReceive::turnsFollowEntryOrder()
{
    // Senders made in the order a, b, c whose threads start in the order
    // c, b still get their turns as made.
    MessageSendQueue queue;
    int a = 0, b = 0, c = 0;
    queue.enter(&a);
    queue.enter(&b);
    queue.enter(&c);
    QAtomicPointer<int> holder;
    QThread *third = QThread::create([&] {
        if (queue.waitForTurn(&c))
            holder.storeRelease(&c);
    });
    third->start();
    QThread *second = QThread::create([&] {
        if (queue.waitForTurn(&b))
            holder.storeRelease(&b);
    });
    second->start();
    QVERIFY(queue.waitForTurn(&a));
    queue.finishTurn(&a);
    QVERIFY(second->wait(5000));
    QCOMPARE(holder.loadAcquire(), &b);
    QVERIFY(!third->isFinished());
    queue.finishTurn(&b);
    QVERIFY(third->wait(5000));
    QCOMPARE(holder.loadAcquire(), &c);
    queue.finishTurn(&c);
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
    QTRY_VERIFY_WITH_TIMEOUT(countRows(QStringLiteral("SELECT COUNT(*) FROM Pelto_KeyPair WHERE dnd=1")) > 0, 20000);
    PeltoCore::PeltoConvo *convo = conversationWithBob();
    QVERIFY(convo);

    sentTexts = QStringList{QStringLiteral("Hello Bob, this goes away"), QStringLiteral("Three pictures")};
    SendOutcome text = send(new PeltoMsgsendService(convo, sentTexts.at(0), {}, 3600, true));
    QVERIFY2(text.success, qPrintable(text.errorText));
    QCOMPARE(text.sendState, int(PeltoMsgsendService::Sent));
    QVERIFY(text.outbox && !text.outbox->localMsgId().isEmpty());
    QVERIFY(!text.outbox->sending);
    textId = text.outbox->msgId();

    const SendOutcome voice =
        send(PeltoMsgsendService::PeltoMsgsendServiceForAudio(convo, QByteArray(4000, 'v'), 3600, true));
    QVERIFY2(voice.success, qPrintable(voice.errorText));
    const SendOutcome pictures = send(new PeltoMsgsendService(
        convo, sentTexts.at(1), {picture('a', 1000), picture('b', 2000), picture('c', 3000)}, 3600, true));
    QVERIFY2(pictures.success, qPrintable(pictures.errorText));

    // A group with Bob and Carol.
    PeltoCore::PeltoUser *bobUser = validatedUser(bob);
    PeltoCore::PeltoUser *carolUser = validatedUser(carol);
    QVERIFY(bobUser && carolUser);
    int status = 0;
    groupWithCarol = generateVGroupId({bobUser, carolUser}, &status);
    QCOMPARE(status, 1);
    PeltoCore::PeltoConvo *both =
        PeltoCore::PeltoConvo::PeltoConvoFromMembers(groupWithCarol, QString(), {bobUser, carolUser}, -1);
    QVERIFY(both);
    const SendOutcome toGroup = send(new PeltoMsgsendService(both, QStringLiteral("Hello you two"), {}, 3600, true));
    QVERIFY2(toGroup.success, qPrintable(toGroup.errorText));

    // A re-send of an accepted message posts nothing and is not delivered
    // again.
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
    QVERIFY(lost.outbox->localMsgId().isEmpty());
    errors = lost.outbox->errors();
    QVERIFY(!errors.isEmpty());
    qDeleteAll(errors);
    QVERIFY(accounts->server->start());
    accounts->useMainServer();
    lost.outbox->clearErrors();
    const SendOutcome resent = send(PeltoMsgsendService::PeltoMsgsendServiceForResend(lost.outbox, true));
    QVERIFY2(resent.success, qPrintable(resent.errorText));
    QVERIFY(!lost.outbox->localMsgId().isEmpty());
    sentTexts.append(QStringLiteral("Sent on re-send"));

    // The server takes the post but its reply is lost: the message stays
    // unsent, and its re-send carries the same post ID, so the server
    // answers with the first message's ID and delivers it once.
    ReplyDroppingProxy proxy(accounts->server->port());
    LoopbackAccounts::useServer(proxy.baseUrl(), accounts->server->credential());
    const QString longText = QStringLiteral("Delivered once. ") + QString(9000, QLatin1Char('z'));
    const SendOutcome unanswered = send(new PeltoMsgsendService(convo, longText, {}, 3600, true));
    accounts->useMainServer();
    QVERIFY(!unanswered.success);
    QCOMPARE(unanswered.sendState, int(PeltoMsgsendService::Failed));
    QVERIFY(proxy.dropped > 0);
    QVERIFY(unanswered.outbox->localMsgId().isEmpty());
    const SendOutcome retried = send(PeltoMsgsendService::PeltoMsgsendServiceForResend(unanswered.outbox, true));
    QVERIFY2(retried.success, qPrintable(retried.errorText));
    sentTexts.append(longText);
}

void tst_SendReceive::bobReceivesAndOpens()
{
    logInAs(QStringLiteral("bob"), bob);
    const int keysBefore = countRows(QStringLiteral("SELECT COUNT(*) FROM Pelto_KeyPair"));
    const ReceiveOutcome first = receive();
    QVERIFY(first.success);
    // Text, voice clip, three pictures and the two re-sent ones, each once,
    // and the group's message.
    QCOMPARE(first.stored, 6);
    PeltoCore::PeltoConvo *both = PeltoCore::PeltoConvo::findByVGroupId(groupWithCarol);
    QVERIFY(both);
    QCOMPARE(messagesOf(both).size(), 1);
    QCOMPARE(messagesOf(both).first()->bodyText(), QStringLiteral("Hello you two"));
    PeltoCore::PeltoConvo *convo = PeltoCore::PeltoConvo::findByVGroupId(group);
    QVERIFY(convo);
    const QList<PeltoCore::PeltoMessage *> messages = messagesOf(convo);
    QCOMPARE(messages.size(), 5);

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
    QCOMPARE(pictures.at(0).bytes, pictureBytes('a', 1000));
    QCOMPARE(pictures.at(2).bytes, pictureBytes('c', 3000));
    QCOMPARE(static_cast<PeltoCore::PeltoInbox *>(messages.at(3))->bodyText(), sentTexts.at(2));
    QCOMPARE(static_cast<PeltoCore::PeltoInbox *>(messages.at(4))->bodyText(), sentTexts.at(3));

    // The downloads used up keys: new ones are made and uploaded.
    QTRY_COMPARE_WITH_TIMEOUT(liveServiceCounts[6].load(), 0, 20000);
    QVERIFY(countRows(QStringLiteral("SELECT COUNT(*) FROM Pelto_KeyPair")) >= keysBefore);

    // Acknowledged: the next check finds nothing.
    const ReceiveOutcome second = receive();
    QVERIFY(second.success);
    QCOMPARE(second.stored, 0);
    QCOMPARE(messagesOf(convo).size(), 5);
}

void tst_SendReceive::carolReceivesTheGroupMessage()
{
    logInAs(QStringLiteral("carol"), carol);
    const ReceiveOutcome received = receive();
    QVERIFY(received.success);
    QCOMPARE(received.stored, 1);
    PeltoCore::PeltoConvo *both = PeltoCore::PeltoConvo::findByVGroupId(groupWithCarol);
    QVERIFY(both);
    QCOMPARE(messagesOf(both).first()->bodyText(), QStringLiteral("Hello you two"));
}

void tst_SendReceive::failedDownloadArrivesOnNextCheck()
{
    logInAs(QStringLiteral("alice"), alice);
    PeltoCore::PeltoConvo *convo = conversationWithBob();
    QVERIFY(convo);
    const SendOutcome sent = send(new PeltoMsgsendService(convo, QStringLiteral("Try again"), {}, 3600, true));
    QVERIFY2(sent.success, qPrintable(sent.errorText));
    const QString sentId = sent.outbox->msgId();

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

void tst_SendReceive::manySendsArriveInOrder()
{
    logInAs(QStringLiteral("alice"), alice);
    PeltoCore::PeltoConvo *convo = conversationWithBob();
    QVERIFY(convo);
    // All submitted at once: the queue sends them one after another in the
    // order they were submitted.
    Completions completions;
    completions.releaseAtOnce = true;
    QStringList texts;
    // Counted on the send threads.
    std::atomic<int> failures{0};
    for (int i = 0; i < manyMessages; ++i) {
        texts.append(QStringLiteral("In order %1").arg(i));
        auto *service = new PeltoMsgsendService(convo, texts.last(), {}, 3600, true);
        connect(service, &PeltoService::serviceExecuteDone, this, [&failures](PeltoService *svc) {
            failures += svc->success ? 0 : 1;
        }, Qt::DirectConnection);
        completions.watch(service);
        PeltoService::submit(service);
    }
    QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), manyMessages, 60000);
    QCOMPARE(failures.load(), 0);

    logInAs(QStringLiteral("bob"), bob);
    const ReceiveOutcome received = receive();
    QVERIFY(received.success);
    QCOMPARE(received.stored, manyMessages);
    QList<PeltoCore::PeltoMessage *> messages = messagesOf(PeltoCore::PeltoConvo::findByVGroupId(group));
    // Stored in the order they arrived.
    std::sort(messages.begin(), messages.end(),
              [](PeltoCore::PeltoMessage *a, PeltoCore::PeltoMessage *b) { return a->id < b->id; });
    QStringList arrived;
    for (PeltoCore::PeltoMessage *message : messages.mid(messages.size() - manyMessages))
        arrived.append(message->bodyText());
    QCOMPARE(arrived, texts);
}

void tst_SendReceive::closingSessionEndsQueuedSenders()
{
    logInAs(QStringLiteral("alice"), alice);
    PeltoCore::PeltoConvo *convo = conversationWithBob();
    QVERIFY(convo);
    Completions completions;
    completions.releaseAtOnce = true;
    QStringList texts;
    for (int i = 0; i < 4; ++i) {
        texts.append(QStringLiteral("Queued at logout %1").arg(i));
        auto *service = new PeltoMsgsendService(convo, texts.last(), {}, 3600, true);
        completions.watch(service);
        PeltoService::submit(service);
    }
    QTRY_VERIFY(messageSendQueue.size() > 1);
    // The close waits for every sender; each one ends at its turn.
    LoopbackAccounts::logout();
    QCOMPARE(completions.done.size(), 4);
    QCOMPARE(messageSendQueue.size(), 0);
    QCOMPARE(liveServiceCounts[2].load(), 0);

    // Every message is still stored; those that were not sent have no
    // server ID and go on re-send.
    accounts->use(QStringLiteral("alice"));
    QVERIFY(accounts->login(alice, password).success);
    PeltoCore::PeltoConvo *stored = PeltoCore::PeltoConvo::findByVGroupId(group);
    QVERIFY(stored);
    int unsent = 0, found = 0;
    for (PeltoCore::PeltoMessage *message : messagesOf(stored)) {
        if (!texts.contains(message->bodyText()))
            continue;
        ++found;
        auto *outbox = static_cast<PeltoCore::PeltoOutbox *>(message);
        if (outbox->localMsgId().isEmpty()) {
            ++unsent;
            const SendOutcome resent = send(PeltoMsgsendService::PeltoMsgsendServiceForResend(outbox, true));
            QVERIFY2(resent.success, qPrintable(resent.errorText));
        }
    }
    QCOMPARE(found, 4);
    QVERIFY(unsent > 0);
}

void tst_SendReceive::turnsFollowSubmissionOrder()
{
    logInAs(QStringLiteral("alice"), alice);
    PeltoCore::PeltoConvo *convo = conversationWithBob();
    QVERIFY(convo);
    // The test holds the turn while both sends line up.
    int holder = 0;
    QVERIFY(messageSendQueue.waitForTurn(&holder));
    auto handOn = qScopeGuard([&holder] { messageSendQueue.finishTurn(&holder); });
    auto *builtFirst = new PeltoMsgsendService(convo, QStringLiteral("Built first, submitted second"), {}, 3600, true);
    auto *builtSecond = new PeltoMsgsendService(convo, QStringLiteral("Built second, submitted first"), {}, 3600, true);
    QCOMPARE(queuedSenders(), QList<const void *>{&holder});
    // A send hands the turn on once it is done.
    Completions completions;
    completions.releaseAtOnce = true;
    QList<PeltoService *> reported;
    int failures = 0;
    QMutex reportGuard;
    for (PeltoMsgsendService *service : {builtFirst, builtSecond}) {
        connect(service, &PeltoService::serviceExecuteDone, this, [&](PeltoService *svc) {
            QMutexLocker lock(&reportGuard);
            reported.append(svc);
            failures += svc->success ? 0 : 1;
        }, Qt::DirectConnection);
        completions.watch(service);
    }
    PeltoService::submit(builtSecond);
    PeltoService::submit(builtFirst);
    QCOMPARE(queuedSenders(), (QList<const void *>{&holder, builtSecond, builtFirst}));
    handOn.dismiss();
    messageSendQueue.finishTurn(&holder);
    QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), 2, 30000);
    QMutexLocker lock(&reportGuard);
    QCOMPARE(reported, (QList<PeltoService *>{builtSecond, builtFirst}));
    QCOMPARE(failures, 0);
}

void tst_SendReceive::turnPassesOnceTheSendIsDone()
{
    logInAs(QStringLiteral("alice"), alice);
    PeltoCore::PeltoConvo *convo = conversationWithBob();
    QVERIFY(convo);
    // Its requester keeps the first send unreleased: the next one does not
    // wait for it to be deleted.
    Completions kept;
    auto *first = new PeltoMsgsendService(convo, QStringLiteral("Done, not yet released"), {}, 3600, true);
    kept.watch(first);
    PeltoService::submit(first);
    QTRY_COMPARE_WITH_TIMEOUT(kept.done.size(), 1, 30000);
    QVERIFY2(first->success, qPrintable(first->errorText));
    QVERIFY(first->outbox());
    QVERIFY(!first->outbox()->sending);
    QTRY_COMPARE(queuedSenders(), QList<const void *>());
    const SendOutcome next = send(new PeltoMsgsendService(convo, QStringLiteral("Sent meanwhile"), {}, 3600, true));
    QVERIFY(next.reported);
    QVERIFY2(next.success, qPrintable(next.errorText));
    QCOMPARE(next.sendState, int(PeltoMsgsendService::Sent));
    PeltoService::release(first);
}

void tst_SendReceive::unsubmittedSendHoldsNoOneUp()
{
    PeltoCore::PeltoConvo *convo = conversationWithBob();
    QVERIFY(convo);
    // Built and kept, as the console's composed message is until "send".
    auto *kept = new PeltoMsgsendService(convo, QStringLiteral("Composed, not sent yet"), {}, 3600, true);
    const SendOutcome later = send(new PeltoMsgsendService(convo, QStringLiteral("Sent meanwhile"), {}, 3600, true));
    QVERIFY(later.reported);
    QVERIFY2(later.success, qPrintable(later.errorText));
    QCOMPARE(later.sendState, int(PeltoMsgsendService::Sent));
    // Thrown away unsent: its outbox goes with it.
    QVERIFY(kept->outbox());
    QVERIFY(kept->outbox()->remove());
    delete kept;
    // The reaper ends the released send, which leaves the line.
    QTRY_COMPARE(messageSendQueue.size(), 0);
}

void tst_SendReceive::messageDeletedInTheQueueIsNotSent()
{
    PeltoCore::PeltoConvo *convo = conversationWithBob();
    QVERIFY(convo);
    // A slow send holds the turn while the message waits behind it.
    int holder = 0;
    QVERIFY(messageSendQueue.waitForTurn(&holder));
    auto handOn = qScopeGuard([&holder] { messageSendQueue.finishTurn(&holder); });
    auto *service = new PeltoMsgsendService(convo, QStringLiteral("Deleted before its turn"), {}, 3600, true);
    PeltoCore::PeltoOutbox *outbox = service->outbox();
    QVERIFY(outbox);
    const int row = outbox->id;
    QVERIFY(row > 0);
    Completions completions;
    completions.watch(service);
    PeltoService::submit(service);
    QTRY_COMPARE(messageSendQueue.size(), 2);
    QVERIFY(outbox->remove());
    handOn.dismiss();
    messageSendQueue.finishTurn(&holder);
    QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), 1, 30000);
    QVERIFY(!service->success);
    QCOMPARE(service->sendState, int(PeltoMsgsendService::Withdrawn));
    QVERIFY(service->errorText.isEmpty());
    // Never posted (the server would have named it). The removed outbox is
    // still whole while its send holds it, though the list let it go.
    QVERIFY(outbox->localMsgId().isEmpty());
    PeltoService::release(service);
    // Nothing left behind.
    QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE _id=%1").arg(row)), 0);
    QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM Pelto_Error WHERE msgRef=%1").arg(row)), 0);
}

void tst_SendReceive::pictureSeenWhileSentLeavesNoDecodeContext()
{
    PeltoCore::PeltoConvo *convo = conversationWithBob();
    QVERIFY(convo);
    const int before = openDecodeContexts();
    QVERIFY(before >= 0);
    const PeltoCore::PeltoAttachmentRecord sent = picture('s', 1800);
    PictureSend pending(convo, QStringLiteral("Seen while it goes"), sent);
    PeltoMsgsendService *service = pending.service;
    PeltoCore::PeltoOutbox *outbox = pending.outbox;
    QVERIFY(outbox && outbox->awaitsServerId());
    // Its row shows the picture while it waits for the server.
    QList<PeltoCore::PeltoAttachmentRecord> shown = outbox->attachments();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().bytes, sent.bytes);
    QCOMPARE(openDecodeContexts(), before + 1);

    const SendOutcome outcome = send(service);
    QVERIFY2(outcome.success, qPrintable(outcome.errorText));
    QVERIFY(!outbox->awaitsServerId());
    // Delivered: the core holds nothing of it, under either of its IDs.
    QCOMPARE(openDecodeContexts(), before);

    // Shown again, from its file, until its time comes.
    shown = outbox->attachments();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().bytes, sent.bytes);
    outbox->cleanup = qint32(PeltoClockLink::currentTime() - 1);
    convo->cleanupMessages();
    QVERIFY(outbox->isDestroyed());
    QVERIFY(outbox->attachments().isEmpty());
    QCOMPARE(openDecodeContexts(), before);
}

void tst_SendReceive::refusedPictureLeavesNoDecodeContext()
{
    PeltoCore::PeltoConvo *convo = conversationWithBob();
    QVERIFY(convo);
    // A server that takes no upload as large as the picture: it answers the
    // post with its refusal.
    accounts->server->stop();
    QVERIFY(accounts->server->start({QStringLiteral("--max-body-bytes"), QStringLiteral("20000")}));
    accounts->useMainServer();
    auto restore = qScopeGuard([this] {
        accounts->server->stop();
        accounts->server->start();
        accounts->useMainServer();
    });
    const int before = openDecodeContexts();
    QVERIFY(before >= 0);
    const PeltoCore::PeltoAttachmentRecord sent = picture('r', 40000);
    PictureSend pending(convo, QStringLiteral("Refused while seen"), sent);
    PeltoMsgsendService *service = pending.service;
    PeltoCore::PeltoOutbox *outbox = pending.outbox;
    QVERIFY(outbox && outbox->awaitsServerId());
    QCOMPARE(outbox->attachments().size(), 1);
    QCOMPARE(openDecodeContexts(), before + 1);

    const SendOutcome outcome = send(service);
    QVERIFY(!outcome.success);
    QCOMPARE(outcome.sendState, int(PeltoMsgsendService::Failed));
    QVERIFY(outbox->awaitsServerId());
    // Refused: the row still shows what it decoded, the core holds nothing.
    QCOMPARE(openDecodeContexts(), before);
    const QList<PeltoCore::PeltoAttachmentRecord> shown = outbox->attachments();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().bytes, sent.bytes);
    QCOMPARE(openDecodeContexts(), before);
}

void tst_SendReceive::unsentOrResentPictureLeavesNoDecodeContext_data()
{
    QTest::addColumn<bool>("serverGone");
    QTest::newRow("server gone while it is posted") << true;
    QTest::newRow("re-send of a delivered message") << false;
}

void tst_SendReceive::unsentOrResentPictureLeavesNoDecodeContext()
{
    QFETCH(bool, serverGone);
    PeltoCore::PeltoConvo *convo = conversationWithBob();
    QVERIFY(convo);
    const int before = openDecodeContexts();
    QVERIFY(before >= 0);
    const PeltoCore::PeltoAttachmentRecord sent = picture('u', 1500);
    PictureSend pending(convo, QStringLiteral("Not sent twice"), sent);
    PeltoMsgsendService *service = pending.service;
    PeltoCore::PeltoOutbox *outbox = pending.outbox;
    QVERIFY(outbox && outbox->awaitsServerId());
    if (serverGone) {
        // Seen while it waits; the post meets no server.
        QCOMPARE(outbox->attachments().size(), 1);
        QCOMPARE(openDecodeContexts(), before + 1);
        accounts->server->stop();
        auto restore = qScopeGuard([this] {
            accounts->server->start();
            accounts->useMainServer();
        });
        const SendOutcome outcome = send(service);
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.sendState, int(PeltoMsgsendService::Failed));
    } else {
        const SendOutcome first = send(service);
        QVERIFY2(first.success, qPrintable(first.errorText));
        QCOMPARE(openDecodeContexts(), before);
        // The re-send reads its content again and posts nothing.
        const SendOutcome again = send(PeltoMsgsendService::PeltoMsgsendServiceForResend(outbox, true));
        QVERIFY2(again.success, qPrintable(again.errorText));
    }
    QCOMPARE(openDecodeContexts(), before);
}

// Bob opens messages whose key pairs he no longer has: each opening is
// refused for want of a key, and none leaves its decode context in the
// core. With the pairs back, a refused message still opens.
void tst_SendReceive::openingWithoutAKeyLeavesNoDecodeContext()
{
    constexpr int refusals = 10;
    logInAs(QStringLiteral("alice"), alice);
    PeltoCore::PeltoConvo *toBob = conversationWithBob();
    QVERIFY(toBob);
    QStringList sentIds;
    for (int i = 0; i < refusals; ++i) {
        const SendOutcome sent =
            send(new PeltoMsgsendService(toBob, QStringLiteral("Locked for good %1").arg(i), {}, 3600, true));
        QVERIFY2(sent.success, qPrintable(sent.errorText));
        sentIds.append(sent.outbox->msgId());
    }

    logInAs(QStringLiteral("bob"), bob);
    const ReceiveOutcome received = receive();
    QVERIFY(received.success);
    QVERIFY(received.stored >= refusals);
    QTRY_COMPARE_WITH_TIMEOUT(liveServiceCounts[6].load(), 0, 20000);
    QList<PeltoCore::PeltoInbox *> locked;
    for (PeltoCore::PeltoMessage *listed : messagesOf(PeltoCore::PeltoConvo::findByVGroupId(group))) {
        if (listed->isIncoming() && sentIds.contains(listed->msgId()))
            locked.append(static_cast<PeltoCore::PeltoInbox *>(listed));
    }
    QCOMPARE(locked.size(), refusals);

    // Bob's key pairs are set aside, as if lost.
    runStatement(QStringLiteral("DROP TABLE IF EXISTS temp.setAsidePairs"));
    runStatement(QStringLiteral("CREATE TEMP TABLE setAsidePairs AS SELECT * FROM Pelto_KeyPair"));
    QVERIFY(countRows(QStringLiteral("SELECT COUNT(*) FROM temp.setAsidePairs")) > 0);
    runStatement(QStringLiteral("DELETE FROM Pelto_KeyPair"));
    auto putBack = qScopeGuard([] {
        runStatement(QStringLiteral("INSERT OR IGNORE INTO Pelto_KeyPair SELECT * FROM temp.setAsidePairs"));
        runStatement(QStringLiteral("DROP TABLE IF EXISTS temp.setAsidePairs"));
    });

    const int before = openDecodeContexts();
    QVERIFY(before >= 0);
    for (PeltoCore::PeltoInbox *message : qAsConst(locked)) {
        QCOMPARE(message->openState(), 1);
        // As the message list opens it.
        QCOMPARE(message->unlock(true), -16);
        QCOMPARE(message->openState(), 1);
    }
    QCOMPARE(openDecodeContexts(), before);

    putBack.dismiss();
    runStatement(QStringLiteral("INSERT OR IGNORE INTO Pelto_KeyPair SELECT * FROM temp.setAsidePairs"));
    runStatement(QStringLiteral("DROP TABLE temp.setAsidePairs"));
    PeltoCore::PeltoInbox *first = locked.first();
    QCOMPARE(first->unlock(true), 1);
    QCOMPARE(first->openState(), 2);
    QCOMPARE(first->bodyText(), QStringLiteral("Locked for good %1").arg(sentIds.indexOf(first->msgId())));
}

void tst_SendReceive::malformedOldestKeyPairIsSkipped()
{
    const QString text = QStringLiteral("Opened past a malformed key");
    logInAs(QStringLiteral("alice"), alice);
    PeltoCore::PeltoConvo *toBob = conversationWithBob();
    QVERIFY(toBob);
    const SendOutcome sent = send(new PeltoMsgsendService(toBob, text, {}, 3600, true));
    QVERIFY2(sent.success, qPrintable(sent.errorText));
    const QString sentId = sent.outbox->msgId();

    logInAs(QStringLiteral("bob"), bob);
    const ReceiveOutcome received = receive();
    QVERIFY(received.success);
    QVERIFY(received.stored >= 1);
    // The key stock work that the check asked for is done.
    QTRY_COMPARE_WITH_TIMEOUT(liveServiceCounts[6].load(), 0, 20000);
    PeltoCore::PeltoInbox *message = nullptr;
    for (PeltoCore::PeltoMessage *listed : messagesOf(PeltoCore::PeltoConvo::findByVGroupId(group))) {
        if (listed->isIncoming() && listed->msgId() == sentId)
            message = static_cast<PeltoCore::PeltoInbox *>(listed);
    }
    QVERIFY(message);
    QCOMPARE(message->openState(), 1);

    // Every key identifier Bob holds gets an older pair the core refuses as
    // malformed (a private key of 16 bytes); it is never uploaded.
    QList<qint64> identifiers;
    QSqlQuery query = execQuery(QStringLiteral("SELECT DISTINCT identifier FROM Pelto_KeyPair"));
    while (query.next())
        identifiers.append(query.value(0).toLongLong());
    query.finish();
    QVERIFY(!identifiers.isEmpty());
    for (qint64 identifier : qAsConst(identifiers)) {
        auto *pair = PeltoCore::PeltoKeyPair::PeltoKeyPairFromValues(false, 0, identifier, QByteArray(16, 'm'),
                                                                    QByteArray(32, 'p'), 1);
        QVERIFY(pair->save());
        delete pair;
    }
    runStatement(QStringLiteral("UPDATE Pelto_KeyPair SET needsUpload=0 WHERE timestamp=1"));
    const QString malformed = QStringLiteral("SELECT COUNT(*) FROM Pelto_KeyPair WHERE timestamp=1");
    QCOMPARE(countRows(malformed), identifiers.size());

    // Opening skips the refused pair, drops it and unlocks with the next.
    QCOMPARE(message->open(), 1);
    QCOMPARE(message->bodyText(), text);
    QCOMPARE(message->openState(), 2);
    int status = 0;
    const qint64 keyId = message->decodeCtxKeyId(message->msgId(), &status);
    QCOMPARE(status, 1);
    QVERIFY(identifiers.contains(keyId));
    QCOMPARE(countRows(malformed + QStringLiteral(" AND identifier=%1").arg(keyId)), 0);
    QCOMPARE(countRows(malformed), identifiers.size() - 1);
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

void tst_SendReceive::addedDeviceReceives_data()
{
    QTest::addColumn<bool>("sentBefore");
    QTest::newRow("sent to before the device was added") << true;
    QTest::newRow("first message after the device was added") << false;
}

// A recipient logs in on a further install: Alice's next message reaches it
// as well as the first one.
void tst_SendReceive::addedDeviceReceives()
{
    QFETCH(bool, sentBefore);
    const QString tag = sentBefore ? QStringLiteral("earlier") : QStringLiteral("later");
    const QString dan = QStringLiteral("dan") + tag.left(1) + UsersTest::randomHex(3);
    const QString first = QStringLiteral("dan-") + tag;
    const QString second = QStringLiteral("dan2-") + tag;
    LoopbackAccounts::logout();
    const Outcome registered = accounts->registerDevice(first, dan, password);
    QVERIFY2(registered.success, qPrintable(registered.errorText));

    QString vGroup;
    auto sendToDan = [&](const QString &text) {
        logInAs(QStringLiteral("alice"), alice);
        PeltoCore::PeltoUser *danUser = validatedUser(dan);
        QVERIFY(danUser);
        int status = 0;
        vGroup = generateVGroupId({danUser}, &status);
        QCOMPARE(status, 1);
        PeltoCore::PeltoConvo *convo = PeltoCore::PeltoConvo::findByVGroupId(vGroup);
        if (!convo)
            convo = PeltoCore::PeltoConvo::PeltoConvoFromMembers(vGroup, QString(), {danUser}, -1);
        QVERIFY(convo);
        const SendOutcome sent = send(new PeltoMsgsendService(convo, text, {}, 3600, true));
        QVERIFY2(sent.success, qPrintable(sent.errorText));
    };
    if (sentBefore)
        sendToDan(QStringLiteral("Before the second install"));
    if (QTest::currentTestFailed())
        return;

    LoopbackAccounts::logout();
    QVERIFY(accounts->registerDevice(second, dan, password, true).success);
    sendToDan(QStringLiteral("After the second install"));
    if (QTest::currentTestFailed())
        return;

    for (const QString &install : {first, second}) {
        logInAs(install, dan);
        const ReceiveOutcome received = receive();
        QVERIFY(received.success);
        PeltoCore::PeltoConvo *convo = PeltoCore::PeltoConvo::findByVGroupId(vGroup);
        QVERIFY2(convo, qPrintable(install));
        QStringList texts;
        for (PeltoCore::PeltoMessage *message : messagesOf(convo))
            texts.append(message->bodyText());
        QVERIFY2(texts.contains(QStringLiteral("After the second install")), qPrintable(install));
        // What was sent before the install existed went to the first only.
        QCOMPARE(texts.contains(QStringLiteral("Before the second install")), sentBefore && install == first);
    }
}

QTEST_MAIN(tst_SendReceive)
#include "tst_sendreceive.moc"
