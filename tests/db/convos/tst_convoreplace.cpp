// Message objects that leave a conversation's list while notifications for
// them are still queued for the GUI thread: a second object of the same
// message taking the place of a listed one, a message without body
// forgotten by the cleanup, and a message deleted by its ID (as the state
// sync does at login), and a message removed while a sender holds it. The
// queued receivers and the holder must find them alive; they are deleted
// afterwards, not leaked.

#include <QSet>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ConvosTestEnvironment.h"

// Every deletion in the process passes here, so the test can tell whether a
// given object has been freed without ever reading it.
namespace {
std::atomic<void *> watchedObject{nullptr};
std::atomic<bool> watchedFreed{false};

void noteFree(void *p)
{
    if (p && p == watchedObject.load())
        watchedFreed = true;
}
} // namespace

void *operator new(std::size_t size)
{
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    noteFree(p);
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    noteFree(p);
    std::free(p);
}

using namespace ConvosTest;
using PeltoCore::PeltoConvo;
using PeltoCore::PeltoInbox;
using PeltoCore::PeltoMessage;
using PeltoCore::PeltoUser;

class TestConvoReplace : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void replacedObjectOutlivesItsQueuedNotifications();
    void forgottenObjectOutlivesItsQueuedNotifications();
    void deletedByIdOutlivesItsQueuedNotifications();
    void removedObjectIsFreedByItsLastReference_data();
    void removedObjectIsFreedByItsLastReference();

private:
    // A stored incoming message whose row already names `convo` but that no
    // list holds: what a download leaves while it stores the message.
    PeltoInbox *rowInConvo(PeltoConvo *convo, const QString &id);
    void watchListed(PeltoConvo *convo);

    PeltoUser *carol = nullptr;
    // What the queued receivers saw: the notification and whether the
    // watched object was already freed when it arrived.
    QStringList seen;
    bool freedBeforeDelivery = false;
};

void TestConvoReplace::initTestCase()
{
    setUpDataDirectory(QStringLiteral("replace"));
    const QString key = openFreshDatabase();
    QVERIFY(!key.isEmpty());
    QCOMPARE(openCoreSession(QStringLiteral("owner05"), QStringLiteral("a password"), key), 1);
    PeltoConvo::attachToSession();
    carol = newUser(QStringLiteral("carol512"));
    QVERIFY(carol);
}

void TestConvoReplace::cleanupTestCase()
{
    watchedObject = nullptr;
    PeltoConvo::detachFromSession();
    closeDatabase();
    closeCoreSession();
}

void TestConvoReplace::init()
{
    watchedObject = nullptr;
    watchedFreed = false;
    seen.clear();
    freedBeforeDelivery = false;
}

PeltoInbox *TestConvoReplace::rowInConvo(PeltoConvo *convo, const QString &id)
{
    PeltoInbox *inbox = storedInbox(id, 2000, -13, carol);
    QSqlQuery query = execQuery(QStringLiteral("UPDATE Pelto_Message SET convo=? WHERE _id=?"), {convo->id, inbox->id});
    query.finish();
    inbox->groupId = convo->vGroupID;
    return inbox;
}

// The first object the list announces is watched; every notification is
// also received queued in this thread, as the message list's rows get them.
void TestConvoReplace::watchListed(PeltoConvo *convo)
{
    PeltoNotifyList *list = &convo->messageList;
    connect(list, &PeltoNotifyList::addedItem, this, [](PeltoDBObject *object) {
        void *expected = nullptr;
        watchedObject.compare_exchange_strong(expected, object);
    }, Qt::DirectConnection);
    const auto record = [this](const char *what) {
        return [this, what](PeltoDBObject *object) {
            if (object != watchedObject.load())
                return;
            seen.append(QString::fromLatin1(what));
            if (watchedFreed)
                freedBeforeDelivery = true;
        };
    };
    connect(list, &PeltoNotifyList::addedItem, this, record("added"), Qt::QueuedConnection);
    connect(list, &PeltoNotifyList::changedItem, this, record("changed"), Qt::QueuedConnection);
    connect(list, &PeltoNotifyList::deletedItem, this, record("deleted"), Qt::QueuedConnection);
}

void TestConvoReplace::replacedObjectOutlivesItsQueuedNotifications()
{
    PeltoConvo *convo = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-replace"), QString(), {carol}, -1);
    PeltoInbox *stored = rowInConvo(convo, QStringLiteral("rep1"));
    const QString msgId = stored->msgId();
    watchListed(convo);

    // The list is loaded from the database meanwhile: a second object of
    // the same message is listed, and a change of it is queued.
    PeltoNotifyList *list = convo->messages();
    auto *loaded = static_cast<PeltoMessage *>(watchedObject.load());
    QVERIFY(loaded);
    QVERIFY(loaded != stored);
    emit list->changedItem(loaded);

    // The stored object takes its place, while those are still queued.
    stored->convo = nullptr;
    convo->addMessage(stored);
    list->semaphore.acquire();
    PeltoDBObject *held = list->items.value(msgId);
    const int count = list->items.size();
    list->semaphore.release();
    QCOMPARE(held, static_cast<PeltoDBObject *>(stored));
    QCOMPARE(count, 1);
    QVERIFY(!watchedFreed);

    QTRY_VERIFY_WITH_TIMEOUT(watchedFreed, 5000);
    QCOMPARE(seen, QStringList({QStringLiteral("added"), QStringLiteral("changed"), QStringLiteral("deleted")}));
    QVERIFY(!freedBeforeDelivery);
    QVERIFY(stored->storedInConvo());
    const int convoRow = convo->id;
    convo->remove();
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE convo=?"), {convoRow}), 0);
}

void TestConvoReplace::forgottenObjectOutlivesItsQueuedNotifications()
{
    PeltoConvo *convo = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-forget"), QString(), {carol}, -1);
    PeltoInbox *stored = rowInConvo(convo, QStringLiteral("fgt1"));
    // Its body is not there yet: loaded, it is unopened without body, and the
    // cleanup that follows the load forgets it at once.
    QVERIFY(QFile::remove(bodyPath(stored->fileName())));
    const int rowId = stored->id;
    delete stored;
    watchListed(convo);

    PeltoNotifyList *list = convo->messages();
    QVERIFY(watchedObject.load());
    QCOMPARE(list->keys().size(), 0);
    QVERIFY(!watchedFreed);

    QTRY_VERIFY_WITH_TIMEOUT(watchedFreed, 5000);
    QCOMPARE(seen, QStringList({QStringLiteral("added"), QStringLiteral("deleted")}));
    QVERIFY(!freedBeforeDelivery);
    // Forgotten, not removed: the row waits for its body.
    QCOMPARE(column(QStringLiteral("SELECT count(*) FROM Pelto_Message WHERE _id=?"), {rowId}).toInt(), 1);
    QSqlQuery query = execQuery(QStringLiteral("DELETE FROM Pelto_Message WHERE _id=?"), {rowId});
    query.finish();
}

void TestConvoReplace::deletedByIdOutlivesItsQueuedNotifications()
{
    PeltoConvo *convo = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-byid"), QString(), {carol}, -1);
    // Two rows of one message ID (stored twice); the list shows one of them.
    PeltoInbox *first = rowInConvo(convo, QStringLiteral("byid1"));
    PeltoInbox *second = rowInConvo(convo, QStringLiteral("byid1"));
    const QString msgId = first->msgId();
    const QString body = bodyPath(first->fileName());
    delete first;
    delete second;
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE msgID=?"), {msgId}), 2);
    watchListed(convo);
    // A row repainting reads the message when the removal reaches it.
    QStringList readIds;
    connect(&convo->messageList, &PeltoNotifyList::deletedItem, this, [&readIds](PeltoDBObject *object) {
        if (object == watchedObject.load())
            readIds.append(static_cast<PeltoMessage *>(object)->msgId());
    }, Qt::QueuedConnection);

    PeltoNotifyList *list = convo->messages();
    QVERIFY(watchedObject.load());
    QCOMPARE(list->keys(), QList<QString>{msgId});
    PeltoMessage::deleteByMsgId(msgId);
    QCOMPARE(list->keys().size(), 0);
    QVERIFY(!watchedFreed);

    QTRY_VERIFY_WITH_TIMEOUT(watchedFreed, 5000);
    QCOMPARE(seen, QStringList({QStringLiteral("added"), QStringLiteral("deleted")}));
    QVERIFY(!freedBeforeDelivery);
    QCOMPARE(readIds, QStringList{msgId});
    // Every row of the message ID goes, with the body file.
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE msgID=?"), {msgId}), 0);
    QVERIFY(!QFile::exists(body));
}

void TestConvoReplace::removedObjectIsFreedByItsLastReference_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("the list's only") << false;
    QTest::newRow("held by a send") << true;
}

void TestConvoReplace::removedObjectIsFreedByItsLastReference()
{
    QFETCH(bool, held);
    const QString name = held ? QStringLiteral("held") : QStringLiteral("alone");
    PeltoConvo *convo = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-removed-") + name, QString(), {carol}, -1);
    watchListed(convo);
    PeltoInbox *listed = storedInbox(QStringLiteral("rm-") + name, 2000, -13, carol);
    const QString msgId = listed->msgId();
    convo->addMessage(listed);
    QCOMPARE(watchedObject.load(), static_cast<void *>(static_cast<PeltoDBObject *>(listed)));
    if (held)
        listed->hold();

    QVERIFY(listed->remove());
    QVERIFY(!convo->messages()->holds(listed));
    QVERIFY(!watchedFreed);
    // Posted after the removal: delivered after what the removal queued.
    bool delivered = false;
    QMetaObject::invokeMethod(this, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(delivered, 5000);
    QCOMPARE(seen, QStringList({QStringLiteral("added"), QStringLiteral("deleted")}));
    QVERIFY(!freedBeforeDelivery);
    if (held) {
        // The list let it go; its holder still reads it whole.
        QVERIFY(!watchedFreed);
        QCOMPARE(listed->msgId(), msgId);
        QVERIFY(listed->deleted);
        PeltoDBObject::drop(listed);
    }
    // The last reference freed it.
    QVERIFY(watchedFreed);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE msgID=?"), {msgId}), 0);
}

QTEST_GUILESS_MAIN(TestConvoReplace)
#include "tst_convoreplace.moc"
