// The friends page: the entry row filters the list as one types (also the
// contact rows), submits the text lower-cased and closes by its button or
// Escape; the rows' menu lets a friend be messaged only as the privacy list
// allows; selecting rows by user, and leaving the page removes the filter.

#include "session/PeltoFriendsPage.h"

#include "FriendsPagesTestSupport.h"
#include "contacts/Contact.h"
#include "forms/ui_PeltoFriendsPage.h"
#include "peltowidgets/UserDelegate.h"
#include "testlib/ScreenTestSupport.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace FriendsPagesTest;

// Lets a QVariant hold a UserMember pointer. QSignalSpy keeps signal arguments as QVariants, and
// selectUserRowAndCurrentMember reads the clicked row back with value<UserMember *>().
Q_DECLARE_METATYPE(UserMember *)

class TestFriendsPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void filterAsOneTypes_data();
    void filterAsOneTypes();
    void returnSubmitsLowerCase_data();
    void returnSubmitsLowerCase();
    void entryRowOpensAndCloses();
    void messageActionFollowsPrivacyList_data();
    void messageActionFollowsPrivacyList();
    void contactRowOpensNoMenu();
    void selectUserRowAndCurrentMember();
    void leavingThePageRemovesTheFilter();

private:
    // Files the new user twice: in users, which cleanup deletes, and in cache under its hash,
    // which the delegate lists. The order of calls matters, because tests pick users by position:
    // after init, users.at(1) is bob and users.at(2) is carla.
    PeltoCore::PeltoUser *add(const QString &id, const QString &alias, int rowId)
    {
        PeltoCore::PeltoUser *user = makeUser(id, alias, rowId);
        users.append(user);
        putItem(cache, user->userIDHash, user);
        return user;
    }
    // Goes by each row's own hidden flag, not by what is scrolled into view, so the result doesn't
    // depend on the window's height. The texts come in allRows() order, which the expected lists
    // rely on.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (UserMember *row : page->allRows()) {
            if (!row->isHidden())
                texts << row->text();
        }
        return texts;
    }
    // Opens the rows' menu on the current row and reads it before closing it.
    QMenu *openMenuOnCurrentRow(bool *messageEnabled);

    PeltoNotifyList cache;
    // Must outlive the page, since its rows point to these users.
    QList<PeltoCore::PeltoUser *> users;
    QList<Contact *> contacts;
    PeltoFriendsPage *page = nullptr;
};

void TestFriendsPage::initTestCase()
{
    QVERIFY(ScreenTest::installProgramLook());
    // Done once, before any test creates a spy on a signal that carries this pointer.
    qRegisterMetaType<UserMember *>();
}

void TestFriendsPage::init()
{
    page = new PeltoFriendsPage;
    page->resize(560, 520);
    page->createUserDelegate(nullptr);
    UserDelegate *first = page->userDelegate();
    // A second call must keep the delegate already made; the comparison below checks that the
    // pointer is unchanged.
    page->createUserDelegate(nullptr);
    QCOMPARE(page->userDelegate(), first);

    add(QStringLiteral("anna"), QStringLiteral("Anna"), 1);
    // With no alias the row shows the ID alone, "bob", while the user above shows both, "Anna
    // (anna)".
    add(QStringLiteral("bob"), QString(), 2);
    add(QStringLiteral("carla"), QString(), 3);
    // The cache is filled before it is attached, so the three friends are there when the delegate
    // first sees the list.
    page->userDelegate()->attachList(&cache);
    auto *contact = new Contact(Contact::Google);
    contact->name = QStringLiteral("alfa");
    contacts.append(contact);
    page->userDelegate()->setContacts(contacts);
    page->show();
    // The tests send real mouse and key events, so the window has to be on screen before they
    // start.
    QVERIFY(QTest::qWaitForWindowExposed(page));
}

void TestFriendsPage::cleanup()
{
    // Runs from borrower to owner: the delegate lets go of the cache, the page goes, and only then
    // are the cache emptied and the users and contacts deleted. Deleting users earlier would leave
    // rows with dangling pointers.
    page->userDelegate()->detachList();
    delete page;
    clearList(cache);
    qDeleteAll(users);
    // The same test object serves every test, and init appends to these lists again. Without
    // clearing them, users.at(1) would be a deleted user from the test before.
    users.clear();
    qDeleteAll(contacts);
    contacts.clear();
    UserMember::clearRegistry();
}

void TestFriendsPage::filterAsOneTypes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("nothing typed") << QString()
                                   << QStringList({"Anna (anna)", "bob", "carla", "Google Contacts", "alfa"});
    QTest::newRow("lower case does not match upper") << QStringLiteral("An") << QStringList({"Anna (anna)"});
    // "rl" occurs in "carla" but not in "alfa", so the contact row goes, and its header with it.
    QTest::newRow("contact row filtered like a friend")
        << QStringLiteral("rl") << QStringList({"carla"});
    // "lf" occurs in "alfa" but not in "Google Contacts": a header is matched by its own caption
    // and isn't kept for the sake of a contact below it.
    QTest::newRow("contact row kept, its header filtered") << QStringLiteral("lf") << QStringList({"alfa"});
    QTest::newRow("no row contains it") << QStringLiteral("zz") << QStringList();
}

void TestFriendsPage::filterAsOneTypes()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    // The entry row starts hidden, so the button has to open it before keys go to the field.
    QTest::mouseClick(page->form()->addFriend, Qt::LeftButton);
    QTest::keyClicks(page->form()->newFriend, typed);
    // The header row's text is its caption.
    QStringList texts = shownTexts();
    for (UserMember *row : page->allRows()) {
        // The expected lists name the header by its caption, so its text is swapped for that. A
        // hidden header must be skipped: its text isn't in texts, and indexOf would give -1 as the
        // position to replace.
        if (row->isHeader() && !row->isHidden())
            texts.replace(texts.indexOf(row->text()), row->caption);
    }
    QCOMPARE(texts, shown);
    if (typed == QLatin1String("An"))
        QVERIFY(grab(page, QStringLiteral("friendsPage-filtered")));

    // Emptying the field must bring back every row, header and contact included, without closing
    // the entry row.
    page->form()->newFriend->clear();
    QCOMPARE(shownTexts().size(), page->allRows().size());
}

void TestFriendsPage::returnSubmitsLowerCase_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("submitted");
    QTest::newRow("mixed case ID") << QStringLiteral("NewFriend") << QStringLiteral("newfriend");
    // Only the case changes: the leading blank reaches the signal, so whoever receives it gets
    // untrimmed text.
    QTest::newRow("e-mail, blanks kept") << QStringLiteral(" Bo@Mail.Example") << QStringLiteral(" bo@mail.example");
    QTest::newRow("empty") << QString() << QString();
}

void TestFriendsPage::returnSubmitsLowerCase()
{
    QFETCH(QString, typed);
    QFETCH(QString, submitted);
    QSignalSpy spy(page, &PeltoFriendsPage::signalNewFriend);
    QTest::mouseClick(page->form()->addFriend, Qt::LeftButton);
    QTest::keyClicks(page->form()->newFriend, typed);
    QTest::keyClick(page->form()->newFriend, Qt::Key_Return);
    // Return gives exactly one signal, even for an empty field, which submits an empty string.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toString(), submitted);
    // Submitting leaves the entry row open; closing it is a separate step.
    QVERIFY(!page->form()->friendFrame->isHidden());
}

void TestFriendsPage::entryRowOpensAndCloses()
{
    Ui_PeltoFriendsPage *ui = page->form();
    QVERIFY(ui->friendFrame->isHidden());
    QCOMPARE(ui->newFriend->maxLength(), 256);
    QTest::mouseClick(ui->addFriend, Qt::LeftButton);
    QVERIFY(!ui->friendFrame->isHidden());
    QVERIFY(!ui->addFriend->isEnabled());
    QTest::keyClicks(ui->newFriend, QStringLiteral("bo"));
    QCOMPARE(shownTexts(), QStringList({"bob"}));

    // Escape released on the page closes the row and shows every row again.
    QTest::keyClick(ui->newFriend, Qt::Key_Escape);
    QVERIFY(ui->friendFrame->isHidden());
    QVERIFY(ui->addFriend->isEnabled());
    QVERIFY(ui->newFriend->text().isEmpty());
    QCOMPARE(shownTexts().size(), page->allRows().size());

    // The second round closes by the button, with text typed first so that the check for an empty
    // field proves something.
    QTest::mouseClick(ui->addFriend, Qt::LeftButton);
    QTest::keyClicks(ui->newFriend, QStringLiteral("x"));
    QTest::mouseClick(ui->cancelFriend, Qt::LeftButton);
    QVERIFY(ui->friendFrame->isHidden());
    QVERIFY(ui->newFriend->text().isEmpty());
}

QMenu *TestFriendsPage::openMenuOnCurrentRow(bool *messageEnabled)
{
    QListWidget *list = page->usersList();
    // visualRect gives viewport coordinates, the same ones in which contactRowOpensNoMenu passes a
    // point outside the rows.
    const QPoint pos = list->visualRect(list->currentIndex()).center();
    QMenu *seen = nullptr;
    // Queued before the slot is called, so it can run while the menu is up, even if the slot
    // blocks until the menu closes. With no popup it returns early, leaving seen null and
    // *messageEnabled untouched.
    QTimer::singleShot(0, this, [&] {
        seen = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!seen)
            return;
        *messageEnabled = page->form()->actMessageFriend->isEnabled();
        QCOMPARE(seen->actions(), QList<QAction *>({page->form()->actShowFriend, page->form()->actMessageFriend,
                                                    page->form()->actDeleteFriend}));
        seen->close();
    });
    page->slotFriendsContextMenu(pos);
    // If the slot came back without opening a menu, the timer is still pending. It has to run
    // here, because it captures this function's locals by reference. The callers use the returned
    // pointer only as a yes or no.
    QCoreApplication::processEvents();
    return seen;
}

void TestFriendsPage::messageActionFollowsPrivacyList_data()
{
    QTest::addColumn<bool>("allowList");
    QTest::addColumn<bool>("onList");
    QTest::addColumn<bool>("enabled");
    // The action is enabled exactly when both flags are equal: a block list shuts out those on it,
    // an allow list those who aren't.
    QTest::newRow("block list, not listed") << false << false << true;
    QTest::newRow("block list, blocked") << false << true << false;
    QTest::newRow("allow list, listed") << true << true << true;
    QTest::newRow("allow list, not listed") << true << false << false;
}

void TestFriendsPage::messageActionFollowsPrivacyList()
{
    QFETCH(bool, allowList);
    QFETCH(bool, onList);
    QFETCH(bool, enabled);
    page->allowListMode = allowList;
    users.at(1)->onPrivacyList = onList;
    page->selectUserRow(users.at(1)->id);
    QCOMPARE(page->currentMember()->user, users.at(1));

    // Starts as the opposite of what is expected, so the comparison can pass only if the menu's
    // state was really read.
    bool messageEnabled = !enabled;
    QVERIFY(openMenuOnCurrentRow(&messageEnabled));
    QCOMPARE(messageEnabled, enabled);

    QSignalSpy show(page, &PeltoFriendsPage::signalActShowFriendTriggered);
    page->form()->actShowFriend->trigger();
    QCOMPARE(show.count(), 1);
}

void TestFriendsPage::contactRowOpensNoMenu()
{
    QListWidget *list = page->usersList();
    // Each row without a user becomes current in turn and the last one stays so, which is the
    // contact "alfa" below its header.
    for (UserMember *row : page->allRows()) {
        if (!row->user)
            list->setCurrentItem(row);
    }
    QVERIFY(!page->currentMember()->user);
    bool unused = false;
    QVERIFY(!openMenuOnCurrentRow(&unused));

    // A press outside the current row opens nothing either.
    page->selectUserRow(users.first()->id);
    // Checked before the call too, so that a popup found afterwards could only come from the slot.
    QVERIFY(!QApplication::activePopupWidget());
    page->slotFriendsContextMenu(QPoint(-5, -5));
    QVERIFY(!QApplication::activePopupWidget());
}

void TestFriendsPage::selectUserRowAndCurrentMember()
{
    Ui_PeltoFriendsPage *ui = page->form();
    page->selectUserRow(users.at(2)->id);
    QCOMPARE(page->currentMember()->user, users.at(2));

    QTest::mouseClick(ui->addFriend, Qt::LeftButton);
    // The row IDs are 1 to 3, so 999 finds nobody: carla stays selected, yet the entry row still
    // closes.
    page->selectUserRow(999);
    QCOMPARE(page->currentMember()->user, users.at(2));
    QVERIFY(ui->friendFrame->isHidden());

    page->selectFirstRow();
    QCOMPARE(page->usersList()->currentRow(), 0);
    QSignalSpy clicked(page, &PeltoFriendsPage::signalUserMemberClicked);
    QListWidget *list = page->usersList();
    // Mouse events of an item view go to its viewport. The point is 60 pixels right and 10 down
    // from the corner of the second row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(1)).topLeft() + QPoint(60, 10));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().value<UserMember *>(), page->allRows().at(1));

    // Detaching takes away the friends' rows only; the contact rows need their own call before the
    // list is empty and currentMember() gives null. Since cleanup detaches once more, detachList
    // must accept having no list attached.
    page->userDelegate()->detachList();
    page->userDelegate()->removeContactRows();
    QCOMPARE(page->usersList()->count(), 0);
    QVERIFY(!page->currentMember());
}

void TestFriendsPage::leavingThePageRemovesTheFilter()
{
    Ui_PeltoFriendsPage *ui = page->form();
    QTest::mouseClick(ui->addFriend, Qt::LeftButton);
    QTest::keyClicks(ui->newFriend, QStringLiteral("zz"));
    QVERIFY(shownTexts().isEmpty());
    page->pageLeft();
    QCOMPARE(shownTexts().size(), page->allRows().size());
    // The filter's flag is checked apart from the hidden state, so no row may be visible and still
    // marked as filtered out.
    for (UserMember *row : page->allRows())
        QVERIFY(!row->filteredOut);
    QVERIFY(ui->friendFrame->isHidden());

    page->setFriendlessVisible(true);
    QVERIFY(!ui->friendlessFrame->isHidden());
    page->setFriendlessVisible(false);
    QVERIFY(ui->friendlessFrame->isHidden());
}

QTEST_MAIN(TestFriendsPage)
#include "tst_friendspage.moc"
