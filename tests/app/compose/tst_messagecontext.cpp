// The message-class table and the compose context, with the real core
// library, a real encrypted database and the in-process fake server: Bob,
// logged in through the session context, writes to Alice.

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTest>

#include <nlohmann/json.hpp>

#include "testlib/SessionTestAccounts.h"
#include "testlib/UsersTestEnvironment.h"
#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"
#include "app/PeltoMessageClass.h"
#include "app/PeltoMessageContext.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoStatus.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserWrappers.h"

using namespace SessionTest;
using Outbox = PeltoCore::PeltoOutbox;

namespace {

const QString sid = QStringLiteral("compose-test-sid");

QByteArray pictureBytes(int seed)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(seed * 40 % 256, 20, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The post ID inside a signed post request.
std::string postIdOf(const QString &request)
{
    const nlohmann::json envelope = nlohmann::json::parse(request.toStdString());
    return nlohmann::json::parse(envelope["body"].get<std::string>()).value("pid", std::string());
}

} // namespace

class tst_MessageContext : public QObject
{
    Q_OBJECT

private:
    FakeServer server;
    RegisteredAccount bob;
    RegisteredAccount alice;
    PeltoCore::PeltoUser *aliceUser = nullptr;
    PeltoCore::PeltoConvo *convo = nullptr;

    // A text context to Alice with `attachments` pictures; the outbox is made.
    PeltoMessageContext *composeToAlice(const QString &text, int attachments);
    QString post(PeltoMessageContext *context);

private slots:
    void initTestCase();
    void cleanupTestCase();

    void classLookup_data();
    void classLookup();
    void tableHoldsTheSevenRecordsInOrder();
    void composeWithAttachments_data();
    void composeWithAttachments();
    void fourthAttachmentRefused();
    void refusedMessages_data();
    void refusedMessages();
    void postWithoutReceiptAnswersMinusTwo();
    void acceptedPostRenamesAndCountsDown();
    void storedOutboxIsSentAgainWithItsPostId();
    void outboxBeingSentIsLeftAlone();
};

void tst_MessageContext::initTestCase()
{
    UsersTest::setUpDataDirectory(QStringLiteral("compose"));
    bob = registerAccount(server, QStringLiteral("bobcompose"), QStringLiteral("Bob's long password 1"), sid);
    alice = registerAccount(server, QStringLiteral("alicecompose"), QStringLiteral("Alice's long password 2"), sid);
    QVERIFY(!bob.appID.isEmpty() && !alice.appID.isEmpty());

    QFile::remove(databaseFilePath());
    bool lockedOut = false;
    QVERIFY(openDatabase(bob.dbKey, lockedOut));
    databaseKeyText = bob.dbKey;
    delete storeAccount(bob, 100);
    auto *context = new PeltoSessionContext(new PeltoCore::PeltoAccount(1), bob.password, sid, nullptr);
    QCOMPARE(context->status, 1);
    PeltoLoginResult *result =
        context->processLoginResponse(serverReply(server, context->loginRequest(QStringLiteral("push"), false)));
    QVERIFY(result && result->serverCode == 0);
    delete result;

    PeltoUserStorage *storage = validateUser(server, activeSessionHandle(), alice.userId);
    QVERIFY(storage);
    aliceUser = PeltoCore::PeltoUser::fromStorageReplacingApps(storage);
    PeltoUserStorageFree(&storage);
    QVERIFY(aliceUser);
    int status = 0;
    const QString group = generateVGroupId({aliceUser}, &status);
    QCOMPARE(status, 1);
    convo = PeltoCore::PeltoConvo::PeltoConvoFromMembers(group, QString(), {aliceUser}, -1);
    QVERIFY(convo);
}

void tst_MessageContext::cleanupTestCase()
{
    PeltoSessionContext::closeSession();
}

PeltoMessageContext *tst_MessageContext::composeToAlice(const QString &text, int attachments)
{
    auto *context = new PeltoMessageContext(*messageClassTable().at(MessageClassText), convo, 3600);
    if (context->status != 1)
        return context;
    if (!text.isEmpty() && context->setText(text) == 1)
        context->text = text;
    context->setTTL(3600);
    for (int i = 0; i < attachments; ++i) {
        const QByteArray bytes = pictureBytes(i);
        if (context->addAttachment(bytes, 2, i) == 1)
            context->attachments.append({2, bytes});
    }
    context->addRecipient(aliceUser);
    context->outbox();
    return context;
}

QString tst_MessageContext::post(PeltoMessageContext *context)
{
    int status = 0;
    context->receipt = context->encodeReceipt(&status, currentUnixTime());
    if (!context->receipt)
        return QString();
    // The context does not own its receipt; a send would free it.
    const auto freeReceipt = qScopeGuard([context] {
        delete context->receipt;
        context->receipt = nullptr;
    });
    const QByteArray reply = serverReply(server, context->receipt->request, context->receipt->blob);
    const int code = context->processPostResponse(reply);
    return code == 0 ? context->outboxObject->msgId() : QString();
}

void tst_MessageContext::classLookup_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("code");
    QTest::newRow("text") << "1000" << 0 << "1x";
    QTest::newRow("text, one letter") << "1" << 0 << "1x";
    QTest::newRow("voice") << "2000" << 1 << "2x";
    QTest::newRow("key response before request") << "34" << 2 << "34";
    QTest::newRow("key request") << "35" << 3 << "3x";
    QTest::newRow("key request, letter") << "3a" << 3 << "3x";
    QTest::newRow("four alone") << "4" << 4 << "4x";
    QTest::newRow("screenshot") << "5100" << 5 << "5x";
    QTest::newRow("unknown major") << "6a" << -1 << "xx";
    QTest::newRow("empty") << "" << -1 << "xx";
    QTest::newRow("wide character") << QString(QChar(0x0131)) + "1" << -1 << "xx";
}

void tst_MessageContext::classLookup()
{
    QFETCH(QString, type);
    QFETCH(int, kind);
    QFETCH(QString, code);
    const PeltoMessageClass found = messageClassOf(type);
    QCOMPARE(found.kind, kind);
    QCOMPARE(QString(QLatin1Char(found.major)) + QLatin1Char(found.minor), code);
}

void tst_MessageContext::tableHoldsTheSevenRecordsInOrder()
{
    const QList<const PeltoMessageClass *> &table = messageClassTable();
    QCOMPARE(table.size(), 7);
    // Every record is found by its own code; a minor 'x' record by any
    // second character that no earlier record claims.
    for (int i = 0; i < table.size() - 1; ++i) {
        const PeltoMessageClass *record = table.at(i);
        const QString code = QString(QLatin1Char(record->major)) + QLatin1Char(record->minor == 'x' ? '9' : record->minor);
        QCOMPARE(messageClassOf(code), *record);
        QCOMPARE(record->kind, i);
    }
    QCOMPARE(*table.last(), (PeltoMessageClass{-1, 'x', 'x'}));
    // The same record object answers every time: the table is not rebuilt.
    QCOMPARE(messageClassTable().first(), table.first());
}

void tst_MessageContext::composeWithAttachments_data()
{
    QTest::addColumn<int>("attachments");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("three") << 3;
}

void tst_MessageContext::composeWithAttachments()
{
    QFETCH(int, attachments);
    const QString text = QStringLiteral("pictures from the lake: %1").arg(attachments);
    PeltoMessageContext *context = composeToAlice(text, attachments);
    Outbox *outbox = context->outboxObject;
    QCOMPARE(context->status, 1);
    QVERIFY(outbox);
    QCOMPARE(context->attachments.size(), attachments);
    QCOMPARE(context->recipients, QList<PeltoCore::PeltoUser *>{aliceUser});
    // Stored under its temporary ID, in its conversation and on disk.
    QVERIFY(!outbox->tempMsgId().isEmpty());
    QVERIFY(outbox->serverMsgId().isEmpty() && outbox->localMsgId().isEmpty());
    QCOMPARE(outbox->msgId(), outbox->tempMsgId());
    QVERIFY(outbox->id != -1);
    QCOMPARE(outbox->convo, convo);
    QVERIFY(QFile::exists(dataDirectory + QLatin1Char('/') + outbox->tempMsgId() + QStringLiteral(".pel")));
    QCOMPARE(outbox->ottl, 3600);
    // The type names each attachment's kind (all pictures here), padded with '0'.
    QCOMPARE(outbox->type, (QStringLiteral("1") + QString(attachments, QLatin1Char('2'))).leftJustified(4, QLatin1Char('0')));
    // Never accepted, it never expires.
    QVERIFY(!outbox->isExpired());
    // A second ask gives the same outbox, not a second row.
    QCOMPARE(context->outbox(), outbox);
    // What was stored opens to what was written.
    QCOMPARE(outbox->bodyText(), text);
    QCOMPARE(outbox->attachments().size(), attachments);
    delete context;
}

void tst_MessageContext::fourthAttachmentRefused()
{
    PeltoMessageContext context(*messageClassTable().at(MessageClassText), convo, 3600);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(context.addAttachment(pictureBytes(i), 2, i), 1);
    const int refused = context.addAttachment(pictureBytes(3), 2, 3);
    QCOMPARE(refused, int(PELTO_ERR_TOO_MANY_ATTACHMENTS));
    QVERIFY(!PeltoStatus(refused).statusText().isEmpty());
    // A slot is used once.
    PeltoMessageContext other(*messageClassTable().at(MessageClassText), convo, 3600);
    QCOMPARE(other.addAttachment(pictureBytes(0), 2, 0), 1);
    QCOMPARE(other.addAttachment(pictureBytes(1), 2, 0), int(PELTO_ERR_SLOT_USED));
}

void tst_MessageContext::refusedMessages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withRecipient");
    QTest::addColumn<int>("status");
    QTest::newRow("empty message") << QString() << true << int(PELTO_ERR_EMPTY_MESSAGE);
    QTest::newRow("no recipients") << QStringLiteral("to nobody") << false << int(PELTO_ERR_NO_RECIPIENTS);
}

void tst_MessageContext::refusedMessages()
{
    QFETCH(QString, text);
    QFETCH(bool, withRecipient);
    QFETCH(int, status);
    const int before = convo->messages()->keys().size();
    PeltoMessageContext context(*messageClassTable().at(MessageClassText), convo, 3600);
    if (!text.isEmpty())
        QCOMPARE(context.setText(text), 1);
    if (withRecipient)
        QCOMPARE(context.addRecipient(aliceUser), 1);
    QVERIFY(!context.outbox());
    QCOMPARE(context.status, status);
    QVERIFY(!PeltoStatus(context.status).statusText().isEmpty());
    QCOMPARE(PeltoStatus(context.status).statusText(), PeltoStatus(status).statusText());
    QCOMPARE(convo->messages()->keys().size(), before);
    int st = 0;
    QVERIFY(!context.encodeReceipt(&st, currentUnixTime()));
    QCOMPARE(st, status);
}

void tst_MessageContext::postWithoutReceiptAnswersMinusTwo()
{
    PeltoMessageContext *context = composeToAlice(QStringLiteral("not yet"), 0);
    QVERIFY(context->outboxObject);
    QCOMPARE(context->processPostResponse(QByteArray("{\"code\":0,\"sid\":\"s1\"}")), -2);
    QVERIFY(!context->outboxObject->tempMsgId().isEmpty());
    delete context;
}

void tst_MessageContext::acceptedPostRenamesAndCountsDown()
{
    PeltoMessageContext *context = composeToAlice(QStringLiteral("accepted at last"), 1);
    Outbox *outbox = context->outboxObject;
    QVERIFY(outbox);
    const QString temporary = outbox->tempMsgId();
    const QString oldPath = outbox->bodyFilePath();
    convo->nextExpiry = 2147483647;
    const QString serverId = post(context);
    QVERIFY(!serverId.isEmpty());
    QCOMPARE(outbox->serverMsgId(), serverId);
    QVERIFY(outbox->tempMsgId().isEmpty());
    QVERIFY(!outbox->localMsgId().isEmpty());
    QCOMPARE(outbox->fileName(), outbox->localMsgId());
    QVERIFY(!QFile::exists(oldPath));
    QVERIFY(QFile::exists(outbox->bodyFilePath()));
    // Re-keyed in its conversation under the server's ID.
    QVERIFY(convo->messages()->keys().contains(serverId));
    QVERIFY(!convo->messages()->keys().contains(temporary));
    const qint64 now = PeltoClockLink::currentTime();
    QVERIFY(qAbs(outbox->cleanup - (now + 3600)) <= 2);
    QCOMPARE(qint64(convo->nextExpiry.load()), qint64(outbox->cleanup));
    QVERIFY(!outbox->isExpired());
    // Once its time to live has passed on the application clock, it expires.
    PeltoAppClockWorker *clock = PeltoClockLink::clock();
    QMetaObject::invokeMethod(clock, "setcurrenttime", Qt::BlockingQueuedConnection,
                              Q_ARG(qint64, qint64(outbox->cleanup) + 1));
    QVERIFY(outbox->isExpired());
    QMetaObject::invokeMethod(clock, "setcurrenttime", Qt::BlockingQueuedConnection, Q_ARG(qint64, now));
    delete context;
}

void tst_MessageContext::storedOutboxIsSentAgainWithItsPostId()
{
    const QString text = QStringLiteral("second try, same message");
    PeltoMessageContext *first = composeToAlice(text, 1);
    QVERIFY(first->outboxObject);
    int status = 0;
    PeltoComposeReceiptData *lost = first->encodeReceipt(&status, currentUnixTime());
    QVERIFY(lost);
    const std::string pid = postIdOf(lost->request);
    QVERIFY(!pid.empty());
    const int rowId = first->outboxObject->id;
    const QString temporary = first->outboxObject->tempMsgId();
    delete lost;
    delete first;

    // The stored row, as a conversation loaded afresh gives it.
    PeltoCore::PeltoConvo reloaded(convo->id);
    auto *stored = static_cast<Outbox *>(reloaded.messageById(rowId));
    QVERIFY(stored);
    QCOMPARE(stored->tempMsgId(), temporary);
    PeltoMessageContext *again = PeltoMessageContext::fromOutbox(stored, 7200);
    QCOMPARE(again->status, 1);
    QCOMPARE(again->kind, 0);
    QCOMPARE(again->text, text);
    QCOMPARE(again->attachments.size(), 1);
    // The stored time to live wins over the one offered.
    QCOMPARE(again->ttl, 3600);
    QCOMPARE(again->outboxObject, stored);
    QCOMPARE(again->addRecipient(aliceUser), 1);
    again->receipt = again->encodeReceipt(&status, currentUnixTime());
    QVERIFY(again->receipt);
    QCOMPARE(postIdOf(again->receipt->request), pid);
    const QByteArray reply = serverReply(server, again->receipt->request, again->receipt->blob);
    QCOMPARE(again->processPostResponse(reply), 0);
    QVERIFY(!stored->serverMsgId().isEmpty());
    QVERIFY(stored->tempMsgId().isEmpty());
    delete again->receipt;
    delete again;
}

void tst_MessageContext::outboxBeingSentIsLeftAlone()
{
    PeltoMessageContext *first = composeToAlice(QStringLiteral("in flight"), 0);
    Outbox *outbox = first->outboxObject;
    QVERIFY(outbox);
    outbox->sending = true;
    const QString temporary = outbox->tempMsgId();
    PeltoMessageContext *again = PeltoMessageContext::fromOutbox(outbox, 3600);
    QVERIFY(again->status != 1);
    QVERIFY(again->encodeContextId.isEmpty());
    QCOMPARE(outbox->tempMsgId(), temporary);
    outbox->sending = false;
    delete again;
    delete first;
}

QTEST_GUILESS_MAIN(tst_MessageContext)
#include "tst_messagecontext.moc"
