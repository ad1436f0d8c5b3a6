// The message-class table and the compose context, with the real core
// library, a real encrypted database and the in-process fake server: Bob,
// logged in through the session context, writes to Alice.

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <tuple>

#include "testlib/TestPictures.h"
#include "testlib/SessionTestAccounts.h"
#include "testlib/TestWallClock.h"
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
#include "db/PeltoInbox.h"
#include "db/PeltoMessageWrappers.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserWrappers.h"

using namespace SessionTest;
using Outbox = PeltoCore::PeltoOutbox;

namespace {

const QString sid = QStringLiteral("compose-test-sid");

QByteArray pictureBytes(int seed)
{
    return smallPngBytes(QColor(seed * 40 % 256, 20, 200));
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
    void quickMessagesKeepTheirOrder_data();
    void quickMessagesKeepTheirOrder();
    void outboxMadeLaterKeepsItsPlace();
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

// Steps, run in order: "m" writes a message, "tick" ticks the application
// clock inside the wall-clock second, "w+1" moves the wall clock on a
// second, "c:V" checks a message stamped this wall second with value V and
// "c+1:V" one stamped a second ahead of the wall clock (this device's clock
// behind the server's).
void tst_MessageContext::quickMessagesKeepTheirOrder_data()
{
    QTest::addColumn<QString>("steps");
    QTest::newRow("tick inside the second") << "m m tick m m tick m";
    QTest::newRow("one second on both sides of a tick") << "m m tick m w+1 m tick m m";
    QTest::newRow("checked value smaller") << "m m m c:1 m m";
    QTest::newRow("checked value larger") << "m c:900 m tick m";
    QTest::newRow("checked in a newer second") << "m m w+1 c:300 m m";
    QTest::newRow("checked ahead of the wall clock") << "m m c+1:300 m w+1 m";
    QTest::newRow("checked ahead of the wall clock, no message before") << "c+1:800 w+1 m m";
    QTest::newRow("checked value beyond the wire's range") << "m c:2147483647 m";
    QTest::newRow("negative checked value") << "c:-7 m m";
    QTest::newRow("checked seconds ahead of the wall clock") << "m c+3:300 m m w+1 m w+3 m";
}

void tst_MessageContext::quickMessagesKeepTheirOrder()
{
    QFETCH(QString, steps);

    // Each row in seconds of its own, later than the rows before.
    static qint64 rowStart = currentUnixTime();
    rowStart += 10;
    TestWallClock::Held wall(rowStart);
    PeltoAppClockWorker *clock = PeltoClockLink::clock();
    QVERIFY(clock);
    // The application clock follows the server, here the wall clock.
    const auto followWall = [&] {
        QVERIFY(QMetaObject::invokeMethod(clock, "setcurrenttime", Qt::BlockingQueuedConnection,
                                          Q_ARG(qint64, wall.now())));
    };
    followWall();
    QList<Outbox *> written;
    QList<int> rows;
    qint64 checkedSecond = -1;
    qint32 checkedValue = 0;
    for (const QString &step : steps.split(QLatin1Char(' '))) {
        if (step == QLatin1String("m")) {
            const QString text = QStringLiteral("quick %1").arg(written.size() + 1);
            std::unique_ptr<PeltoMessageContext> context(composeToAlice(text, 0));
            Outbox *outbox = context->outboxObject;
            QVERIFY(outbox && outbox->id > 0);
            // Stamped by the wall clock, or in the checked second when this
            // clock has not reached it yet: a reply sorts after what it answers.
            QVERIFY2(outbox->timestamp == wall.now() || outbox->timestamp == checkedSecond,
                     qPrintable(QString::number(outbox->timestamp)));
            if (checkedSecond >= 0)
                QVERIFY2(std::make_pair(qint64(outbox->timestamp), outbox->msec)
                             > std::make_pair(checkedSecond, checkedValue),
                         qPrintable(QStringLiteral("%1.%2").arg(outbox->timestamp).arg(outbox->msec)));
            written.append(outbox);
            rows.append(outbox->id);
        } else if (step == QLatin1String("tick")) {
            QVERIFY(QMetaObject::invokeMethod(clock, "tick", Qt::BlockingQueuedConnection));
        } else if (step == QLatin1String("w+1")) {
            wall.advance(1);
            followWall();
        } else {
            // c:<value>, or c+<seconds ahead>:<value>
            const int colon = step.indexOf(QLatin1Char(':'));
            const qint64 second = wall.now() + (step.at(1) == QLatin1Char('+') ? step.mid(2, colon - 2).toInt() : 0);
            const qint32 value = step.mid(step.indexOf(QLatin1Char(':')) + 1).toInt();
            const nlohmann::json reply = {
                {"code", 0},
                {"msgs",
                 {{{"sid", "m0123456789abcdef01234567"}, {"from", alice.userId.toStdString()},
                   {"fromApp", alice.appID.toStdString()}, {"type", "1000"}, {"t", second}, {"ms", value},
                   {"ttl", 3600}, {"size", 10}}}}};
            int status = 0, code = 0;
            const QList<PeltoCore::PeltoInbox *> checked =
                messageCheckResults(QByteArray::fromStdString(reply.dump()), &status, &code);
            QCOMPARE(checked.size(), 1);
            // Kept as the wire allows it, whatever the server sent.
            const qint32 kept = checked.first()->msec;
            qDeleteAll(checked);
            QVERIFY2(kept >= 0 && kept <= 999, qPrintable(QString::number(kept)));
            checkedSecond = second;
            checkedValue = kept;
        }
    }

    // The list's order, (timestamp, msec, row), is the order of writing.
    const auto listOrder = [](const PeltoCore::PeltoMessage *a, const PeltoCore::PeltoMessage *b) {
        return std::make_tuple(a->timestamp, a->msec, a->id) < std::make_tuple(b->timestamp, b->msec, b->id);
    };
    for (int i = 1; i < written.size(); ++i)
        QVERIFY2(listOrder(written.at(i - 1), written.at(i)),
                 qPrintable(QStringLiteral("message %1 sorts before message %2").arg(i + 1).arg(i)));

    // Stored and loaded afresh, the conversation gives the same order.
    PeltoCore::PeltoConvo reloaded(convo->id);
    QList<PeltoCore::PeltoMessage *> loaded;
    for (int row : qAsConst(rows)) {
        PeltoCore::PeltoMessage *message = reloaded.messageById(row);
        QVERIFY(message);
        loaded.append(message);
    }
    std::sort(loaded.begin(), loaded.end(), listOrder);
    QList<int> loadedRows;
    for (const PeltoCore::PeltoMessage *message : qAsConst(loaded))
        loadedRows.append(message->id);
    QCOMPARE(loadedRows, rows);
}

// A message whose outbox is made only after its recipients are validated
// still sorts before a message written after it whose outbox came at once.
void tst_MessageContext::outboxMadeLaterKeepsItsPlace()
{
    static qint64 start = currentUnixTime() + 1000;
    TestWallClock::Held wall(start);
    const auto written = [this](const QString &text) {
        auto *context = new PeltoMessageContext(*messageClassTable().at(MessageClassText), convo, 3600);
        if (context->setText(text) == 1)
            context->text = text;
        context->setTTL(3600);
        context->addRecipient(aliceUser);
        return std::unique_ptr<PeltoMessageContext>(context);
    };
    const std::unique_ptr<PeltoMessageContext> first = written(QStringLiteral("written first"));
    const std::unique_ptr<PeltoMessageContext> second = written(QStringLiteral("written second"));
    Outbox *secondOutbox = second->outbox();
    QVERIFY(secondOutbox);
    wall.advance(1);
    Outbox *firstOutbox = first->outbox();
    QVERIFY(firstOutbox);
    QVERIFY(firstOutbox->id > 0 && secondOutbox->id > 0);
    QCOMPARE(qint64(firstOutbox->timestamp), start);
    QVERIFY2(std::make_tuple(firstOutbox->timestamp, firstOutbox->msec)
                 < std::make_tuple(secondOutbox->timestamp, secondOutbox->msec),
             qPrintable(QStringLiteral("%1.%2 after %3.%4")
                            .arg(firstOutbox->timestamp)
                            .arg(firstOutbox->msec)
                            .arg(secondOutbox->timestamp)
                            .arg(secondOutbox->msec)));
    // As stored.
    PeltoCore::PeltoConvo reloaded(convo->id);
    PeltoCore::PeltoMessage *firstStored = reloaded.messageById(firstOutbox->id);
    QVERIFY(firstStored);
    QCOMPARE(firstStored->timestamp, firstOutbox->timestamp);
    QCOMPARE(firstStored->msec, firstOutbox->msec);
}

QTEST_GUILESS_MAIN(tst_MessageContext)
#include "tst_messagecontext.moc"
