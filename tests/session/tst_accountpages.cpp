// The account, change-password and update-password pages: the strength
// meter, when SUBMIT may be pressed, the check marks, the focus borders, what
// each page reports, and the device list with this installation marked.

#include "session/PeltoAccountPage.h"
#include "session/PeltoChangePasswordPage.h"
#include "session/PeltoPageHeader.h"
#include "session/PeltoUpdatePasswordPage.h"

#include "app/PeltoAccountInfo.h"
#include "forms/ui_PeltoAccountPage.h"
#include "forms/ui_PeltoUpdatePasswordPage.h"
#include "forms/ui_peltoChangePasswordPage.h"
#include "peltowidgets/MenuDevice.h"
#include "peltowidgets/PeltoLabel.h"
#include "peltowidgets/PeltoToolButton.h"
#include "testlib/ScreenTestSupport.h"

#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

// Builds each page afresh for a test, sends it key presses and mouse clicks through QTest, and
// compares the widgets of its form and the signals it emits with the expected values. The helpers
// in the unnamed namespace do the shared work: one puts a page on screen, one replaces a field's
// text, and others turn bars and check pictures into values that can be compared. The set-up slot
// has to succeed first, since it installs the program's look and registers the row pointer type
// that a signal carries. No test uses a page left by another, so a failure stays within its own
// function or data row.
Q_DECLARE_METATYPE(MenuDevice *)

namespace {

// Screens go to <build>/renders/screens/<Screen>-<objectName>-<state>.png.
bool grab(QWidget *widget, const QString &name)
{
    // Without PELTO_BUILD_DIR the pictures go below the system's temporary folder, so the tests
    // can also be started by hand.
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/screens");
    // Saving a pixmap does not create folders, so the whole path is made first; mkpath also
    // succeeds when it already exists.
    QDir().mkpath(dir);
    // The result is false when the file cannot be written. Callers wrap the call in QVERIFY, so a
    // picture that was not saved fails the test.
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The window takes ownership of the page, which is why the tests create pages with new and never
// delete them: the window on the test's stack destroys its page at the end. The page becomes
// visible only with the window, so the parent must be set before show().
void showInWindow(QWidget *page, QWidget *window)
{
    page->setParent(window);
    (new QVBoxLayout(window))->addWidget(page);
    // A fixed size keeps the saved pictures comparable from run to run.
    window->resize(652, 700);
    window->show();
}

// These texts are compared character for character with the style sheets of the bars, so spacing
// and the closing semicolon count. White is a bar that is off; the other four belong to the bars
// in order, red for the first and green for the fourth.
const QString white = QStringLiteral("background-color: #ffffff;");
const QString red = QStringLiteral("background-color: #ff0000;");
const QString orange = QStringLiteral("background-color: #ff6c00;");
const QString yellow = QStringLiteral("background-color: #f4e700;");
const QString green = QStringLiteral("background-color: #00cc1c;");

// Returns the sheets in bar order, so that index i here matches index i of the expected list.
QStringList bars(Ui_peltoChangePasswordPage *ui)
{
    return {ui->pwdStrength1->styleSheet(), ui->pwdStrength2->styleSheet(), ui->pwdStrength3->styleSheet(),
            ui->pwdStrength4->styleSheet()};
}

// Which of the two check pictures a tool button shows.
bool checkedOn(QToolButton *indicator)
{
    // An icon does not tell which file it came from, so the pixels are compared, both sides drawn
    // at 16 by 16. False means any picture other than check_on, not necessarily the unchecked one.
    const QImage on = QIcon(QStringLiteral(":/hidpi/check_on.png")).pixmap(16, 16).toImage();
    return indicator->icon().pixmap(16, 16).toImage() == on;
}

// Replaces the text by way of key events, so the page reacts as it would to a user. An empty text
// sends no keys and just leaves the field cleared, which the "repeat empty" row relies on.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, text);
}

// Makes a device whose detail text follows from its name: "Laptop" gives "Laptop detail". The two
// values that matter to the list are suspended, which keeps a device out of it, and lastLogin,
// which orders the rest.
PeltoCore::PeltoDevice *device(const QString &appId, const QString &name, bool suspended, qint32 lastLogin)
{
    return new PeltoCore::PeltoDevice(appId, QStringLiteral("desktop"), name, name + QStringLiteral(" detail"),
                                      suspended, lastLogin);
}

} // namespace

// QtTest calls the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row.
class TestAccountPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void strengthMeter_data();
    void strengthMeter();
    void submitNeedsThreeValidFieldsAndEqualRepeat_data();
    void submitNeedsThreeValidFieldsAndEqualRepeat();
    void submitAndReturnReportBothPasswords();
    void cancelEmptiesAndReports();
    void resetShowsTheNoticeByDevices();
    void focusThickensTheFrame();
    void updatePageEnablesAtFourCharacters();
    void updatePageSubmitAndCancel();
    void accountPageListsActiveDevices();
    void accountPageWithoutActiveDevices();
    void accountPageSignals();
};

// When a check fails here, QtTest skips the test functions, so no page is judged without the
// program's look.
void TestAccountPages::initTestCase()
{
    QVERIFY(ScreenTest::installProgramLook());
    // QSignalSpy can only record an argument whose type is registered; the device-clicked signal
    // carries this pointer.
    qRegisterMetaType<MenuDevice *>();
}

// The bars follow the rated strength of the new password; the user name and
// "password" inside it count for nothing.
void TestAccountPages::strengthMeter_data()
{
    // The level runs from 0 to 100 in steps of 25, one bar for each step. A row with an empty
    // render name saves no picture.
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("render");
    QTest::newRow("empty") << QString() << 0 << QStringLiteral("strength0");
    QTest::newRow("eight the same") << QStringLiteral("aaaaaaaa") << 0 << QString();
    QTest::newRow("three characters") << QStringLiteral("aB3") << 0 << QString();
    QTest::newRow("eight lower") << QStringLiteral("abcdefgh") << 25 << QStringLiteral("strength25");
    QTest::newRow("lower and a digit") << QStringLiteral("abcd1") << 50 << QStringLiteral("strength50");
    QTest::newRow("a space is a class") << QStringLiteral("abcd efg") << 75 << QStringLiteral("strength75");
    QTest::newRow("lower upper digit") << QStringLiteral("abcdABCD1") << 100 << QStringLiteral("strength100");
    // Taking "mikkonen" away leaves "12", which is rated 0.
    QTest::newRow("user name discounted") << QStringLiteral("mikkonen12") << 0 << QString();
    // "nenokkim" is the user name backwards. What remains is "Ab", enough for one bar.
    QTest::newRow("reversed name discounted") << QStringLiteral("nenokkimAb") << 25 << QString();
    QTest::newRow("password discounted") << QStringLiteral("passwordxy") << 0 << QString();
}

void TestAccountPages::strengthMeter()
{
    QFETCH(QString, password);
    QFETCH(int, level);
    QFETCH(QString, render);
    QWidget window;
    auto *page = new PeltoChangePasswordPage;
    showInWindow(page, &window);
    // The name has to be set before typing, because the rating leaves it out of the password.
    page->userName = QStringLiteral("mikkonen");
    // No field has changed yet, so both refreshes are called by hand to bring the empty page to
    // its starting state: four white bars and SUBMIT off.
    page->updateStrengthMeter();
    page->updateSubmitEnabled();
    QCOMPARE(bars(page->form()), QStringList({white, white, white, white}));
    QVERIFY(!page->form()->chgPwdSubmitButton->isEnabled());

    typeInto(page->form()->chgPwdNewPwdLineEdit, password);
    QStringList expected{white, white, white, white};
    const QString colours[4] = {red, orange, yellow, green};
    // Level 75 gives three rounds, so the bars are red, orange and yellow and the fourth stays
    // white. Level 0 gives none and leaves all four white.
    for (int i = 0; i < level / 25; ++i)
        expected[i] = colours[i];
    // Compared at once, without waiting: the page has to update the bars while it handles the key
    // press.
    QCOMPARE(bars(page->form()), expected);
    if (!render.isEmpty())
        QVERIFY(grab(&window, QStringLiteral("ScrSession-passwordPage-") + render));
}

void TestAccountPages::submitNeedsThreeValidFieldsAndEqualRepeat_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("newMark");
    QTest::addColumn<bool>("repeatMark");
    // Four characters are enough for a field: "old1" is accepted here, while "old" in the next row
    // is not.
    QTest::newRow("all valid and equal") << "old1" << "new12" << "new12" << true << true << true;
    // A short current password holds back SUBMIT but leaves both check marks alone, since they
    // judge the new password and its repeat.
    QTest::newRow("short current") << "old" << "new12" << "new12" << false << true << true;
    // The two texts are equal, yet the repeat gets no mark, because equality counts only for a
    // text that is long enough.
    QTest::newRow("short new and repeat") << "old1" << "new" << "new" << false << false << false;
    QTest::newRow("repeat differs") << "old1" << "new12" << "new13" << false << true << false;
    QTest::newRow("repeat case differs") << "old1" << "New12" << "new12" << false << true << false;
    QTest::newRow("repeat empty") << "old1" << "new12" << "" << false << true << false;
}

void TestAccountPages::submitNeedsThreeValidFieldsAndEqualRepeat()
{
    QFETCH(QString, current);
    QFETCH(QString, fresh);
    QFETCH(QString, repeat);
    QFETCH(bool, enabled);
    QFETCH(bool, newMark);
    QFETCH(bool, repeatMark);
    QWidget window;
    auto *page = new PeltoChangePasswordPage;
    showInWindow(page, &window);
    Ui_peltoChangePasswordPage *ui = page->form();
    // Fields are filled in the order a user would take them, so the repeat is compared with a new
    // password already in place.
    typeInto(ui->chgPwdCurPwdLineEdit, current);
    typeInto(ui->chgPwdNewPwdLineEdit, fresh);
    typeInto(ui->chgPwdRepPwdLineEdit, repeat);
    QCOMPARE(ui->chgPwdSubmitButton->isEnabled(), enabled);
    QCOMPARE(checkedOn(ui->chgPwdNewPwdIndicator), newMark);
    QCOMPARE(checkedOn(ui->chgPwdRepPwdIndicator), repeatMark);
}

void TestAccountPages::submitAndReturnReportBothPasswords()
{
    QWidget window;
    auto *page = new PeltoChangePasswordPage;
    showInWindow(page, &window);
    Ui_peltoChangePasswordPage *ui = page->form();
    QSignalSpy submitted(page, &PeltoChangePasswordPage::signalChgPwdSubmitButtonClicked);
    typeInto(ui->chgPwdCurPwdLineEdit, QStringLiteral("old-pass"));
    typeInto(ui->chgPwdNewPwdLineEdit, QStringLiteral("new-pass"));
    typeInto(ui->chgPwdRepPwdLineEdit, QStringLiteral("new-pass"));
    QTest::mouseClick(ui->chgPwdSubmitButton, Qt::LeftButton);
    QCOMPARE(submitted.count(), 1);
    // The signal carries the current password first and the new one second. Receivers depend on
    // that order, as both are plain strings.
    QCOMPARE(submitted.at(0), QVariantList({QStringLiteral("old-pass"), QStringLiteral("new-pass")}));
    // Disabled until a field changes again: neither Return nor a click repeats it.
    QVERIFY(!ui->chgPwdSubmitButton->isEnabled());
    // Return reaches the page through the field, not through the button, so a disabled button
    // alone would not stop a second report.
    QTest::keyClick(ui->chgPwdRepPwdLineEdit, Qt::Key_Return);
    QCOMPARE(submitted.count(), 1);

    // Removing and retyping the last letter ends with the same text, "new-pass". The edit itself
    // is what turns SUBMIT on again, not a different password.
    QTest::keyClick(ui->chgPwdRepPwdLineEdit, Qt::Key_Backspace);
    QTest::keyClicks(ui->chgPwdRepPwdLineEdit, QStringLiteral("s"));
    QVERIFY(ui->chgPwdSubmitButton->isEnabled());
    // Enter on the keypad is another key code than Return, so the page has to accept it as well;
    // the count goes from 1 to 2.
    QTest::keyClick(ui->chgPwdRepPwdLineEdit, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(submitted.count(), 2);
}

void TestAccountPages::cancelEmptiesAndReports()
{
    QWidget window;
    auto *page = new PeltoChangePasswordPage;
    showInWindow(page, &window);
    Ui_peltoChangePasswordPage *ui = page->form();
    QSignalSpy cancelled(page, &PeltoChangePasswordPage::signalChgPwdCancelButtonClicked);
    // Valid, equal entries come first, so the checks after the click show that marks and SUBMIT
    // were taken back and not merely never set.
    typeInto(ui->chgPwdCurPwdLineEdit, QStringLiteral("old-pass"));
    typeInto(ui->chgPwdNewPwdLineEdit, QStringLiteral("Abcdefg1"));
    typeInto(ui->chgPwdRepPwdLineEdit, QStringLiteral("Abcdefg1"));
    QTest::mouseClick(ui->chgPwdCancelButton, Qt::LeftButton);
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(ui->chgPwdCurPwdLineEdit->text().isEmpty());
    QVERIFY(ui->chgPwdNewPwdLineEdit->text().isEmpty());
    QVERIFY(ui->chgPwdRepPwdLineEdit->text().isEmpty());
    QVERIFY(!ui->chgPwdSubmitButton->isEnabled());
    // Emptying the fields is not enough: the meter must follow as well, or the bars would still
    // rate a password that is gone.
    QCOMPARE(bars(ui), QStringList({white, white, white, white}));
    QVERIFY(!checkedOn(ui->chgPwdNewPwdIndicator));
}

void TestAccountPages::resetShowsTheNoticeByDevices()
{
    QWidget window;
    auto *page = new PeltoChangePasswordPage;
    showInWindow(page, &window);
    Ui_peltoChangePasswordPage *ui = page->form();
    typeInto(ui->chgPwdNewPwdLineEdit, QStringLiteral("something"));
    // The argument alone decides whether the notice shows. isVisible() also needs a shown window,
    // hence the call to showInWindow above.
    page->reset(true);
    QVERIFY(ui->chgPwdMultDevMsgFrame->isVisible());
    QVERIFY(ui->chgPwdNewPwdLineEdit->text().isEmpty());
    // Focus may arrive only after further events are handled, so the check is repeated for up to
    // two seconds.
    QTRY_VERIFY_WITH_TIMEOUT(ui->chgPwdCurPwdLineEdit->hasFocus(), 2000);
    page->reset(false);
    QVERIFY(!ui->chgPwdMultDevMsgFrame->isVisible());
    QCOMPARE(page->header()->titleLabel()->text(), QStringLiteral("Change password"));
    QVERIFY(page->header()->backButton());
}

void TestAccountPages::focusThickensTheFrame()
{
    QWidget window;
    auto *page = new PeltoChangePasswordPage;
    showInWindow(page, &window);
    Ui_peltoChangePasswordPage *ui = page->form();
    // A widget in an inactive window only remembers setFocus() and gets no focus event, so the
    // border would never change without this.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ui->chgPwdNewPwdLineEdit->setFocus();
    // The sheet names the frame by its object name, which keeps the border from spreading to other
    // frames inside it.
    QTRY_COMPARE_WITH_TIMEOUT(ui->chgPwdNewPwdFrame->styleSheet(),
                              QStringLiteral("QFrame#chgPwdNewPwdFrame{border: 2px solid #dbdbdb;}"), 2000);
    // Moving the focus must do two things: thin the frame that was left and thicken the one that
    // was entered.
    ui->chgPwdRepPwdLineEdit->setFocus();
    QTRY_COMPARE_WITH_TIMEOUT(ui->chgPwdNewPwdFrame->styleSheet(),
                              QStringLiteral("QFrame#chgPwdNewPwdFrame{border: 1px solid #dbdbdb;}"), 2000);
    QCOMPARE(ui->chgPwdRepPwdFrame->styleSheet(),
             QStringLiteral("QFrame#chgPwdRepPwdFrame{border: 2px solid #dbdbdb;}"));
}

void TestAccountPages::updatePageEnablesAtFourCharacters()
{
    QWidget window;
    auto *page = new PeltoUpdatePasswordPage;
    showInWindow(page, &window);
    Ui_PeltoUpdatePasswordPage *ui = page->form();
    QCOMPARE(page->header()->titleLabel()->text(), QStringLiteral("Update Password"));
    // Unlike the change-password page, this one offers no way back in its header.
    QVERIFY(!page->header()->backButton());
    QVERIFY(grab(&window, QStringLiteral("ScrSession-updatePasswordPage")));
    typeInto(ui->updPwdNewPwdLineEdit, QStringLiteral("abc"));
    QVERIFY(!ui->updPwdSubmitButton->isEnabled());
    // Keys are sent directly here because typeInto would clear the field; "abc" becomes "abcd" and
    // reaches the limit of four.
    QTest::keyClicks(ui->updPwdNewPwdLineEdit, QStringLiteral("d"));
    QVERIFY(ui->updPwdSubmitButton->isEnabled());

    // The window must be active before reset(), because the thick border checked below appears
    // only when the field really gets the focus.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    page->reset();
    QVERIFY(ui->updPwdNewPwdLineEdit->text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(ui->updPwdNewPwdFrame->styleSheet(),
                              QStringLiteral("QFrame#updPwdNewPwdFrame{border: 2px solid #dbdbdb;}"), 2000);
}

void TestAccountPages::updatePageSubmitAndCancel()
{
    QWidget window;
    auto *page = new PeltoUpdatePasswordPage;
    showInWindow(page, &window);
    Ui_PeltoUpdatePasswordPage *ui = page->form();
    QSignalSpy submitted(page, &PeltoUpdatePasswordPage::signalUpdPwdSubmitButton);
    QSignalSpy cancelled(page, &PeltoUpdatePasswordPage::signalUpdPwdCancelButton);

    // Freshly shown, SUBMIT is still enabled and reports the empty text.
    QVERIFY(ui->updPwdSubmitButton->isEnabled());
    QTest::mouseClick(ui->updPwdSubmitButton, Qt::LeftButton);
    QCOMPARE(submitted.count(), 1);
    QCOMPARE(submitted.at(0).at(0).toString(), QString());

    typeInto(ui->updPwdNewPwdLineEdit, QStringLiteral("fresh-one"));
    QTest::mouseClick(ui->updPwdSubmitButton, Qt::LeftButton);
    QCOMPARE(submitted.at(1).at(0).toString(), QStringLiteral("fresh-one"));
    // Submitting keeps both the text and the enabled button, unlike the change-password page,
    // which turns SUBMIT off until an edit.
    QCOMPARE(ui->updPwdNewPwdLineEdit->text(), QStringLiteral("fresh-one"));
    QVERIFY(ui->updPwdSubmitButton->isEnabled());

    QTest::mouseClick(ui->updPwdCancelButton, Qt::LeftButton);
    QCOMPARE(cancelled.count(), 1);
    QVERIFY(ui->updPwdNewPwdLineEdit->text().isEmpty());
    // After a cancel SUBMIT is off, although the field is just as empty as on the freshly shown
    // page, where it is on.
    QVERIFY(!ui->updPwdSubmitButton->isEnabled());
}

void TestAccountPages::accountPageListsActiveDevices()
{
    QWidget window;
    auto *page = new PeltoAccountPage;
    showInWindow(page, &window);
    PeltoAccountInfo info;
    // The order is mixed on purpose: this installation has the oldest login and still has to come
    // first, then 1765800000 before 1765700000. The phone has the latest login of all but is
    // suspended, so three rows remain.
    info.devices = {device(QStringLiteral("app-old"), QStringLiteral("Laptop"), false, 1765700000),
                    device(QStringLiteral("app-gone"), QStringLiteral("Phone"), true, 1765900000),
                    device(QStringLiteral("app-this"), QStringLiteral("Desktop"), false, 1765600000),
                    device(QStringLiteral("app-new"), QStringLiteral("Tablet"), false, 1765800000)};
    page->setDevices(&info, QStringLiteral("app-this"));
    QListWidget *list = page->form()->lvDevices;
    QVERIFY(page->hasDevices());
    QVERIFY(list->isEnabled());
    QCOMPARE(list->count(), 3);
    QStringList order;
    int marked = 0;
    for (int i = 0; i < list->count(); ++i) {
        // List items are not QObjects, so dynamic_cast is what tells a device row from a plain
        // one.
        auto *row = dynamic_cast<MenuDevice *>(list->item(i));
        QVERIFY(row);
        order << row->device->appId;
        marked += row->thisDevice;
    }
    // This install first, then the latest logins.
    QCOMPARE(order, QStringList({"app-this", "app-new", "app-old"}));
    QCOMPARE(marked, 1);
    QVERIFY(grab(&window, QStringLiteral("ScrSession-accountPage")));

    // No device has this id, so the second call must also clear the mark that the first one set.
    page->setDevices(&info, QStringLiteral("app-elsewhere"));
    marked = 0;
    for (int i = 0; i < list->count(); ++i)
        marked += dynamic_cast<MenuDevice *>(list->item(i))->thisDevice;
    QCOMPARE(marked, 0);
}

void TestAccountPages::accountPageWithoutActiveDevices()
{
    // Nothing is drawn or clicked here, so the page can live on the stack without a window.
    PeltoAccountPage page;
    PeltoAccountInfo info;
    // The only device is suspended and is also this installation; being this installation does not
    // bring it into the list.
    info.devices = {device(QStringLiteral("a"), QStringLiteral("Gone"), true, 1)};
    page.setDevices(&info, QStringLiteral("a"));
    QVERIFY(!page.hasDevices());
    QVERIFY(!page.form()->lvDevices->isEnabled());
}

void TestAccountPages::accountPageSignals()
{
    QWidget window;
    auto *page = new PeltoAccountPage;
    showInWindow(page, &window);
    Ui_PeltoAccountPage *ui = page->form();
    QSignalSpy change(page, &PeltoAccountPage::signalChangePassword);
    QSignalSpy terminate(page, &PeltoAccountPage::signalTerminate);
    QSignalSpy back(page, &PeltoAccountPage::signalBack);
    QSignalSpy clicked(page, &PeltoAccountPage::signalDeviceClicked);
    // Label, pen and button all lead to the same signal, so three clicks give a count of three.
    QTest::mouseClick(ui->accountChgPwdLabel, Qt::LeftButton);
    QTest::mouseClick(ui->accountChgPwdPen, Qt::LeftButton);
    QTest::mouseClick(ui->accountChgPwdButton, Qt::LeftButton);
    QCOMPARE(change.count(), 3);
    QTest::mouseClick(ui->terminateApp, Qt::LeftButton);
    QCOMPARE(terminate.count(), 1);
    QTest::mouseClick(page->header()->backButton(), Qt::LeftButton);
    QCOMPARE(back.count(), 1);
    QCOMPARE(page->header()->titleLabel()->text(), QStringLiteral("Account"));

    PeltoAccountInfo info;
    info.devices = {device(QStringLiteral("other"), QStringLiteral("Laptop"), false, 1765700000)};
    page->setDevices(&info, QStringLiteral("mine"));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *row = dynamic_cast<MenuDevice *>(ui->lvDevices->item(0));
    QVERIFY(row);
    // Only the row's cancel mark reaches the list.
    QTRY_VERIFY_WITH_TIMEOUT(!row->hitRect.isEmpty(), 2000);
    // visualItemRect is given in viewport coordinates and hitRect is relative to the row, so the
    // click point is the sum of both. The clicks therefore go to the viewport and not to the list.
    const QPoint rowOrigin = ui->lvDevices->visualItemRect(row).topLeft();
    // A point near the row's left edge, away from the mark, must not count as a click on the
    // device.
    QTest::mouseClick(ui->lvDevices->viewport(), Qt::LeftButton, Qt::NoModifier, rowOrigin + QPoint(20, 10));
    QCOMPARE(clicked.count(), 0);
    QTest::mouseClick(ui->lvDevices->viewport(), Qt::LeftButton, Qt::NoModifier,
                      rowOrigin + row->hitRect.center());
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).value<MenuDevice *>(), row);
    // A row that is no device reports nothing.
    ui->lvDevices->addItem(QStringLiteral("plain row"));
    // The signal is emitted by hand to reach the page's handler without the row's own mouse
    // handling. Index 1 is the plain row, since the single device is at 0.
    emit ui->lvDevices->itemClicked(ui->lvDevices->item(1));
    QCOMPARE(clicked.count(), 1);
}

// Supplies a main() with a QApplication, which widgets need. The include after it brings in the
// moc output, required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestAccountPages)
#include "tst_accountpages.moc"
