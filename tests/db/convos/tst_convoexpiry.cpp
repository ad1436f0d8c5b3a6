// A conversation's messages: loading, unread counts, and the expiry cleanup
// that the clock's cleaner runs, driven by a controllable clock.

#include <QMetaObject>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include "ConvosTestEnvironment.h"
#include "app/PeltoCleanConvos.h"

#include <climits>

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

private:
    // Waits until the cleaner thread has handled everything queued so far.
    static void drainCleaner();
    PeltoConvo *newConvo(const QString &group);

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

void TestConvoExpiry::openedMessageSelfDestructsWhenTheClockPassesIt()
{
    PeltoConvo *convo = newConvo(QStringLiteral("g-destruct"));
    const qint32 start = qint32(clock->now());
    // Opened with a destruct time of 3 seconds.
    PeltoInbox *message = storedInbox(QStringLiteral("boom"), start - 5, start + 3, dave,
                                      QByteArray("the secret body"));
    message->decodedText = QStringLiteral("the secret text");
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
    unsent->tMsgID = QStringLiteral("tmpunsent");
    unsent->timestamp = start;
    unsent->cleanup = start - 100;
    unsent->encryptedBodyData = "waiting";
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
    QFuture<void> closing = QtConcurrent::run([] { PeltoConvo::detachFromSession(); });
    while (PeltoCleanConvos::source() != nullptr)
        QThread::yieldCurrentThread();
    QVERIFY(!closing.isFinished());  // waits for the lock the cleanup would hold
    PeltoConvo::cleanupLock().unlock();
    closing.waitForFinished();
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
    QCOMPARE(gone.count(), 0);
    QVERIFY(convo->messages()->holds(message));
    QCOMPARE(convo->messageList.keys(), QList<QString>({key}));
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=?"), {row}), 1);
    QVERIFY(QFile::exists(body));
    // Due again at once, so the next cleanup tries again.
    QVERIFY(convo->nextExpiry.load() <= clock->now());

    runCleanup(1);
    QCOMPARE(gone.count(), 1);
    QCOMPARE(gone.at(0).at(0).value<PeltoDBObject *>(), message);  // identity only: it is freed
    QVERIFY(convo->messageList.keys().isEmpty());
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE _id=?"), {row}), 0);
    QVERIFY(!QFile::exists(body));
    QCOMPARE(convo->nextExpiry.load(), INT_MAX);
}

QTEST_GUILESS_MAIN(TestConvoExpiry)
#include "tst_convoexpiry.moc"
