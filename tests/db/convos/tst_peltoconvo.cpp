// Conversations: rows, members, the convo cache, group tags and removal.

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>

#include "ConvosTestEnvironment.h"
#include "db/PeltoError.h"

using namespace ConvosTest;
using PeltoCore::PeltoConvo;
using PeltoCore::PeltoUser;

// Exercises conversation objects against a fresh database and an open core session, comparing what
// the object holds, what its row stores and what convoCache signals. Qt Test runs the private
// slots in the order they are declared here, not in the order of the bodies below, and several
// tests lean on earlier ones: the lookup test needs "g-older", the tag edge test needs "g-tagged"
// and the counter test needs "g-created". The last test removes what the others left in the cache,
// so a test declared after it finds none of these groups. The two users are made once and shared.
class TestPeltoConvo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void createdSavedAndAnnounced();
    void cacheFillsNewestFirst();
    void foundByGroupIdInCacheOrRow();
    void groupTagIsSealedAndRoundTrips();
    void groupTagEdges();
    void unreadableTagIsErased();
    void countersAndLastUser();
    void rewrittenRowHoldsWhatTheObjectHolds();
    void removeTakesMessagesRowsAndFiles();
    void membersReadWhileADownloadReplacesThem();
    void newConvoCachedOnceWhileTheCacheFills();

private:
    // Made in initTestCase and compared by pointer later on, because a conversation loaded from
    // its row gets its members back as these same cached objects.
    PeltoUser *alice = nullptr;
    PeltoUser *bob = nullptr;
};

// A download thread replaces the members while the console lists them.
void TestPeltoConvo::membersReadWhileADownloadReplacesThem()
{
    // Starts with alice alone, which is why her single name is among the expected texts: the first
    // read may come before the first replacement.
    PeltoConvo *convo = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-members"), QString(), {alice}, 60);
    std::atomic<bool> done{false};
    std::thread download([&] {
        // Even passes set bob first, odd passes alice first. The last pass is i = 299, an odd one,
        // so the list must end as "alice2042,bob77x".
        for (int i = 0; i < 300; ++i)
            convo->setMembers(i % 2 ? QList<PeltoUser *>{alice, bob} : QList<PeltoUser *>{bob, alice});
        done = true;
    });
    // The texts of complete lists. A read that caught a replacement halfway would give something
    // else, such as "bob77x" alone.
    const QStringList expected{QStringLiteral("alice2042"), QStringLiteral("alice2042,bob77x"),
                               QStringLiteral("bob77x,alice2042")};
    int reads = 0;
    // Failures are gathered here and checked after the join: a failing QVERIFY returns from the
    // method, and destroying a std::thread that is still joinable ends the process.
    bool whole = true;
    while (!done) {
        whole = whole && expected.contains(convo->memberNamesText());
        ++reads;
    }
    download.join();
    QVERIFY(reads > 0);
    QVERIFY(whole);
    QCOMPARE(convo->memberNamesText(), QStringLiteral("alice2042,bob77x"));
    convo->remove();
}

// A new conversation is saved while another thread keeps filling the empty
// cache, as the GUI, the cleaner and a download may: the cache lists it once,
// as the object its maker holds, never a second load of its new row.
void TestPeltoConvo::newConvoCachedOnceWhileTheCacheFills()
{
    // A copy of the keys, since each remove() below takes an entry out of the cache being walked.
    const QList<QString> earlier = PeltoConvo::convoList()->keys();
    for (const QString &key : earlier) {
        PeltoConvo *convo = PeltoConvo::findByVGroupId(key);
        QVERIFY(convo && convo->remove());
    }
    // The rounds below expect exactly one cached conversation, their own, so a leftover would make
    // each of them miss.
    QCOMPARE(convoCache.keys().size(), 0);
    std::atomic<int> added{0};
    // The signal may come from the filler thread. A direct connection counts it there and then,
    // while a queued one would wait for an event loop that this test does not run; hence also the
    // atomic counter.
    const QMetaObject::Connection counting = QObject::connect(
        &convoCache, &PeltoNotifyList::addedItem, &convoCache, [&added] { ++added; }, Qt::DirectConnection);

    int listedOnce = 0;
    constexpr int rounds = 100;
    for (int round = 0; round < rounds; ++round) {
        std::atomic<bool> stop{false};
        std::atomic<int> fills{0};
        std::thread filler([&] {
            while (!stop) {
                PeltoConvo::convoList();
                ++fills;
            }
        });
        // Two finished passes show that the filler is really running before the conversation is
        // made, so that the save and the fills can overlap.
        while (fills.load() < 2)
            std::this_thread::yield();
        added = 0;
        PeltoConvo *made =
            PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-fill%1").arg(round), QString(), {alice}, 60);
        // One pass may already have been under way when this is read, so two more are awaited.
        // With 7 read here, pass 8 may have begun before the save ended, but pass 9 began after it
        // and saw the new row.
        const int fillsAtSave = fills.load();
        while (fills.load() < fillsAtSave + 2)
            std::this_thread::yield();
        stop = true;
        filler.join();
        QVERIFY(made && made->id != -1);
        // The items are read directly under the list's semaphore instead of through convoList(),
        // which could itself fill the cache and hide what the filler left. The semaphore is
        // released before any check can leave the method.
        convoCache.semaphore.acquire();
        const bool cachedAsMade = convoCache.items.value(made->vGroupID, nullptr) == made;
        const int cached = convoCache.items.size();
        convoCache.semaphore.release();
        // Adds 1 only when the cached object is the maker's own, nothing else is cached and it was
        // announced once. A bad round therefore shows in the final total instead of ending the
        // loop.
        listedOnce += cachedAsMade && cached == 1 && added == 1;
        // Empties the cache and the table again, which the next round needs for its own count of
        // one.
        QVERIFY(made->remove());
    }
    // The lambda refers to a local counter while convoCache outlives this method, so a later
    // signal would otherwise write to a variable that is gone.
    QObject::disconnect(counting);
    QCOMPARE(listedOnce, rounds);
}

// The order matters: the database is created in the data directory, its key opens the core
// session, and the users come last, once both are in place.
void TestPeltoConvo::initTestCase()
{
    setUpDataDirectory(QStringLiteral("convos"));
    const QString key = openFreshDatabase();
    QVERIFY(!key.isEmpty());
    QCOMPARE(openCoreSession(QStringLiteral("owner01"), QStringLiteral("a password"), key), 1);
    PeltoConvo::attachToSession();
    alice = newUser(QStringLiteral("alice2042"));
    bob = newUser(QStringLiteral("bob77x"));
    QVERIFY(alice && bob);
}

void TestPeltoConvo::cleanupTestCase()
{
    // The messages a removal took out are deleted behind their queued
    // notifications: delivered here, before the process ends.
    QCoreApplication::sendPostedEvents();
    // Undoes the set-up in reverse, so the cache is emptied while the database and the session are
    // still open.
    PeltoConvo::detachFromSession();
    closeDatabase();
    closeCoreSession();
}

void TestPeltoConvo::createdSavedAndAnnounced()
{
    // Both spies exist before the conversation does, because creating it already sends one added
    // and one changed signal.
    QSignalSpy added(&convoCache, &PeltoNotifyList::addedItem);
    QSignalSpy changed(&convoCache, &PeltoNotifyList::changedItem);
    PeltoConvo *convo = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-created"), QString(), {alice}, 60);
    QVERIFY(convo->id > 0);
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.at(0).at(0).value<PeltoDBObject *>(), convo);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(column(QStringLiteral("SELECT isSticky FROM Pelto_Convo WHERE _id=?"), {convo->id}).toInt(), 0);
    QVERIFY(column(QStringLiteral("SELECT vGroupTagSec FROM Pelto_Convo WHERE _id=?"), {convo->id}).toByteArray().isEmpty());
    QCOMPARE(column(QStringLiteral("SELECT destructTime FROM Pelto_Convo WHERE _id=?"), {convo->id}).toInt(), 60);

    // The same members saved again add no second member row.
    convo->setMembers({alice});
    convo->setMembers({alice, bob});
    // Alice is saved at creation, again alone and again with bob. Plain inserts would leave four
    // rows, but each member may have only one.
    QCOMPARE(rowCount(QStringLiteral("SELECT user FROM Pelto_ConvoUser WHERE convo=?"), {convo->id}), 2);
    QCOMPARE(convo->memberNamesText(), QStringLiteral("alice2042,bob77x"));
    QCOMPARE(convo->memberIds(), QStringList({QStringLiteral("alice2042"), QStringLiteral("bob77x")}));

    // A second conversation under the same group ID is refused by the row.
    PeltoConvo twin(-1);
    twin.vGroupID = convo->vGroupID;
    // save() returns true only for an insert. A refused one leaves the ID at -1, the mark of an
    // object without a row, and does not displace the first conversation in the cache.
    QVERIFY(!twin.save());
    QCOMPARE(twin.id, -1);
    QCOMPARE(PeltoConvo::findByVGroupId(convo->vGroupID), convo);
}

void TestPeltoConvo::cacheFillsNewestFirst()
{
    PeltoConvo *older = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-older"), QString(), {bob}, -1);
    PeltoConvo *newer = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-newer"), QString(), {bob}, -1);
    older->lastTimestamp = 100;
    // The fields are assigned directly, so the object has to be marked by hand: save() writes
    // nothing while modified is false.
    older->modified = true;
    older->save();
    newer->lastTimestamp = 2000000000;
    newer->modified = true;
    newer->save();

    // Emptied (as at logout) and filled again from the rows.
    PeltoConvo::detachFromSession();
    PeltoConvo::attachToSession();
    // Created after the cache was emptied, so it records only the refill, in the order the rows
    // are loaded.
    QSignalSpy added(&convoCache, &PeltoNotifyList::addedItem);
    PeltoNotifyList *list = PeltoConvo::convoList();
    // At least "g-created", "g-older" and "g-newer" have rows by now.
    QVERIFY(added.count() >= 3);
    auto first = static_cast<PeltoConvo *>(added.first().at(0).value<PeltoDBObject *>());
    QCOMPARE(first->vGroupID, QStringLiteral("g-newer"));
    qint32 previous = first->lastTimestamp;
    // The walk begins with the first conversation compared to itself, and equal timestamps pass;
    // only a later one after an earlier one fails.
    for (const QList<QVariant> &signal : qAsConst(added)) {
        auto convo = static_cast<PeltoConvo *>(signal.at(0).value<PeltoDBObject *>());
        QVERIFY(convo->lastTimestamp <= previous);
        previous = convo->lastTimestamp;
    }
    QCOMPARE(list->keys().size(), added.count());
    // Members come back from their rows, as the cached users.
    QCOMPARE(first->members, QList<PeltoUser *>({bob}));
}

void TestPeltoConvo::foundByGroupIdInCacheOrRow()
{
    PeltoConvo *cached = PeltoConvo::findByVGroupId(QStringLiteral("g-older"));
    QVERIFY(cached);
    QCOMPARE(PeltoConvo::findByVGroupId(QStringLiteral("g-older")), cached);
    QCOMPARE(PeltoConvo::findByVGroupId(QStringLiteral("no-such-group")), nullptr);

    // Out of the cache, the row is loaded into an object of the caller's.
    convoCache.semaphore.acquire();
    // Only the cache entry goes; the object lives on through the local pointer and is put back
    // below, so later lookups find it again.
    convoCache.items.take(cached->vGroupID);
    convoCache.semaphore.release();
    PeltoConvo *loaded = PeltoConvo::findByVGroupId(QStringLiteral("g-older"));
    QVERIFY(loaded && loaded != cached);
    QCOMPARE(loaded->id, cached->id);
    // The 100 was saved by cacheFillsNewestFirst, so this value can only have come through the
    // row.
    QCOMPARE(loaded->lastTimestamp, 100);
    QCOMPARE(loaded->members, cached->members);
    delete loaded;
    convoCache.semaphore.acquire();
    convoCache.items.insert(cached->vGroupID, cached);
    convoCache.semaphore.release();
}

void TestPeltoConvo::groupTagIsSealedAndRoundTrips()
{
    PeltoConvo *convo = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-tagged"), QStringLiteral("  Trip planning "),
                                                          {alice, bob}, -1);
    QCOMPARE(convo->vGroupTag(), QStringLiteral("  Trip planning "));
    QVERIFY(convo->isSticky);
    const QByteArray sealed =
        column(QStringLiteral("SELECT vGroupTagSec FROM Pelto_Convo WHERE _id=?"), {convo->id}).toByteArray();
    QVERIFY(!sealed.isEmpty());
    QVERIFY(!sealed.contains("Trip planning"));
    // A tag makes the object sticky, yet the column stays 0.
    QCOMPARE(column(QStringLiteral("SELECT isSticky FROM Pelto_Convo WHERE _id=?"), {convo->id}).toInt(), 0);

    PeltoConvo reloaded(convo->id);
    // Has to be asked before vGroupTag(): a freshly loaded object holds just the sealed bytes, and
    // the next call unseals them.
    QVERIFY(reloaded.vGroupTagShown().isEmpty());
    QCOMPARE(reloaded.vGroupTag(), QStringLiteral("  Trip planning "));
}

void TestPeltoConvo::groupTagEdges()
{
    PeltoConvo *convo = PeltoConvo::findByVGroupId(QStringLiteral("g-tagged"));
    QVERIFY(convo);
    QSignalSpy changed(&convoCache, &PeltoNotifyList::changedItem);
    // Setting the tag it already has must not announce a change, or views would refresh for
    // nothing.
    convo->setVGroupTag(convo->vGroupTag());
    QCOMPARE(changed.count(), 0);

    // Blanks alone count as no tag: the column is emptied and the conversation stops being sticky.
    // Blanks around real text are kept, as the test before this one shows.
    convo->setVGroupTag(QStringLiteral("   "));
    QCOMPARE(changed.count(), 1);
    QVERIFY(convo->vGroupTag().isEmpty());
    QVERIFY(!convo->isSticky);
    QVERIFY(column(QStringLiteral("SELECT vGroupTagSec FROM Pelto_Convo WHERE _id=?"), {convo->id}).toByteArray().isEmpty());
}

void TestPeltoConvo::unreadableTagIsErased()
{
    PeltoConvo *convo = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-damaged"), QStringLiteral("Name"), {alice}, -1);
    // Puts bytes on the object that the session cannot unseal, with no readable text beside them,
    // so the next read has to try them.
    convo->setVGroupTagValues(QByteArray("not sealed by this session"), QString());
    QSignalSpy changed(&convoCache, &PeltoNotifyList::changedItem);
    // This read has side effects: when unsealing fails it clears the tag in the object and in the
    // row and announces one change, so the failure is not met again on each later read.
    QVERIFY(convo->vGroupTag().isEmpty());
    QCOMPARE(changed.count(), 1);
    QVERIFY(convo->sealedVGroupTag().isEmpty());
    QVERIFY(column(QStringLiteral("SELECT vGroupTagSec FROM Pelto_Convo WHERE _id=?"), {convo->id}).toByteArray().isEmpty());
}

void TestPeltoConvo::countersAndLastUser()
{
    PeltoConvo *lonely = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-lonely"), QString(), {}, -1);
    // Without members there is nobody to fall back on, so the result is null.
    QCOMPARE(lonely->lastUser(false), nullptr);

    QSignalSpy changed(&convoCache, &PeltoNotifyList::changedItem);
    lonely->decrementUnread();
    // The counter stops at 0 instead of going negative, but the change is announced all the same.
    QCOMPARE(lonely->unreadMessages, 0);
    QCOMPARE(changed.count(), 1);

    PeltoConvo *pair = PeltoConvo::findByVGroupId(QStringLiteral("g-created"));
    // With true, the user found is also written to the row and announced, which makes the second
    // changed signal after the one from decrementUnread().
    QCOMPARE(pair->lastUser(true), alice);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(column(QStringLiteral("SELECT lastUser FROM Pelto_Convo WHERE _id=?"), {pair->id}).toInt(), alice->id);
}

// Every stored message writes its conversation's row again: each column the
// object holds, the plug-in values with them; a last user the object does not
// know is left as stored.
void TestPeltoConvo::rewrittenRowHoldsWhatTheObjectHolds()
{
    PeltoConvo *convo = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-columns"), QString(), {alice}, 60);
    QVERIFY(convo->id > 0);
    QVERIFY(!convo->lastUserValue);
    // Bob is written to the row behind the object's back while the object's own last user stays
    // null; the save below must leave him there.
    const QVariantList keptUser{bob->id, convo->id};
    QSqlQuery setUser = execQuery(QStringLiteral("UPDATE Pelto_Convo SET lastUser=? WHERE _id=?"), keptUser);
    setUser.finish();

    convo->unreadMessages = 5;
    convo->lastTimestamp = 1760000123;
    convo->needsInfo = true;
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end: 1 + 6 + 1 = 8 bytes. It also shows that the column keeps binary data unchanged.
    convo->setVGroupTagValues(QByteArray("\x00sealed\xff", 8), QString());
    convo->isSticky = true;  // the column is written as 0 whatever the object says
    convo->isHidden = true;
    convo->isStarred = true;
    convo->destructTime = 300;
    convo->shouldDisplayInConvoList = true;
    convo->pluginData[3] = QStringLiteral("plug-in three");
    convo->modified = true;
    QVERIFY(!convo->save());  // an update is not an insert
    QVERIFY(!convo->saveFailed);
    QVERIFY(!convo->modified);

    // The values below are read by position in this list, so a column added in the middle shifts
    // the numbers after it.
    QSqlQuery row = execQuery(QStringLiteral("SELECT vGroupID, unreadMessages, lastUser, lastTimestamp, account, "
                                             "needsInfo, vGroupTagSec, isSticky, isHidden, isStarred, destructTime, "
                                             "shouldDisplayInConvoList, pluginData3, pluginData4 FROM Pelto_Convo "
                                             "WHERE _id=?"),
                              {convo->id});
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), QStringLiteral("g-columns"));
    QCOMPARE(row.value(1).toInt(), 5);
    QCOMPARE(row.value(2).toInt(), bob->id);
    QCOMPARE(row.value(3).toLongLong(), 1760000123LL);
    QCOMPARE(row.value(4).toInt(), 1);
    QCOMPARE(row.value(5).toInt(), 1);
    QCOMPARE(row.value(6).toByteArray(), QByteArray("\x00sealed\xff", 8));
    QCOMPARE(row.value(7).toInt(), 0);
    QCOMPARE(row.value(8).toInt(), 1);
    QCOMPARE(row.value(9).toInt(), 1);
    QCOMPARE(row.value(10).toInt(), 300);
    QCOMPARE(row.value(11).toInt(), 1);
    QCOMPARE(row.value(12).toString(), QStringLiteral("plug-in three"));
    QVERIFY(row.value(13).toString().isEmpty());
    row.finish();

    // A last user the object knows is written; a clean object writes nothing.
    convo->lastUserValue = alice;
    convo->modified = true;
    convo->save();
    QCOMPARE(column(QStringLiteral("SELECT lastUser FROM Pelto_Convo WHERE _id=?"), {convo->id}).toInt(), alice->id);
    // The object still holds 5. If the clean save wrote anything, it would put that 5 back over
    // the 9.
    QSqlQuery outside = execQuery(QStringLiteral("UPDATE Pelto_Convo SET unreadMessages=9 WHERE _id=?"), {convo->id});
    outside.finish();
    QVERIFY(!convo->save());
    QCOMPARE(column(QStringLiteral("SELECT unreadMessages FROM Pelto_Convo WHERE _id=?"), {convo->id}).toInt(), 9);

    // Read back, the row gives the object it was written from.
    PeltoConvo loaded(convo->id);
    // 9 and not 5, since a load takes the row's value and knows nothing of the other object.
    QCOMPARE(loaded.unreadMessages, 9);
    QCOMPARE(loaded.lastTimestamp, 1760000123);
    QVERIFY(loaded.needsInfo);
    QCOMPARE(loaded.sealedVGroupTag(), convo->sealedVGroupTag());
    QVERIFY(!loaded.isSticky);
    QVERIFY(loaded.isHidden);
    QVERIFY(loaded.isStarred);
    QCOMPARE(loaded.destructTime, 300);
    QVERIFY(loaded.shouldDisplayInConvoList);
    QCOMPARE(loaded.pluginData[3], QStringLiteral("plug-in three"));

    // A group ID changed on the object is written, and so is the way back.
    for (const QString &groupId : {QStringLiteral("g-columns-2"), QStringLiteral("g-columns")}) {
        // The second pass restores the first ID, so the conversation is removed under the name it
        // was created with.
        convo->vGroupID = groupId;
        convo->modified = true;
        convo->save();
        QVERIFY(!convo->saveFailed);
        QCOMPARE(column(QStringLiteral("SELECT vGroupID FROM Pelto_Convo WHERE _id=?"), {convo->id}).toString(), groupId);
    }
    convo->remove();
    delete convo;
}

void TestPeltoConvo::removeTakesMessagesRowsAndFiles()
{
    PeltoConvo *convo = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("g-removed"), QString(), {bob}, -1);
    PeltoCore::PeltoInbox *locked = storedInbox(QStringLiteral("rm1"), 1000, -13, bob);
    convo->addMessage(locked);
    PeltoCore::PeltoOutbox *sent = storedOutbox(QStringLiteral("rm2"), 1001, 0);
    convo->addMessage(sent);
    // A message without body is not listed, but is the conversation's too.
    PeltoCore::PeltoInbox *bodiless = storedInbox(QStringLiteral("rm3"), 1002, -13, bob);
    bodiless->removeBodyFile();
    bodiless->setEncryptedBody(QByteArray());
    // Linked by hand because the message is not added to the list; only the convo column of its
    // row ties it to the conversation.
    bodiless->convo = convo;
    bodiless->modified = true;
    bodiless->save();
    PeltoCore::PeltoError error;
    error.setAndSave(-26, QStringLiteral("kept with the message"), locked, nullptr);
    // The error row points at the message's row, so it has to go when that message goes.
    QCOMPARE(error.msgRef, locked->id);
    QVERIFY(QFile::exists(bodyPath(QStringLiteral("obsrm1"))));
    QVERIFY(QFile::exists(bodyPath(QStringLiteral("obsrm2"))));

    QSignalSpy messageGone(convo->messages(), &PeltoNotifyList::deletedItem);
    QSignalSpy convoGone(&convoCache, &PeltoNotifyList::deletedItem);
    // Noted before the removal, so the queries below do not depend on what remove() leaves in the
    // object.
    const int row = convo->id;
    convo->remove();

    // One signal each for rm1 and rm2. The message without a body was never listed, so it sends
    // none, though its row must be gone too.
    QCOMPARE(messageGone.count(), 2);
    QCOMPARE(convoGone.count(), 1);
    QCOMPARE(convoGone.at(0).at(0).value<PeltoDBObject *>(), convo);
    QVERIFY(convo->deleted);
    // A removed conversation refuses to be saved; otherwise a late save from another holder would
    // bring its row back.
    QVERIFY(!convo->save());
    QVERIFY(convo->messageList.items.isEmpty());
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Message WHERE convo=?"), {row}), 0);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Convo WHERE _id=?"), {row}), 0);
    QCOMPARE(rowCount(QStringLiteral("SELECT user FROM Pelto_ConvoUser WHERE convo=?"), {row}), 0);
    QCOMPARE(rowCount(QStringLiteral("SELECT _id FROM Pelto_Error WHERE _id=?"), {error.id}), 0);
    QVERIFY(!QFile::exists(bodyPath(QStringLiteral("obsrm1"))));
    QVERIFY(!QFile::exists(bodyPath(QStringLiteral("obsrm2"))));
    QCOMPARE(PeltoConvo::findByVGroupId(QStringLiteral("g-removed")), nullptr);
    // remove() deletes the rows but not these two objects, which still belong to the test; the
    // listed messages are deleted elsewhere.
    delete bodiless;
    delete convo;
}

// Runs without a GUI but still creates a QCoreApplication, which the delivery of posted events in
// cleanupTestCase relies on.
QTEST_GUILESS_MAIN(TestPeltoConvo)
#include "tst_peltoconvo.moc"
