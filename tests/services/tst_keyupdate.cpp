// The user key update manager of a logged-in session with its requests:
// messages of one sender share one pending update, each update checks its
// waiting messages again when its validation is over (here it fails at the
// transport, so the stored keys decide), deleted messages are skipped, and
// the logout's clear drops what is still queued.

#include "SyncTestSession.h"

#include <QSemaphore>

#include "db/PeltoUserKeyUpdateMan.h"

using namespace ServiceTest;
using namespace SyncTest;

#include <memory>
#include <vector>

namespace {

// The senders of the waiting messages; never cached, so the test owns them.
std::vector<std::unique_ptr<PeltoCore::PeltoUser>> senders;

PeltoCore::PeltoUser *senderNamed(const QString &hash)
{
    senders.push_back(std::make_unique<PeltoCore::PeltoUser>());
    PeltoCore::PeltoUser *user = senders.back().get();
    user->userIDHash = hash;
    return user;
}

PeltoCore::PeltoInbox *waiting(const QString &id, const QString &from)
{
    return PeltoCore::PeltoInbox::PeltoInboxFromCheck(QStringLiteral("srv") + id, QStringLiteral("obs") + id,
                                                      QString(), QStringLiteral("1000"), 1, 0, QString(), from,
                                                      QByteArray(), QByteArray(), false, 2);
}

} // namespace

class tst_KeyUpdate : public QObject
{
    Q_OBJECT

private:
    FakeServer server;
    QSemaphore gate;

    PeltoCore::PeltoUserKeyUpdateMan *manager() { return PeltoSessionContext::current()->keyUpdateMan; }
    // Holds the manager's thread until openGate, so nothing queued starts.
    void closeGate()
    {
        QMetaObject::invokeMethod(manager(), [this] { gate.acquire(); }, Qt::QueuedConnection);
    }
    void openGate() { gate.release(); }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void messagesWaitForTheirSendersUpdate();
    void deletedMessageIsSkippedAndKeepsItsFlag();
    void nothingToRunDoesNothing();
    void clearDropsWhatIsQueued();
};

void tst_KeyUpdate::initTestCase()
{
    startServiceManager();
    useServerOutOfReach();
    QVERIFY(logInBob(server, QStringLiteral("keyupdate")));
}

void tst_KeyUpdate::cleanupTestCase()
{
    PeltoSessionContext::closeSession();
    QTRY_COMPARE(liveCount(4), 0);
    stopServiceReaper();
}

void tst_KeyUpdate::messagesWaitForTheirSendersUpdate()
{
    PeltoCore::PeltoUser *alice = senderNamed(QStringLiteral("hash-a"));
    PeltoCore::PeltoUser *carol = senderNamed(QStringLiteral("hash-c"));
    PeltoCore::PeltoUser *bert = senderNamed(QStringLiteral("hash-b"));
    QList<PeltoCore::PeltoInbox *> messages = {waiting(QStringLiteral("1"), alice->userIDHash),
                                               waiting(QStringLiteral("2"), alice->userIDHash),
                                               waiting(QStringLiteral("3"), carol->userIDHash),
                                               waiting(QStringLiteral("4"), bert->userIDHash)};
    closeGate();
    manager()->addItem(alice, messages[0]);
    manager()->addItem(alice, messages[1]);
    manager()->addItem(carol, messages[2]);
    manager()->addItem(bert, messages[3]);
    // One pending update per sender; every message waits.
    QCOMPARE(manager()->queuedCount(), 3);
    for (PeltoCore::PeltoInbox *message : messages)
        QVERIFY(message->waitingForKey);
    openGate();
    // The chain runs the three updates; each message is checked again with
    // the keys held (none: it cannot be opened, so its sender stays unverified).
    for (PeltoCore::PeltoInbox *message : messages)
        QTRY_VERIFY_WITH_TIMEOUT(!message->waitingForKey, 20000);
    QCOMPARE(manager()->queuedCount(), 0);
    for (PeltoCore::PeltoInbox *message : messages)
        QCOMPARE(message->verifiedSender, 5);
    QTRY_COMPARE(manager()->requestsRunning.load(), 0);
    qDeleteAll(messages);
}

void tst_KeyUpdate::deletedMessageIsSkippedAndKeepsItsFlag()
{
    PeltoCore::PeltoUser *dora = senderNamed(QStringLiteral("hash-d"));
    PeltoCore::PeltoInbox *kept = waiting(QStringLiteral("5"), dora->userIDHash);
    PeltoCore::PeltoInbox *gone = waiting(QStringLiteral("6"), dora->userIDHash);
    closeGate();
    manager()->addItem(dora, kept);
    manager()->addItem(dora, gone);
    gone->deleted = true;
    openGate();
    QTRY_VERIFY_WITH_TIMEOUT(!kept->waitingForKey, 20000);
    QTRY_COMPARE(manager()->requestsRunning.load(), 0);
    QVERIFY(gone->waitingForKey);
    QCOMPARE(gone->verifiedSender, 2);
    delete kept;
    delete gone;
}

void tst_KeyUpdate::nothingToRunDoesNothing()
{
    QTRY_COMPARE(manager()->requestsRunning.load(), 0);
    QMetaObject::invokeMethod(manager(), "doRunNextItem", Qt::BlockingQueuedConnection,
                              Q_ARG(PeltoService *, nullptr));
    QCOMPARE(manager()->requestsRunning.load(), 0);
    // A message without a known sender waits for nothing.
    PeltoCore::PeltoInbox *orphan = waiting(QStringLiteral("7"), QString());
    manager()->addItem(nullptr, orphan);
    QVERIFY(!orphan->waitingForKey);
    QCOMPARE(manager()->queuedCount(), 0);
    delete orphan;
}

void tst_KeyUpdate::clearDropsWhatIsQueued()
{
    PeltoCore::PeltoUser *erin = senderNamed(QStringLiteral("hash-e"));
    PeltoCore::PeltoInbox *message = waiting(QStringLiteral("8"), erin->userIDHash);
    closeGate();
    manager()->addItem(erin, message);
    QCOMPARE(manager()->queuedCount(), 1);
    manager()->clear();
    QCOMPARE(manager()->queuedCount(), 0);
    openGate();
    // Nothing was started for it: it belongs to a session that is closing.
    QTest::qWait(200);
    QCOMPARE(manager()->requestsRunning.load(), 0);
    QVERIFY(message->waitingForKey);
    delete message;
}

QTEST_MAIN(tst_KeyUpdate)
#include "tst_keyupdate.moc"
