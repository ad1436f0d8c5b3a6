// A conversation's messages: loading, unread counts, and the expiry cleanup
// that the clock's cleaner runs, driven by a controllable clock.

#include <QMetaObject>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include "ConvosTestEnvironment.h"
#include "app/PeltoCleanConvos.h"

#include <atomic>
#include <climits>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// access() calls on message body files: how often a load looks at them.
std::atomic<int> bodyFileLooks{0};

// Counts the calls posted to the application object: the disposals of
// message objects that left their lists.
class PostedCallCounter : public QObject
{
public:
    int calls = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall)
            ++calls;
        return false;
    }
};

} // namespace

extern "C" int access(const char *path, int mode) noexcept
{
    using Access = int (*)(const char *, int);
    static const auto next = reinterpret_cast<Access>(dlsym(RTLD_NEXT, "access"));
    const size_t length = std::strlen(path);
    if (length > 4 && std::strcmp(path + length - 4, ".pel") == 0)
        ++bodyFileLooks;
    return next(path, mode);
}

using namespace ConvosTest;
using PeltoCore::PeltoConvo;
using PeltoCore::PeltoInbox;
using PeltoCore::PeltoMessage;
using Outbox = PeltoCore::PeltoOutbox;
using PeltoCore::PeltoUser;

class TestConvoExpiry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void openedMessageSelfDestructsWhenTheClockPassesIt();
    void unreadCounts();
    void bodilessMessagesLeaveTheListAtLoad();
    void outgoingMessagesExpireOnlyOnceAccepted();
    void loadedListCleansAndSetsNextExpiry();
    void closingWaitsForARunningCleanup();
    void deleteThatDoesNotCommitIsRetried_data();
    void deleteThatDoesNotCommitIsRetried();
    void oneRefusedDeleteHoldsBackNoOther_data();
    void oneRefusedDeleteHoldsBackNoOther();
    void dueMessageLeavesTheScreenWhileItsDeleteIsRefused_data();
    void dueMessageLeavesTheScreenWhileItsDeleteIsRefused();
    void loadLooksAtEachBodyFileOnce();
    void twoRowsOfOneIdListTheOneStoredLast_data();
    void twoRowsOfOneIdListTheOneStoredLast();
    void cleanerPassPostsOneDisposal_data();
    void cleanerPassPostsOneDisposal();
    void openingLeavesWaitingDeletesToTheCleaner_data();
    void openingLeavesWaitingDeletesToTheCleaner();
    void destructTimeSetDuringASweepIsKept();

private:
    // Waits until the cleaner thread has handled everything queued so far.
    static void drainCleaner();
    PeltoConvo *newConvo(const QString &group);
    // A stored message (opened incoming, or outgoing accepted) of `convo`,
    // destroyed at `due`.
    PeltoMessage *dueMessage(PeltoConvo *convo, const QString &id, bool outgoing, qint32 due);
    // Makes the database refuse the delete of the rows of that message ID
    // (every message's when empty) until allowDeletes().
    static void refuseDeletes(const QString &msgId = QString());
    static void allowDeletes();

    PeltoUser *dave = nullptr;
    PeltoUser *erin = nullptr;
    TestClock *clock = nullptr;
    int groups = 0;
};

void TestConvoExpiry::initTestCase()
{
    setUpDataDirectory(QStringLiteral("expiry"));
    const QString key = openFreshDatabase();
    QVERIFY(!key.isEmpty());
    QCOMPARE(openCoreSession(QStringLiteral("owner03"), QStringLiteral("a password"), key), 1);
    dave = newUser(QStringLiteral("dave4u"));
    erin = newUser(QStringLiteral("erin555"));
    QVERIFY(dave && erin);
}

void TestConvoExpiry::cleanupTestCase()
{
    closeDatabase();
    closeCoreSession();
}

void TestConvoExpiry::init()
{
    PeltoConvo::attachToSession();
    clock = new TestClock(1800000000);
}

void TestConvoExpiry::cleanup()
{
    allowDeletes();  // also after a test that failed while refusing
    PeltoConvo::detachFromSession();
    delete clock;
    clock = nullptr;
}

void TestConvoExpiry::drainCleaner()
{
    QVERIFY(convoCleaner);
    QMetaObject::invokeMethod(convoCleaner, [] {}, Qt::BlockingQueuedConnection);
}

PeltoConvo *TestConvoExpiry::newConvo(const QString &group)
{
    return PeltoConvo::PeltoConvoFromMembers(group + QString::number(++groups), QString(), {dave, erin}, -1);
}

PeltoMessage *TestConvoExpiry::dueMessage(PeltoConvo *convo, const QString &id, bool outgoing, qint32 due)
{
    const qint32 start = qint32(clock->now());
    PeltoMessage *message = outgoing ? static_cast<PeltoMessage *>(storedOutbox(id, start - 5, due))
                                     : storedInbox(id, start - 5, due, dave, QByteArray("the secret body"));
    convo->addMessage(message);
    return message;
}

void TestConvoExpiry::refuseDeletes(const QString &msgId)
{
    const QString when = msgId.isEmpty() ? QString() : QStringLiteral(" WHEN OLD.msgID = '%1'").arg(msgId);
    runStatement(QStringLiteral("CREATE TEMP TRIGGER refuseDelete BEFORE DELETE ON Pelto_Message") + when
                 + QStringLiteral(" BEGIN SELECT RAISE(ABORT, 'refused'); END"));
}

void TestConvoExpiry::allowDeletes()
{
    runStatement(QStringLiteral("DROP TRIGGER IF EXISTS refuseDelete"));
}

void TestConvoExpiry::openedMessageSelfDestructsWhenTheClockPassesIt()
{
    PeltoConvo *convo = newConvo(QStringLiteral("g-destruct"));
    const qint32 start = qint32(clock->now());
    // Opened with a destruct time of 3 seconds.
    PeltoInbox *message = storedInbox(QStringLiteral("boom"), start - 5, start + 3, dave,
                                      QByteArray("the secret body"));
    message->setDecodedText(QStringLiteral("the secret text"));
    convo->addMessage(message);
    const int row = message->id;
    QCOMPARE(message->openState(), 2);
    QCOMPARE(convo->nextExpiry.load(), start + 3);
    QSignalSpy gone(&convo->messageList, &PeltoNotifyList::deletedItem);

    clock->advance(2);
    drainCleaner();
    QCOMPARE(gone.count(), 0);
    QCOMPARE(convo->messages()->keys(), QList<QString>({QStringLiteral("srvboom")}));

    clock->advance(2);
    drainCleaner();
    QCOMPARE(gone.count(), 1);
    QCOMPARE(gone.at(0).at(0).value<PeltoDBObject *>(), message);  // identity only: it is freed
    QVERIFY(convo->messageList.keys().isEmpty());
    QCOMPARE(convo->nextExpiry.load(), INT_MAX);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=? OR msgID=?"),
                      {row, QStringLiteral("srvboom")}),
             0);
    QVERIFY(!QFile::exists(bodyPath(QStringLiteral("obsboom"))));
    const QStringList left = QDir(dataDirectory).entryList(QDir::Files);
    for (const QString &name : left)
        QVERIFY2(!name.contains(QStringLiteral("boom")), qPrintable(name));

    // A later message with an expiry brings the cleaner back.
    Outbox *later = storedOutbox(QStringLiteral("later"), start, start + 60);
    convo->addMessage(later);
    QCOMPARE(convo->nextExpiry.load(), start + 60);
}

void TestConvoExpiry::unreadCounts()
{
    PeltoConvo *convo = newConvo(QStringLiteral("g-unread"));
    QSignalSpy changed(&convoCache, &PeltoNotifyList::changedItem);
    const qint32 start = qint32(clock->now());
    PeltoInbox *first = storedInbox(QStringLiteral("u1"), start - 100, -13, erin);
    convo->addMessage(first);
    QCOMPARE(convo->unreadMessages, 1);
    QCOMPARE(convo->lastTimestamp, start - 100);  // older than the creation time, but the first
    QCOMPARE(convo->lastUser(false), erin);
    QCOMPARE(changed.count(), 1);

    // An outgoing message of the same time changes no counter.
    convo->addMessage(storedOutbox(QStringLiteral("u2"), start - 100, 0));
    QCOMPARE(convo->unreadMessages, 1);
    QCOMPARE(changed.count(), 1);

    // A newer one from someone who is not a member leaves lastUser alone.
    PeltoUser *stranger = newUser(QStringLiteral("mallory9"));
    convo->addMessage(storedInbox(QStringLiteral("u3"), start - 50, -13, stranger));
    QCOMPARE(convo->unreadMessages, 2);
    QCOMPARE(convo->lastUser(false), erin);
    QCOMPARE(convo->lastTimestamp, start - 50);
    QCOMPARE(column(QStringLiteral("SELECT unreadMessages FROM Pelto_Convo WHERE _id=?"), {convo->id}).toInt(), 2);

    // Removing unopened messages lowers the count, never below 0.
    convo->unreadMessages = 1;
    first->remove();
    QCOMPARE(convo->unreadMessages, 0);
    PeltoMessage *third = convo->messages()->items.value(QStringLiteral("srvu3"), nullptr)
                              ? static_cast<PeltoMessage *>(convo->messages()->items.value(QStringLiteral("srvu3")))
                              : nullptr;
    QVERIFY(third);
    third->remove();
    QCOMPARE(convo->unreadMessages, 0);
}

void TestConvoExpiry::bodilessMessagesLeaveTheListAtLoad()
{
    PeltoConvo *convo = newConvo(QStringLiteral("g-bodiless"));
    for (const char *id : {"nb1", "nb2"}) {
        PeltoInbox *inbox = storedInbox(QString::fromLatin1(id), 100, -13, dave);
        inbox->removeBodyFile();
        inbox->convo = convo;
        inbox->modified = true;
        inbox->save();
        delete inbox;
    }
    PeltoConvo reloaded(convo->id);
    QSignalSpy added(&reloaded.messageList, &PeltoNotifyList::addedItem);
    QSignalSpy gone(&reloaded.messageList, &PeltoNotifyList::deletedItem);
    QVERIFY(reloaded.messages()->keys().isEmpty());
    QCOMPARE(added.count(), 2);
    QCOMPARE(gone.count(), 2);
    QCOMPARE(reloaded.nextExpiry.load(), INT_MAX);
    // The rows stay: they are listed again once their bodies arrive.
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE convo=?"), {convo->id}), 2);
}

void TestConvoExpiry::outgoingMessagesExpireOnlyOnceAccepted()
{
    PeltoConvo *convo = newConvo(QStringLiteral("g-outgoing"));
    const qint32 start = qint32(clock->now());
    Outbox *accepted = storedOutbox(QStringLiteral("acc"), start, start + 1);
    convo->addMessage(accepted);
    auto *unsent = new Outbox();
    unsent->setTempMsgId(QStringLiteral("tmpunsent"));
    unsent->timestamp = start;
    unsent->cleanup = start - 100;
    unsent->setEncryptedBody("waiting");
    unsent->writeBodyFile();
    convo->addMessage(unsent);
    auto *sending = storedOutbox(QStringLiteral("busy"), start, start + 1);
    sending->sending = true;
    convo->addMessage(sending);

    clock->advance(3);
    drainCleaner();
    QCOMPARE(convo->messages()->keys(), QList<QString>({QStringLiteral("srvbusy"), QStringLiteral("tmpunsent")}));
    QVERIFY(!QFile::exists(bodyPath(QStringLiteral("obsacc"))));
    QVERIFY(QFile::exists(bodyPath(QStringLiteral("tmpunsent"))));
}

void TestConvoExpiry::loadedListCleansAndSetsNextExpiry()
{
    PeltoConvo *convo = newConvo(QStringLiteral("g-load"));
    const qint32 start = qint32(clock->now());
    QList<PeltoMessage *> batch;
    for (int i = 0; i < 5; ++i) {
        // Two already due, three later; destroyed (-3) ones go at once too.
        PeltoInbox *inbox = storedInbox(QStringLiteral("ld") + QString::number(i), start - 10 + i,
                                        i < 2 ? start - 1 : start + 100 + i, dave);
        inbox->convo = convo;
        inbox->modified = true;
        batch.append(inbox);
    }
    PeltoInbox *destroyed = storedInbox(QStringLiteral("ld9"), start, -3, dave);
    destroyed->convo = convo;
    destroyed->modified = true;
    batch.append(destroyed);
    QVERIFY(PeltoMessage::saveAll(batch));
    qDeleteAll(batch);

    PeltoConvo reloaded(convo->id);
    const QList<QString> keys = reloaded.messages()->keys();
    QCOMPARE(keys, QList<QString>({QStringLiteral("srvld2"), QStringLiteral("srvld3"), QStringLiteral("srvld4")}));
    // The load deletes nothing: the due rows wait for the next cleanup,
    // which is due at once.
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE convo=?"), {convo->id}), 6);
    QVERIFY(reloaded.nextExpiry.load() <= clock->now());
    reloaded.cleanupMessages();
    QCOMPARE(reloaded.messageList.keys(), keys);
    QCOMPARE(reloaded.nextExpiry.load(), start + 102);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE convo=?"), {convo->id}), 3);
    QCOMPARE(reloaded.messageById(reloaded.messageList.items.value(QStringLiteral("srvld3"))->id),
             reloaded.messageList.items.value(QStringLiteral("srvld3")));
    QCOMPARE(reloaded.messageById(-5), nullptr);
}

void TestConvoExpiry::closingWaitsForARunningCleanup()
{
    PeltoConvo *convo = newConvo(QStringLiteral("g-race"));
    const qint32 start = qint32(clock->now());
    convo->addMessage(storedInbox(QStringLiteral("race"), start, start + 1, dave));

    // The cleaner is held inside its pass while the session closes.
    PeltoConvo::cleanupLock().lock();
    clock->advance(5);
    QThreadPool pool; // joined before this function returns
    QFuture<void> closing = QtConcurrent::run(&pool, [] { PeltoConvo::detachFromSession(); });
    while (PeltoCleanConvos::source() != nullptr)
        QThread::yieldCurrentThread();
    const bool waited = !closing.isFinished();  // waits for the lock the cleanup would hold
    PeltoConvo::cleanupLock().unlock();
    closing.waitForFinished();
    QVERIFY(waited);
    drainCleaner();
    QVERIFY(convoCache.keys().isEmpty());

    // Once closed, a later tick neither cleans nor fills the cache again.
    clock->advance(5);
    drainCleaner();
    QVERIFY(convoCache.keys().isEmpty());
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE msgID=?"), {QStringLiteral("srvrace")}), 1);
}

void TestConvoExpiry::deleteThatDoesNotCommitIsRetried_data()
{
    QTest::addColumn<bool>("outgoing");
    QTest::addColumn<bool>("byCleaner");
    QTest::newRow("opened incoming, cleaner") << false << true;
    QTest::newRow("opened incoming, direct cleanup") << false << false;
    QTest::newRow("outgoing, cleaner") << true << true;
    QTest::newRow("outgoing, direct cleanup") << true << false;
}

void TestConvoExpiry::deleteThatDoesNotCommitIsRetried()
{
    QFETCH(bool, outgoing);
    QFETCH(bool, byCleaner);
    PeltoConvo *convo = newConvo(QStringLiteral("g-retry"));
    const qint32 start = qint32(clock->now());
    // The cleaner's message is due after the next ticks; the direct
    // cleanup's is due already, and no tick runs the cleaner beside it.
    const qint32 due = byCleaner ? start + 1 : start - 1;
    const QString id = QStringLiteral("retry") + QString::number(groups);
    PeltoMessage *message = nullptr;
    if (outgoing)
        message = storedOutbox(id, start - 5, due);
    else
        message = storedInbox(id, start - 5, due, dave, QByteArray("the secret body"));
    convo->addMessage(message);
    const int row = message->id;
    const QString key = message->msgId();
    const QString body = bodyPath(message->fileName());
    QVERIFY(QFile::exists(body));
    QSignalSpy gone(&convo->messageList, &PeltoNotifyList::deletedItem);
    const auto runCleanup = [&](int seconds) {
        if (byCleaner) {
            clock->advance(seconds);
            drainCleaner();
        } else {
            convo->cleanupMessages();
        }
    };

    // The database refuses every message delete: the transaction rolls back.
    runStatement(QStringLiteral("CREATE TEMP TRIGGER refuseExpiredDelete BEFORE DELETE ON Pelto_Message "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    runCleanup(2);
    runStatement(QStringLiteral("DROP TRIGGER refuseExpiredDelete"));
    // It leaves the list at its time all the same; row and file stay.
    QCOMPARE(gone.count(), 1);
    QCOMPARE(gone.at(0).at(0).value<PeltoDBObject *>(), message);  // identity only
    QVERIFY(!convo->messageList.holds(message));
    QVERIFY(convo->messageList.keys().isEmpty());
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=?"), {row}), 1);
    QVERIFY(QFile::exists(body));
    // Due again at once, so the next cleanup tries again.
    QVERIFY(convo->nextExpiry.load() <= clock->now());

    runCleanup(1);
    QCOMPARE(gone.count(), 1);
    QVERIFY(convo->messageList.keys().isEmpty());
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=?"), {row}), 0);
    QVERIFY(!QFile::exists(body));
    QCOMPARE(convo->nextExpiry.load(), INT_MAX);
}

void TestConvoExpiry::oneRefusedDeleteHoldsBackNoOther_data()
{
    QTest::addColumn<int>("convoCount");
    QTest::addColumn<int>("messageCount");
    QTest::addColumn<int>("refused");  // position of the message whose delete is refused
    QTest::addColumn<bool>("byCleaner");
    QTest::newRow("two conversations, cleaner") << 2 << 2 << 0 << true;
    QTest::newRow("one conversation, cleaner") << 1 << 2 << 1 << true;
    QTest::newRow("one conversation, direct cleanup") << 1 << 2 << 0 << false;
    QTest::newRow("one of seven in one conversation") << 1 << 7 << 3 << true;
    QTest::newRow("one of nine over three conversations") << 3 << 9 << 8 << true;
}

void TestConvoExpiry::oneRefusedDeleteHoldsBackNoOther()
{
    QFETCH(int, convoCount);
    QFETCH(int, messageCount);
    QFETCH(int, refused);
    QFETCH(bool, byCleaner);
    QList<PeltoConvo *> convos;
    for (int c = 0; c < convoCount; ++c)
        convos.append(newConvo(QStringLiteral("g-hold")));
    const qint32 start = qint32(clock->now());
    // Every message is due at the same second; the direct cleanup's already.
    const qint32 due = byCleaner ? start + 1 : start - 1;
    struct Stored
    {
        PeltoConvo *convo;
        QString key;
        int row;
        QString body;
    };
    QList<Stored> stored;
    for (int i = 0; i < messageCount; ++i) {
        PeltoConvo *convo = convos.at(i % convoCount);
        PeltoMessage *message = dueMessage(convo, QStringLiteral("hold%1x%2").arg(groups).arg(i), i % 2 == 1, due);
        stored.append({convo, message->msgId(), message->id, bodyPath(message->fileName())});
        QVERIFY(QFile::exists(stored.last().body));
    }
    const auto runCleanup = [&](int seconds) {
        if (byCleaner) {
            clock->advance(seconds);
            drainCleaner();
        } else {
            for (PeltoConvo *convo : qAsConst(convos))
                convo->cleanupMessages();
        }
    };
    const auto rowsOf = [](const Stored &one) {
        return rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=?"), {one.row});
    };

    refuseDeletes(stored.at(refused).key);
    for (int tick = 0; tick < 3; ++tick)
        runCleanup(tick == 0 ? 2 : 1);
    // Every other message went at its time: rows, body file and list entry.
    for (int i = 0; i < messageCount; ++i) {
        const Stored &one = stored.at(i);
        QVERIFY2(!one.convo->messageList.keys().contains(one.key), qPrintable(one.key));
        if (i == refused)
            continue;
        QCOMPARE(rowsOf(one), 0);
        QVERIFY2(!QFile::exists(one.body), qPrintable(one.body));
    }
    // The refused one waits, rows and file kept, and is tried again.
    const Stored &kept = stored.at(refused);
    QCOMPARE(rowsOf(kept), 1);
    QVERIFY(QFile::exists(kept.body));
    QVERIFY(kept.convo->nextExpiry.load() <= clock->now());

    allowDeletes();
    runCleanup(1);
    QCOMPARE(rowsOf(kept), 0);
    QVERIFY(!QFile::exists(kept.body));
    for (PeltoConvo *convo : qAsConst(convos)) {
        QVERIFY(convo->messageList.keys().isEmpty());
        QCOMPARE(convo->nextExpiry.load(), INT_MAX);
    }
}

void TestConvoExpiry::dueMessageLeavesTheScreenWhileItsDeleteIsRefused_data()
{
    QTest::addColumn<bool>("outgoing");
    QTest::addColumn<QString>("reopen");
    for (bool outgoing : {false, true}) {
        const char *kind = outgoing ? "outgoing" : "opened incoming";
        QTest::addRow("%s, same list", kind) << outgoing << QStringLiteral("list");
        QTest::addRow("%s, conversation loaded again", kind) << outgoing << QStringLiteral("load");
        QTest::addRow("%s, logout and login", kind) << outgoing << QStringLiteral("login");
    }
}

void TestConvoExpiry::dueMessageLeavesTheScreenWhileItsDeleteIsRefused()
{
    QFETCH(bool, outgoing);
    QFETCH(QString, reopen);
    PeltoConvo *convo = newConvo(QStringLiteral("g-screen"));
    const QString group = convo->vGroupID;
    const qint32 start = qint32(clock->now());
    PeltoMessage *staying = dueMessage(convo, QStringLiteral("stay") + QString::number(groups), !outgoing, start + 600);
    PeltoMessage *message = dueMessage(convo, QStringLiteral("screen") + QString::number(groups), outgoing, start + 1);
    const QString stayingKey = staying->msgId();
    const QString key = message->msgId();
    const int row = message->id;
    const QString body = bodyPath(message->fileName());
    QVERIFY(QFile::exists(body));
    QSignalSpy gone(&convo->messageList, &PeltoNotifyList::deletedItem);
    // Held as a row of the screen would still have it.
    message->hold();

    refuseDeletes();
    clock->advance(2);
    drainCleaner();
    // Off the screen at its time, though its rows are still there.
    QCOMPARE(gone.count(), 1);
    QCOMPARE(gone.at(0).at(0).value<PeltoDBObject *>(), message);
    QVERIFY(!convo->messageList.holds(message));
    QCOMPARE(convo->messageList.keys(), QList<QString>({stayingKey}));
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=?"), {row}), 1);
    QVERIFY(QFile::exists(body));
    QVERIFY(convo->nextExpiry.load() <= clock->now());
    // Nothing decodes it again, nor reads its body file.
    QVERIFY(message->bodyText().isEmpty());
    QVERIFY(message->audioBody().isEmpty());
    QVERIFY(message->attachments().isEmpty());
    QVERIFY(message->open() != 1);
    QVERIFY(!message->bodyInMemory());
    QVERIFY(message->decodedText().isEmpty());
    PeltoDBObject::drop(message);
    message = nullptr;

    // Further refused tries keep it off the screen.
    clock->advance(1);
    drainCleaner();
    QCOMPARE(gone.count(), 1);

    if (reopen == QLatin1String("list")) {
        QCOMPARE(convo->messages()->keys(), QList<QString>({stayingKey}));
    } else if (reopen == QLatin1String("load")) {
        PeltoConvo reloaded(convo->id);
        QSignalSpy added(&reloaded.messageList, &PeltoNotifyList::addedItem);
        QCOMPARE(reloaded.messages()->keys(), QList<QString>({stayingKey}));
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.at(0).at(0).value<PeltoDBObject *>(), reloaded.messageList.items.value(stayingKey));
    } else {
        PeltoConvo::detachFromSession();
        QCoreApplication::sendPostedEvents();
        PeltoConvo::attachToSession();
        convo = PeltoConvo::findByVGroupId(group);
        QVERIFY(convo);
        QSignalSpy added(&convo->messageList, &PeltoNotifyList::addedItem);
        QCOMPARE(convo->messages()->keys(), QList<QString>({stayingKey}));
        QCOMPARE(added.count(), 1);
    }
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=?"), {row}), 1);

    // Once the fault lifts, its rows and file go at the next tick.
    allowDeletes();
    clock->advance(1);
    drainCleaner();
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=? OR msgID=?"), {row, key}), 0);
    QVERIFY(!QFile::exists(body));
    QCOMPARE(convo->messages()->keys(), QList<QString>({stayingKey}));
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE msgID=?"), {stayingKey}), 1);
}

void TestConvoExpiry::loadLooksAtEachBodyFileOnce()
{
    PeltoConvo *convo = newConvo(QStringLiteral("g-looks"));
    const qint32 start = qint32(clock->now());
    const int unopened = 6;
    for (int i = 0; i < unopened; ++i) {
        PeltoInbox *inbox = storedInbox(QStringLiteral("looks%1x%2").arg(groups).arg(i), start - 100 + i,
                                        -(3 + 86400), dave);
        inbox->convo = convo;
        inbox->modified = true;
        inbox->save();
        delete inbox;
    }

    PeltoConvo reloaded(convo->id);
    bodyFileLooks = 0;
    QCOMPARE(reloaded.messages()->keys().size(), unopened);
    const int looks = bodyFileLooks.load();
    // Whether a row is past its time is told by its destruct time; the body
    // only decides whether an unopened message is listed.
    QVERIFY2(looks > 0 && looks <= unopened, qPrintable(QString::number(looks)));
}

void TestConvoExpiry::twoRowsOfOneIdListTheOneStoredLast_data()
{
    // The time of each row, as (second, sub-second value); the second row
    // is stored after the first.
    QTest::addColumn<int>("firstSecond");
    QTest::addColumn<int>("firstValue");
    QTest::addColumn<int>("secondSecond");
    QTest::addColumn<int>("secondValue");
    QTest::newRow("same time") << 0 << 0 << 0 << 0;
    QTest::newRow("stored last, larger value") << 0 << 100 << 0 << 900;
    QTest::newRow("stored last, smaller value") << 0 << 900 << 0 << 100;
    QTest::newRow("stored last, earlier second") << 0 << 5 << -1 << 999;
}

void TestConvoExpiry::twoRowsOfOneIdListTheOneStoredLast()
{
    QFETCH(int, firstSecond);
    QFETCH(int, firstValue);
    QFETCH(int, secondSecond);
    QFETCH(int, secondValue);
    PeltoConvo *convo = newConvo(QStringLiteral("g-twice"));
    const QString id = QStringLiteral("twice%1").arg(groups);
    const qint32 start = qint32(clock->now()) - 100;
    QList<int> rows;
    for (const auto &[second, value] : {std::make_pair(firstSecond, firstValue),
                                        std::make_pair(secondSecond, secondValue)}) {
        PeltoInbox *inbox = storedInbox(id, start + second, -(3 + 86400), dave);
        inbox->convo = convo;
        inbox->msec = value;
        inbox->modified = true;
        inbox->save();
        rows.append(inbox->id);
        delete inbox;
    }
    QVERIFY(rows.at(0) < rows.at(1));

    PeltoConvo reloaded(convo->id);
    QCOMPARE(reloaded.messages()->keys(), QList<QString>{QStringLiteral("srv") + id});
    QVERIFY(!reloaded.messageById(rows.at(0)));
    PeltoMessage *listed = reloaded.messageById(rows.at(1));
    QVERIFY(listed);
    QCOMPARE(listed->msec, secondValue);
}

void TestConvoExpiry::cleanerPassPostsOneDisposal_data()
{
    QTest::addColumn<int>("convoCount");
    QTest::addColumn<int>("messageCount");
    QTest::newRow("four messages of one conversation") << 1 << 4;
    QTest::newRow("nine messages over three conversations") << 3 << 9;
}

void TestConvoExpiry::cleanerPassPostsOneDisposal()
{
    QFETCH(int, convoCount);
    QFETCH(int, messageCount);
    QList<PeltoConvo *> convos;
    for (int c = 0; c < convoCount; ++c)
        convos.append(newConvo(QStringLiteral("g-dispose")));
    const qint32 start = qint32(clock->now());
    QList<int> rows;
    for (int i = 0; i < messageCount; ++i) {
        PeltoConvo *convo = convos.at(i % convoCount);
        rows.append(dueMessage(convo, QStringLiteral("disp%1x%2").arg(groups).arg(i), i % 2 == 1, start + 1)->id);
    }
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    PostedCallCounter posted;
    QCoreApplication::instance()->installEventFilter(&posted);

    clock->advance(2);
    drainCleaner();
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    QCoreApplication::instance()->removeEventFilter(&posted);
    QCOMPARE(posted.calls, 1);
    for (PeltoConvo *convo : qAsConst(convos))
        QVERIFY(convo->messageList.keys().isEmpty());
    for (int row : qAsConst(rows))
        QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=?"), {row}), 0);
}

void TestConvoExpiry::openingLeavesWaitingDeletesToTheCleaner_data()
{
    QTest::addColumn<bool>("loadedFromStore");
    QTest::newRow("made in this session") << false;
    // Listed by a load of its stored rows, as after a login.
    QTest::newRow("loaded from the store") << true;
}

void TestConvoExpiry::openingLeavesWaitingDeletesToTheCleaner()
{
    QFETCH(bool, loadedFromStore);
    PeltoConvo *convo = newConvo(QStringLiteral("g-opening"));
    const QString group = convo->vGroupID;
    const qint32 start = qint32(clock->now());
    QList<int> rows;
    for (int i = 0; i < 4; ++i)
        rows.append(dueMessage(convo, QStringLiteral("wait%1x%2").arg(groups).arg(i), i % 2 == 1, start + 1)->id);
    // An unopened message without its body: every load lists it, and
    // forgets it at once.
    PeltoInbox *bodiless = storedInbox(QStringLiteral("nobody") + QString::number(groups), start - 50, -(3 + 86400), dave);
    bodiless->removeBodyFile();
    bodiless->convo = convo;
    bodiless->modified = true;
    bodiless->save();
    const int bodilessRow = bodiless->id;
    delete bodiless;
    const auto rowsLeft = [&] {
        int left = 0;
        for (int row : qAsConst(rows))
            left += rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=?"), {row});
        return left;
    };

    if (loadedFromStore) {
        PeltoConvo::detachFromSession();
        QCoreApplication::sendPostedEvents();
        PeltoConvo::attachToSession();
        convo = PeltoConvo::findByVGroupId(group);
        QVERIFY(convo);
        QCOMPARE(convo->messages()->keys().size(), 4);
    }

    refuseDeletes();
    clock->advance(2);
    drainCleaner();
    QVERIFY(convo->messageList.keys().isEmpty());
    QCOMPARE(rowsLeft(), 4);

    // Deletes would commit now, but opening the conversation, again and
    // again on this thread, neither runs them nor loads the rows again.
    allowDeletes();
    QSignalSpy added(&convo->messageList, &PeltoNotifyList::addedItem);
    for (int opening = 0; opening < 3; ++opening)
        QVERIFY(convo->messages()->keys().isEmpty());
    QCOMPARE(rowsLeft(), 4);
    QVERIFY2(added.isEmpty(), qPrintable(QString::number(added.count())));
    QVERIFY(convo->nextExpiry.load() <= clock->now());

    // The cleaner's tick deletes them.
    clock->advance(1);
    drainCleaner();
    QCOMPARE(rowsLeft(), 0);
    QVERIFY(convo->messages()->keys().isEmpty());
    QCOMPARE(convo->nextExpiry.load(), INT_MAX);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=?"), {bodilessRow}), 1);
}

// A message opened on another thread while the cleaner sweeps its
// conversation: the destruct time it gets is not lost when the sweep sets
// the next expiry from what it saw, so the message still leaves at its time.
void TestConvoExpiry::destructTimeSetDuringASweepIsKept()
{
    PeltoConvo *convo = newConvo(QStringLiteral("g-sweep-open"));
    const qint32 start = qint32(clock->now());
    // Unopened, with its body: due only days from now until it is opened.
    PeltoInbox *opened = storedInbox(QStringLiteral("aopened") + QString::number(groups), start - 5, -(3 + 30), dave,
                                     QByteArray("the secret body"));
    convo->addMessage(opened);
    const QString openedKey = opened->msgId();
    QCOMPARE(opened->openState(), 1);
    // Due ones the sweep takes out; one at least after the unopened one, so
    // the opening below comes once the sweep has looked at it.
    int due = 0;
    for (;;) {
        dueMessage(convo, QStringLiteral("zgone%1x%2").arg(groups).arg(due++), true, start + 1);
        const QList<QString> keys = convo->messageList.keys();
        if (keys.indexOf(openedKey) < keys.size() - 1)
            break;
        QVERIFY(due < 20);
    }
    int left = 0;
    connect(
        &convo->messageList, &PeltoNotifyList::deletedItem, this,
        [&](PeltoDBObject *) {
            if (++left == due)
                QCOMPARE(opened->setDestructTime(start + 4), 1);
        },
        Qt::DirectConnection);

    clock->advance(2);
    drainCleaner();
    QCOMPARE(left, due);
    QCOMPARE(convo->messageList.keys(), QList<QString>({openedKey}));
    QCOMPARE(convo->nextExpiry.load(), start + 4);

    clock->advance(2);
    drainCleaner();
    QVERIFY(convo->messageList.keys().isEmpty());
    QCOMPARE(convo->nextExpiry.load(), INT_MAX);
}

QTEST_GUILESS_MAIN(TestConvoExpiry)
#include "tst_convoexpiry.moc"
