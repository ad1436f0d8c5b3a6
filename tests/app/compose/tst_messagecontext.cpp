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
#include <vector>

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
#include "app/SubSecondCounter.h"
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

// The same session ID goes into the three registrations and into Bob's session context, so a
// change here reaches both sides together.
const QString sid = QStringLiteral("compose-test-sid");

// The application clock moves only when a test sets it.
quint64 frozenTicks()
{
    // A constant tick count means no time passes between two readings, so the exact-second
    // comparisons below hold however slowly the test runs.
    return 1000000;
}

QByteArray pictureBytes(int seed)
{
    // The seed sets the red part, so seeds 0 to 3 give 0, 40, 80 and 120 and four different
    // pictures. The values repeat from seed 32 on, because 32 * 40 is a multiple of 256.
    return smallPngBytes(QColor(seed * 40 % 256, 20, 200));
}

// The post ID inside a signed post request.
std::string postIdOf(const QString &request)
{
    // The envelope's body is itself JSON kept as a string, hence the second parse. A body without
    // a "pid" gives an empty string, which the caller has to check for.
    const nlohmann::json envelope = nlohmann::json::parse(request.toStdString());
    return nlohmann::json::parse(envelope["body"].get<std::string>()).value("pid", std::string());
}

} // namespace

// The accounts and conversations are made once in initTestCase and shared by the test functions,
// which Qt Test runs in the order they are declared. Messages one test adds stay in the
// conversation for the next, so tests compare counts before and after, or move to clock seconds of
// their own.
class tst_MessageContext : public QObject
{
    Q_OBJECT

private:
    FakeServer server;
    RegisteredAccount bob;
    RegisteredAccount alice;
    RegisteredAccount carol;
    // Made in initTestCase from what the server says about Alice; refusedMessages and others add
    // her as a recipient by hand.
    PeltoCore::PeltoUser *aliceUser = nullptr;
    PeltoCore::PeltoConvo *convo = nullptr;
    // A second conversation, with Carol, so that oddStampMovesNothingElse can tell an effect
    // inside one conversation from an effect across conversations.
    PeltoCore::PeltoConvo *carolConvo = nullptr;

    // A text context to Alice with `attachments` pictures; the outbox is made.
    PeltoMessageContext *composeToAlice(const QString &text, int attachments,
                                        PeltoCore::PeltoConvo *in = nullptr);
    QString post(PeltoMessageContext *context);
    // The server accepts the context's post and stamps it (second, value).
    bool acceptStamped(PeltoMessageContext *context, qint64 second, qint64 value);
    // A message of Alice's that the server stamped (second, value), listed
    // in the conversation.
    PeltoCore::PeltoInbox *showReceived(PeltoCore::PeltoConvo *in, qint64 second, qint64 value);
    // The application clock put at a time no test before used.
    qint64 freshClock();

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
    void writtenInTheServersTime_data();
    void writtenInTheServersTime();
    void ownMessagesTakeTheServersStamp();
    void waitingMessagesFollowTheServersStamp();
    void oddStampMovesNothingElse_data();
    void oddStampMovesNothingElse();
};

void tst_MessageContext::initTestCase()
{
    UsersTest::setUpDataDirectory(QStringLiteral("compose"));
    bob = registerAccount(server, QStringLiteral("bobcompose"), QStringLiteral("Bob's long password 1"), sid);
    alice = registerAccount(server, QStringLiteral("alicecompose"), QStringLiteral("Alice's long password 2"), sid);
    carol = registerAccount(server, QStringLiteral("carolcompose"), QStringLiteral("Carol's long password 3"), sid);
    // When a check in initTestCase fails, Qt Test skips the test functions, so a failed
    // registration shows up here and not as a string of later failures.
    QVERIFY(!bob.appID.isEmpty() && !alice.appID.isEmpty() && !carol.appID.isEmpty());

    // A database left by an earlier run would not match the accounts registered just now, so it is
    // removed before the new one is opened with Bob's key.
    QFile::remove(databaseFilePath());
    bool lockedOut = false;
    QVERIFY(openDatabase(bob.dbKey, lockedOut));
    databaseKeyText = bob.dbKey;
    // What counts is that the account is stored. The object handed back is not needed, since the
    // session context below is given a PeltoAccount of its own.
    delete storeAccount(bob, 100);
    auto *context = new PeltoSessionContext(new PeltoCore::PeltoAccount(1), bob.password, sid, nullptr);
    QCOMPARE(context->status, 1);
    // The login runs without a network: the request text goes straight to the fake server and its
    // answer straight back into the context. The result belongs to the caller and is deleted
    // below.
    PeltoLoginResult *result =
        context->processLoginResponse(serverReply(server, context->loginRequest(QStringLiteral("push"), false)));
    QVERIFY(result && result->serverCode == 0);
    delete result;
    // From here on the ticks stand still. cleanupTestCase takes the function out again.
    PeltoAppClockWorker::setTickSource(&frozenTicks);

    PeltoUserStorage *storage = validateUser(server, activeSessionHandle(), alice.userId);
    QVERIFY(storage);
    aliceUser = PeltoCore::PeltoUser::fromStorageReplacingApps(storage);
    // The user object has been built by now, so the storage can go before the check below: a
    // failing QVERIFY returns at once and would otherwise leave it behind.
    PeltoUserStorageFree(&storage);
    QVERIFY(aliceUser);
    int status = 0;
    // The group ID is worked out from the other members; Bob, who is logged in, is not in the
    // list. A status of 1 means success.
    const QString group = generateVGroupId({aliceUser}, &status);
    QCOMPARE(status, 1);
    convo = PeltoCore::PeltoConvo::PeltoConvoFromMembers(group, QString(), {aliceUser}, -1);
    QVERIFY(convo);

    storage = validateUser(server, activeSessionHandle(), carol.userId);
    QVERIFY(storage);
    PeltoCore::PeltoUser *carolUser = PeltoCore::PeltoUser::fromStorageReplacingApps(storage);
    PeltoUserStorageFree(&storage);
    QVERIFY(carolUser);
    const QString carolGroup = generateVGroupId({carolUser}, &status);
    QCOMPARE(status, 1);
    // If both groups had the same ID, the two conversations could not be told apart and the tests
    // that write in one and look at the other would prove nothing.
    QVERIFY(carolGroup != group);
    carolConvo = PeltoCore::PeltoConvo::PeltoConvoFromMembers(carolGroup, QString(), {carolUser}, -1);
    QVERIFY(carolConvo && carolConvo->id > 0);
}

void tst_MessageContext::cleanupTestCase()
{
    // The session is closed while the frozen tick source is still in place; after that the clock
    // worker no longer points at this file's function.
    PeltoSessionContext::closeSession();
    PeltoAppClockWorker::setTickSource(nullptr);
}

// Does the steps of composing in the order outbox() needs: text, time to live, attachments,
// recipients, then the outbox itself. The caller owns the context and must delete it or hold it in
// a unique_ptr. The result of outbox() is not returned, so callers look at outboxObject or status.
PeltoMessageContext *tst_MessageContext::composeToAlice(const QString &text, int attachments,
                                                        PeltoCore::PeltoConvo *in)
{
    auto *context = new PeltoMessageContext(*messageClassTable().at(MessageClassText), in ? in : convo, 3600);
    // A context that failed at construction goes back as it is, with no outbox asked for, so that
    // the caller can read its status.
    if (context->status != 1)
        return context;
    // The text field is filled separately from setText, and only when setText accepted the text,
    // so the two do not disagree. An empty text skips both.
    if (!text.isEmpty() && context->setText(text) == 1)
        context->text = text;
    context->setTTL(3600);
    // The index serves as both picture seed and slot, so no slot is asked for twice. Refused
    // pictures are not appended, so the size of the list tells a test how many were taken.
    for (int i = 0; i < attachments; ++i) {
        const QByteArray bytes = pictureBytes(i);
        if (context->addAttachment(bytes, 2, i) == 1)
            context->attachments.append({2, bytes});
    }
    // The recipients are the members of the chosen conversation. With carolConvo passed in, the
    // message therefore goes to Carol, whatever the method is called.
    const QList<PeltoCore::PeltoUser *> members = context->convo->memberList();
    for (PeltoCore::PeltoUser *member : members)
        context->addRecipient(member);
    // This comes last because outbox() refuses a message that has no text or no recipient yet, as
    // refusedMessages shows.
    context->outbox();
    return context;
}

// Sends the message through the fake server, which picks the ID and the stamp itself;
// acceptStamped is the variant for a chosen stamp. An empty string means that encoding failed or
// that the server's answer was not code 0.
QString tst_MessageContext::post(PeltoMessageContext *context)
{
    int status = 0;
    context->receipt = context->encodeReceipt(&status, currentUnixTime());
    if (!context->receipt)
        return QString();
    // The context does not own its receipt; a send would free it.
    const auto freeReceipt = qScopeGuard([context] {
        // Runs on each return below. Setting the pointer to null matters as much as the delete,
        // since the context lives on after this call and would keep a dangling receipt.
        delete context->receipt;
        context->receipt = nullptr;
    });
    const QByteArray reply = serverReply(server, context->receipt->request, context->receipt->blob);
    const int code = context->processPostResponse(reply);
    // By this point processPostResponse has put the server's ID in place of the temporary one, so
    // msgId() gives the server's.
    return code == 0 ? context->outboxObject->msgId() : QString();
}

void tst_MessageContext::classLookup_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("code");
    // The code column is the code of the record that was found, not of the input: "1000" and a
    // lone "1" both end at "1x".
    QTest::newRow("text") << "1000" << 0 << "1x";
    QTest::newRow("text, one letter") << "1" << 0 << "1x";
    QTest::newRow("voice") << "2000" << 1 << "2x";
    // "34" has a record of its own, placed before "3x". Were the two swapped, "3x" would claim it
    // and this row would get kind 3 instead of 2.
    QTest::newRow("key response before request") << "34" << 2 << "34";
    QTest::newRow("key request") << "35" << 3 << "3x";
    QTest::newRow("key request, letter") << "3a" << 3 << "3x";
    QTest::newRow("four alone") << "4" << 4 << "4x";
    QTest::newRow("screenshot") << "5100" << 5 << "5x";
    // A first character that no record has gives the closing record, kind -1 and code "xx", and so
    // does an empty type.
    QTest::newRow("unknown major") << "6a" << -1 << "xx";
    QTest::newRow("empty") << "" << -1 << "xx";
    // The low byte of U+0131 is 0x31, the character '1'. A lookup that cut characters down to
    // eight bits would read this type as "11" and take it for text.
    QTest::newRow("wide character") << QString(QChar(0x0131)) + "1" << -1 << "xx";
}

void tst_MessageContext::classLookup()
{
    QFETCH(QString, type);
    QFETCH(int, kind);
    QFETCH(QString, code);
    const PeltoMessageClass found = messageClassOf(type);
    QCOMPARE(found.kind, kind);
    // Major and minor are single characters, joined here so that one string comparison covers
    // both.
    QCOMPARE(QString(QLatin1Char(found.major)) + QLatin1Char(found.minor), code);
}

void tst_MessageContext::tableHoldsTheSevenRecordsInOrder()
{
    const QList<const PeltoMessageClass *> &table = messageClassTable();
    // Six records with kinds 0 to 5, then the one for unknown types. Code elsewhere picks a record
    // by its index, as in at(MessageClassText), so the order is part of what is checked.
    QCOMPARE(table.size(), 7);
    // Every record is found by its own code; a minor 'x' record by any
    // second character that no earlier record claims.
    for (int i = 0; i < table.size() - 1; ++i) {
        const PeltoMessageClass *record = table.at(i);
        // '9' stands in for "any other second character": the record "3x" is looked up as "39",
        // while "34" is looked up as itself.
        const QString code = QString(QLatin1Char(record->major)) + QLatin1Char(record->minor == 'x' ? '9' : record->minor);
        QCOMPARE(messageClassOf(code), *record);
        // The kind equals the record's place in the table. The loop stops before the last record
        // because that one has kind -1 at index 6.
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
    // Each row gets its own text, so the body read back at the end cannot be one stored by another
    // row.
    const QString text = QStringLiteral("pictures from the lake: %1").arg(attachments);
    PeltoMessageContext *context = composeToAlice(text, attachments);
    Outbox *outbox = context->outboxObject;
    QCOMPARE(context->status, 1);
    QVERIFY(outbox);
    QCOMPARE(context->attachments.size(), attachments);
    // One recipient only: the conversation's member list names Alice and leaves out Bob, the
    // sender.
    QCOMPARE(context->recipients, QList<PeltoCore::PeltoUser *>{aliceUser});
    // Stored under its temporary ID, in its conversation and on disk.
    QVERIFY(!outbox->tempMsgId().isEmpty());
    // The server and local IDs stay empty until the server accepts the message;
    // acceptedPostRenamesAndCountsDown shows the change. Until then msgId() answers with the
    // temporary ID.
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
    // The stored attachments are counted through the outbox, apart from the context's own list,
    // which composeToAlice filled by hand.
    QCOMPARE(outbox->attachments().size(), attachments);
    delete context;
}

void tst_MessageContext::fourthAttachmentRefused()
{
    PeltoMessageContext context(*messageClassTable().at(MessageClassText), convo, 3600);
    // Pictures 0 to 2 go into slots 0 to 2 and are accepted, which brings the message to its
    // limit.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(context.addAttachment(pictureBytes(i), 2, i), 1);
    // Slot 3 has not been used, so the refusal comes from the number of attachments and not from
    // the slot.
    const int refused = context.addAttachment(pictureBytes(3), 2, 3);
    QCOMPARE(refused, int(PELTO_ERR_TOO_MANY_ATTACHMENTS));
    QVERIFY(!PeltoStatus(refused).statusText().isEmpty());
    // A slot is used once.
    PeltoMessageContext other(*messageClassTable().at(MessageClassText), convo, 3600);
    // A new context with a single picture is far from the limit, so the refusal of different bytes
    // for slot 0 can only be about the slot.
    QCOMPARE(other.addAttachment(pictureBytes(0), 2, 0), 1);
    QCOMPARE(other.addAttachment(pictureBytes(1), 2, 0), int(PELTO_ERR_SLOT_USED));
}

void tst_MessageContext::refusedMessages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withRecipient");
    QTest::addColumn<int>("status");
    // Each row leaves out one thing and supplies the other, so the status names a single cause.
    QTest::newRow("empty message") << QString() << true << int(PELTO_ERR_EMPTY_MESSAGE);
    QTest::newRow("no recipients") << QStringLiteral("to nobody") << false << int(PELTO_ERR_NO_RECIPIENTS);
}

void tst_MessageContext::refusedMessages()
{
    QFETCH(QString, text);
    QFETCH(bool, withRecipient);
    QFETCH(int, status);
    // Earlier tests have left messages in this conversation, so the check below is for an
    // unchanged count, not for an empty list.
    const int before = convo->messages()->keys().size();
    PeltoMessageContext context(*messageClassTable().at(MessageClassText), convo, 3600);
    if (!text.isEmpty())
        QCOMPARE(context.setText(text), 1);
    if (withRecipient)
        QCOMPARE(context.addRecipient(aliceUser), 1);
    QVERIFY(!context.outbox());
    // The reason stays in the context's status after outbox() has answered null, which is where a
    // caller finds it.
    QCOMPARE(context.status, status);
    QVERIFY(!PeltoStatus(context.status).statusText().isEmpty());
    QCOMPARE(PeltoStatus(context.status).statusText(), PeltoStatus(status).statusText());
    QCOMPARE(convo->messages()->keys().size(), before);
    int st = 0;
    // Encoding without an outbox fails as well and passes on the same reason through its own
    // status argument, so a caller that skipped the first check still learns why.
    QVERIFY(!context.encodeReceipt(&st, currentUnixTime()));
    QCOMPARE(st, status);
}

// Writes the server's answer by hand instead of asking the fake server, because the tests need to
// choose the stamp. True means that processPostResponse took the answer with code 0.
bool tst_MessageContext::acceptStamped(PeltoMessageContext *context, qint64 second, qint64 value)
{
    // Static, so the IDs go on counting across tests. They are "m" and 24 hexadecimal digits, the
    // first ending in 1; showReceived starts its IDs with "r", so the two kinds cannot collide.
    static int accepted = 0;
    int status = 0;
    // A receipt is needed even though nothing is sent: without one processPostResponse answers -2
    // and leaves the outbox as it was.
    context->receipt = context->encodeReceipt(&status, currentUnixTime());
    if (!context->receipt)
        return false;
    const auto freeReceipt = qScopeGuard([context] {
        delete context->receipt;
        context->receipt = nullptr;
    });
    const nlohmann::json reply = {{"code", 0},
                                  {"sid", QStringLiteral("m%1").arg(++accepted, 24, 16, QLatin1Char('0')).toStdString()},
                                  {"t", second},
                                  {"ms", value}};
    return context->processPostResponse(QByteArray::fromStdString(reply.dump())) == 0;
}

// Feeds a made-up check reply through the real parser, then lists the message in the conversation
// given. The reply names Alice as sender in each case, also when the conversation is Carol's,
// because the argument decides where the message goes.
PeltoCore::PeltoInbox *tst_MessageContext::showReceived(PeltoCore::PeltoConvo *in, qint64 second, qint64 value)
{
    static int shown = 0;
    // The extra pair of braces after "msgs" makes it a list holding one object; the inner pairs
    // are that object's keys and values.
    const nlohmann::json reply = {
        {"code", 0},
        {"msgs",
         {{{"sid", QStringLiteral("r%1").arg(++shown, 24, 16, QLatin1Char('0')).toStdString()},
           {"from", alice.userId.toStdString()}, {"fromApp", alice.appID.toStdString()}, {"type", "1000"},
           {"t", second}, {"ms", value}, {"ttl", 3600}, {"size", 10}}}}};
    int status = 0, code = 0;
    const QList<PeltoCore::PeltoInbox *> checked =
        messageCheckResults(QByteArray::fromStdString(reply.dump()), &status, &code);
    // Exactly one message is expected. Otherwise whatever was parsed is freed here, as no
    // conversation has taken it, and the caller's QVERIFY sees null.
    if (checked.size() != 1) {
        qDeleteAll(checked);
        return nullptr;
    }
    in->addMessage(checked.first());
    return checked.first();
}

qint64 tst_MessageContext::freshClock()
{
    // Past every stamp an earlier test gave, by more than the lead.
    static qint64 next = currentUnixTime() + 3000;
    next += 2 * SubSecondCounter::maxLead;
    // The clock works in another thread. The blocking call returns once the time is set, so a
    // message written right afterwards already gets the new second; made from the clock's own
    // thread, it would wait for itself forever.
    QMetaObject::invokeMethod(PeltoClockLink::clock(), "setcurrenttime", Qt::BlockingQueuedConnection,
                              Q_ARG(qint64, next));
    return next;
}

void tst_MessageContext::postWithoutReceiptAnswersMinusTwo()
{
    PeltoMessageContext *context = composeToAlice(QStringLiteral("not yet"), 0);
    QVERIFY(context->outboxObject);
    // The answer looks like a success, with code 0 and an ID, yet the missing receipt decides. The
    // temporary ID checked next shows that nothing was renamed.
    QCOMPARE(context->processPostResponse(QByteArray("{\"code\":0,\"sid\":\"s1\"}")), -2);
    QVERIFY(!context->outboxObject->tempMsgId().isEmpty());
    delete context;
}

void tst_MessageContext::acceptedPostRenamesAndCountsDown()
{
    PeltoMessageContext *context = composeToAlice(QStringLiteral("accepted at last"), 1);
    Outbox *outbox = context->outboxObject;
    QVERIFY(outbox);
    // The ID and the path are copied before the post, since acceptance replaces both and the
    // checks below need the old values.
    const QString temporary = outbox->tempMsgId();
    const QString oldPath = outbox->bodyFilePath();
    // The largest 32-bit value, so the message's own expiry is sure to be earlier and the
    // conversation has to take it over as its next one.
    convo->nextExpiry = 2147483647;
    const QString serverId = post(context);
    QVERIFY(!serverId.isEmpty());
    QCOMPARE(outbox->serverMsgId(), serverId);
    QVERIFY(outbox->tempMsgId().isEmpty());
    QVERIFY(!outbox->localMsgId().isEmpty());
    // The body file takes the local ID as its name, not the server's, while the conversation lists
    // the message under the server's ID.
    QCOMPARE(outbox->fileName(), outbox->localMsgId());
    QVERIFY(!QFile::exists(oldPath));
    QVERIFY(QFile::exists(outbox->bodyFilePath()));
    // Re-keyed in its conversation under the server's ID.
    QVERIFY(convo->messages()->keys().contains(serverId));
    QVERIFY(!convo->messages()->keys().contains(temporary));
    const qint64 now = PeltoClockLink::currentTime();
    // The countdown starts when the server accepts: the time now plus the 3600 seconds to live.
    // Two seconds of slack are allowed.
    QVERIFY(qAbs(outbox->cleanup - (now + 3600)) <= 2);
    QCOMPARE(qint64(convo->nextExpiry.load()), qint64(outbox->cleanup));
    QVERIFY(!outbox->isExpired());
    // Once its time to live has passed on the application clock, it expires.
    PeltoAppClockWorker *clock = PeltoClockLink::clock();
    QMetaObject::invokeMethod(clock, "setcurrenttime", Qt::BlockingQueuedConnection,
                              Q_ARG(qint64, qint64(outbox->cleanup) + 1));
    QVERIFY(outbox->isExpired());
    // The clock was pushed about an hour ahead for the check above. It is put back so that the
    // tests that follow do not start in that hour.
    QMetaObject::invokeMethod(clock, "setcurrenttime", Qt::BlockingQueuedConnection, Q_ARG(qint64, now));
    delete context;
}

void tst_MessageContext::storedOutboxIsSentAgainWithItsPostId()
{
    const QString text = QStringLiteral("second try, same message");
    PeltoMessageContext *first = composeToAlice(text, 1);
    QVERIFY(first->outboxObject);
    int status = 0;
    // Encoded but never handed to the server, like a send that broke off. It was not put into the
    // context's receipt field, so it is deleted by hand.
    PeltoComposeReceiptData *lost = first->encodeReceipt(&status, currentUnixTime());
    QVERIFY(lost);
    const std::string pid = postIdOf(lost->request);
    QVERIFY(!pid.empty());
    // The row number and temporary ID are copied now because the first context is deleted before
    // they are used.
    const int rowId = first->outboxObject->id;
    const QString temporary = first->outboxObject->tempMsgId();
    delete lost;
    delete first;

    // The stored row, as a conversation loaded afresh gives it.
    PeltoCore::PeltoConvo reloaded(convo->id);
    // The cast holds because the row was written as an outbox above. The message comes from the
    // reloaded conversation, which has to stay alive for as long as it is used.
    auto *stored = static_cast<Outbox *>(reloaded.messageById(rowId));
    QVERIFY(stored);
    QCOMPARE(stored->tempMsgId(), temporary);
    // 7200 is offered on purpose: it differs from the stored 3600, so the ttl check further down
    // can tell which of the two won.
    PeltoMessageContext *again = PeltoMessageContext::fromOutbox(stored, 7200);
    QCOMPARE(again->status, 1);
    QCOMPARE(again->kind, 0);
    QCOMPARE(again->text, text);
    QCOMPARE(again->attachments.size(), 1);
    // The stored time to live wins over the one offered.
    QCOMPARE(again->ttl, 3600);
    QCOMPARE(again->outboxObject, stored);
    // The recipient is given again before encoding, because a message with no recipients is
    // refused.
    QCOMPARE(again->addRecipient(aliceUser), 1);
    again->receipt = again->encodeReceipt(&status, currentUnixTime());
    QVERIFY(again->receipt);
    // The request is new, built from the stored row, but it has to carry the post ID of the lost
    // attempt for both to count as one message.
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
    // Stands for a send in progress. fromOutbox must then keep its hands off the outbox, or two
    // sends would work on one message.
    outbox->sending = true;
    const QString temporary = outbox->tempMsgId();
    PeltoMessageContext *again = PeltoMessageContext::fromOutbox(outbox, 3600);
    // The refusal is a context with a status other than 1, not a null pointer, so the caller still
    // has an object to delete.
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
    // The tick must not start the numbering within the second afresh, or the third message would
    // get a value already used and sort among the first two.
    QTest::newRow("tick inside the second") << "m m tick m m tick m";
    QTest::newRow("one second on both sides of a tick") << "m m tick m w+1 m tick m m";
    // The checked value is smaller than what three messages have already used, so it must not pull
    // the numbering back.
    QTest::newRow("checked value smaller") << "m m m c:1 m m";
    QTest::newRow("checked value larger") << "m c:900 m tick m";
    QTest::newRow("checked in a newer second") << "m m w+1 c:300 m m";
    QTest::newRow("checked ahead of the wall clock") << "m m c+1:300 m w+1 m";
    // The checked message is at second 1, value 800. Once the wall clock gets to second 1, our
    // next message has the same second and so needs a value above 800.
    QTest::newRow("checked ahead of the wall clock, no message before") << "c+1:800 w+1 m m";
    // The value kept must lie between 0 and 999. If it is kept as 999, that second has no room
    // left and the next message may move to the following one.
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
    // Holds the wall clock at the row's start until the end of the function, so messages share a
    // second however long the work takes.
    TestWallClock::Held wall(rowStart);
    PeltoAppClockWorker *clock = PeltoClockLink::clock();
    QVERIFY(clock);
    // The application clock follows the server, here the wall clock.
    const auto followWall = [&] {
        QVERIFY(QMetaObject::invokeMethod(clock, "setcurrenttime", Qt::BlockingQueuedConnection,
                                          Q_ARG(qint64, wall.now())));
    };
    followWall();
    // These pointers are read after the loop, when the contexts have gone: each context is deleted
    // at the end of its step, while its outbox lives on.
    QList<Outbox *> written;
    QList<int> rows;
    // -1 means that no message has been checked yet, which switches off the comparison with the
    // last checked one.
    qint64 checkedSecond = -1;
    qint32 checkedValue = 0;
    for (const QString &step : steps.split(QLatin1Char(' '))) {
        if (step == QLatin1String("m")) {
            const QString text = QStringLiteral("quick %1").arg(written.size() + 1);
            std::unique_ptr<PeltoMessageContext> context(composeToAlice(text, 0));
            Outbox *outbox = context->outboxObject;
            QVERIFY(outbox && outbox->id > 0);
            // Stamped by the application clock (here the wall clock's time),
            // or in a shown second it has not reached yet: a reply sorts
            // after what it answers.
            QVERIFY2(outbox->timestamp == wall.now() || outbox->timestamp == checkedSecond
                         || (outbox->timestamp == checkedSecond + 1 && checkedValue == 999),
                     qPrintable(QString::number(outbox->timestamp)));
            // Strictly later, without help from the row number: after "c:900" a message in the
            // same second needs at least 901.
            if (checkedSecond >= 0)
                QVERIFY2(std::make_pair(qint64(outbox->timestamp), qint32(outbox->msec))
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
            // For "c+1:300" the colon is at index 3, so mid(2, 1) is "1" and the message is
            // stamped one second ahead. For "c:300" the character at index 1 is the colon and the
            // offset is 0.
            const qint64 second = wall.now() + (step.at(1) == QLatin1Char('+') ? step.mid(2, colon - 2).toInt() : 0);
            const qint32 value = step.mid(step.indexOf(QLatin1Char(':')) + 1).toInt();
            const PeltoCore::PeltoInbox *checked = showReceived(convo, second, value);
            QVERIFY(checked);
            // Kept as the wire allows it, whatever the server sent.
            const qint32 kept = checked->msec;
            QVERIFY2(kept >= 0 && kept <= 999, qPrintable(QString::number(kept)));
            // The value kept is remembered, not the one sent: nothing could be asked to sort after
            // 2147483647 within a second.
            checkedSecond = second;
            checkedValue = kept;
        }
    }

    // The list's order, (timestamp, msec, row), is the order of writing.
    const auto listOrder = [](const PeltoCore::PeltoMessage *a, const PeltoCore::PeltoMessage *b) {
        // The row number decides only between messages with the same second and value.
        return std::make_tuple(qint32(a->timestamp), qint32(a->msec), int(a->id))
               < std::make_tuple(qint32(b->timestamp), qint32(b->msec), int(b->id));
    };
    // Comparing neighbours is enough, since the order carries over from each pair to the next.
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
    // Sorted by what the database holds, the rows must come out in the order they were written.
    // This catches a stamp that was right in memory but stored differently.
    QCOMPARE(loadedRows, rows);
}

// A message whose outbox is made only after its recipients are validated
// still sorts before a message written after it whose outbox came at once.
void tst_MessageContext::outboxMadeLaterKeepsItsPlace()
{
    static qint64 start = currentUnixTime() + 1000;
    PeltoAppClockWorker *clock = PeltoClockLink::clock();
    QVERIFY(QMetaObject::invokeMethod(clock, "setcurrenttime", Qt::BlockingQueuedConnection, Q_ARG(qint64, start)));
    // Composes like composeToAlice but stops before outbox(), so that the test decides when each
    // outbox is made.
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
    // The later message gets its outbox first and with it the earlier row. Sorting by row would
    // therefore put the two the wrong way round; the stamps have to do it.
    Outbox *secondOutbox = second->outbox();
    QVERIFY(secondOutbox);
    // The clock moves on before the first message gets its outbox, so a stamp taken at that moment
    // would read start + 1.
    QVERIFY(
        QMetaObject::invokeMethod(clock, "setcurrenttime", Qt::BlockingQueuedConnection, Q_ARG(qint64, start + 1)));
    Outbox *firstOutbox = first->outbox();
    QVERIFY(firstOutbox);
    QVERIFY(firstOutbox->id > 0 && secondOutbox->id > 0);
    // The second is the one in which the context was composed, not the one in which its outbox was
    // made.
    QCOMPARE(qint64(firstOutbox->timestamp), start);
    QVERIFY2(std::make_tuple(qint32(firstOutbox->timestamp), qint32(firstOutbox->msec))
                 < std::make_tuple(qint32(secondOutbox->timestamp), qint32(secondOutbox->msec)),
             qPrintable(QStringLiteral("%1.%2 after %3.%4")
                            .arg(firstOutbox->timestamp)
                            .arg(firstOutbox->msec)
                            .arg(secondOutbox->timestamp)
                            .arg(secondOutbox->msec)));
    // As stored.
    PeltoCore::PeltoConvo reloaded(convo->id);
    PeltoCore::PeltoMessage *firstStored = reloaded.messageById(firstOutbox->id);
    QVERIFY(firstStored);
    QCOMPARE(qint32(firstStored->timestamp), qint32(firstOutbox->timestamp));
    QCOMPARE(qint32(firstStored->msec), qint32(firstOutbox->msec));
}

// A message is stamped in the application clock's second (the server's
// time), whatever this machine's wall clock says; a reply the server stamps
// after it sorts after it.
void tst_MessageContext::writtenInTheServersTime_data()
{
    QTest::addColumn<qint64>("wallAhead");
    // These rows set the machine's clock apart from the server's in both directions, by seconds
    // and by a whole day.
    QTest::newRow("wall clock 30 s ahead") << qint64(30);
    QTest::newRow("wall clock 30 s behind") << qint64(-30);
    QTest::newRow("wall clock a day ahead") << qint64(86400);
}

void tst_MessageContext::writtenInTheServersTime()
{
    QFETCH(qint64, wallAhead);

    PeltoCore::PeltoConvo *in = convo;
    // A time in seconds. It hides the fake server member of the same name for the rest of this
    // function.
    const qint64 server = freshClock();
    TestWallClock::Held wall(server + wallAhead);
    const std::unique_ptr<PeltoMessageContext> question(composeToAlice(QStringLiteral("question"), 0, in));
    const Outbox *asked = question->outboxObject;
    QVERIFY(asked);
    QCOMPARE(qint64(asked->timestamp), server);
    // The earliest stamp of the very next second. A question stamped from a wall clock 30 seconds
    // ahead would read server + 30 and sort after its own answer.
    const PeltoCore::PeltoInbox *answer = showReceived(in, server + 1, 0);
    QVERIFY(answer);
    QVERIFY2(std::make_pair(qint32(asked->timestamp), qint32(asked->msec))
                 < std::make_pair(qint32(answer->timestamp), qint32(answer->msec)),
             qPrintable(QStringLiteral("question %1.%2, answer %3.%4")
                            .arg(asked->timestamp)
                            .arg(asked->msec)
                            .arg(answer->timestamp)
                            .arg(answer->msec)));
}

// Three texts written here while another device's text was on its way: the
// server stamped that one first, so every list shows it first. Ours take the
// server's stamps once it accepts them, also as stored.
void tst_MessageContext::ownMessagesTakeTheServersStamp()
{
    PeltoCore::PeltoConvo *in = convo;
    const qint64 server = freshClock();
    // This machine's clock agrees with the server's.
    TestWallClock::Held wall(server);
    std::vector<std::unique_ptr<PeltoMessageContext>> written;
    for (int i = 1; i <= 3; ++i)
        written.emplace_back(composeToAlice(QStringLiteral("E%1").arg(i), 0, in));
    // Our three texts were written before this one is checked, but the server's stamp of 850 is
    // lower than the ones it gives ours below.
    const PeltoCore::PeltoInbox *other = showReceived(in, server, 850);
    QVERIFY(other);
    for (int i = 0; i < 3; ++i)
        QVERIFY(acceptStamped(written.at(i).get(), server, 901 + i));

    QStringList stamps;
    for (const auto &context : written)
        stamps << QStringLiteral("%1.%2").arg(context->outboxObject->timestamp - server).arg(context->outboxObject->msec);
    // Seconds are shown relative to the test's start, so "0.901" is the starting second with value
    // 901.
    QCOMPARE(stamps, QStringList({"0.901", "0.902", "0.903"}));
    QVERIFY(std::make_pair(qint32(other->timestamp), qint32(other->msec))
            < std::make_pair(qint32(written.front()->outboxObject->timestamp),
                             qint32(written.front()->outboxObject->msec)));
    // A fresh load shows that the accepted stamps were written to the database and not just set on
    // the objects in memory.
    PeltoCore::PeltoConvo reloaded(in->id);
    for (int i = 0; i < 3; ++i) {
        const PeltoCore::PeltoMessage *stored = reloaded.messageById(written.at(i)->outboxObject->id);
        QVERIFY(stored);
        QCOMPARE(qint32(stored->msec), 901 + i);
    }
}

// While the first of three quick texts is accepted, the other two still wait
// for the server: they stay after it in the list, as stored, until each
// takes its own stamp.
void tst_MessageContext::waitingMessagesFollowTheServersStamp()
{
    PeltoCore::PeltoConvo *in = convo;
    const qint64 server = freshClock();
    // This machine's clock agrees with the server's.
    TestWallClock::Held wall(server);
    std::vector<std::unique_ptr<PeltoMessageContext>> written;
    for (int i = 1; i <= 3; ++i)
        written.emplace_back(composeToAlice(QStringLiteral("R%1").arg(i), 0, in));
    const auto stampsNow = [&] {
        QStringList stamps;
        for (const auto &context : written)
            stamps << QStringLiteral("%1.%2")
                          .arg(context->outboxObject->timestamp - server)
                          .arg(context->outboxObject->msec);
        return stamps;
    };
    // In a second nothing has used yet, the conversation numbers its messages from 1.
    QCOMPARE(stampsNow(), QStringList({"0.1", "0.2", "0.3"}));
    QVERIFY(acceptStamped(written.at(0).get(), server, 400));
    // Accepting the first at 400 pushes the two still waiting to 401 and 402. Left at 2 and 3,
    // they would now sort before it.
    QCOMPARE(stampsNow(), QStringList({"0.400", "0.401", "0.402"}));
    {
        PeltoCore::PeltoConvo reloaded(in->id);
        const PeltoCore::PeltoMessage *stored = reloaded.messageById(written.at(2)->outboxObject->id);
        QVERIFY(stored);
        // The moved value is stored as well, so a restart before the server answers would keep the
        // order.
        QCOMPARE(qint32(stored->msec), 402);
    }
    QVERIFY(acceptStamped(written.at(1).get(), server, 650));
    QVERIFY(acceptStamped(written.at(2).get(), server + 1, 20));
    // Each message ends up with the server's own stamp, including the third, which the server
    // placed in the next second.
    QCOMPARE(stampsNow(), QStringList({"0.400", "0.650", "1.20"}));
    // Written now: after all three.
    const std::unique_ptr<PeltoMessageContext> next(composeToAlice(QStringLiteral("R4"), 0, in));
    // The application clock still stands at second 0, but the conversation's latest stamp is 1.20,
    // so the new message follows it with 1.21.
    QCOMPARE(QStringLiteral("%1.%2").arg(next->outboxObject->timestamp - server).arg(next->outboxObject->msec),
             QStringLiteral("1.21"));
}

// One odd stamp the server gave a received message: ahead of the
// application clock by `ahead` seconds, with `value`.
void tst_MessageContext::oddStampMovesNothingElse_data()
{
    QTest::addColumn<qint64>("ahead");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("sameConvo");
    // 999 is the last value of a second, so nothing could follow it within the same second. The
    // message stays in the conversation while the other rows run.
    QTest::newRow("a year ahead, its last value") << qint64(365 * 86400) << qint64(999) << true;
    QTest::newRow("599 s ahead, another conversation") << qint64(599) << qint64(5) << false;
    QTest::newRow("599 s ahead, the same conversation") << qint64(599) << qint64(5) << true;
}

void tst_MessageContext::oddStampMovesNothingElse()
{
    QFETCH(qint64, ahead);
    QFETCH(qint64, value);
    QFETCH(bool, sameConvo);

    // The odd message goes into Alice's conversation in each row; the row decides whether our own
    // message is written there or in Carol's.
    PeltoCore::PeltoConvo *odd = convo;
    PeltoCore::PeltoConvo *in = sameConvo ? convo : carolConvo;
    const qint64 server = freshClock();
    TestWallClock::Held wall(server);
    QVERIFY(showReceived(odd, server + ahead, value));
    const std::unique_ptr<PeltoMessageContext> ours(composeToAlice(QStringLiteral("written 10 s later"), 0, in));
    const Outbox *written = ours->outboxObject;
    QVERIFY(written);
    // Whatever stamp was seen before, our value stays in the range from 0 to 999.
    QVERIFY2(written->msec >= 0 && written->msec <= 999, qPrintable(QString::number(written->msec)));
    // Within the lead, a message of the same conversation waits after it.
    if (sameConvo && ahead <= SubSecondCounter::maxLead)
        QCOMPARE(qint64(written->timestamp), server + ahead);
    else
        QCOMPARE(qint64(written->timestamp), server);
    // Accepted, it has the place the server gave it, before a reply the peer
    // wrote after it.
    QVERIFY(acceptStamped(ours.get(), server + 10, 300));
    // In the 599 s row of the same conversation, our message waited at server + 599. Acceptance
    // has to bring it back to server + 10, or this reply at server + 20 would sort before it.
    const PeltoCore::PeltoInbox *reply = showReceived(in, server + 20, 0);
    QVERIFY(reply);
    QVERIFY2(std::make_pair(qint32(written->timestamp), qint32(written->msec))
                 < std::make_pair(qint32(reply->timestamp), qint32(reply->msec)),
             qPrintable(QStringLiteral("ours %1.%2, the reply %3.%4")
                            .arg(written->timestamp - server)
                            .arg(written->msec)
                            .arg(reply->timestamp - server)
                            .arg(reply->msec)));
    // In the row with the other conversation, our message was itself written to Carol, so the
    // check below would add nothing new.
    if (!sameConvo)
        return;
    // Written next in another conversation: the clock's second.
    const std::unique_ptr<PeltoMessageContext> elsewhere(composeToAlice(QStringLiteral("elsewhere"), 0, carolConvo));
    // Value 1 in the clock's own second: neither the odd stamp nor the messages in Alice's
    // conversation have moved the numbering in Carol's.
    QCOMPARE(QStringLiteral("%1.%2").arg(elsewhere->outboxObject->timestamp - server).arg(elsewhere->outboxObject->msec),
             QStringLiteral("0.1"));
}

// Runs the tests under a QCoreApplication, so no display is needed. The class is declared in this
// source file, which is why the moc output is included after it.
QTEST_GUILESS_MAIN(tst_MessageContext)
#include "tst_messagecontext.moc"
