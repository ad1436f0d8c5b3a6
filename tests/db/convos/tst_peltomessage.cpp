// Messages: rows, body files, names from outside, lazily decoded content,
// errors, the purge of old unopened messages and deletion by message ID.

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "ConvosTestEnvironment.h"
#include "testlib/TestWallClock.h"
#include "db/PeltoError.h"
#include "db/PeltoUserWrappers.h"
#include "app/PeltoLocalizedStrings.h"

using namespace ConvosTest;
using PeltoCore::PeltoConvo;
using PeltoCore::PeltoInbox;
using PeltoCore::PeltoMessage;
using Outbox = PeltoCore::PeltoOutbox;
using PeltoCore::PeltoUser;

// Qt Test runs the private slots in the order declared here, with initTestCase() first and
// cleanupTestCase() last. They share one data directory, one open store and one session, so rows
// left by one test are still there for the next. Each test therefore uses message names of its own
// and, where it counts the whole table, compares with a count taken just before.
// savesGoOnAfterTheStoreReopens() replaces the shared pointers, so a test placed after it works
// with the reloaded objects.
class TestPeltoMessage : public QObject
{
    Q_OBJECT

private slots:
    // A slot ending in _data fills the table for the slot of the same name without that ending,
    // which then runs once for each row.
    void initTestCase();
    void cleanupTestCase();

    void rowsSaveOnceAndLoadBack();
    void saveAllWritesOneBatch();
    void bodyFileRoundTrip();
    void hasBodyAnswersAsOpeningWould_data();
    void hasBodyAnswersAsOpeningWould();
    void outsideNamesNeverLeaveTheDataDirectory_data();
    void outsideNamesNeverLeaveTheDataDirectory();
    void contentDecodedOnlyWhenAsked();
    void errorsGoWithTheMessage();
    void purgeRemovesOldUnopenedMessages();
    void purgeWithoutClockRemovesNothing();
    void deleteByMsgIdLeavesNothingBehind();
    void deleteThatDoesNotCommitChangesNothing_data();
    void deleteThatDoesNotCommitChangesNothing();
    void dateCaptions();
    void todayIsTheServersDay_data();
    void todayIsTheServersDay();
    void senderTextTellsTheServersDay_data();
    void senderTextTellsTheServersDay();
    void selfDestructKeepsOnlyTheMeta();
    void acceptedOutboxTakesItsNames();
    void hiddenSenderShownUnlessSelf_data();
    void hiddenSenderShownUnlessSelf();
    void savesGoOnAfterTheStoreReopens();

private:
    // Set in initTestCase() and looked up again after the store reopens. Nothing in this class
    // deletes either object.
    PeltoUser *carol = nullptr;
    PeltoConvo *convo = nullptr;
    // Kept so that savesGoOnAfterTheStoreReopens() can open the same store a second time.
    QString databaseKey;
};

// The order matters: the store is opened in the new data directory, the core session takes the
// store's key, and conversations attach before the first user and conversation are made. A QVERIFY
// that fails here makes Qt Test skip the test functions.
void TestPeltoMessage::initTestCase()
{
    setUpDataDirectory(QStringLiteral("messages"));
    const QString key = openFreshDatabase();
    QVERIFY(!key.isEmpty());
    databaseKey = key;
    QCOMPARE(openCoreSession(QStringLiteral("owner02"), QStringLiteral("a password"), key), 1);
    PeltoConvo::attachToSession();
    carol = newUser(QStringLiteral("carol311"));
    QVERIFY(carol);
    convo = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-messages"), QString(), {carol}, -1);
}

// Takes the set-up down in reverse: conversations let go of the session while the store is still
// open, then the store closes, and the core session goes last.
void TestPeltoMessage::cleanupTestCase()
{
    PeltoConvo::detachFromSession();
    closeDatabase();
    closeCoreSession();
}

void TestPeltoMessage::rowsSaveOnceAndLoadBack()
{
    // From the name "row1" the helper builds the server ID "srvrow1" and the body file name
    // "obsrow1"; other tests rely on the same prefixes. The third argument is the cleanup time.
    // With -13 the message counts as unopened: openState() is 1, and a conversation it is added to
    // counts it as unread.
    PeltoInbox *inbox = storedInbox(QStringLiteral("row1"), 1234, -13, carol);
    QVERIFY(inbox->id > 0);
    // The helper has already inserted the row and nothing has changed since. False here means that
    // no row was inserted, not that the save failed; failures are told by saveFailed.
    QVERIFY(!inbox->save());
    inbox->verifiedSender = 1;
    inbox->modified = true;
    QVERIFY(!inbox->save());  // an update is not an insert
    QCOMPARE(column(QStringLiteral("SELECT class FROM Pelto_Message WHERE _id=?"), {inbox->id}).toInt(), 1);
    // Without a conversation no "convo" value is written.
    QVERIFY(column(QStringLiteral("SELECT convo FROM Pelto_Message WHERE _id=?"), {inbox->id}).isNull());

    // A second object read from the row alone, so the values compared below must have passed
    // through the database.
    PeltoInbox loaded(inbox->id, nullptr);
    QCOMPARE(loaded.id, inbox->id);
    QCOMPARE(loaded.serverMsgId(), inbox->serverMsgId());
    QCOMPARE(loaded.localMsgId(), inbox->localMsgId());
    QCOMPARE(loaded.timestamp, 1234);
    QCOMPARE(loaded.verifiedSender, 1);
    QCOMPARE(loaded.sealedTtl(), inbox->sealedTtl());
    QCOMPARE(loaded.senderUserID, carol->userIDHash);
    QCOMPARE(loaded.openState(), 1);
    QCOMPARE(loaded.sender(), carol);
    // An unopened message expires 691200 seconds after its timestamp, which is 8 days of 86400
    // seconds. For this one that is 1234 + 691200 = 692434.
    QCOMPARE(loaded.expiryTime(), 1234 + 691200);

    // An ID without a row gives an object whose id is -1. Its decode status is still 1, so that
    // status alone does not show that a message was found.
    PeltoInbox missing(987654, nullptr);
    QCOMPARE(missing.id, -1);
    QCOMPARE(missing.decodeStatus(), 1);

    Outbox *outbox = storedOutbox(QStringLiteral("row2"), 1300, 5000);
    QCOMPARE(column(QStringLiteral("SELECT class FROM Pelto_Message WHERE _id=?"), {outbox->id}).toInt(), 2);
    // For an outgoing message the helper's third argument also ends up in the cleanup column.
    QCOMPARE(column(QStringLiteral("SELECT cleanup FROM Pelto_Message WHERE _id=?"), {outbox->id}).toInt(), 5000);
    inbox->deleteMessage();
    outbox->deleteMessage();
    // deleteMessage() removes what is stored but does not free the object, so the test still has
    // to.
    delete inbox;
    delete outbox;
}

void TestPeltoMessage::saveAllWritesOneBatch()
{
    QList<PeltoMessage *> batch;
    for (int i = 0; i < 50; ++i) {
        auto *outbox = new Outbox();
        outbox->setTempMsgId(QStringLiteral("tmp") + QString::number(i));
        outbox->timestamp = 2000 + i;
        batch.append(outbox);
    }
    QVERIFY(PeltoMessage::saveAll(batch));
    // The set drops duplicates, so its size reaches 50 only if every message was given a row ID of
    // its own.
    QSet<int> ids;
    for (PeltoMessage *message : batch) {
        QVERIFY(message->id > 0);
        QVERIFY(!message->modified);
        ids.insert(message->id);
    }
    QCOMPARE(ids.size(), 50);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE tMsgID LIKE 'tmp%'")), 50);
    // Deleting the batch takes the rows only; the objects stay valid and are freed by qDeleteAll()
    // below.
    PeltoMessage::deleteMessages(batch);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE tMsgID LIKE 'tmp%'")), 0);
    qDeleteAll(batch);
}

void TestPeltoMessage::bodyFileRoundTrip()
{
    // The 7 bytes are two control bytes, a space and four letters. The space also ends the escape:
    // without it the "b" of "body" would be read as one more hex digit of \x02.
    PeltoInbox *inbox = storedInbox(QStringLiteral("body1"), 1500, -13, carol, QByteArray("\x01\x02 body", 7));
    const QString path = bodyPath(QStringLiteral("obsbody1"));
    QCOMPARE(inbox->bodyFilePath(), path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("\x01\x02 body", 7));
    // Masks the permissions down to the read bits for group and others. Both must be clear,
    // because the body may be readable by its owner only.
    QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    file.close();

    // A fresh object is needed here, since the one that wrote the body may still hold it in
    // memory. Neither loading the row nor asking whether a body exists depends on having read the
    // file.
    PeltoInbox loaded(inbox->id, nullptr);
    QVERIFY(!loaded.bodyInMemory());  // read only on first use
    QVERIFY(loaded.hasBody());
    QCOMPARE(loaded.encryptedBody(), QByteArray("\x01\x02 body", 7));

    inbox->deleteMessage();
    QVERIFY(!QFile::exists(path));
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=?"), {inbox->id}), 0);
    QVERIFY(inbox->deleted);
    // A message that was never stored deletes only its file.
    PeltoInbox unsaved;
    unsaved.setIds(QString(), QStringLiteral("neverstored"));
    unsaved.setEncryptedBody("x");
    QVERIFY(unsaved.writeBodyFile());
    // Counted before and after, because this message has no row: remove() must not touch the rows
    // of other messages while it deletes the file.
    const int before = rowCount(QStringLiteral("SELECT _id FROM Pelto_Message"));
    unsaved.remove();
    QVERIFY(!QFile::exists(bodyPath(QStringLiteral("neverstored"))));
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message")), before);
    delete inbox;
}

// An empty file still counts as a body, since it can be opened. A folder of that name exists but
// cannot be opened for reading, so a plain check for existence would give the wrong answer there.
void TestPeltoMessage::hasBodyAnswersAsOpeningWould_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("expected");
    QTest::newRow("file") << QStringLiteral("file") << true;
    QTest::newRow("empty file") << QStringLiteral("empty") << true;
    QTest::newRow("missing") << QStringLiteral("missing") << false;
    QTest::newRow("folder of the name") << QStringLiteral("folder") << false;
}

void TestPeltoMessage::hasBodyAnswersAsOpeningWould()
{
    QFETCH(QString, kind);
    QFETCH(bool, expected);
    const QString name = QStringLiteral("hasbody") + kind;
    const QString path = bodyPath(name);
    if (kind == QLatin1String("file") || kind == QLatin1String("empty")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("file"))
            file.write("sealed");
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    }
    PeltoInbox inbox;
    inbox.setIds(QString(), name);
    QCOMPARE(inbox.bodyFilePath(), path);
    // The answer is held against a real attempt to open the path, then against the table. The
    // first ties hasBody() to the platform's behaviour, the second keeps both from being wrong in
    // the same way.
    QCOMPARE(inbox.hasBody(), QFile(path).open(QIODevice::ReadOnly));
    QCOMPARE(inbox.hasBody(), expected);
    // The path may be a file, a folder or nothing. Each call removes only its own kind and fails
    // quietly on the others, so both are made without looking at the result.
    QFile::remove(path);
    QDir().rmdir(path);
}

void TestPeltoMessage::outsideNamesNeverLeaveTheDataDirectory_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << QStringLiteral("../victim");
    QTest::newRow("deeper") << QStringLiteral("../../victim");
    QTest::newRow("absolute") << QStringLiteral("/tmp/victim");
    QTest::newRow("subfolder") << QStringLiteral("sub/victim");
    QTest::newRow("dot-dot") << QStringLiteral("..");
    QTest::newRow("empty") << QString();
    // This name would stay inside the directory, yet it is refused too: a dot is not among the
    // characters a name may have.
    QTest::newRow("dotted") << QStringLiteral("victim.db");
    QTest::newRow("backslash") << QStringLiteral("..\\victim");
    // File functions that take C strings stop at the first zero character, so this name could be
    // cut to "ok" and reach another file than the one checked.
    QTest::newRow("nul") << QStringLiteral("ok") + QChar(0) + QStringLiteral("x");
}

void TestPeltoMessage::outsideNamesNeverLeaveTheDataDirectory()
{
    QFETCH(QString, name);
    // A file that a crafted name could reach must stay untouched.
    const QString victim = dataDirectory + QStringLiteral("/../victim.pel");
    // The planted file lies one level above the data directory, where a name such as "../victim"
    // leads. Its content is compared again after the write and the removal have been tried.
    QFile planted(victim);
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write("precious");
    planted.close();

    PeltoInbox inbox;
    inbox.setIds(QString(), name);
    inbox.setEncryptedBody("attacker bytes");
    // An empty path is how a refused name shows itself. Writing then reports false, and removing
    // has to do nothing at all.
    QVERIFY(inbox.bodyFilePath().isEmpty());
    QVERIFY(!inbox.writeBodyFile());
    inbox.removeBodyFile();
    // Drops the bytes set above, so that the next two answers cannot come from memory and must
    // deal with the refused name.
    inbox.setEncryptedBody(QByteArray());
    QVERIFY(!inbox.hasBody());
    QVERIFY(inbox.encryptedBody().isEmpty());

    QVERIFY(planted.open(QIODevice::ReadOnly));
    QCOMPARE(planted.readAll(), QByteArray("precious"));
    planted.close();
    QFile::remove(victim);
    QVERIFY(!PeltoMessage::isSafeFileName(name));
    // The opposite case: letters of both kinds, digits, a hyphen and an underscore pass. Without
    // it, a check that refuses every name would pass this test.
    QVERIFY(PeltoMessage::isSafeFileName(QStringLiteral("Ab-9_z")));
}

void TestPeltoMessage::contentDecodedOnlyWhenAsked()
{
    // A text message whose body is gone: the error text, not kept.
    PeltoInbox text;
    text.setIds(QStringLiteral("srvtext"), QStringLiteral("missingbody"));
    text.type = QStringLiteral("1000");
    QCOMPARE(text.bodyText(), QStringLiteral("Decryption Error!"));
    // Status -1 goes with a body that could not be opened. The error text is returned to the
    // caller but decodedText() stays empty, so it is not taken for the message's own words later.
    QCOMPARE(text.decodeStatus(), -1);
    QVERIFY(text.decodedText().isEmpty());
    QVERIFY(!text.isDecodeOpen());

    // A cached text that the core rejects: the error text, kept.
    text.bodyTextData = QByteArray("not a sealed text");
    QCOMPARE(text.bodyText(), QStringLiteral("Decryption Error!"));
    QCOMPARE(text.decodedText(), QStringLiteral("Decryption Error!"));
    // Only success is ruled out, because the exact status comes from the core.
    QVERIFY(text.decodeStatus() != 1);

    // A voice message: the stored decoded text, no core call.
    PeltoInbox voice;
    voice.type = QStringLiteral("2x");
    voice.setDecodedText(QStringLiteral("kept"));
    QCOMPARE(voice.bodyText(), QStringLiteral("kept"));
    QCOMPARE(voice.decodeStatus(), 1);

    // "1000" has no attachments and opens nothing; "1100" tries to open.
    PeltoInbox plain;
    plain.type = QStringLiteral("1000");
    QVERIFY(plain.attachments().isEmpty());
    QCOMPARE(plain.decodeStatus(), 1);
    PeltoInbox withFile;
    withFile.setIds(QString(), QStringLiteral("nofile"));
    withFile.type = QStringLiteral("1100");
    QVERIFY(withFile.attachments().isEmpty());
    // attachments() is empty in both cases, so the status is what tells them apart: 1 for a
    // message that has none, -1 for one whose body could not be opened.
    QCOMPARE(withFile.decodeStatus(), -1);
}

void TestPeltoMessage::errorsGoWithTheMessage()
{
    PeltoInbox *inbox = storedInbox(QStringLiteral("err1"), 1600, -13, carol);
    PeltoCore::PeltoError first, second;
    // Each error is stored with a reference to the message's row, which is why the message must be
    // saved first. errors() finds them by that reference and returns them in the order they were
    // saved.
    first.setAndSave(-26, QStringLiteral("first"), inbox, nullptr);
    second.setAndSave(7, QStringLiteral("second"), inbox, nullptr);
    QList<PeltoCore::PeltoError *> loaded = inbox->errors();
    QCOMPARE(loaded.size(), 2);
    QCOMPARE(loaded.at(0)->message, inbox);
    QCOMPARE(loaded.at(0)->text(), QStringLiteral("first"));
    // The loaded objects are handed to the message, so that clearErrors() has both a list in
    // memory and rows in the database to clear.
    inbox->errorList = loaded;
    inbox->clearErrors();
    QVERIFY(inbox->errorList.isEmpty());
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Error WHERE msgRef=?"), {inbox->id}), 0);
    inbox->deleteMessage();
    delete inbox;
}

void TestPeltoMessage::purgeRemovesOldUnopenedMessages()
{
    TestClock clock(1700000000);
    const qint32 now = qint32(clock.now());
    // With the clock at 1700000000 this message is stamped 1699308799 and expired at 1699999999,
    // one second ago. The opened one below is just as old but has a cleanup time still 600 seconds
    // ahead. The young one expires at 1700000001, one second from now. Only the first may go.
    PeltoInbox *oldLocked = storedInbox(QStringLiteral("old1"), now - 691201, -13, carol);
    convo->addMessage(oldLocked);
    PeltoInbox *oldOpened = storedInbox(QStringLiteral("old2"), now - 691201, now + 600, carol);
    convo->addMessage(oldOpened);
    PeltoInbox *youngLocked = storedInbox(QStringLiteral("young"), now - 691199, -13, carol);
    convo->addMessage(youngLocked);
    QCOMPARE(convo->unreadMessages, 2);
    // Noted before the purge, because the message object is not to be used once the list has
    // dropped it.
    const int oldRow = oldLocked->id;

    QSignalSpy gone(convo->messages(), &PeltoNotifyList::deletedItem);
    PeltoMessage::purgeExpiredMessages();
    QCOMPARE(gone.count(), 1);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=?"), {oldRow}), 0);
    QVERIFY(!QFile::exists(bodyPath(QStringLiteral("obsold1"))));
    QVERIFY(QFile::exists(bodyPath(QStringLiteral("obsold2"))));
    QVERIFY(QFile::exists(bodyPath(QStringLiteral("obsyoung"))));
    QCOMPARE(convo->unreadMessages, 1);
    // The list is keyed by server ID. The opened and the young message stay in the shared
    // conversation after this test.
    QCOMPARE(convo->messages()->keys(),
             QList<QString>({QStringLiteral("srvold2"), QStringLiteral("srvyoung")}));
}

void TestPeltoMessage::purgeWithoutClockRemovesNothing()
{
    // Stamped 10, this message expired at 691210, long ago by any real clock. No TestClock exists
    // in this test, so the purge has no session time to go by; if it fell back on the machine's
    // clock, the row would vanish.
    PeltoInbox *ancient = storedInbox(QStringLiteral("ancient"), 10, -13, carol);
    convo->addMessage(ancient);
    const int before = rowCount(QStringLiteral("SELECT _id FROM Pelto_Message"));
    PeltoMessage::purgeExpiredMessages();
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message")), before);
    QVERIFY(QFile::exists(bodyPath(QStringLiteral("obsancient"))));
}

void TestPeltoMessage::deleteByMsgIdLeavesNothingBehind()
{
    // A conversation whose messages are not loaded: the row's own object goes.
    PeltoConvo *quiet = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-quiet"), QString(), {carol}, -1);
    PeltoInbox *locked = storedInbox(QStringLiteral("sync1"), 1800, -13, carol);
    // Setting the conversation and saving links the row to it without putting the message in its
    // list. That is what makes this the case of messages that are not loaded, and why the unread
    // count has to be set by hand below.
    locked->convo = quiet;
    locked->modified = true;
    locked->save();
    PeltoInbox *opened = storedInbox(QStringLiteral("sync2"), 1801, 1900000000, carol);
    opened->convo = quiet;
    opened->modified = true;
    opened->save();
    PeltoCore::PeltoError error;
    error.setAndSave(1, QStringLiteral("e"), locked, nullptr);
    quiet->unreadMessages = 1;
    quiet->modified = true;
    quiet->save();
    const int lockedRow = locked->id;
    // With the object gone, deleteByMsgId() has to find the body file, the errors and the unread
    // state from the row alone.
    delete locked;

    PeltoMessage::deleteByMsgId(QStringLiteral("srvsync2"));  // opened: the count stays
    QCOMPARE(quiet->unreadMessages, 1);
    PeltoMessage::deleteByMsgId(QStringLiteral("srvsync1"));
    QCOMPARE(quiet->unreadMessages, 0);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE convo=?"), {quiet->id}), 0);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Error WHERE msgRef=?"), {lockedRow}), 0);
    QVERIFY(!QFile::exists(bodyPath(QStringLiteral("obssync1"))));
    QVERIFY(!QFile::exists(bodyPath(QStringLiteral("obssync2"))));
    // An ID that matches no row must simply be passed over.
    PeltoMessage::deleteByMsgId(QStringLiteral("no-such-message"));
    delete opened;

    // A loaded conversation: the listed object leaves the list, announced.
    PeltoInbox *listed = storedInbox(QStringLiteral("sync3"), 1802, -13, carol);
    quiet->addMessage(listed);
    // The spy is set after addMessage(), and the single deletedItem signal shows that the views of
    // the list are told. The unread count, raised by adding the unopened message, must be back at
    // 0.
    QSignalSpy gone(quiet->messages(), &PeltoNotifyList::deletedItem);
    PeltoMessage::deleteByMsgId(QStringLiteral("srvsync3"));
    QCOMPARE(gone.count(), 1);
    QCOMPARE(quiet->unreadMessages, 0);
    QVERIFY(!QFile::exists(bodyPath(QStringLiteral("obssync3"))));
}

void TestPeltoMessage::deleteThatDoesNotCommitChangesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("message remove") << "message";
    QTest::newRow("delete of a batch") << "batch";
    QTest::newRow("conversation remove") << "conversation";
}

void TestPeltoMessage::deleteThatDoesNotCommitChangesNothing()
{
    QFETCH(QString, how);
    PeltoConvo *holder = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-refuse-") + how, QString(), {carol}, -1);
    PeltoInbox *unopened = storedInbox(QStringLiteral("refuse-") + how, 1900, -13, carol);
    holder->addMessage(unopened);
    PeltoCore::PeltoError error;
    error.setAndSave(3, QStringLiteral("kept"), unopened, nullptr);
    // Loads the error objects into the message beforehand, so the test can tell the fate of the
    // objects from that of their rows.
    unopened->errorList = unopened->errors();
    QCOMPARE(holder->unreadMessages, 1);
    const int row = unopened->id;
    const QString body = bodyPath(unopened->fileName());
    // The same deletion runs twice, once refused and once accepted, so it is kept in one place.
    // All three ways report success as a bool.
    const auto deleteIt = [&]() -> bool {
        if (how == QLatin1String("message"))
            return unopened->remove();
        if (how == QLatin1String("batch"))
            return PeltoMessage::deleteMessages({unopened});
        return holder->remove();
    };

    // The database refuses every message delete: the transaction rolls back.
    runStatement(QStringLiteral("CREATE TEMP TRIGGER refuseMessageDelete BEFORE DELETE ON Pelto_Message "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The result is kept and the trigger dropped before anything is checked. A failing QVERIFY
    // leaves the function at once, and the trigger would then refuse deletes in the tests that
    // follow.
    const bool refusedDelete = deleteIt();
    runStatement(QStringLiteral("DROP TRIGGER refuseMessageDelete"));
    QVERIFY(!refusedDelete);
    // Memory, file and rows must all still agree that the message exists. A file removed or a
    // count lowered before the commit could not be brought back by the rollback.
    QVERIFY(!unopened->deleted);
    QCOMPARE(unopened->openState(), 1);
    QVERIFY(QFile::exists(body));
    QCOMPARE(unopened->errorList.size(), 1);
    QCOMPARE(holder->unreadMessages, 1);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=?"), {row}), 1);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Error WHERE msgRef=?"), {row}), 1);
    QVERIFY(holder->messages()->holds(unopened));
    QCOMPARE(PeltoConvo::findByVGroupId(holder->vGroupID), holder);

    // Once the database takes it, everything goes together.
    QVERIFY(deleteIt());
    QVERIFY(unopened->deleted);
    QVERIFY(!QFile::exists(body));
    // A row may still be showing the error objects: they go with the
    // message object, not before it.
    QCOMPARE(unopened->errorList.size(), 1);
    QCOMPARE(unopened->errorList.first()->text(), QStringLiteral("kept"));
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=?"), {row}), 0);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Error WHERE msgRef=?"), {row}), 0);
    // The three ways differ in what they do besides the rows. Removing a message also takes it off
    // the list and lowers the unread count; removing a conversation makes it impossible to find by
    // its group ID; the batch leaves the list as it was.
    if (how == QLatin1String("message")) {
        QCOMPARE(holder->unreadMessages, 0);
        QVERIFY(!holder->messages()->holds(unopened));
    }
    if (how == QLatin1String("conversation"))
        QVERIFY(!PeltoConvo::findByVGroupId(holder->vGroupID));
    if (how == QLatin1String("batch")) {
        // Taken out by hand (the batch delete leaves lists alone), then freed.
        PeltoNotifyList *list = holder->messages();
        // The semaphore is held while the items change and must be released again. The removal
        // comes before the delete, or the list would keep a pointer to a freed object.
        list->semaphore.acquire();
        list->items.remove(unopened->msgId());
        list->semaphore.release();
        delete unopened;
    }
}

void TestPeltoMessage::dateCaptions()
{
    // The captions are empty until translate() has run, and comparing against empty strings would
    // prove nothing.
    if (localizedStrings.today.isEmpty())
        localizedStrings.translate();
    const QDate today(2026, 3, 10);
    PeltoInbox a, b, c;
    // The times are built in local time, so the calendar days come out the same in whatever time
    // zone the test runs.
    a.timestamp = qint32(QDateTime(today, QTime(9, 0)).toSecsSinceEpoch());
    b.timestamp = qint32(QDateTime(today, QTime(18, 0)).toSecsSinceEpoch());
    c.timestamp = qint32(QDateTime(today.addDays(-1), QTime(12, 0)).toSecsSinceEpoch());
    // The second argument is the message shown before. Passing the message itself stands for the
    // first in a list, which gets a caption. A message of the same day as the one before, such as
    // 18:00 after 9:00, gets none.
    QVERIFY(!PeltoMessage::dateSeparatorText(&a, &a, today).isEmpty());
    QVERIFY(PeltoMessage::dateSeparatorText(&b, &a, today).isEmpty());
    QCOMPARE(PeltoMessage::dateSeparatorText(&c, &c, today), localizedStrings.yesterday);
    QCOMPARE(PeltoMessage::dateSeparatorText(&a, &c, today), localizedStrings.today);
    // 31 December is the day before 1 January, yet the expected caption is the full date with its
    // year, not "yesterday": the short caption does not reach across the turn of the year.
    PeltoInbox newYearsEve;
    newYearsEve.timestamp = qint32(QDateTime(QDate(2025, 12, 31), QTime(12, 0)).toSecsSinceEpoch());
    QCOMPARE(PeltoMessage::dateSeparatorText(&newYearsEve, &newYearsEve, QDate(2026, 1, 1)),
             QLocale().toString(QDate(2025, 12, 31), QStringLiteral("MMMM d, yyyy")));
}

void TestPeltoMessage::todayIsTheServersDay_data()
{
    QTest::addColumn<bool>("session");
    QTest::addColumn<qint64>("machineOff");
    QTest::addColumn<bool>("today");
    QTest::newRow("machine a day ahead") << true << qint64(86400) << true;
    QTest::newRow("machine a day behind") << true << qint64(-86400) << true;
    // Without a session clock the machine's day is today.
    QTest::newRow("no session, machine a day ahead") << false << qint64(86400) << false;
}

// A message stamped now by the server is captioned "today" by the
// application clock's day, whatever day the machine's clock is in.
void TestPeltoMessage::todayIsTheServersDay()
{
    QFETCH(bool, session);
    QFETCH(qint64, machineOff);
    QFETCH(bool, today);
    if (localizedStrings.today.isEmpty())
        localizedStrings.translate();
    // Read before the machine's clock is shifted below, so that the message carries the true time
    // and only the reader's clock is off.
    const qint64 serverNow = QDateTime::currentSecsSinceEpoch();
    std::unique_ptr<TestClock> clock(session ? new TestClock(serverNow) : nullptr);
    TestWallClock::Shifted machine(machineOff);
    PeltoInbox message;
    message.timestamp = qint32(serverNow);
    // Called without a day, the function has to work out today itself, which is the point of this
    // test.
    const QString caption = PeltoMessage::dateSeparatorText(&message, &message);
    // In the row without a session, today comes from a machine running 86400 seconds ahead, so a
    // message stamped now falls on the day before.
    if (today)
        QCOMPARE(caption, localizedStrings.today);
    else
        QCOMPARE(caption, localizedStrings.yesterday);
}

void TestPeltoMessage::senderTextTellsTheServersDay_data()
{
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<qint64>("machineOff");
    QTest::newRow("incoming, machine a day ahead") << true << qint64(86400);
    QTest::newRow("incoming, machine a day behind") << true << qint64(-86400);
    QTest::newRow("outgoing, machine a day ahead") << false << qint64(86400);
    QTest::newRow("outgoing, machine a day behind") << false << qint64(-86400);
}

// The time beside a message's sender reads "Today" for a message the server
// stamped now, by the application clock's day, whatever day the machine's
// clock is in.
void TestPeltoMessage::senderTextTellsTheServersDay()
{
    QFETCH(bool, incoming);
    QFETCH(qint64, machineOff);
    const qint64 serverNow = QDateTime::currentSecsSinceEpoch();
    TestClock clock(serverNow);
    TestWallClock::Shifted machine(machineOff);
    // Incoming and outgoing messages are both asked through the base class, since both show a time
    // beside the sender.
    std::unique_ptr<PeltoMessage> message(incoming ? static_cast<PeltoMessage *>(new PeltoInbox)
                                                   : static_cast<PeltoMessage *>(new Outbox));
    message->timestamp = qint32(serverNow);
    const QString text = message->senderText();
    QVERIFY2(text.contains(QStringLiteral(" - Today, ")), qPrintable(text));
}

void TestPeltoMessage::selfDestructKeepsOnlyTheMeta()
{
    TestClock clock(1750000000);
    PeltoInbox *inbox = storedInbox(QStringLiteral("sd1"), 1900, qint32(clock.now()) - 1, carol);
    inbox->setDecodedText(QStringLiteral("plain words"));
    inbox->bodyTextData = QByteArray("cached text");
    QCOMPARE(inbox->openState(), 2);
    // The cleanup time is 1749999999, one second before the clock. The remaining time stops at 0
    // and does not become -1.
    QCOMPARE(inbox->secondsLeft(), 0);
    inbox->selfDestruct();
    QVERIFY(inbox->decodedText().isEmpty());
    QVERIFY(inbox->bodyTextData.isEmpty());
    QVERIFY(!inbox->bodyInMemory());
    QVERIFY(!QFile::exists(bodyPath(QStringLiteral("obssd1"))));
    // Read back from the database to show that the row survives under its ID, in state 3, and that
    // the cached text is gone from it as well as from memory.
    PeltoInbox loaded(inbox->id, nullptr);
    QCOMPARE(loaded.id, inbox->id);
    QCOMPARE(loaded.openState(), 3);
    QVERIFY(loaded.bodyTextData.isEmpty());
    inbox->deleteMessage();
    delete inbox;
}

void TestPeltoMessage::acceptedOutboxTakesItsNames()
{
    TestClock clock(1760000000);
    auto *outbox = new Outbox();
    // Until the server accepts the message, the temporary ID serves as its key in the list and as
    // the name of its body file.
    outbox->setTempMsgId(QStringLiteral("tmpaccept"));
    outbox->timestamp = qint32(clock.now());
    outbox->ottl = 300;
    outbox->setEncryptedBody("outgoing");
    QVERIFY(outbox->writeBodyFile());
    convo->addMessage(outbox);
    QVERIFY(convo->messages()->items.contains(QStringLiteral("tmpaccept")));
    QVERIFY(!outbox->isExpired());

    // Accepting replaces both names in one call: the list entry moves to the server ID, the body
    // file moves to a new safe name, and the cleanup time starts to run.
    outbox->setMsgId(QStringLiteral("srvaccept"));
    QCOMPARE(outbox->msgId(), QStringLiteral("srvaccept"));
    QVERIFY(PeltoMessage::isSafeFileName(outbox->fileName()));
    QVERIFY(outbox->fileName() != QStringLiteral("tmpaccept"));
    QVERIFY(!QFile::exists(bodyPath(QStringLiteral("tmpaccept"))));
    QVERIFY(QFile::exists(bodyPath(outbox->fileName())));
    // The lifetime counts from the moment of acceptance: 1760000000 + 300 = 1760000300.
    QCOMPARE(outbox->cleanup.load(), qint32(clock.now()) + 300);
    QCOMPARE(convo->messages()->items.value(QStringLiteral("srvaccept")), outbox);
    QVERIFY(!convo->messages()->items.contains(QStringLiteral("tmpaccept")));

    // Taking an ID a second time changes nothing.
    const QString obscured = outbox->localMsgId();
    outbox->setMsgId(QStringLiteral("another"));
    QCOMPARE(outbox->localMsgId(), obscured);
    QCOMPARE(outbox->msgId(), QStringLiteral("srvaccept"));
}

// A message from a hidden user shows the user again, but not the user's own
// identity, which stays hidden. Which one is ours goes by the ID: anyone may
// take our name as nickname, and we may give ourselves another.
void TestPeltoMessage::hiddenSenderShownUnlessSelf_data()
{
    // The nickname "=ours" stands for our user name.
    QTest::addColumn<bool>("fromSelf");
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<bool>("shown");
    QTest::newRow("another user") << false << QString() << true;
    QTest::newRow("another user nicknamed with our name") << false << QStringLiteral("=ours") << true;
    QTest::newRow("our own identity") << true << QString() << false;
    QTest::newRow("our own identity under another nickname") << true << QStringLiteral("At home") << false;
}

void TestPeltoMessage::hiddenSenderShownUnlessSelf()
{
    QFETCH(bool, fromSelf);
    QFETCH(QString, nickname);
    QFETCH(bool, shown);
    int status = 0;
    const QString ourName = sessionUserNameFromCore(&status);
    QVERIFY(!ourName.isEmpty());
    if (nickname == QLatin1String("=ours"))
        nickname = ourName;
    PeltoUser *self = PeltoUser::selfUser();
    QVERIFY(self);
    // Static, so it goes on counting across the table's rows. The first two rows create "hid001x"
    // and "hid002x"; the rows for our own identity create no user but still use up a number, which
    // keeps the server IDs below distinct.
    static int userNumber = 0;
    ++userNumber;
    PeltoUser *sender = fromSelf ? self : newUser(QStringLiteral("hid%1x").arg(userNumber, 3, 10, QLatin1Char('0')));
    QVERIFY(sender);
    QVERIFY(sender->setAlias(nickname));
    // Makes sure that the display name misleads where it is meant to. Another user with our name
    // looks like us, and we look like a stranger as "At home", so a comparison of display names
    // would get both rows wrong.
    QCOMPARE(sender->displayName() == ourName, fromSelf ? nickname.isEmpty() : nickname == ourName);
    sender->setHidden(true);
    QVERIFY(sender->isHidden);

    PeltoInbox *inbox =
        PeltoInbox::PeltoInboxFromCheck(QStringLiteral("srvhid%1").arg(userNumber), QStringLiteral("obshid"), QString(),
                                        QStringLiteral("1000"), 1500, 0, QString(), sender->userIDHash, QByteArray(),
                                        QByteArray(), false, 0);
    QCOMPARE(inbox->senderUser.load(), sender);
    delete inbox;
    QCOMPARE(!sender->isHidden, shown);
    // The row is checked along with the object, because a change made only in memory would be lost
    // at the next start.
    QCOMPARE(!column(QStringLiteral("SELECT isHidden FROM Pelto_User WHERE userIDHash=?"), {sender->userIDHash}).toBool(),
             shown);
    // Our own identity is shared by the whole session, so the nickname is taken off again for the
    // tests that follow.
    QVERIFY(sender->setAlias(QString()));
}

// The statements that messages and conversations keep prepared belong to
// one opening of the store: after it closes and opens again, rows are still
// written, into the file that is open now.
void TestPeltoMessage::savesGoOnAfterTheStoreReopens()
{
    PeltoInbox *first = storedInbox(QStringLiteral("reopen1"), 1500, -13, carol);
    QVERIFY(first->id > 0);
    const int firstRow = first->id;
    delete first;
    // A value that is easy to recognise after reopening, which shows that the conversation was
    // read back from the file.
    convo->unreadMessages = 7;
    convo->modified = true;
    convo->save();
    QVERIFY(!convo->saveFailed);
    // Copied while the objects are still attached. The old pointers are not used again; both
    // objects are looked up by these IDs once the store is open.
    const QString carolHash = carol->userIDHash;
    const QString groupId = convo->vGroupID;

    PeltoConvo::detachFromSession();
    closeDatabase();
    bool lockedOut = false;
    QVERIFY(openDatabase(databaseKey, lockedOut));
    PeltoConvo::attachToSession();
    carol = PeltoUser::findByUserIdHash(carolHash);
    convo = PeltoConvo::findByVGroupId(groupId);
    QVERIFY(carol && convo);
    QCOMPARE(convo->unreadMessages, 7);

    PeltoInbox *second = storedInbox(QStringLiteral("reopen2"), 1600, -13, carol);
    QVERIFY(!second->saveFailed);
    QVERIFY(second->id > firstRow);
    // Finding both rows through the store open now shows that the second insert went into the same
    // file as the first, and not through a statement left from the earlier opening.
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id IN (?,?)"), {firstRow, second->id}), 2);
    convo->unreadMessages = 3;
    convo->modified = true;
    convo->save();
    QVERIFY(!convo->saveFailed);
    QCOMPARE(column(QStringLiteral("SELECT unreadMessages FROM Pelto_Convo WHERE _id=?"), {convo->id}).toInt(), 3);
    // Listed in its conversation, the message's row is written again.
    convo->addMessage(second);
    // The row was first written without a conversation. Adding the message sets the link and saves
    // it, so an update of an existing row is also tested after reopening.
    QCOMPARE(column(QStringLiteral("SELECT convo FROM Pelto_Message WHERE _id=?"), {second->id}).toInt(), convo->id);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPeltoMessage)
#include "tst_peltomessage.moc"
