// The session page frame (header above content frame), the page header's
// title and back arrow, and what each page's constructor adds to its form.

#include "session/PeltoAccountPage.h"
#include "session/PeltoAutoLogoutPage.h"
#include "session/PeltoAutoUnlockPage.h"
#include "session/PeltoBlockListPage.h"
#include "session/PeltoChangePasswordPage.h"
#include "session/PeltoDefaultDestructionPage.h"
#include "session/PeltoEditFriendPage.h"
#include "session/PeltoFriendFinderPage.h"
#include "session/PeltoFriendsPage.h"
#include "session/PeltoIDConnectionsPage.h"
#include "session/PeltoNewConvoPage.h"
#include "session/PeltoNotificationsPage.h"
#include "session/PeltoPageHeader.h"
#include "session/PeltoPrivacySupportPage.h"
#include "session/PeltoSessionPage.h"
#include "session/PeltoShredderPage.h"
#include "session/PeltoUpdatePasswordPage.h"

#include "app/PeltoConfig.h"
#include "forms/ui_PeltoAccountPage.h"
#include "forms/ui_PeltoDefaultDestructionPage.h"
#include "forms/ui_PeltoEditFriendPage.h"
#include "forms/ui_PeltoNewConvoPage.h"
#include "forms/ui_PeltoNotificationsPage.h"
#include "forms/ui_PeltoPrivacySupportPage.h"
#include "peltowidgets/PeltoLabel.h"
#include "peltowidgets/PeltoStyle.h"
#include "peltowidgets/PeltoToolButton.h"
#include "testlib/ScreenTestSupport.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <memory>

using PageMaker = std::function<PeltoSessionPage *()>;
// QFETCH and QTest::addColumn need the type known to Qt's meta-type system, so this must stay
// above the first use of PageMaker as a column.
Q_DECLARE_METATYPE(PageMaker)

class TestSessionPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void frame();
    void keepsAGivenName();
    void headerTitleAtTheLeft();
    void backArrowMovesTheTitleAndSignals();
    void longerTitleGrowsTheLabel();
    // QtTest calls the slot ending in _data first and then runs the slot of the same name once for
    // each row it added.
    void pagesBuildTheirFormsIntoTheContentFrame_data();
    void pagesBuildTheirFormsIntoTheContentFrame();
    void accountLabelTakesItsBlock();
    void editFriendButtonsShowHoverLooks();
    void destructSliderSpansTheSteps();
    void notificationSwitchesCentred();
    void newConvoControlsAdded();
    void supportLinksNameTheDeployment();
};

namespace {
// initTestCase() compares this host with the loaded configuration, so a change here needs the same
// change in the configuration file written for this test.
const QString webHost = QStringLiteral("www.pelto.example");
const QString supportAddress = QStringLiteral("help@pelto.example");

// Puts the page into a laid-out, visible window, because positions inside the header mean nothing
// until a layout has run. The window becomes the page's parent and deletes it, so callers keep the
// window on the stack and create the page with new.
QWidget *showInWindow(QWidget *page, QWidget *window)
{
    page->setParent(window);
    (new QVBoxLayout(window))->addWidget(page);
    window->resize(652, 700);
    window->show();
    return page;
}
} // namespace

// Runs before all other tests; if it fails, QtTest skips them, so the expected texts below are
// compared only when the right configuration is loaded.
void TestSessionPage::initTestCase()
{
    // The deployment configuration is read before main(); CMake writes this
    // test's file into its configuration folder.
    QCOMPARE(PeltoConfig::instance().webHost(), webHost);
    QVERIFY(ScreenTest::installProgramLook());
}

void TestSessionPage::frame()
{
    PeltoSessionPage page;
    QCOMPARE(page.objectName(), QStringLiteral("PeltoSessionPage"));
    QCOMPARE(page.size(), QSize(400, 300));
    // "Form" is the title Qt Designer gives a new widget form.
    QCOMPARE(page.windowTitle(), QStringLiteral("Form"));
    QVERIFY(!page.settingsStore());

    auto *hdrFrame = page.findChild<QFrame *>(QStringLiteral("hdrFrame"));
    auto *contentFrame = page.findChild<QFrame *>(QStringLiteral("contentFrame"));
    auto *hdrWidget = page.findChild<PeltoPageHeader *>(QStringLiteral("hdrWidget"));
    // QVERIFY returns from the test when one of the three is missing, which keeps the dereferences
    // below from reaching a null pointer.
    QVERIFY(hdrFrame && contentFrame && hdrWidget);
    QCOMPARE(page.content(), contentFrame);
    QCOMPARE(page.header(), hdrWidget);
    // The header widget sits inside its frame, while both frames are direct children of the page:
    // page, then hdrFrame, then hdrWidget.
    QCOMPARE(hdrWidget->parentWidget(), hdrFrame);
    QCOMPARE(hdrFrame->parentWidget(), &page);
    QCOMPARE(contentFrame->parentWidget(), &page);
    QCOMPARE(hdrFrame->maximumHeight(), 58);
    QCOMPARE(hdrFrame->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(hdrFrame->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(contentFrame->frameShape(), QFrame::NoFrame);
    QCOMPARE(contentFrame->frameShadow(), QFrame::Raised);
    QCOMPARE(contentFrame->lineWidth(), 0);

    // Two nested layouts: the outer one is the page's own and adds no gap or margin, the inner one
    // stacks the two frames.
    auto *outer = page.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout_3"));
    auto *inner = page.findChild<QVBoxLayout *>(QStringLiteral("verticalLayout_2"));
    QVERIFY(outer && inner);
    QCOMPARE(page.layout(), outer);
    QCOMPARE(outer->spacing(), 0);
    QCOMPARE(outer->contentsMargins(), QMargins());
    // indexOf() gives -1 for a widget the layout does not hold directly, so 0 and 1 prove both
    // that the frames are in it and that the header comes above the content.
    QCOMPARE(inner->indexOf(hdrFrame), 0);
    QCOMPARE(inner->indexOf(contentFrame), 1);

    QSettings store(QStringLiteral("Pelto"), QStringLiteral("Nordvane"));
    page.setSettings(&store);
    QCOMPARE(page.settingsStore(), &store);
}

// A derived page starts with the base page's object name, whatever its parent is called, and
// renaming the page leaves the names of its inner widgets as they were.
void TestSessionPage::keepsAGivenName()
{
    QWidget parent;
    parent.setObjectName(QStringLiteral("x"));
    // Declared after its parent so that it is destroyed first and takes itself off the parent; in
    // the other order the parent would delete an object that lives on the stack.
    PeltoAccountPage page(&parent);
    QCOMPARE(page.objectName(), QStringLiteral("PeltoSessionPage"));
    page.setObjectName(QStringLiteral("accountPage"));
    QCOMPARE(page.content()->objectName(), QStringLiteral("contentFrame"));
}

// Without a back arrow the title starts 19 px from the header's left edge.
void TestSessionPage::headerTitleAtTheLeft()
{
    QWidget window;
    PeltoSessionPage *page = new PeltoSessionPage;
    showInWindow(page, &window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    page->header()->setTitle(QStringLiteral("Account"));
    // A new title changes the label's size hint, and the layout answers through a posted event;
    // without this call the geometry read below could still be the old one.
    QApplication::processEvents();
    PeltoLabel *title = page->header()->titleLabel();
    QCOMPARE(title->text(), QStringLiteral("Account"));
    QCOMPARE(title->styleSelector(), QStringLiteral("QLabel#pageHeaderLabel"));
    QCOMPARE(title->styleSheet(), PeltoStyle::styleBlock(QStringLiteral("QLabel#pageHeaderLabel")));
    // The 19 here is the top margin. The left margin is 0, so the 19 px to the left of the title
    // come from the label's position, which is checked next.
    QCOMPARE(title->contentsMargins(), QMargins(0, 19, 0, 0));
    // mapTo() measures in the header's coordinates, however many widgets lie between the label and
    // the header.
    QCOMPARE(title->mapTo(page->header(), QPoint(0, 0)).x(), 19);
    QVERIFY(!page->header()->backButton());
}

// Adding the arrow changes two things for the title: its left margin goes from 0 to 4, and its
// label starts directly after the button instead of at 19.
void TestSessionPage::backArrowMovesTheTitleAndSignals()
{
    QWidget window;
    PeltoSessionPage *page = new PeltoSessionPage;
    showInWindow(page, &window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PeltoPageHeader *header = page->header();
    header->setTitle(QStringLiteral("Privacy & Support"));
    // Both pixel densities go into one icon, which picks the pixmap that suits the requested size
    // and the screen.
    QIcon arrow;
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray.png"));
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray@2x.png"));
    header->addBackButton(arrow);
    QApplication::processEvents();

    PeltoToolButton *back = header->backButton();
    QVERIFY(back);
    QVERIFY(back->styleSelector().isEmpty());
    QCOMPARE(back->contentsMargins(), QMargins());
    QCOMPARE(header->titleLabel()->contentsMargins(), QMargins(4, 19, 0, 0));
    // QRect::right() is left + width - 1, so a neighbour that touches the button starts at right()
    // + 1. A button 20 px wide at 8 would have its right at 27 and the title at 28.
    const int arrowRight = back->geometry().right();
    QCOMPARE(back->geometry().left(), 8);
    QCOMPARE(header->titleLabel()->geometry().left(), arrowRight + 1);

    // The spy has to exist before the click. The click is delivered directly, so the count can be
    // read without waiting.
    QSignalSpy spy(header, &PeltoPageHeader::signalBack);
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
}

void TestSessionPage::longerTitleGrowsTheLabel()
{
    QWidget window;
    PeltoSessionPage *page = new PeltoSessionPage;
    showInWindow(page, &window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    page->header()->setTitle(QStringLiteral("Account"));
    QApplication::processEvents();
    // Width and position are copied now because the same label is measured again after the longer
    // title; it must grow to the right while its left edge stays.
    const int shortWidth = page->header()->titleLabel()->width();
    const int left = page->header()->titleLabel()->x();
    page->header()->setTitle(QStringLiteral("Add friends to conversation"));
    QApplication::processEvents();
    QVERIFY(page->header()->titleLabel()->width() > shortWidth);
    QCOMPARE(page->header()->titleLabel()->x(), left);
}

// Each row holds a function that makes the page, the object name of one widget from that page's
// form, and the title expected right after construction.
void TestSessionPage::pagesBuildTheirFormsIntoTheContentFrame_data()
{
    QTest::addColumn<PageMaker>("make");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("title");
    auto row = [](const char *name, PageMaker make, const char *member, const char *title = "") {
        // The values must be streamed in the order of the columns above: make, member, title.
        QTest::newRow(name) << make << QString(member) << QString(title);
    };
    // The functions only run inside the test, so no page exists while the table is filled and each
    // row gets a fresh one.
    row("account", [] { return new PeltoAccountPage; }, "lvDevices", "Account");
    row("auto logout", [] { return new PeltoAutoLogoutPage; }, "logout1D", "Auto logout");
    row("auto unlock", [] { return new PeltoAutoUnlockPage; }, "checkAutoUnlockMsgs", "Auto unlock messages");
    row("block list", [] { return new PeltoBlockListPage; }, "switchList", "Block list");
    row("change password", [] { return new PeltoChangePasswordPage; }, "chgPwdRepPwdIndicator",
        "Change password");
    row("destruction", [] { return new PeltoDefaultDestructionPage; }, "destructorSlider", "Default destruction");
    row("edit friend", [] { return new PeltoEditFriendPage; }, "kvEnterKeyButton", "Edit friend");
    row("friend finder", [] { return new PeltoFriendFinderPage; }, "checkOutlookContacts", "Friend finder");
    row("friends", [] { return new PeltoFriendsPage; }, "lvUsers", "Pelto friends");
    row("ID connections", [] { return new PeltoIDConnectionsPage; }, "lvEmailList", "ID connections");
    // No title is given, so an empty one is expected: this page gets its title from addControls(),
    // as newConvoControlsAdded() shows.
    row("new conversation", [] { return new PeltoNewConvoPage; }, "toMembers");
    row("notifications", [] { return new PeltoNotificationsPage; }, "checkAudioContact", "Notifications");
    row("privacy and support", [] { return new PeltoPrivacySupportPage; }, "labelVersion", "Privacy & Support");
    row("shredder", [] { return new PeltoShredderPage; }, "progressSuper", "Secure shredder");
    row("update password", [] { return new PeltoUpdatePasswordPage; }, "updPwdCancelButton", "Update Password");
}

void TestSessionPage::pagesBuildTheirFormsIntoTheContentFrame()
{
    QFETCH(PageMaker, make);
    QFETCH(QString, member);
    QFETCH(QString, title);
    // The page has no parent to delete it; the unique_ptr does so even when a failed check returns
    // early.
    std::unique_ptr<PeltoSessionPage> page(make());
    QCOMPARE(page->content()->objectName(), QStringLiteral("contentFrame"));
    // The search starts at the content frame and not at the page, so a form built directly onto
    // the page would not be found.
    QWidget *widget = page->content()->findChild<QWidget *>(member);
    QVERIFY(widget);
    QVERIFY(page->content()->isAncestorOf(widget));
    QVERIFY(!page->settingsStore());
    // The title a page sets when it is built; empty where the screen sets it.
    QCOMPARE(page->header()->titleLabel()->text(), title);
}

void TestSessionPage::accountLabelTakesItsBlock()
{
    PeltoAccountPage page;
    PeltoLabel *label = page.form()->accountChgPwdLabel;
    // The selector shows only which block was asked for; the colour in the style sheet shows that
    // the block was found and applied.
    QCOMPARE(label->styleSelector(), QStringLiteral("QLabel#accountChgPwdLabel"));
    QVERIFY(label->styleSheet().contains(QStringLiteral("color: #f39200")));
}

// Hovering an action button shows its "#hover" block and leaving restores the state look.
void TestSessionPage::editFriendButtonsShowHoverLooks()
{
    PeltoEditFriendPage page;
    Ui_PeltoEditFriendPage *form = page.form();
    for (PeltoToolButton *b : {form->starUser, form->validateUserButton, form->addConvo, form->blockUser, form->trashUser})
        QCOMPARE(b->styleSelector(), QStringLiteral("QToolButton#editFriendButton"));
    QCOMPARE(form->nickNameLabel->styleSelector(), QStringLiteral("QLabel#nickNameLabel"));
    QCOMPARE(form->nickname->styleSheet(), PeltoStyle::styleBlock(QStringLiteral("PeltoLineEdit#NickNameEdit")));

    const QString starred = PeltoStyle::styleBlock(QStringLiteral("#starUser#starred"));
    // Makes sure the block really holds the selected star, since the comparison after the Leave
    // event would say little if the block were empty.
    QVERIFY(starred.contains(QStringLiteral("favorite_selected.png")));
    form->starUser->setStyleSheet(starred);
    // The page is never shown here, so the hover is played by sending the events straight to the
    // button; sendEvent() returns after they have been handled.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(form->starUser, &enter);
    QVERIFY(form->starUser->styleSheet().contains(QStringLiteral("favorite_hover.png")));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(form->starUser, &leave);
    QCOMPARE(form->starUser->styleSheet(), starred);
    // QImage is null both for a file that is missing and for one that can't be decoded; the file
    // name is printed so that a failure tells which picture it was.
    for (const char *file : {"chat.png", "chat_hover.png", "delete.png", "delete_hover.png", "favorite.png", "favorite_selected.png",
                             "favorite_hover.png", "block.png", "block_selected.png", "block_hover.png"})
        QVERIFY2(!QImage(QStringLiteral(":/images/") + file).isNull(), file);
}

void TestSessionPage::destructSliderSpansTheSteps()
{
    PeltoDefaultDestructionPage page;
    // Both ends count, so 0 to 44 gives 45 positions. The message slider on the session screen is
    // checked for the same range in tst_sessionscreen.cpp.
    QCOMPARE(page.form()->destructorSlider->minimum(), 0);
    QCOMPARE(page.form()->destructorSlider->maximum(), 44);
}

void TestSessionPage::notificationSwitchesCentred()
{
    PeltoNotificationsPage page;
    Ui_PeltoNotificationsPage *form = page.form();
    // An aligned layout keeps its preferred size and is centred in its cell, where an unaligned
    // one would be stretched over it.
    for (QHBoxLayout *row : {form->trayConvoLayout, form->trayContactLayout, form->audioInLayout, form->audioOutgoingLayout})
        QCOMPARE(row->alignment(), Qt::AlignCenter);
}

// addControls() returns the new controls' index and sets the page title on each call. With false,
// as for the second set, the controls on show stay: index 1 is returned and the title is already
// the second one, but the first widget is still current.
void TestSessionPage::newConvoControlsAdded()
{
    PeltoNewConvoPage page;
    QWidget *first = new QWidget;
    QWidget *second = new QWidget;
    QCOMPARE(page.addControls(QStringLiteral("New message"), first, true), 0);
    QCOMPARE(page.header()->titleLabel()->text(), QStringLiteral("New message"));
    QCOMPARE(page.addControls(QStringLiteral("Add friends to conversation"), second, false), 1);
    QCOMPARE(page.form()->newConvoControls->currentWidget(), first);
    QCOMPARE(page.header()->titleLabel()->text(), QStringLiteral("Add friends to conversation"));
}

// The link texts are put together from the configured host, so the expected values are built from
// the same constant that initTestCase() checked.
void TestSessionPage::supportLinksNameTheDeployment()
{
    PeltoPrivacySupportPage page;
    Ui_PeltoPrivacySupportPage *form = page.form();
    QCOMPARE(form->PS_pbWebSite->text(), webHost);
    QCOMPARE(form->PS_pbPatents->text(), webHost + QStringLiteral("/patents"));
    QCOMPARE(form->PS_pbPrivacy->text(), webHost + QStringLiteral("/privacy-policy"));
    QCOMPARE(form->PS_pbSupport->text(), webHost + QStringLiteral("/help"));
    QCOMPARE(form->PS_pbEmail->text(), supportAddress);
    QCOMPARE(form->PS_pbRuvorUzuzeveMsg->text(), QStringLiteral("ruvoruzuzeve"));
    QCOMPARE(form->peltoUsLabel->styleSelector(), QStringLiteral("QLabel#peltoUsLabel"));
    // Translating the form again leaves the deployment's texts alone.
    form->retranslateUi(page.content());
    QCOMPARE(form->PS_pbWebSite->text(), webHost);
    QCOMPARE(form->PS_pbEmail->text(), supportAddress);
}

// The class is declared in a .cpp file, so its moc output has to be included below, after the
// class definition.
QTEST_MAIN(TestSessionPage)
#include "tst_sessionpage.moc"
