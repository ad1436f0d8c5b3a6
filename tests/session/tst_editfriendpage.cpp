// The edit-friend page: name and ID lines, the block, favourite and key
// states, the nickname edited in place with Escape restoring it, every action
// off on one's own account, the picture link, and the key request.

#include "session/PeltoEditFriendPage.h"
#include "session/PeltoPageHeader.h"

#include "FriendsPagesTestSupport.h"
#include "forms/ui_PeltoEditFriendPage.h"
#include "peltowidgets/PeltoLabel.h"
#include "peltowidgets/PeltoLineEdit.h"
#include "peltowidgets/PeltoStyle.h"
#include "peltowidgets/PeltoToolButton.h"
#include "testlib/ScreenTestSupport.h"

#include <QFileDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace FriendsPagesTest;

// Exercises one edit page against a recording host that stands in for the main program. Before
// each test function and each data row a new page and a new user are made, and both are deleted
// afterwards. A test sets fields of the user, hands it to the page again or asks for a refresh,
// then clicks and types, and reads the result from the widgets, the signals or the host's
// counters. Changing the user is not enough by itself: the tests always follow it with one of
// those two calls before they look at the page. Focus and hover checks also rely on the window
// being active, which the set-up waits for.
class TestEditFriendPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void nameAndIdLines_data();
    void nameAndIdLines();
    void longNameElided();
    void states_data();
    void states();
    void hoverLookLeavesWithThePointer_data();
    void hoverLookLeavesWithThePointer();
    void nicknameEditedInPlace();
    void escapeRestoresNickname();
    void ownAccountHasEveryActionOff();
    void pictureLink();
    void keyRequestAndSection();
    void withoutKeyVerification();

private:
    // Hands the user to the page with the name the host would display for it. allowList tells the
    // page how to read the user's place on the privacy list: as blocked when false, as permitted
    // when true.
    void show(PeltoCore::PeltoUser *shown, bool allowList = false)
    {
        page->setUser(shown, shown->userName(), host.userDisplayName(shown), allowList);
    }

    // The page keeps working with the address of this object, so it is a member that outlives each
    // page and is reset in place.
    RecordingHost host;
    // Both pointers belong to the fixture: init() makes the objects and cleanup() deletes them, so
    // a test must not delete either.
    PeltoCore::PeltoUser *user = nullptr;
    PeltoEditFriendPage *page = nullptr;
};

void TestEditFriendPage::initTestCase()
{
    QVERIFY(ScreenTest::installProgramLook());
}

void TestEditFriendPage::init()
{
    // Assigning a fresh host clears the counters of the previous test while its address stays the
    // same.
    host = RecordingHost();
    // The own-account test depends on this name: a user called "me01" is the account itself, "zoe"
    // is a friend.
    host.ownName = QStringLiteral("me01");
    user = makeUser(QStringLiteral("zoe"), QString(), 7);
    host.requestTarget = user;
    page = new PeltoEditFriendPage;
    page->setMain(&host);
    page->enableKeyVerification();
    page->resize(640, 640);
    page->show();
    // The window must be on screen and active before a test starts, or focus, key and pointer
    // checks would depend on timing.
    QVERIFY(QTest::qWaitForWindowExposed(page));
    page->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(page));
}

// Deletion is done here and not in the tests, because a failed check returns early from the test
// function while cleanup() still runs. The page goes first, since it was given a pointer to the
// user.
void TestEditFriendPage::cleanup()
{
    delete page;
    delete user;
}

void TestEditFriendPage::nameAndIdLines_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("idLine");
    // The id has a part after the @ that must not show: the ID line reads "Pelto ID: zoe" in both
    // rows. Without a nickname the line is hidden, as it would only repeat the name above it.
    QTest::newRow("no nickname") << QStringLiteral("zoe@pelto") << QString() << QStringLiteral("zoe") << false;
    QTest::newRow("nickname") << QStringLiteral("zoe") << QStringLiteral("Zoe K") << QStringLiteral("Zoe K") << true;
}

void TestEditFriendPage::nameAndIdLines()
{
    QFETCH(QString, id);
    QFETCH(QString, alias);
    QFETCH(QString, label);
    QFETCH(bool, idLine);
    user->userIdText = id;
    user->aliasText = alias;
    // Calls setUser directly and not through show(), so that the row alone decides the user name
    // and the display name; without an alias the display name is the user name.
    page->setUser(user, QStringLiteral("zoe"), alias.isEmpty() ? QStringLiteral("zoe") : alias, false);
    Ui_PeltoEditFriendPage *ui = page->form();
    QCOMPARE(ui->nickNameLabel->text(), label);
    // isHidden() asks for the widget's own flag, so the answer does not depend on whether its
    // parents are shown.
    QCOMPARE(!ui->peltoid->isHidden(), idLine);
    // The text is filled in even when the line is hidden, so this holds for both rows.
    QCOMPARE(ui->peltoid->text(), QStringLiteral("Pelto ID: zoe"));
    QCOMPARE(ui->editIconLabel->text(), QStringLiteral("Add Photo"));
    QCOMPARE(page->header()->titleLabel()->text(), QStringLiteral("Edit friend"));
    QVERIFY(page->header()->backButton());
    QSignalSpy back(page, &PeltoEditFriendPage::signalBack);
    page->header()->backButton()->click();
    QCOMPARE(back.count(), 1);
}

void TestEditFriendPage::longNameElided()
{
    // Eighty wide letters are far more than the label has room for, whatever the font.
    user->aliasText = QString(80, QLatin1Char('W'));
    show(user);
    const QString shown = page->form()->nickNameLabel->text();
    // 0x2026 is the single ellipsis character, not three dots.
    QVERIFY(shown.endsWith(QChar(0x2026)));
    // The width is measured in the label's own font; the shortened text, ellipsis included, may
    // take at most 400 pixels.
    QVERIFY(QFontMetrics(page->form()->nickNameLabel->font()).horizontalAdvance(shown) <= 400);
}

// A user is blocked exactly when allowList and onList differ. On a block list (false), being on it
// (true) blocks; on an allow list (true), not being on it (false) blocks; true with true, as in
// the last row, does not. The verified values 0, 1 and 2 stand for the texts "Unverified",
// "Verified" and "Request sent ...". A row with an empty render name saves no picture.
void TestEditFriendPage::states_data()
{
    QTest::addColumn<bool>("allowList");
    QTest::addColumn<bool>("onList");
    QTest::addColumn<bool>("starred");
    QTest::addColumn<int>("verified");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("render");
    QTest::newRow("plain") << false << false << false << 0 << false << QStringLiteral("Unverified") << QString();
    QTest::newRow("blocked") << false << true << false << 0 << true << QStringLiteral("Unverified")
                             << QStringLiteral("blocked");
    QTest::newRow("allow list, not on it") << true << false << false << 0 << true << QStringLiteral("Unverified")
                                           << QString();
    QTest::newRow("starred") << false << false << true << 0 << false << QStringLiteral("Unverified")
                             << QStringLiteral("starred");
    QTest::newRow("verified") << false << false << false << 1 << false << QStringLiteral("Verified")
                              << QStringLiteral("verified");
    QTest::newRow("request sent") << true << true << true << 2 << false << QStringLiteral("Request sent ...")
                                  << QString();
}

void TestEditFriendPage::states()
{
    QFETCH(bool, allowList);
    QFETCH(bool, onList);
    QFETCH(bool, starred);
    QFETCH(int, verified);
    QFETCH(bool, blocked);
    QFETCH(QString, status);
    QFETCH(QString, render);
    user->onPrivacyList = onList;
    user->isStarred = starred;
    user->Verified = verified;
    // The fields above are set first, because the page works out its buttons and texts when it is
    // given the user.
    show(user, allowList);
    Ui_PeltoEditFriendPage *ui = page->form();
    QCOMPARE(ui->labelBlock->text(), blocked ? QStringLiteral("unblock") : QString());
    QCOMPARE(ui->blockUser->toolTip(), blocked ? QStringLiteral("Unblock") : QStringLiteral("Block"));
    // A blocked friend cannot be messaged, while blocking and starring stay possible so that
    // either can be undone.
    QCOMPARE(ui->addConvo->isEnabled(), !blocked);
    QCOMPARE(ui->starUser->toolTip(), starred ? QStringLiteral("Remove Favorite") : QStringLiteral("Add Favorite"));
    QCOMPARE(ui->kvStatusText->text(), status);
    QVERIFY(ui->validateUserButton->isEnabled());

    QSignalSpy block(page, &PeltoEditFriendPage::signalBlockUser);
    QSignalSpy star(page, &PeltoEditFriendPage::signalStarUser);
    QSignalSpy convo(page, &PeltoEditFriendPage::signalConvoStart);
    QTest::mouseClick(ui->blockUser, Qt::LeftButton);
    QTest::mouseClick(ui->starUser, Qt::LeftButton);
    QTest::mouseClick(ui->addConvo, Qt::LeftButton);
    QCOMPARE(block.count(), 1);
    QCOMPARE(star.count(), 1);
    // A disabled button swallows the click, so a blocked user gives no conversation signal and any
    // other user gives one.
    QCOMPARE(convo.count(), blocked ? 0 : 1);

    if (!render.isEmpty()) {
        page->slotValidateUser();
        QVERIFY(grab(page, QStringLiteral("userinfoPage-") + render));
    }

    // A removed friend cannot be messaged either, nor verified.
    user->isHidden = true;
    // The same user is handed over again, since the page has to read the changed flag before the
    // buttons can follow.
    show(user, allowList);
    QVERIFY(!ui->addConvo->isEnabled());
    QVERIFY(!ui->validateUserButton->isEnabled());
}

// The pointer passes over an action button and away: the button looks as it
// did before, whether that look was a state sheet or the page's own rule.
void TestEditFriendPage::hoverLookLeavesWithThePointer_data()
{
    QTest::addColumn<QString>("button");
    // Each text is both the row's name and the object name by which the button is found, so
    // renaming a button in the form breaks its row.
    for (const char *name : {"trashUser", "addConvo", "starUser", "blockUser", "validateUserButton"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestEditFriendPage::hoverLookLeavesWithThePointer()
{
    QFETCH(QString, button);
    show(user);
    auto *target = page->findChild<PeltoToolButton *>(button);
    // The pointer is tested before it is used: findChild gives null when no button of that name
    // and class exists.
    QVERIFY(target && target->isVisible());
    // Remembered before the pointer arrives, because the normal look may be a state sheet or no
    // sheet at all.
    const QString before = target->styleSheet();
    const QString hover = PeltoStyle::styleBlock(button + QStringLiteral("#hover"));
    // An empty block would equal the sheet of a button that has none, and the hover check below
    // would pass without any change of look.
    QVERIFY(!hover.isEmpty());

    QTest::mouseMove(target, target->rect().center());
    QTRY_COMPARE(target->styleSheet(), hover);
    // The target is a spot three pixels inside the page's lower left corner, so the pointer leaves
    // the button but stays in the window.
    QTest::mouseMove(page, QPoint(3, page->height() - 3));
    QTRY_COMPARE(target->styleSheet(), before);
    QVERIFY(grab(page, QStringLiteral("userinfoPage-after-hover-") + button));
}

void TestEditFriendPage::nicknameEditedInPlace()
{
    show(user);
    Ui_PeltoEditFriendPage *ui = page->form();
    // Label and edit field take turns: the field stays hidden until the label is clicked, then the
    // label hides in its place.
    QVERIFY(ui->nickname->isHidden());
    QSignalSpy changed(page, &PeltoEditFriendPage::signalNickNameChanged);
    QTest::mouseClick(ui->nickNameLabel, Qt::LeftButton);
    QVERIFY(!ui->nickname->isHidden());
    QVERIFY(ui->nickNameLabel->isHidden());
    // Typing waits until the field has the focus, so editing has really begun when the first key
    // arrives.
    QTRY_VERIFY_WITH_TIMEOUT(ui->nickname->hasFocus(), 2000);
    QTest::keyClicks(ui->nickname, QStringLiteral("Zed"));
    QTest::keyClick(ui->nickname, Qt::Key_Return);
    QCOMPARE(changed.count(), 1);
    // The result is exactly "Zed", so nothing of the displayed "zoe" may be left in the field when
    // editing starts.
    QCOMPARE(page->nicknameText(), QStringLiteral("Zed"));
    QVERIFY(ui->nickname->isHidden());
    QCOMPARE(ui->nickNameLabel->text(), QStringLiteral("Zed"));
}

void TestEditFriendPage::escapeRestoresNickname()
{
    user->aliasText = QStringLiteral("Zoe K");
    show(user);
    Ui_PeltoEditFriendPage *ui = page->form();
    QSignalSpy changed(page, &PeltoEditFriendPage::signalNickNameChanged);
    QTest::mouseClick(ui->nickNameLabel, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(ui->nickname->hasFocus(), 2000);
    // The pointer entering the field marks where editing began.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(ui->nickname, &enter);
    // Selecting everything makes the typed text replace the old name and not extend it.
    ui->nickname->selectAll();
    QTest::keyClicks(ui->nickname, QStringLiteral("Other"));
    // Confirms that the name really changed before Escape; without it the test would also pass if
    // the keys had never arrived.
    QCOMPARE(ui->nickname->text(), QStringLiteral("Other"));
    QTest::keyClick(ui->nickname, Qt::Key_Escape);
    // The restored name is what the page reports.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(page->nicknameText(), QStringLiteral("Zoe K"));
    QCOMPARE(ui->nickNameLabel->text(), QStringLiteral("Zoe K"));
    QVERIFY(ui->nickname->isHidden());
}

void TestEditFriendPage::ownAccountHasEveryActionOff()
{
    // This name equals the host's ownName set in init(), which is how the page can tell the own
    // account.
    PeltoCore::PeltoUser *own = makeUser(QStringLiteral("me01"), QString(), 1);
    show(own);
    Ui_PeltoEditFriendPage *ui = page->form();
    // The casts give the buttons one common type, which the braced list needs for the loop.
    for (QWidget *button : {static_cast<QWidget *>(ui->addConvo), static_cast<QWidget *>(ui->validateUserButton),
                            static_cast<QWidget *>(ui->trashUser), static_cast<QWidget *>(ui->blockUser),
                            static_cast<QWidget *>(ui->starUser)})
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    // Another friend gets them back.
    show(user);
    // The same page is used again, so this shows that the disabled state does not stick to the
    // buttons.
    QVERIFY(ui->trashUser->isEnabled());
    QSignalSpy trash(page, &PeltoEditFriendPage::signalTrashUser);
    QTest::mouseClick(ui->trashUser, Qt::LeftButton);
    QCOMPARE(trash.count(), 1);
    // The signal names the friend by user name and not by pointer or nickname.
    QCOMPARE(trash.first().first().toString(), QStringLiteral("zoe"));
    // The page has been showing the other user since the second show(), so this one can go.
    delete own;
}

void TestEditFriendPage::pictureLink()
{
    // The icon signal carries a QImage, and the spy needs its type registered to record it.
    qRegisterMetaType<QImage>();
    QSignalSpy icon(page, &PeltoEditFriendPage::signalSetIcon);
    QSignalSpy blockLogoff(page, &PeltoEditFriendPage::signalBlockLogoff);
    QSignalSpy allowLogoff(page, &PeltoEditFriendPage::signalAllowLogoff);
    show(user);

    // "Add Photo" opens the dialog; cancelling it changes nothing.
    QTimer::singleShot(0, this, [] {
        // The dialog blocks slotBadgeClicked() until it is closed, so the timer is set beforehand
        // and fires inside the dialog's own event loop. Without it the test would hang here.
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    page->slotBadgeClicked();
    // Logging off is held back while the dialog is open and must be allowed again even after a
    // cancel, so the two signals have to come in pairs.
    QCOMPARE(blockLogoff.count(), 1);
    QCOMPARE(allowLogoff.count(), 1);
    QCOMPARE(icon.count(), 0);

    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("wide.png"));
    QImage wide(400, 200, QImage::Format_RGB32);
    wide.fill(Qt::red);
    QVERIFY(wide.save(picture));
    page->takePicture(picture);
    // The picture is 400 by 200, and the page reports a square of 200 by 200.
    QCOMPARE(icon.last().first().value<QImage>().size(), QSize(200, 200));
    const QString notPicture = dir.filePath(QStringLiteral("notes.png"));
    QFile file(notPicture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    page->takePicture(notPicture);
    // The file name ends in .png but its content is text. The page still emits the signal, now
    // with a null image, so receivers must be ready for one.
    QVERIFY(icon.last().first().value<QImage>().isNull());

    // With a picture the link removes it without a dialog.
    user->image = new QImage(wide);
    show(user);
    QCOMPARE(page->form()->editIconLabel->text(), QStringLiteral("Remove Photo"));
    // Counted relative to the earlier signals of this test, so only the removal is measured.
    const int before = icon.count();
    page->slotBadgeClicked();
    QCOMPARE(icon.count(), before + 1);
    QVERIFY(icon.last().first().value<QImage>().isNull());
    // The count is still 1 from the cancelled dialog, which shows that removing a picture opened
    // no second one.
    QCOMPARE(blockLogoff.count(), 1);
}

void TestEditFriendPage::keyRequestAndSection()
{
    show(user);
    Ui_PeltoEditFriendPage *ui = page->form();
    QVERIFY(ui->securitySettingsHeader->isHidden());
    // The button works as a switch: this click opens the key section and the same click at the end
    // of the test closes it.
    QTest::mouseClick(ui->validateUserButton, Qt::LeftButton);
    QVERIFY(!ui->securitySettingsHeader->isHidden());
    QVERIFY(!ui->kvEnterKeyText->isHidden());
    QTest::mouseClick(ui->kvSendRequestButton, Qt::LeftButton);
    // The request must reach the host exactly once, and the status text changes without a new call
    // to show().
    QCOMPARE(host.keyRequests, 1);
    QCOMPARE(ui->kvStatusText->text(), QStringLiteral("Request sent ..."));

    QSignalSpy import(page, &PeltoEditFriendPage::signalImportVerificationKey);
    QTest::keyClicks(ui->kvEnterKeyText, QStringLiteral("ABCD"));
    QCOMPARE(page->keyText(), QStringLiteral("ABCD"));
    QTest::mouseClick(ui->kvEnterKeyButton, Qt::LeftButton);
    QCOMPARE(import.count(), 1);
    // The test sets the verified state itself; the page learns of it only through the refresh on
    // the next line.
    user->Verified = 1;
    page->refreshUserState();
    QCOMPARE(ui->kvStatusText->text(), QStringLiteral("Verified"));

    QTest::mouseClick(ui->validateUserButton, Qt::LeftButton);
    QVERIFY(ui->securitySettingsHeader->isHidden());
}

void TestEditFriendPage::withoutKeyVerification()
{
    // init() has switched verification on, so this also covers turning it off on a page that is
    // already shown.
    page->disableKeyVerification();
    show(user);
    Ui_PeltoEditFriendPage *ui = page->form();
    QVERIFY(ui->validateUserButton->isHidden());
    // An index of -1 means the button is out of the layout altogether; merely hiding it would
    // leave its place in the grid.
    QCOMPARE(ui->gridLayoutToolbuttons->indexOf(ui->validateUserButton), -1);
    const QString before = ui->kvStatusText->text();
    user->Verified = 1;
    page->refreshUserState();
    // With verification off, a refresh must leave the status text alone even though the user now
    // counts as verified.
    QCOMPARE(ui->kvStatusText->text(), before);
}

// Supplies main() with the QApplication that the page needs; the moc include has to follow the
// class it describes.
QTEST_MAIN(TestEditFriendPage)
#include "tst_editfriendpage.moc"
