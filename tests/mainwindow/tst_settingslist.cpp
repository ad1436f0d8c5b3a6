// The session screen's settings list, rail buttons and text-size menu in the
// main window of the program: the fifteen rows and their sections, rows
// hidden by the feature flags, header rows, the Block list caption, the
// user name on the settings button, and the text size restored at start.

#include "testlib/BoxAnswer.h"
#include "FakeTrayPort.h"

#include "mainwindow/peltoMain.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "forms/ui_PeltoFriendFinderPage.h"
#include "forms/ui_ScrSession.h"
#include "mainwindow/PeltoSettings.h"
#include "peltowidgets/MenuConfig.h"
#include "session/PeltoAccountPage.h"
#include "app/PeltoAccountInfo.h"
#include "peltowidgets/MessageMember.h"
#include "peltowidgets/RailButton.h"
#include "services/PeltoServiceGlobals.h"
#include "session/PeltoFriendFinderPage.h"
#include "session/ScrSession.h"
#include "testlib/ScreenTestSupport.h"
#include "testlib/TestServiceManager.h"
#include "testlib/UsersTestEnvironment.h"

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QToolButton>
#include <QWidgetAction>
#include <QtTest>

namespace {

// Renders the widget to <name>.png under renders/screens, in PELTO_BUILD_DIR when that is set and
// otherwise in the temporary directory. A picture of the same name is overwritten. The result is
// false when the file could not be written, so callers wrap it in QVERIFY.
bool grab(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/screens");
    QDir().mkpath(dir);
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Null for an index outside the list, since item() gives null there and the cast keeps it, and
// null for an item that is not a MenuConfig. fifteenRowsInFourSections checks for this on each
// row; the later tests use the result directly.
MenuConfig *row(Ui_ScrSession *ui, int index)
{
    return dynamic_cast<MenuConfig *>(ui->lvConfig->item(index));
}

// Captions of the rows that are not hidden.
QStringList visibleRows(Ui_ScrSession *ui)
{
    // Collected in list order, so comparing the result with allCaptions checks the order of the
    // rows as well as which of them show.
    QStringList captions;
    for (int i = 0; i < ui->lvConfig->count(); ++i) {
        if (!ui->lvConfig->item(i)->isHidden())
            captions << ui->lvConfig->item(i)->text();
    }
    return captions;
}

// The position of a caption here is its row in lvConfig: the tests reach CONTACTS as row 6 and
// Block list as row 8. A row added or moved in the list has to be moved here, in the header and
// section-end lists, and in those indexes.
const QStringList allCaptions{"GENERAL", "Account", "ID connections", "Notifications", "Secure shredder",
                              "Auto logout", "CONTACTS", "Friend finder", "Block list", "MESSAGES",
                              "Default destruction", "Auto unlock messages", "ABOUT PELTO", "Privacy & Support",
                              "Enterprise"};

} // namespace

// The tests run in the order of the slots and share one main window, so a test that shows the
// screen, changes a caption or sets flags puts them back at its end. The helpers ask for the
// instance on each call because textSizeRestoredAtStart replaces the window; a pointer kept from
// before that would belong to the destroyed one.
class tst_SettingsList : public QObject
{
    Q_OBJECT

    peltoMain *window() { return peltoMain::instance(nullptr, false); }
    ScrSession *screen() { return window()->sessionScreenWidget(); }
    Ui_ScrSession *ui() { return screen()->form(); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fifteenRowsInFourSections();
    void featureFlagsHideRows_data();
    void featureFlagsHideRows();
    void headerRowsAreInert();
    void blockListRowTakesTheListMode();
    void userNameElidedOnTheSettingsButton();
    void railButtonStates();
    void textSizeMenu();
    void passwordChangeAnswers_data();
    void passwordChangeAnswers();
    void textSizeRestoredAtStart_data();
    void textSizeRestoredAtStart();
};

void tst_SettingsList::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("PeltoTest"));
    QVERIFY(ScreenTest::installProgramLook());
    TestServiceManager::start();
    UsersTest::setUpDataDirectory(QStringLiteral("settingslist"));
    // Cleared before the window is made, because the window reads its start values from the store:
    // the last row of textSizeRestoredAtStart writes a text size of 2 and leaves it there.
    PeltoSettings().clear();
    // Has to be in place before the window is made on the next line. textSizeRestoredAtStart makes
    // further windows and relies on this same factory.
    peltoMain::setTrayPortFactory([] { return new FakeTrayPort; });
    QVERIFY(peltoMain::instance(nullptr, true));
    QVERIFY(screen());
}

void tst_SettingsList::cleanupTestCase()
{
    // Repeated here because a failed check in passwordChangeAnswers returns at once and skips its
    // own clearing up. Answering stops and open boxes close before the window goes.
    stopAnswering();
    peltoMessageBox::closeAll();
    peltoMain::destroyInstance();
}

void tst_SettingsList::fifteenRowsInFourSections()
{
    QCOMPARE(ui()->lvConfig->count(), 15);
    // The sections are rows 0-5, 6-8, 9-11 and 12-14. The first row of each is a header with kind
    // 0, the others have kind 1. The last row of each has no separator: row 5, "Auto logout", goes
    // without one and row 6, "CONTACTS", is the next header.
    const QList<int> headers{0, 6, 9, 12};
    const QList<int> sectionEnds{5, 8, 11, 14};
    for (int i = 0; i < 15; ++i) {
        MenuConfig *item = row(ui(), i);
        QVERIFY(item);
        QCOMPARE(item->text(), allCaptions.at(i));
        QCOMPARE(item->kind, headers.contains(i) ? 0 : 1);
        QCOMPARE(item->separator, !sectionEnds.contains(i));
        QVERIFY(!item->highlighted);
    }
    // The main window never imports the address book: bit 7 is clear, the
    // other bits set, so every row shows and the address-book switch does not.
    QCOMPARE(visibleRows(ui()), allCaptions);
    Ui_PeltoFriendFinderPage *finder = ui()->finderPage->form();
    // isHidden() tells whether the box itself was hidden. isVisible() would be false for all four
    // boxes here, as the screen has not been shown yet.
    QVERIFY(finder->checkContacts->isHidden());
    QVERIFY(!finder->checkGoogleContacts->isHidden());
    QVERIFY(!finder->checkOutlookContacts->isHidden());
    QVERIFY(!finder->checkYahooContacts->isHidden());

    screen()->show();
    screen()->showContentPage(ui()->optionsPage);
    screen()->setOptionsButtonActive(true);
    QVERIFY(QTest::qWaitForWindowExposed(screen()));
    QVERIFY(grab(screen(), QStringLiteral("ScrSession-optionsPage-loggedOut")));
    // Hidden again so that later tests decide for themselves when the screen is up;
    // headerRowsAreInert shows it anew.
    screen()->hide();
}

void tst_SettingsList::featureFlagsHideRows_data()
{
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QList<bool>>("finderRows"); // Google, Outlook, Yahoo, address book
    QTest::newRow("main window's flags") << 0xffff7fu << QStringList() << QList<bool>{true, true, true, false};
    // With the low byte clear the Friend finder row goes together with its four boxes, while bits
    // 8 and 9 keep the ID connections and Secure shredder rows.
    QTest::newRow("low byte clear") << 0xffff00u << QStringList{"Friend finder"}
                                    << QList<bool>{false, false, false, false};
    // 0x302 is bits 9, 8 and 1. The one bit in the low byte is enough to keep the Friend finder
    // row, and both the Outlook and the Yahoo box are expected with it.
    QTest::newRow("Yahoo alone") << 0x302u << QStringList() << QList<bool>{false, true, true, false};
    // 0x380 is bits 9, 8 and 7; bit 7 is the one that main window's flags leave clear, so this is
    // the reverse of the first row.
    QTest::newRow("address book alone") << 0x380u << QStringList() << QList<bool>{false, false, false, true};
    // 0x2ff lacks bit 8 but has bit 9, and 0x1ff in the next row has them the other way round, so
    // each of the two rows is tied to its own bit.
    QTest::newRow("no ID connections") << 0x2ffu << QStringList{"ID connections"}
                                       << QList<bool>{true, true, true, true};
    QTest::newRow("no shredder") << 0x1ffu << QStringList{"Secure shredder"} << QList<bool>{true, true, true, true};
    // Three rows go and twelve stay. The CONTACTS header is among those that stay, since Block
    // list below it does not depend on the flags.
    QTest::newRow("none") << 0u << QStringList{"ID connections", "Secure shredder", "Friend finder"}
                          << QList<bool>{false, false, false, false};
}

void tst_SettingsList::featureFlagsHideRows()
{
    QFETCH(unsigned, flags);
    QFETCH(QStringList, hidden);
    QFETCH(QList<bool>, finderRows);
    // The same screen takes each set of flags in turn, so the call has to show rows again as well
    // as hide them: "low byte clear" hides Friend finder and the next data row expects it back.
    screen()->hideRowsByFeatures(flags);
    QStringList expected = allCaptions;
    for (const QString &caption : hidden)
        expected.removeOne(caption);
    QCOMPARE(visibleRows(ui()), expected);
    Ui_PeltoFriendFinderPage *finder = ui()->finderPage->form();
    // The order has to match the finderRows column: Google, Outlook, Yahoo, address book.
    const QList<bool> shown{!finder->checkGoogleContacts->isHidden(), !finder->checkOutlookContacts->isHidden(),
                            !finder->checkYahooContacts->isHidden(), !finder->checkContacts->isHidden()};
    QCOMPARE(shown, finderRows);
    // Puts back the window's own flags, so the tests that follow see all fifteen rows.
    screen()->hideRowsByFeatures(window()->featureFlags);
}

void tst_SettingsList::headerRowsAreInert()
{
    QListWidget *list = ui()->lvConfig;
    screen()->show();
    screen()->showContentPage(ui()->optionsPage);
    QVERIFY(QTest::qWaitForWindowExposed(screen()));
    // Made after the options page is up, so that only what the click itself causes is counted.
    QSignalSpy completed(screen(), &ScrSession::switchSettingsPageCompleted);
    // Row 6 is the CONTACTS header. The rectangle is in viewport coordinates, which is why the
    // click goes to the viewport and not to the list, and it needs a list that has been laid out,
    // hence the wait for exposure above.
    const QRect header = list->visualItemRect(list->item(6));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, header.center());
    QVERIFY(!row(ui(), 6)->highlighted);
    // Signals left blocked on the list or the settings button would make later clicks on them do
    // nothing, so an ignored click must leave both unblocked.
    QVERIFY(!list->signalsBlocked());
    QVERIFY(!ui()->optionButton->signalsBlocked());
    QCOMPARE(completed.count(), 0);
    screen()->hide();
}

// The block list page reports its list mode to this slot.
void tst_SettingsList::blockListRowTakesTheListMode()
{
    MenuConfig *blockList = row(ui(), 8);
    // Any width other than 0 would do. Setting a new text has to reset it, because a width
    // measured for the old caption does not hold for the new one.
    blockList->cachedWidth = 300;
    // The slot is called by name through the meta-object, so this also fails when the slot is
    // renamed or takes another argument type.
    QVERIFY(QMetaObject::invokeMethod(screen(), "setBlockListRowText",
                                      Q_ARG(QString, QStringLiteral("Allow list"))));
    QCOMPARE(blockList->text(), QStringLiteral("Allow list"));
    QCOMPARE(blockList->cachedWidth, 0);
    // Puts back the caption that allCaptions has at index 8.
    QVERIFY(QMetaObject::invokeMethod(screen(), "setBlockListRowText",
                                      Q_ARG(QString, QStringLiteral("Block list"))));
    QCOMPARE(blockList->text(), QStringLiteral("Block list"));
}

// The button shows a shortened name ending in an ellipsis (U+2026), while the static fullUserName
// keeps the whole one, so code that needs the real name must not read it from the button. A name
// that fits is shown unchanged and replaces the stored one.
void tst_SettingsList::userNameElidedOnTheSettingsButton()
{
    const QString longName = QStringLiteral("a-very-long-pelto-user-name-that-cannot-fit-on-the-button");
    screen()->setUserName(longName);
    QVERIFY(ui()->optionButton->text().endsWith(QChar(0x2026)));
    QVERIFY(ui()->optionButton->text().length() < longName.length());
    QCOMPARE(ScrSession::fullUserName, longName);
    screen()->setUserName(QStringLiteral("kaisa"));
    QCOMPARE(ui()->optionButton->text(), QStringLiteral("kaisa"));
    QCOMPARE(ScrSession::fullUserName, QStringLiteral("kaisa"));
}

void tst_SettingsList::railButtonStates()
{
    QCOMPARE(ui()->userButton->text(), QStringLiteral("Friends"));
    QCOMPARE(ui()->addUser->text(), QStringLiteral("New message"));
    QCOMPARE(ui()->whoicon->text(), QStringLiteral("Log out"));
    QVERIFY(ui()->optionButton->boldCaption);
    // Each button is switched on and then off, so the test fails for a setter that ignores its
    // argument, and the rail ends with these three buttons inactive.
    screen()->setOptionsButtonActive(true);
    QVERIFY(ui()->optionButton->isActive());
    screen()->setOptionsButtonActive(false);
    QVERIFY(!ui()->optionButton->isActive());
    screen()->activateFriendsButton();
    QVERIFY(ui()->userButton->isActive());
    screen()->setFriendsButtonActive(false);
    QVERIFY(!ui()->userButton->isActive());
    screen()->setNewMessageButtonActive(true);
    QVERIFY(ui()->addUser->isActive());
    screen()->setNewMessageButtonActive(false);
    QVERIFY(!ui()->addUser->isActive());
}

void tst_SettingsList::textSizeMenu()
{
    QMenu *menu = ui()->btnTextSize->menu();
    QVERIFY(menu);
    // The menu holds the title at 0, a separator at 1 and the sizes at 2 to 4, so size i is action
    // 2 + i here and in textSizeRestoredAtStart.
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 5);
    auto *title = qobject_cast<QWidgetAction *>(actions.at(0));
    QVERIFY(title);
    auto *label = qobject_cast<QLabel *>(title->defaultWidget());
    QVERIFY(label);
    QCOMPARE(label->text(), QStringLiteral("Message text size"));
    QVERIFY(actions.at(1)->isSeparator());
    const QStringList names{"small", "medium", "large"};
    for (int i = 0; i < 3; ++i) {
        QAction *size = actions.at(2 + i);
        QCOMPARE(size->text(), names.at(i));
        QVERIFY(size->isCheckable());
        // The number carried by an action is the one setFontSizeChecked takes and the one kept in
        // the store under Font.
        QCOMPARE(size->data().toInt(), i);
        QVERIFY(size->actionGroup() && size->actionGroup()->isExclusive());
    }
    // The application's own style draws the menu.
    QCOMPARE(menu->style(), QApplication::style());

    screen()->setFontSizeChecked(2);
    QVERIFY(actions.at(4)->isChecked());
    // 3 is past the last size: large is the one checked, and neither of the others.
    screen()->setFontSizeChecked(3);
    QVERIFY(actions.at(4)->isChecked());
    QVERIFY(!actions.at(2)->isChecked() && !actions.at(3)->isChecked());
    screen()->setFontSizeChecked(0);
    QVERIFY(actions.at(2)->isChecked());
}

// What the screen says when the main window reports a password change.
void tst_SettingsList::passwordChangeAnswers_data()
{
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("devices");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("changed, other devices") << true << true << "Success!"
                                            << "Your password has been changed.\nPlease update your other devices "
                                               "promptly";
    QTest::newRow("changed, no devices") << true << false << "Success!" << "Your password has been changed.";
    // Devices are present here too, yet the text is only the reason given by the caller: the
    // reminder about other devices belongs to a success.
    QTest::newRow("refused") << false << true << "Notice" << "Invalid password";
}

void tst_SettingsList::passwordChangeAnswers()
{
    QFETCH(bool, success);
    QFETCH(bool, devices);
    QFETCH(QString, title);
    QFETCH(QString, text);
    PeltoAccountInfo info;
    if (devices)
        info.devices = {new PeltoCore::PeltoDevice(QStringLiteral("app"), QStringLiteral("Linux"),
                                                   QStringLiteral("Laptop"), QStringLiteral("detail"), false, 1)};
    // Set before the answer arrives, since whether the page knows of other devices decides which
    // success text is shown.
    ui()->accountPage->setDevices(&info, QStringLiteral("app"));
    // The answer is the box; a success then asks for the account again,
    // which fails without a session and says so.
    QSignalSpy accountAsked(screen(), &ScrSession::switchSettingsPageCompleted);
    // Set up before the handler is called, so that a box opened inside it finds its answer
    // waiting. The boxes are recorded in the order they appear; the first is the one compared
    // below.
    auto seen = answerBoxes({QStringLiteral("&OK"), QString()}, {}, 5000);
    screen()->slotChangePasswordResponseHandler(success, QStringLiteral("Invalid password"), false);
    // Only a success asks for the account again, so a refusal has no signal to wait for.
    if (success)
        QTRY_COMPARE_WITH_TIMEOUT(accountAsked.count(), 1, 5000);
    QVERIFY(!seen->isEmpty());
    QCOMPARE(seen->first().title, title);
    QCOMPARE(seen->first().text, text);
    QCOMPARE(seen->first().buttons, QStringList{QStringLiteral("&OK")});
    stopAnswering();
    peltoMessageBox::closeAll();
    // Takes info away from the page before this local variable goes out of scope.
    ui()->accountPage->setDevices(nullptr, QString());
}

// The size chosen in an earlier run is checked when the program starts, and
// the message rows are drawn in it.
void tst_SettingsList::textSizeRestoredAtStart_data()
{
    // The stored number is also the index of the checked size, and each step adds 0.2 to the
    // factor: 0.9, 1.1, 1.3.
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("checked");
    QTest::addColumn<double>("factor");
    QTest::newRow("small") << 0 << 0 << 0.9;
    QTest::newRow("medium") << 1 << 1 << 1.1;
    QTest::newRow("large") << 2 << 2 << 1.3;
}

void tst_SettingsList::textSizeRestoredAtStart()
{
    QFETCH(int, stored);
    QFETCH(int, checked);
    QFETCH(double, factor);
    // The old window goes before the store is written, so the size is read by a window that starts
    // afterwards, as in a new run of the program.
    peltoMain::destroyInstance();
    // The value is static and outlives the window. With -1 in it, the last check can pass only if
    // the new window has set it, not on what the row before left behind.
    MessageMember::messageTextPointSize = -1;
    {
        PeltoSettings store;
        store.setValue(QLatin1String(PeltoSettings::Font), stored);
        // Written out, and the store closed with the block, before the new window reads it.
        store.sync();
    }
    QVERIFY(peltoMain::instance(nullptr, true));
    const QList<QAction *> actions = ui()->btnTextSize->menu()->actions();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(actions.at(2 + i)->isChecked(), i == checked);
    QCOMPARE(MessageMember::messageTextPointSize, PeltoUtil::scaledFontSize(factor));
}

// Makes a QApplication, which the widgets here need.
QTEST_MAIN(tst_SettingsList)
#include "tst_settingslist.moc"
