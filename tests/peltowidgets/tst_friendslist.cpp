// The friends list bound to a user list: new friends, favourites, the rest,
// then the contacts under their source headers; hidden, own and blocked rows
// take no space; the row buttons open a conversation or offer a contact.

#include "contacts/Contact.h"
#include "peltowidgets/UserDelegate.h"
#include "peltowidgets/UserMember.h"

#include "ListsTestSupport.h"
#include "testlib/TestWallClock.h"

#include <QScopeGuard>
#include <QtTest>

using namespace ListsTest;

namespace {

// A row with a caption comes out in brackets, so an expected list can tell the header "[Google
// Contacts]" from a user or contact of the same name. The cast is unchecked: every item of the
// list must be a UserMember.
QString label(QListWidgetItem *item)
{
    auto *row = static_cast<UserMember *>(item);
    return row->caption.isEmpty() ? row->text() : QStringLiteral("[") + row->caption + QStringLiteral("]");
}

// Walks the rows in list order and leaves out those that take no room, so a test compares what is
// on screen. widget->count() still counts the rows left out here.
QStringList shownLabels(QListWidget *list)
{
    QStringList labels;
    for (int i = 0; i < list->count(); ++i) {
        auto *row = static_cast<UserMember *>(list->item(i));
        // Both checks are needed: the own row is hidden as a list item, while a blocked user's row
        // is given the size 0 x 0.
        if (!row->isHidden() && !row->takesNoSpace())
            labels << label(row);
    }
    return labels;
}

} // namespace

// Each test gets a new widget and delegate from init(), fills the cache through add() and binds it
// with attachList(). The users and contacts belong to the fixture, and cleanup() frees them only
// after the list has let go of its rows.
class TestFriendsList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rowsStandInTheirGroups();
    void newBadge_data();
    void newBadge();
    void badgeRunsOutOnRefresh();
    void badgeAgesOnTheMachinesClock_data();
    void badgeAgesOnTheMachinesClock();
    void ownAndBlockedRowsTakeNoSpace();
    void equalKeysOrderStrictly();
    void buttonOpensConversationWithoutSelecting();
    void pressBesideButtonSelects();
    void contactButtonOffersContact();
    void emptyContactListRemovesContactRows();
    void releaseAfterPressedRowWentDoesNothing_data();
    void releaseAfterPressedRowWentDoesNothing();
    void userFoundLaterIsAnnounced();

private:
    // Keeps the user in `users` for cleanup() to delete and stores it in the cache under its
    // userIDHash. The `false` stores it without an announcement, so a test with a bound list has
    // to emit addedItem itself.
    PeltoCore::PeltoUser *add(const QString &id, const QString &alias, int rowId, qint32 found, bool starred = false)
    {
        PeltoCore::PeltoUser *user = makeUser(id, alias, rowId, found);
        user->isStarred = starred;
        users.append(user);
        putItem(cache, user->userIDHash, user, false);
        return user;
    }
    // Only makes the record and keeps it for deletion. It gets a row when the test hands it to
    // setContacts().
    Contact *contact(int source, const QString &name)
    {
        auto *record = new Contact(source);
        record->name = name;
        contacts.append(record);
        return record;
    }

    // Holds plain pointers to the objects in `users`, so it has to be emptied before they are
    // deleted.
    PeltoNotifyList cache;
    QList<PeltoCore::PeltoUser *> users;
    QList<Contact *> contacts;
    QListWidget *widget = nullptr;
    UserDelegate *delegate = nullptr;
    // The rows' own clock for this machine's times, as the program sets it.
    std::function<qint64()> programLocalClock;
};

void TestFriendsList::initTestCase()
{
    QVERIFY(WidgetsTest::installProgramLook());
    // Read before useFixedClock() puts a fixed clock in its place. The other way round,
    // badgeAgesOnTheMachinesClock() would run on the fixed clock and show nothing about the
    // program's own.
    programLocalClock = ListMember::localClockSeconds;
    useFixedClock();
    // The user added with this same id in ownAndBlockedRowsTakeNoSpace() is the one the list takes
    // for the own account.
    mainWindow()->cachedUserName = QStringLiteral("me01");
}

void TestFriendsList::init()
{
    // A user row is 60 high, so 700 leaves room for the few rows of a test without scrolling, and
    // the points the tests click stay inside the viewport.
    widget = new QListWidget;
    widget->resize(360, 700);
    delegate = new UserDelegate(widget);
}

void TestFriendsList::cleanup()
{
    // Comes first, while the widget, the users and the contacts all still exist, because the rows
    // point to them.
    delegate->detachList();
    delete widget;
    // The semaphore guards `items`. Each acquire needs its release, or the next test would wait
    // for it without end.
    cache.semaphore.acquire();
    cache.items.clear();
    cache.semaphore.release();
    qDeleteAll(users);
    users.clear();
    qDeleteAll(contacts);
    contacts.clear();
    // Called on the class and not on a row, so what it clears is not tied to this test's widget
    // and must not reach the next test.
    UserMember::clearRegistry();
}

// The row ids 1 to 4 and the order of adding do not decide the result. zoe, found 100 s ago, leads
// as new, adam follows as a favourite, then "Abe (abe)" comes before "bea" by shown name although
// it was added later.
void TestFriendsList::rowsStandInTheirGroups()
{
    const qint64 now = fixedNow();
    add(QStringLiteral("zoe"), QString(), 1, qint32(now - 100));
    add(QStringLiteral("adam"), QString(), 2, 0, true);
    add(QStringLiteral("bea"), QString(), 3, 0);
    add(QStringLiteral("abe"), QStringLiteral("Abe"), 4, 0);
    delegate->attachList(&cache);
    // Handed over out of order on purpose: Yahoo before Google, and "Gina" before "alf". The list
    // has to sort by source and then by name without regard to case, since a plain comparison
    // would put the capital G first.
    delegate->setContacts({contact(Contact::Yahoo, QStringLiteral("Yan")), contact(Contact::Google, QStringLiteral("Gina")),
                           contact(Contact::Google, QStringLiteral("alf"))});
    grabList(widget);
    QCOMPARE(shownLabels(widget),
             QStringList({"zoe New!", "adam", "Abe (abe)", "bea", "[Google Contacts]", "alf", "Gina",
                          "[Yahoo Contacts]", "Yan"}));
}

// The two sides of the limit of one day, 24 * 3600 = 86400 s: an age of 86399 still counts as new,
// an age of exactly 86400 no longer does.
void TestFriendsList::newBadge_data()
{
    QTest::addColumn<int>("age");
    QTest::addColumn<bool>("isNew");
    QTest::newRow("found 86399 s ago") << 86399 << true;
    QTest::newRow("found 86400 s ago") << 86400 << false;
}

void TestFriendsList::newBadge()
{
    QFETCH(int, age);
    QFETCH(bool, isNew);
    add(QStringLiteral("nina"), QString(), 1, qint32(fixedNow() - age));
    // The favourite makes the group visible in the row number: a new nina stands above it in row
    // 0, an older one below it in row 1.
    add(QStringLiteral("fav"), QString(), 2, 0, true);
    delegate->attachList(&cache);
    auto *row = static_cast<UserMember *>(delegate->rowMap.value(users.first()));
    QCOMPARE(row->isNew, isNew);
    QCOMPARE(row->text(), isNew ? QStringLiteral("nina New!") : QStringLiteral("nina"));
    QCOMPARE(widget->row(row), isNew ? 0 : 1);
    if (isNew) {
        // Only the badge is set apart. In "nina New!" the name and the space take the positions 0
        // to 4, so the format starts at 5 and covers the 4 characters of "New!".
        QCOMPARE(row->formats.size(), 1);
        QCOMPARE(row->formats.first().start, 5);
        QCOMPARE(row->formats.first().length, 4);
        QCOMPARE(row->formats.first().format.fontWeight(), 75);
    }
}

void TestFriendsList::badgeRunsOutOnRefresh()
{
    PeltoCore::PeltoUser *nina = add(QStringLiteral("nina"), QString(), 1, qint32(fixedNow() - 86000));
    add(QStringLiteral("fav"), QString(), 2, 0, true);
    delegate->attachList(&cache);
    QCOMPARE(label(widget->item(0)), QStringLiteral("nina New!"));
    const qint64 saved = fixedNow();
    // The age goes from 86000 to 86400 s and so just reaches the limit. No change of the user is
    // announced, so the refresh alone has to take the badge away and move the row below the
    // favourite.
    fixedNow() += 400;
    delegate->refreshNewBadges();
    // Put back before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the later tests with a clock 400 s ahead.
    fixedNow() = saved;
    QCOMPARE(shownLabels(widget), QStringList({"fav", "nina"}));
    QVERIFY(!static_cast<UserMember *>(delegate->rowMap.value(nina))->isNew);
}

void TestFriendsList::badgeAgesOnTheMachinesClock_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("isNew");
    // Stamped on the clock that is 2 h ahead, this user lies 7200 s in the future for the
    // application clock. It must count as new all the same.
    QTest::newRow("found just now") << qint64(0) << true;
    QTest::newRow("found 25 h ago") << qint64(25 * 3600) << false;
}

// The machine's clock 2 h ahead of the application clock (the server's time):
// a friend's found time, taken on the machine's clock, is aged on it, so one
// found 25 h ago by it is no longer new although the application clock says 23 h.
void TestFriendsList::badgeAgesOnTheMachinesClock()
{
    QFETCH(qint64, age);
    QFETCH(bool, isNew);
    // The application clock on the true time, as the server set it; the
    // rows' local clock as the program has it. The suite's fixed clocks come
    // back however the row ends.
    const auto restore = qScopeGuard([fixedAppClock = ListMember::clockSeconds,
                                      fixedLocalClock = ListMember::localClockSeconds] {
        // The two captures took copies of the fixed clocks before the lines below replace them.
        // The guard runs on every way out of the function, a failing QCOMPARE included.
        ListMember::clockSeconds = fixedAppClock;
        ListMember::localClockSeconds = fixedLocalClock;
    });
    ListMember::clockSeconds = [] { return QDateTime::currentSecsSinceEpoch(); };
    ListMember::localClockSeconds = programLocalClock;
    // Has to stand before the user is stamped, so that the found time and the rows' local clock
    // are both taken with the shift in force.
    TestWallClock::Shifted machine(2 * 3600);
    // Stamped as a user found on this device is.
    add(QStringLiteral("nina"), QString(), 1, qint32(currentUnixTime() - age));
    delegate->attachList(&cache);
    auto *row = static_cast<UserMember *>(delegate->rowMap.value(users.first()));
    QCOMPARE(row->isNew, isNew);
    QCOMPARE(label(widget->item(0)), isNew ? QStringLiteral("nina New!") : QStringLiteral("nina"));
    // The refresh has to come to the same answer as attaching did, so it must age the user on the
    // same clock.
    delegate->refreshNewBadges();
    QCOMPARE(row->isNew, isNew);
}

void TestFriendsList::ownAndBlockedRowsTakeNoSpace()
{
    add(QStringLiteral("me01"), QString(), 1, 0);
    PeltoCore::PeltoUser *blocked = add(QStringLiteral("blocky"), QString(), 2, 0);
    // Set after add() but before attachList(), so the row already finds the user blocked when it
    // is made.
    blocked->onPrivacyList = true;
    add(QStringLiteral("carl"), QString(), 3, 0);
    delegate->attachList(&cache);
    grabList(widget);
    // The own and the blocked user have rows too. They only take no space, which lets the same row
    // return when the user is unblocked.
    QCOMPARE(widget->count(), 3);
    auto *own = static_cast<UserMember *>(delegate->rowMap.value(users.at(0)));
    auto *blockedRow = static_cast<UserMember *>(delegate->rowMap.value(blocked));
    QVERIFY(own->hidden && own->isHidden());
    QCOMPARE(blockedRow->storedSize(), QSize(0, 0));
    QCOMPARE(widget->visualItemRect(blockedRow).height(), 0);
    QCOMPARE(shownLabels(widget), QStringList({"carl"}));

    // Unblocked (a change of the user), the row comes back.
    blocked->onPrivacyList = false;
    // The flag is changed first and announced second, because the row reads the user when the
    // change arrives. QTRY_COMPARE runs the event loop until the list shows it, so the change need
    // not be taken in at once.
    emit cache.changedItem(blocked);
    QTRY_COMPARE(shownLabels(widget), QStringList({"blocky", "carl"}));
    // Laid out again before measuring, as the rectangle of the row comes from the layout.
    grabList(widget);
    QCOMPARE(widget->visualItemRect(blockedRow).height(), 60);
}

// Two users with the same shown name can only be told apart by the row id. The one with id 9 is
// added first, yet the one with id 3 has to stand first.
void TestFriendsList::equalKeysOrderStrictly()
{
    add(QStringLiteral("sam"), QString(), 9, 0);
    PeltoCore::PeltoUser *twin = makeUser(QStringLiteral("sam"), QString(), 3, 0);
    // The cache is keyed by this hash, so the twin gets one of its own and both users stay in it
    // as separate entries.
    twin->userIDHash = QStringLiteral("other-sam");
    users.append(twin);
    putItem(cache, twin->userIDHash, twin, false);
    delegate->attachList(&cache);
    QCOMPARE(widget->count(), 2);
    // A sort relies on a strict order, in which no row comes before itself. With a "less or equal"
    // here the result of the sort would be undefined.
    QVERIFY(!(*widget->item(0) < *widget->item(0)));
    QCOMPARE(static_cast<UserMember *>(widget->item(0))->user->id, 3);
    QCOMPARE(static_cast<UserMember *>(widget->item(1))->user->id, 9);
}

void TestFriendsList::buttonOpensConversationWithoutSelecting()
{
    add(QStringLiteral("anna"), QString(), 1, 0);
    PeltoCore::PeltoUser *ben = add(QStringLiteral("ben"), QString(), 2, 0);
    delegate->attachList(&cache);
    grabList(widget);
    QSignalSpy opened(mainWindow(), &peltoMain::sigUserconvoStart);
    auto *row = static_cast<UserMember *>(delegate->rowMap.value(ben));
    // buttonRect counts from the row's own corner, so the row's place in the viewport has to be
    // added to get a point for the mouse.
    const QPoint at = widget->visualItemRect(row).topLeft() + row->buttonRect.center();
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.first().first().value<void *>(), static_cast<void *>(ben));
    QCOMPARE(mainWindow()->currentUser, ben);
    // The click on the button opens the conversation but must not reach the list's own handling,
    // which would make the row current and selected.
    QVERIFY(widget->currentItem() != row);
    QVERIFY(widget->selectedItems().isEmpty());
}

// `what` says how the pressed row goes and `onContact` which kind of row is pressed. Detaching is
// tried with both kinds, since user rows and contact rows get into the list by different ways.
void TestFriendsList::releaseAfterPressedRowWentDoesNothing_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("onContact");
    QTest::newRow("contacts replaced by an import") << QStringLiteral("import") << true;
    QTest::newRow("user row removed") << QStringLiteral("remove") << false;
    QTest::newRow("list detached") << QStringLiteral("detach") << false;
    QTest::newRow("contact list detached") << QStringLiteral("detach") << true;
}

// A press on a row's button and the release come as two events: the row may
// go in between. The release then opens nothing and reads no freed row.
void TestFriendsList::releaseAfterPressedRowWentDoesNothing()
{
    QFETCH(QString, what);
    QFETCH(bool, onContact);
    add(QStringLiteral("anna"), QString(), 1, 0);
    PeltoCore::PeltoUser *ben = add(QStringLiteral("ben"), QString(), 2, 0);
    delegate->attachList(&cache);
    Contact *gina = contact(Contact::Google, QStringLiteral("Gina"));
    delegate->setContacts({gina});
    grabList(widget);
    QSignalSpy opened(mainWindow(), &peltoMain::sigUserconvoStart);
    QSignalSpy offered(mainWindow(), &peltoMain::sigContactStart);
    UserMember *row = nullptr;
    for (int i = 0; i < widget->count() && !row; ++i) {
        auto *candidate = static_cast<UserMember *>(widget->item(i));
        // The row is looked up by its object and not by number, because the header above the
        // contact is a row as well.
        if (onContact ? candidate->contact == gina : candidate->user == ben)
            row = candidate;
    }
    QVERIFY(row);
    const QPoint at = widget->visualItemRect(row).topLeft() + row->buttonRect.center();
    QTest::mousePress(widget->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(delegate->pressedRow, row);

    if (what == QLatin1String("import")) {
        // The import hands new records and frees the old ones.
        delegate->setContacts({contact(Contact::Yahoo, QStringLiteral("Yan"))});
        // Done after setContacts() has dropped the row that pointed to this contact. It is taken
        // out of `contacts` before the delete, or cleanup() would delete it a second time.
        contacts.removeOne(gina);
        delete gina;
    } else if (what == QLatin1String("remove")) {
        delegate->removeItem(ben);
    } else {
        delegate->detachList();
    }
    // The pressed row has to be forgotten together with the row itself, before any release
    // arrives.
    QVERIFY(!delegate->pressedRow);
    // The release goes to the old point, where another row may stand by now. After the import Yan
    // is in Gina's place, the fourth row, and must not be offered for a press that was made on
    // Gina.
    QTest::mouseRelease(widget->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(offered.count(), 0);
}

void TestFriendsList::pressBesideButtonSelects()
{
    add(QStringLiteral("anna"), QString(), 1, 0);
    add(QStringLiteral("ben"), QString(), 2, 0);
    delegate->attachList(&cache);
    grabList(widget);
    QSignalSpy opened(mainWindow(), &peltoMain::sigUserconvoStart);
    // 30 is half the height of a 60 px row, and 80 px from the left edge lies outside the button,
    // so the list handles the click as usual.
    const QPoint at = widget->visualItemRect(widget->item(1)).topLeft() + QPoint(80, 30);
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(widget->currentRow(), 1);
    QCOMPARE(opened.count(), 0);
}

void TestFriendsList::contactButtonOffersContact()
{
    add(QStringLiteral("anna"), QString(), 1, 0);
    delegate->attachList(&cache);
    Contact *gina = contact(Contact::Google, QStringLiteral("Gina"));
    delegate->setContacts({gina});
    grabList(widget);
    QSignalSpy offered(mainWindow(), &peltoMain::sigContactStart);
    // Row 0 is anna, row 1 the header "Google Contacts" and row 2 the contact.
    auto *row = static_cast<UserMember *>(widget->item(2));
    QCOMPARE(row->contact, gina);
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier,
                      widget->visualItemRect(row).topLeft() + row->buttonRect.center());
    QCOMPARE(offered.count(), 1);
    QCOMPARE(offered.first().first().value<void *>(), static_cast<void *>(gina));
    QVERIFY(widget->currentItem() != row);
    QVERIFY(widget->selectedItems().isEmpty());
}

void TestFriendsList::emptyContactListRemovesContactRows()
{
    add(QStringLiteral("anna"), QString(), 1, 0);
    delegate->attachList(&cache);
    delegate->setContacts({contact(Contact::Outlook, QStringLiteral("Otto"))});
    // anna, the Outlook header and Otto. The header has to go with its last contact, so the count
    // falls to 1 and not to 2.
    QCOMPARE(widget->count(), 3);
    delegate->setContacts({});
    QCOMPARE(shownLabels(widget), QStringList({"anna"}));
    QCOMPARE(widget->count(), 1);
}

void TestFriendsList::userFoundLaterIsAnnounced()
{
    // Bound while the cache is still empty, so both users below arrive as later additions and not
    // with the first filling.
    delegate->attachList(&cache);
    QSignalSpy joined(mainWindow(), &peltoMain::sigContactJoined);
    PeltoCore::PeltoUser *fresh = add(QStringLiteral("fresh"), QString(), 5, qint32(fixedNow() - 10));
    emit cache.addedItem(fresh);
    QTRY_COMPARE(widget->count(), 1);
    QCOMPARE(joined.count(), 1);
    // With a found time of 0 this user is not new, so it gets a row but no announcement. Waiting
    // for the second row first makes sure that it was really handled before the signals are
    // counted again.
    PeltoCore::PeltoUser *old = add(QStringLiteral("old"), QString(), 6, 0);
    emit cache.addedItem(old);
    QTRY_COMPARE(widget->count(), 2);
    QCOMPARE(joined.count(), 1);
}

// The class with Q_OBJECT is declared in this source file, so the .moc has to be included at its
// end for the meta-object code to be built in.
QTEST_MAIN(TestFriendsList)
#include "tst_friendslist.moc"
