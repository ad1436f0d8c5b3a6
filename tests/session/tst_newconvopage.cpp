// The new-conversation page: the search offers the friends that match and
// never removed or filtered ones; an unknown well-formed ID gets the add bar;
// Return picks, asks or refuses by the table of the page; at most ten chips;
// the name field follows the number of chips; the create button and the
// convo-find request; adding friends to a conversation.

#include "session/PeltoNewConvoPage.h"
#include "session/PeltoNewMessageControls.h"
#include "session/PeltoPageHeader.h"

#include "FriendsPagesTestSupport.h"
#include "db/PeltoConvo.h"
#include "forms/ui_PeltoNewConvoPage.h"
#include "peltowidgets/MenuUser.h"
#include "peltowidgets/PeltoConvoGroupMgr.h"
#include "peltowidgets/PeltoConvoGroupWidget.h"
#include "peltowidgets/PeltoLabel.h"
#include "services/PeltoConvofindService.h"
#include "testlib/ScreenTestSupport.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace FriendsPagesTest;

// Drives a real, shown page with synthesized keys, clicks and direct slot calls, and reads the
// outcome from two places: the page's own widgets and a recording host that stands in for the main
// window. Friends are made as a user plus a list row, the row goes to the host, and the page reads
// them when it is told to load. Requests, errors and conversation starts then come back as
// counters and lists on that host. Page, host and friends are rebuilt around each test function
// and each data row, so these records start empty every time.
class TestNewConvoPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void searchOffersMatchingFriends();
    void removedAndFilteredFriendsNeverOffered();
    void addBarForUnknownWellFormedId_data();
    void addBarForUnknownWellFormedId();
    void returnInEntryLine_data();
    void returnInEntryLine();
    void pickingTwiceIsRefused();
    void tenRecipientsAtMost();
    void nameFieldFollowsChips();
    void createButtonAndRequest();
    void addingFriendsToConversation();

private:
    // Adds one friend to the fixture. The number handed to makeUser is the list size before the
    // append plus one, so the friends of init get 1 to 4. The same row pointer goes into `rows`,
    // which owns it, and into `host.rows`, which does not. A page that has already loaded its
    // friends needs another slotOnConvoAdd call to offer the new one.
    PeltoCore::PeltoUser *friendRow(const QString &id, const QString &alias = QString())
    {
        PeltoCore::PeltoUser *user = makeUser(id, alias, users.size() + 1);
        users.append(user);
        auto *row = new UserMember(user);
        rows.append(row);
        host.rows.append(row);
        return user;
    }
    // Ask for the line again at each use instead of keeping the pointer: picking a recipient
    // replaces the entry line, and the old one is deleted later.
    QLineEdit *entry() const { return page->recipients()->inputLine(); }
    // IDs in the order the list shows them. The cast is unchecked, so it relies on each item of
    // `toMembers` being a MenuUser. A hidden list can still hold items, which is why some tests
    // check isHidden() instead.
    QStringList offered() const
    {
        QStringList ids;
        for (int i = 0; i < page->form()->toMembers->count(); ++i)
            ids << static_cast<MenuUser *>(page->form()->toMembers->item(i))->user->userName();
        return ids;
    }
    QStringList chipIds() const
    {
        QStringList ids;
        for (PeltoConvoGroupWidget *chip : page->recipients()->chips())
            ids << chip->memberId();
        return ids;
    }
    // Keys are added to what the line already holds, so a test that starts a new search clears the
    // line first.
    void type(const QString &text) { QTest::keyClicks(entry(), text); }

    RecordingHost host;
    // The tests address friends by position: 0 is anna, 1 hannah, 2 bob and 3 me01. `rows` runs
    // parallel to it, so a change to the order in init changes what the tests pick.
    QList<PeltoCore::PeltoUser *> users;
    QList<UserMember *> rows;
    PeltoNewConvoPage *page = nullptr;
    PeltoNewMessageControls *controls = nullptr;
};

void TestNewConvoPage::initTestCase()
{
    QVERIFY(ScreenTest::installProgramLook());
}

// Runs before each data row too. The friends must be on the host before the closing
// slotOnConvoAdd, which loads them into the page.
void TestNewConvoPage::init()
{
    // Replacing the whole host drops the row pointers of the previous test, which cleanup has
    // deleted but not taken out of `host.rows`.
    host = RecordingHost();
    host.ownName = QStringLiteral("me01");
    friendRow(QStringLiteral("anna"), QStringLiteral("Anna Berg"));
    friendRow(QStringLiteral("hannah"));
    friendRow(QStringLiteral("bob"));
    // The account's own ID is also a friend row, so typing it finds an exact match and still has
    // to be refused.
    friendRow(QStringLiteral("me01"));
    page = new PeltoNewConvoPage;
    page->setMain(&host);
    controls = new PeltoNewMessageControls(&host, page);
    page->addControls(QStringLiteral("New message"), controls, true);
    page->resize(640, 560);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page));
    page->slotOnConvoAdd();
}

// Goes from user to used: the page first, then the rows that point to the users, then the users.
// The registry of rows is static and outlives them, so it is cleared to keep one test's rows out
// of the next.
void TestNewConvoPage::cleanup()
{
    delete page;
    qDeleteAll(rows);
    rows.clear();
    qDeleteAll(users);
    users.clear();
    UserMember::clearRegistry();
}

void TestNewConvoPage::searchOffersMatchingFriends()
{
    Ui_PeltoNewConvoPage *ui = page->form();
    QCOMPARE(page->header()->titleLabel()->text(), QStringLiteral("New message"));
    QCOMPARE(offered(), QStringList({"anna", "hannah", "bob", "me01"}));
    QVERIFY(!ui->newConvoControls->isEnabled());

    // Display name or ID, either case.
    type(QStringLiteral("AN"));
    // "an" is in "anna" and inside "hannah", but in neither "bob" nor "me01".
    QCOMPARE(offered(), QStringList({"anna", "hannah"}));
    QVERIFY(!ui->newConvoControls->isEnabled());
    QVERIFY(ui->toFrame->isHidden());
    // The typed "AN" comes back in lower case, so the page normalizes the text before using it.
    QCOMPARE(ui->toFriend->text(), QStringLiteral("an"));

    entry()->clear();
    type(QStringLiteral("berg"));
    // Only the display name "Anna Berg" contains "berg"; the ID "anna" does not.
    QCOMPARE(offered(), QStringList({"anna"}));
}

void TestNewConvoPage::removedAndFilteredFriendsNeverOffered()
{
    users.at(1)->isHidden = true;  // removed by the account
    rows.at(2)->filteredOut = true; // hidden by the friends page's filter
    // The flags were set after init had loaded the list, so the page has to load it again to
    // notice them.
    page->slotOnConvoAdd();
    QCOMPARE(offered(), QStringList({"anna", "me01"}));
    // hannah is the only friend with an "h" in ID or name, and she is hidden, so this search comes
    // up empty.
    type(QStringLiteral("h"));
    // Nothing matches: the list goes, "h" is no well-formed ID, so no bar.
    QVERIFY(page->form()->toMembers->isHidden());
    QVERIFY(page->form()->toFrame->isHidden());
}

void TestNewConvoPage::addBarForUnknownWellFormedId_data()
{
    // The typed values are all lower case because the test compares them with the bar's text,
    // which the page lowers.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("bar");
    QTest::newRow("well-formed ID") << QStringLiteral("stranger") << true;
    QTest::newRow("e-mail address") << QStringLiteral("x@mail.example") << false;
    QTest::newRow("phone number") << QStringLiteral("+14155550123") << false;
}

void TestNewConvoPage::addBarForUnknownWellFormedId()
{
    QFETCH(QString, typed);
    QFETCH(bool, bar);
    type(typed);
    QCOMPARE(!page->form()->toFrame->isHidden(), bar);
    QCOMPARE(page->form()->toFriend->text(), typed);
    if (!bar)
        return;
    QTest::mouseClick(page->form()->toAdd, Qt::LeftButton);
    QCOMPARE(host.friendRequests, QStringList({typed}));
    // A second click waits for the end of the first request.
    QTest::mouseClick(page->form()->toAdd, Qt::LeftButton);
    QCOMPARE(host.friendRequests.size(), 1);
    // The test emits the end of the request itself; until this signal the page ignores further
    // clicks on the add button.
    emit page->signalAddUserCompleted();
    QTest::mouseClick(page->form()->toAdd, Qt::LeftButton);
    QCOMPARE(host.friendRequests.size(), 2);
}

void TestNewConvoPage::returnInEntryLine_data()
{
    // An exact match is tried before the length: "bob" has three letters and is picked, while "bo"
    // and "xyz" are asked for more. From the four letters of "berg" on, a partial match no longer
    // counts and the text goes out as a request.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("chips");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("requests");
    const QStringList none;
    QTest::newRow("exact ID of one friend") << QStringLiteral("bob") << QStringList({"bob"}) << none << none;
    QTest::newRow("exact display name") << QStringLiteral("Anna Berg") << QStringList({"anna"}) << none << none;
    QTest::newRow("part of one friend's name, short")
        << QStringLiteral("bo") << none << QStringList({"Please enter more information."}) << none;
    QTest::newRow("three characters, no friend")
        << QStringLiteral("xyz") << none << QStringList({"Please enter more information."}) << none;
    QTest::newRow("part of a name, long enough: a friend request")
        << QStringLiteral("berg") << none << none << QStringList({"berg"});
    QTest::newRow("own ID") << QStringLiteral("me01") << none << QStringList({"Unable to add me01."}) << none;
    QTest::newRow("unknown ID") << QStringLiteral("Stranger") << none << none << QStringList({"stranger"});
    QTest::newRow("unknown e-mail") << QStringLiteral("a@b.example") << none << none
                                    << QStringList({"a@b.example"});
    QTest::newRow("neither ID, address nor number")
        << QStringLiteral("bad id!!") << none
        << QStringList({"Could not verify id as email, username, or phone. Please check format."}) << none;
}

void TestNewConvoPage::returnInEntryLine()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, chips);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, requests);
    // The spy has to exist before the keys are sent, since it counts only signals emitted after
    // its creation.
    QSignalSpy completed(page, &PeltoNewConvoPage::signalAddUserCompleted);
    type(typed);
    QTest::keyClick(entry(), Qt::Key_Return);
    QCOMPARE(chipIds(), chips);
    QCOMPARE(host.errors, errors);
    QCOMPARE(host.friendRequests, requests);
    QVERIFY(completed.count() >= 1);
    // Return on a line with text starts no conversation, whichever way the entry is resolved.
    QCOMPARE(host.convoStarts, 0);

    // Every path unblocks the field: typing searches again.
    entry()->clear();
    // "hann" suits every data row: it matches hannah but not "anna", and no row turns hannah into
    // a chip, so the expected list is the same after each outcome.
    type(QStringLiteral("hann"));
    QCOMPARE(offered(), QStringList({"hannah"}));
}

void TestNewConvoPage::pickingTwiceIsRefused()
{
    page->slotToUser(users.at(2));
    QCOMPARE(chipIds(), QStringList({"bob"}));
    QVERIFY(page->form()->newConvoControls->isEnabled());
    QVERIFY(!offered().contains(QStringLiteral("bob")));
    // bob is no longer in the offered list, so the slot is called directly to show that it refuses
    // duplicates by itself.
    page->slotToUser(users.at(2));
    QCOMPARE(chipIds(), QStringList({"bob"}));
    QCOMPARE(host.errors, QStringList({"bob already exists in list"}));

    // Return on an empty line creates the conversation.
    QTest::keyClick(entry(), Qt::Key_Return);
    QCOMPARE(host.convoStarts, 1);
    // A null `lastExisting` means a new conversation; adding to one passes its pointer instead.
    QVERIFY(!host.lastExisting);
}

// Eight more friends and the four of init make twelve, so ten picks leave two rows to try beyond
// the limit.
void TestNewConvoPage::tenRecipientsAtMost()
{
    for (int i = 0; i < 8; ++i)
        friendRow(QStringLiteral("pal%1").arg(i));
    page->slotOnConvoAdd();
    // Clicks on the offered rows, as the user picks them.
    for (int i = 0; i < PeltoNewConvoPage::maximumRecipients; ++i) {
        QListWidget *list = page->form()->toMembers;
        // A picked friend leaves the list and the next moves up, so row 0 is a new friend each
        // time.
        page->slotToUserList(list->model()->index(0, 0));
    }
    QCOMPARE(page->recipients()->memberCount(), 10);
    QCOMPARE(page->form()->toMembers->count(), 2);
    // Chips show, and replaced entry lines go, once the events ran.
    QCoreApplication::processEvents();
    // Deferred deletes are asked for by type because processEvents alone, outside a running event
    // loop, does not deliver them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(page->form()->toConvoGroupFrame->findChildren<QLineEdit *>().size(), 1);
    QVERIFY(grab(page, QStringLiteral("convoPage-chips")));

    // A single key, because the exact comparison below allows just one error.
    type(QStringLiteral("p"));
    QCOMPARE(host.errors, QStringList({"Cannot send to more than 10 users"}));
    QVERIFY(entry()->text().isEmpty());
    page->slotToUserList(page->form()->toMembers->model()->index(0, 0));
    QCOMPARE(host.errors.size(), 2);
    QCOMPARE(page->recipients()->memberCount(), 10);

    PeltoConvofindService request;
    QCOMPARE(page->fillConvofind(&request), 10);
    QCOMPARE(request.userIds.size(), 10);
}

void TestNewConvoPage::nameFieldFollowsChips()
{
    Ui_PeltoNewConvoPage *ui = page->form();
    page->slotToUser(users.at(0));
    QVERIFY(ui->convoTag->isHidden());
    page->slotToUser(users.at(2));
    QVERIFY(!ui->convoTag->isHidden());
    ui->convoTag->setText(QStringLiteral("Hikers"));

    PeltoConvofindService request;
    QCOMPARE(page->fillConvofind(&request), 2);
    QCOMPARE(request.userIds.keys(), QStringList({"anna", "bob"}));
    QCOMPARE(request.groupTag, QStringLiteral("Hikers"));

    // One chip left: no name field; the empty search enables the controls.
    page->recipients()->removeLastMember();
    QVERIFY(ui->convoTag->isHidden());
    QVERIFY(ui->newConvoControls->isEnabled());
    // A fresh request, so an empty tag comes from the page and not from the earlier fill. The test
    // never cleared "Hikers" from the field, yet with one chip it is not sent.
    PeltoConvofindService single;
    QCOMPARE(page->fillConvofind(&single), 1);
    QVERIFY(single.groupTag.isEmpty());

    page->recipients()->removeLastMember();
    QVERIFY(ui->convoTag->isHidden());
    QVERIFY(!ui->newConvoControls->isEnabled());
}

void TestNewConvoPage::createButtonAndRequest()
{
    QCOMPARE(controls->objectName(), QStringLiteral("PeltoNewMessageControls"));
    // text() returns the label with its mnemonic mark, so the ampersand belongs to the expected
    // value.
    QCOMPARE(controls->button()->text(), QStringLiteral("Create &Message"));
    page->slotToUser(users.at(1));
    QVERIFY(page->form()->newConvoControls->isEnabled());
    QTest::mouseClick(controls->button(), Qt::LeftButton);
    QCOMPARE(host.convoStarts, 1);
    QVERIFY(!host.lastExisting);

    // Escape ends the page.
    QSignalSpy done(page, &PeltoNewConvoPage::signalCompleted);
    QTest::keyClick(page, Qt::Key_Escape);
    QVERIFY(done.count() >= 1);
}

void TestNewConvoPage::addingFriendsToConversation()
{
    PeltoCore::PeltoConvo convo(-1);
    // The members are borrowed from `users`, which cleanup deletes; the list is emptied at the
    // end, before this local object goes.
    convo.members = {users.at(0), users.at(2)};
    convo.setVGroupTagValues(QByteArray(), QStringLiteral("Climbers"));
    page->editConvo(&convo);
    QCOMPARE(page->header()->titleLabel()->text(), QStringLiteral("Add friends to conversation"));
    QCOMPARE(chipIds(), QStringList({"anna", "bob"}));
    QCOMPARE(page->form()->convoTag->text(), QStringLiteral("Climbers"));
    QVERIFY(!page->form()->convoTag->isHidden());
    QCOMPARE(offered(), QStringList({"hannah", "me01"}));

    page->slotToUser(users.at(1));
    QTest::mouseClick(controls->button(), Qt::LeftButton);
    QCOMPARE(host.lastExisting, &convo);

    // Return in the name field starts it too while the page is open.
    QTest::keyClick(page->form()->convoTag, Qt::Key_Return);
    // One start from the button and one from Return.
    QCOMPARE(host.convoStarts, 2);
    convo.members.clear();
}

QTEST_MAIN(TestNewConvoPage)
#include "tst_newconvopage.moc"
