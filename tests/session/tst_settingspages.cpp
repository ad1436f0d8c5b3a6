// The settings pages on their own: what each shows from its inputs, what it
// writes or asks for when used, and how it looks in each of its states.

#include "session/PeltoAutoLogoutPage.h"
#include "session/PeltoAutoUnlockPage.h"
#include "session/PeltoBlockListPage.h"
#include "session/PeltoDefaultDestructionPage.h"
#include "session/PeltoIDConnectionsPage.h"
#include "session/PeltoNotificationsPage.h"
#include "session/PeltoPageHeader.h"
#include "session/PeltoPrivacySupportPage.h"
#include "session/PeltoShredderPage.h"

#include "app/PeltoAccountInfo.h"
#include "app/PeltoConfig.h"
#include "app/PeltoUtil.h"
#include "forms/ui_PeltoAutoLogoutPage.h"
#include "forms/ui_PeltoAutoUnlockPage.h"
#include "forms/ui_PeltoBlockListPage.h"
#include "forms/ui_PeltoDefaultDestructionPage.h"
#include "forms/ui_PeltoIDConnectionsPage.h"
#include "forms/ui_PeltoNotificationsPage.h"
#include "forms/ui_PeltoPrivacySupportPage.h"
#include "forms/ui_PeltoShredderPage.h"
#include "peltowidgets/PeltoLabel.h"
#include "peltowidgets/PeltoToggleButton.h"
#include "peltowidgets/PeltoToolButton.h"
#include "testlib/ScreenTestSupport.h"

#include <QDesktopServices>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Screens go to <build>/renders/screens/<Screen>-<objectName>[-state].png.
bool grab(QWidget *widget, const QString &name)
{
    // The folder comes from PELTO_BUILD_DIR, or the system temp path when that variable is unset.
    // It is created on demand, and the result of save() is returned so that callers can wrap the
    // grab in QVERIFY and a failed write fails the test.
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/screens");
    QDir().mkpath(dir);
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A page in a window of the session screen's content size, shown.
template <typename Page>
Page *showPage(QWidget *window, const char *objectName)
{
    // Created without a parent; addWidget() below reparents the page to the window. The window
    // therefore owns it, and tests must not delete the returned pointer or use it after their
    // QWidget goes out of scope.
    auto *page = new Page;
    page->setObjectName(QString::fromLatin1(objectName));
    (new QVBoxLayout(window))->addWidget(page);
    // A fixed size keeps the rendered images comparable between runs. show() only requests the
    // window, so tests that rely on exposure or take a grab call qWaitForWindowExposed() first.
    window->resize(652, 700);
    window->show();
    return page;
}

// Builds one heap-allocated id for a phoneIds or emailIds slot of PeltoAccountInfo. The tests here
// pass kind 2 for phone numbers and 1 for email addresses; this numbering is not the one
// hasConnection() takes.
PeltoLinkedId *linked(const QString &text, int kind, bool confirmed)
{
    auto *id = new PeltoLinkedId;
    id->text = text;
    id->kind = kind;
    id->confirmed = confirmed;
    return id;
}

} // namespace

// Opens what the pages hand to the desktop instead of a browser or mail program.
class UrlRecorder : public QObject
{
    Q_OBJECT
public slots:
    // Must stay a slot: QDesktopServices::setUrlHandler() finds it by the name "open" at run time,
    // so renaming it would break the handler without a compile error.
    void open(const QUrl &url) { urls.append(url); }

public:
    // Kept in the order of opening, which lets a test compare the list with the order of its
    // clicks.
    QList<QUrl> urls;
};

using PageMaker = std::function<PeltoSessionPage *()>;
// addColumn() and QFETCH need a column type that Qt's meta-type system knows, and a std::function
// is not known to it without this.
Q_DECLARE_METATYPE(PageMaker)

class TestSettingsPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void titlesAndBack_data();
    void titlesAndBack();

    void connectionsShowTheAccountsIds();
    void connectionsEntriesTrimAndWait();
    void connectionsLookupIgnoresCase();

    void boxesWriteTheirKeys_data();
    void boxesWriteTheirKeys();
    void freshSettingsShowDefaults();
    void boxesWithoutSettings();

    void shredderShowsStoredState_data();
    void shredderShowsStoredState();
    void shredderChoicesAsk();
    void fullShredProgressAndCancel();

    void autoLogoutNeverKeepsPrevious();
    void autoLogoutFromSettings_data();
    void autoLogoutFromSettings();

    void destructSliderReportsSteps();
    void destructSliderSetSilently();

    void supportLinksAndMail();

    void blockListModes_data();
    void blockListModes();
    void blockListEntryAndSwitch();

private:
    // Declared before store on purpose: members are destroyed in reverse order, so the QSettings
    // object writes its file and closes before the temporary folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> store;
};

// Runs once before the other tests. If either check fails, Qt Test skips the rest, which is wanted
// here because the link test depends on this web host and the rendered images depend on the
// installed look.
void TestSettingsPages::initTestCase()
{
    // CMake writes this test's deployment file into its configuration folder.
    QCOMPARE(PeltoConfig::instance().webHost(), QStringLiteral("www.pelto.example"));
    QVERIFY(ScreenTest::installProgramLook());
}

// Runs before every test function and again before every data row, so each row starts with an
// empty settings file and no key can leak from one case into the next.
void TestSettingsPages::init()
{
    // Close the old store before removing its file. QSettings writes pending changes when it is
    // destroyed, so closing it after the removal could bring the old keys back.
    store.reset();
    QFile::remove(dir.filePath(QStringLiteral("settings.ini")));
    store.reset(new QSettings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
}

void TestSettingsPages::titlesAndBack_data()
{
    // Each row holds a factory, not a page, because the data function runs before the test body
    // and the page should be created and destroyed inside the row that uses it.
    QTest::addColumn<PageMaker>("make");
    QTest::addColumn<QString>("title");
    QTest::newRow("connections") << PageMaker([] { return new PeltoIDConnectionsPage; }) << "ID connections";
    QTest::newRow("notifications") << PageMaker([] { return new PeltoNotificationsPage; }) << "Notifications";
    QTest::newRow("auto unlock") << PageMaker([] { return new PeltoAutoUnlockPage; }) << "Auto unlock messages";
    QTest::newRow("shredder") << PageMaker([] { return new PeltoShredderPage; }) << "Secure shredder";
    QTest::newRow("auto logout") << PageMaker([] { return new PeltoAutoLogoutPage; }) << "Auto logout";
    QTest::newRow("destruction") << PageMaker([] { return new PeltoDefaultDestructionPage; }) << "Default destruction";
    QTest::newRow("support") << PageMaker([] { return new PeltoPrivacySupportPage; }) << "Privacy & Support";
    QTest::newRow("block list") << PageMaker([] { return new PeltoBlockListPage; }) << "Block list";
}

// Runs the same check on every page through the PeltoSessionPage base: the header shows the
// expected title, and one click on its back button comes out of the page as one signalBack().
void TestSettingsPages::titlesAndBack()
{
    QFETCH(PageMaker, make);
    QFETCH(QString, title);
    // No window owns the page here, so the unique_ptr deletes it, also when a failing check
    // returns early.
    std::unique_ptr<PeltoSessionPage> page(make());
    QCOMPARE(page->header()->titleLabel()->text(), title);
    QVERIFY(page->header()->backButton());
    QSignalSpy back(page.get(), SIGNAL(signalBack()));
    page->header()->backButton()->click();
    QCOMPARE(back.count(), 1);
}

// Feeds an account with one phone number and three email addresses through setConnections() and
// checks the rows, the visibility of the entry fields, the list heights and the click signals,
// then checks the page after a reset and with no account.
void TestSettingsPages::connectionsShowTheAccountsIds()
{
    QWidget window;
    auto *page = showPage<PeltoIDConnectionsPage>(&window, "connectionsPage");
    Ui_PeltoIDConnectionsPage *ui = page->form();
    PeltoAccountInfo info;
    // Slot 1 is filled and slot 0 left alone, so this also covers a gap: the number must still
    // appear as the single row with index 0.
    info.phoneIds[1] = linked(QStringLiteral("+14155550123"), 2, true);
    info.emailIds[0] = linked(QStringLiteral("one@pelto.example"), 1, true);
    info.emailIds[1] = linked(QStringLiteral("Two@Pelto.example"), 1, false);
    info.emailIds[2] = linked(QStringLiteral("three@pelto.example"), 1, true);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    page->setConnections(&info);
    // The layouts above the lists grow to show every row.
    QTRY_VERIFY(ui->lvEmailList->parentWidget()->rect().contains(ui->lvEmailList->geometry()));

    // The stored "+14155550123" is shown grouped as "+1 415-555-0123", while email text is shown
    // exactly as stored, capitals included. With one number the phone entry field stays available;
    // with three addresses the email entry field is hidden.
    QCOMPARE(ui->lvPhoneList->count(), 1);
    QCOMPARE(ui->lvPhoneList->item(0)->text(), QStringLiteral("+1 415-555-0123"));
    QVERIFY(ui->addPhoneConnectionsWidget->isVisible());
    QCOMPARE(ui->lvEmailList->count(), 3);
    QCOMPARE(ui->lvEmailList->item(1)->text(), QStringLiteral("Two@Pelto.example"));
    QVERIFY(!ui->addEmailConnectionsWidget->isVisible());
    // Lists exactly as high as their rows; the unconfirmed row is higher.
    QCOMPARE(ui->lvEmailList->minimumHeight(), ui->lvEmailList->maximumHeight());
    // The phone list has one confirmed row, which serves as the unit. With a height of h for that
    // row, the three email rows must take more than 3h - 1, so for h = 20 the list has to be at
    // least 60 high.
    QVERIFY(ui->lvEmailList->maximumHeight() > 3 * ui->lvPhoneList->maximumHeight() - 1);
    QVERIFY(ui->lvPhoneList->maximumHeight() > 0);
    QVERIFY(grab(&window, QStringLiteral("PeltoIDConnectionsPage-connectionsPage-linked")));

    QSignalSpy phoneClicked(page, &PeltoIDConnectionsPage::signalPhoneClicked);
    QSignalSpy emailClicked(page, &PeltoIDConnectionsPage::signalEmailClicked);
    // Emitting the list's own signal tests the page's handler without depending on where a row
    // lies on screen.
    emit ui->lvEmailList->itemClicked(ui->lvEmailList->item(2));
    emit ui->lvPhoneList->itemClicked(ui->lvPhoneList->item(0));
    // value(0) yields an empty default where first() would assert, so a missing signal shows up as
    // a failed comparison and not as a crash. The phone signal carries the displayed, grouped text
    // and not the stored number.
    QCOMPARE(emailClicked.value(0).value(0).toString(), QStringLiteral("three@pelto.example"));
    QCOMPARE(phoneClicked.value(0).value(0).toString(), QStringLiteral("+1 415-555-0123"));

    page->resetPage();
    QCOMPARE(ui->lvPhoneList->count() + ui->lvEmailList->count(), 0);
    // A null account is valid input and means no connections: the email entry field comes back and
    // the empty list shrinks to height 0.
    page->setConnections(nullptr);
    QVERIFY(ui->addEmailConnectionsWidget->isVisible());
    QCOMPARE(ui->lvEmailList->maximumHeight(), 0);
    QVERIFY(grab(&window, QStringLiteral("PeltoIDConnectionsPage-connectionsPage-empty")));
}

// Follows an entry from typing to the request. The page trims the text, emits it and locks the
// field; the field stays locked until the owner of the page calls the matching enable method.
void TestSettingsPages::connectionsEntriesTrimAndWait()
{
    QWidget window;
    auto *page = showPage<PeltoIDConnectionsPage>(&window, "connectionsPage");
    Ui_PeltoIDConnectionsPage *ui = page->form();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy phoneAdd(page, &PeltoIDConnectionsPage::signalPhoneAdd);
    QSignalSpy emailAdd(page, &PeltoIDConnectionsPage::signalEmailAdd);

    // The button follows the field: disabled while it is empty, enabled once something is typed,
    // and disabled again after clearPhoneInput().
    QVERIFY(!ui->addPhoneButton->isEnabled());
    ui->addPhoneEdit->setFocus();
    QTest::keyClicks(ui->addPhoneEdit, QStringLiteral("  +1 415 555 0199 "));
    QVERIFY(ui->addPhoneButton->isEnabled());
    // Return takes the same path as the add button. The trimmed text is also written back to the
    // field, so the user sees what was sent while waiting.
    QTest::keyClick(ui->addPhoneEdit, Qt::Key_Return);
    QCOMPARE(phoneAdd.count(), 1);
    QCOMPARE(phoneAdd.first().first().toString(), QStringLiteral("+1 415 555 0199"));
    QCOMPARE(ui->addPhoneEdit->text(), QStringLiteral("+1 415 555 0199"));
    QVERIFY(!ui->addPhoneEdit->isEnabled());
    // Enabling also returns the focus, so the user can correct a refused number at once; the text
    // is left in place for that, and clearPhoneInput() is the separate step that removes it.
    page->enablePhoneInput();
    QVERIFY(ui->addPhoneEdit->isEnabled());
    QVERIFY(ui->addPhoneEdit->hasFocus());
    page->clearPhoneInput();
    QVERIFY(!ui->addPhoneButton->isEnabled());

    // An empty entry is handed on too; the screen refuses it.
    QTest::keyClicks(ui->addEmailEdit, QStringLiteral("   "));
    // Three spaces are enough to enable the button, because the click goes through, yet the signal
    // carries the trimmed and therefore empty string.
    QTest::mouseClick(ui->addEmailButton, Qt::LeftButton);
    QCOMPARE(emailAdd.count(), 1);
    QCOMPARE(emailAdd.first().first().toString(), QString());
    QVERIFY(!ui->addEmailEdit->isEnabled());
    // The empty entry has locked the field like any other, so it must be enabled before more keys
    // can reach it.
    page->enableEmailInput();
    QTest::keyClicks(ui->addEmailEdit, QStringLiteral("x@pelto.example"));
    // Leaving the page drops an unfinished entry, so it is not waiting there on the next visit.
    page->pageLeft();
    QVERIFY(ui->addEmailEdit->text().isEmpty());
}

// The lookup works on a page that was never shown. Emails match without regard to case, a match
// counts only for the requested type, and phone numbers are looked up in their displayed form.
void TestSettingsPages::connectionsLookupIgnoresCase()
{
    PeltoIDConnectionsPage page;
    PeltoAccountInfo info;
    info.phoneIds[0] = linked(QStringLiteral("+14155550123"), 2, true);
    info.emailIds[2] = linked(QStringLiteral("Mixed@Pelto.example"), 1, true);
    page.setConnections(&info);
    QVERIFY(page.hasConnection(QStringLiteral("mixed@pelto.EXAMPLE"), PeltoIDConnectionsPage::Email));
    QVERIFY(!page.hasConnection(QStringLiteral("mixed@pelto.example"), PeltoIDConnectionsPage::Phone));
    QVERIFY(page.hasConnection(QStringLiteral("+1 415-555-0123"), PeltoIDConnectionsPage::Phone));
    // The type argument is separate from PeltoLinkedId::kind: the number was stored with kind 2,
    // but asking for type 2 finds nothing.
    QVERIFY(!page.hasConnection(QStringLiteral("+1 415-555-0123"), 2));
}

// Each row names a page, the object name of a box, the keys that one click must write, and the
// single key from which the page sets the box again.
void TestSettingsPages::boxesWriteTheirKeys_data()
{
    QTest::addColumn<PageMaker>("make");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QString>("read");
    const PageMaker notifications([] { return new PeltoNotificationsPage; });
    QTest::newRow("tray conversations") << notifications << "checkTrayConvos" << QStringList{"trayconvos"} << "trayconvos";
    QTest::newRow("tray contact") << notifications << "checkTrayContact" << QStringList{"traycontact"} << "traycontact";
    // This box is the one case with two keys: a click writes both audioconvo and audioincoming,
    // but only audioincoming decides what is shown.
    QTest::newRow("incoming sound") << notifications << "checkAudioIncoming"
                                    << QStringList{"audioconvo", "audioincoming"} << "audioincoming";
    QTest::newRow("contact sound") << notifications << "checkAudioContact" << QStringList{"audiocontact"}
                                   << "audiocontact";
    QTest::newRow("auto unlock") << PageMaker([] { return new PeltoAutoUnlockPage; }) << "checkAutoUnlockMsgs"
                                 << QStringList{"autoUnlockMsgs"} << "autoUnlockMsgs";
}

void TestSettingsPages::boxesWriteTheirKeys()
{
    QFETCH(PageMaker, make);
    QFETCH(QString, box);
    QFETCH(QStringList, written);
    QFETCH(QString, read);
    std::unique_ptr<PeltoSessionPage> page(make());
    page->setSettings(store.get());
    auto *check = page->findChild<QCheckBox *>(box);
    QVERIFY(check);
    // Loads the box from the empty store, so the starting state is the page's default. For
    // example, checkTrayConvos starts checked and the click below must store false.
    page->pageShown();
    const bool before = check->isChecked();
    check->click();
    QCOMPARE(check->isChecked(), !before);
    QStringList keys = written;
    // Sorted to match the order in which allKeys() returns them. Comparing the whole list also
    // fails the test if the click writes a key that the row does not name.
    keys.sort();
    QCOMPARE(store->allKeys(), keys);
    for (const QString &key : written)
        QCOMPARE(store->value(key).toBool(), !before);

    // The page shows the read key, whatever the others say.
    for (const QString &key : written)
        store->setValue(key, before);
    // For the incoming sound the box starts unchecked, so at this point audioconvo is false and
    // audioincoming true. A page that read the wrong key would leave the box unchecked. The steps
    // below then repeat the check in the other direction.
    store->setValue(read, !before);
    page->pageShown();
    QCOMPARE(check->isChecked(), !before);
    store->setValue(read, before);
    page->pageShown();
    QCOMPARE(check->isChecked(), before);
}

// With an empty store both tray boxes are on, while both sound boxes and auto unlock are off. The
// two pages share one store, so the last check covers both of them.
void TestSettingsPages::freshSettingsShowDefaults()
{
    QWidget window;
    auto *notifications = showPage<PeltoNotificationsPage>(&window, "NotificationsPage");
    notifications->setSettings(store.get());
    notifications->pageShown();
    Ui_PeltoNotificationsPage *ui = notifications->form();
    QVERIFY(ui->checkTrayConvos->isChecked());
    QVERIFY(ui->checkTrayContact->isChecked());
    QVERIFY(!ui->checkAudioIncoming->isChecked());
    QVERIFY(!ui->checkAudioContact->isChecked());
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(grab(&window, QStringLiteral("PeltoNotificationsPage-NotificationsPage")));

    QWidget other;
    auto *unlock = showPage<PeltoAutoUnlockPage>(&other, "autoUnlockMsgsPage");
    // Checked by hand first, so the test proves that pageShown() actively clears the box when the
    // key is absent and does not merely leave an unchecked box alone.
    unlock->form()->checkAutoUnlockMsgs->setChecked(true);
    unlock->setSettings(store.get());
    unlock->pageShown();
    QVERIFY(!unlock->form()->checkAutoUnlockMsgs->isChecked());
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QVERIFY(grab(&other, QStringLiteral("PeltoAutoUnlockPage-autoUnlockMsgsPage")));
    // Showing writes nothing.
    QVERIFY(store->allKeys().isEmpty());
}

// A page must work before setSettings() is called: pageShown() leaves the boxes as they are, and a
// click still toggles its box although there is nowhere to store it.
void TestSettingsPages::boxesWithoutSettings()
{
    PeltoNotificationsPage page;
    page.form()->checkTrayConvos->setChecked(true);
    page.pageShown();
    page.form()->checkAudioContact->click();
    QVERIFY(page.form()->checkAudioContact->isChecked());
    QVERIFY(page.form()->checkTrayConvos->isChecked());
    PeltoAutoUnlockPage unlock;
    unlock.form()->checkAutoUnlockMsgs->click();
    QVERIFY(unlock.form()->checkAutoUnlockMsgs->isChecked());
}

// The speeds 0, 3 and 6 belong to the slow, medium and fast buttons. When the shredder is off, the
// speed is ignored and the "never" button is checked.
void TestSettingsPages::shredderShowsStoredState_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("checked");
    QTest::newRow("slow") << true << 0 << "SS_rbSlow";
    QTest::newRow("medium") << true << 3 << "SS_rbMedium";
    QTest::newRow("fast") << true << 6 << "SS_rbFast";
    QTest::newRow("off at medium") << false << 3 << "SS_rbNever";
    // Stored speeds that match no button must still select one: 1 shows as slow and 4 as fast.
    QTest::newRow("odd speed 1") << true << 1 << "SS_rbSlow";
    QTest::newRow("odd speed 4") << true << 4 << "SS_rbFast";
}

void TestSettingsPages::shredderShowsStoredState()
{
    QFETCH(bool, enabled);
    QFETCH(int, speed);
    QFETCH(QString, checked);
    PeltoShredderPage page;
    page.setShredderState(enabled, speed);
    page.pageShown();
    const auto choices = page.findChildren<QRadioButton *>();
    // The count guards the loop below, which would pass without checking anything if no buttons
    // were found. Together they require that the expected button, and no other, is checked.
    QCOMPARE(choices.size(), 4);
    for (QRadioButton *choice : choices)
        QCOMPARE(choice->isChecked(), choice->objectName() == checked);
}

// Clicks on the choices must come out as requests. Each click sends enableShredder, and the three
// speed buttons send shredderSpeedChanged as well.
void TestSettingsPages::shredderChoicesAsk()
{
    PeltoShredderPage page;
    QSignalSpy enable(&page, &PeltoShredderPage::enableShredder);
    QSignalSpy speed(&page, &PeltoShredderPage::shredderSpeedChanged);
    Ui_PeltoShredderPage *ui = page.form();
    ui->SS_rbMedium->click();
    ui->SS_rbMedium->click(); // already checked: asked again
    ui->SS_rbFast->click();
    ui->SS_rbSlow->click();
    ui->SS_rbNever->click();
    // Five clicks give five enable requests, the last of them false for "never". That click sends
    // no speed, so only four speeds are recorded: 3 twice for medium, then 6 and 0.
    QCOMPARE(enable.count(), 5);
    QCOMPARE(enable.last().first().toBool(), false);
    QCOMPARE(enable.first().first().toBool(), true);
    QList<int> speeds;
    for (const auto &args : speed)
        speeds << args.first().toInt();
    QCOMPARE(speeds, (QList<int>{3, 3, 6, 0}));
}

// Walks through a full shred: idle, running with progress, cancelled, started again and reset from
// outside. While it runs, the cancel button and progress bar are visible, and the start button and
// speed choices are locked.
void TestSettingsPages::fullShredProgressAndCancel()
{
    QWidget window;
    auto *page = showPage<PeltoShredderPage>(&window, "shredderPage");
    page->setShredderState(true, 3);
    page->pageShown();
    Ui_PeltoShredderPage *ui = page->form();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!ui->cancelSuper->isVisible());
    QVERIFY(!ui->progressSuper->isVisible());
    QVERIFY(grab(&window, QStringLiteral("PeltoShredderPage-shredderPage-idle")));

    QSignalSpy start(page, &PeltoShredderPage::startShredder);
    QSignalSpy stop(page, &PeltoShredderPage::stopShredder);
    QTest::mouseClick(ui->startSuper, Qt::LeftButton);
    QCOMPARE(start.count(), 1);
    QVERIFY(ui->cancelSuper->isVisible());
    QVERIFY(ui->progressSuper->isVisible());
    QVERIFY(!ui->startSuper->isEnabled());
    for (QRadioButton *choice : page->findChildren<QRadioButton *>())
        QVERIFY(!choice->isEnabled());
    // Progress is clamped to 0 to 100, so -5 shows as 0 and 130 as 100, while 42 passes through
    // unchanged.
    page->setShredProgress(-5);
    QCOMPARE(ui->progressSuper->value(), 0);
    page->setShredProgress(130);
    QCOMPARE(ui->progressSuper->value(), 100);
    page->setShredProgress(42);
    QCOMPARE(ui->progressSuper->value(), 42);
    QVERIFY(grab(&window, QStringLiteral("PeltoShredderPage-shredderPage-shredding")));

    QTest::mouseClick(ui->cancelSuper, Qt::LeftButton);
    QCOMPARE(stop.count(), 1);
    QVERIFY(!ui->progressSuper->isVisible());
    QVERIFY(!ui->cancelSuper->isVisible());
    QVERIFY(ui->startSuper->isEnabled());
    for (QRadioButton *choice : page->findChildren<QRadioButton *>())
        QVERIFY(choice->isEnabled());
    // A new run starts from nothing.
    QTest::mouseClick(ui->startSuper, Qt::LeftButton);
    // The previous run stopped at 42, which must not reappear. The test accepts negative values
    // because a QProgressBar that has been reset reports one below its minimum, which is -1 for a
    // range starting at 0.
    QVERIFY(ui->progressSuper->value() <= 0);
    // Puts the controls back without a click on cancel, for a run that ends by other means.
    page->resetShredControls();
    QVERIFY(!ui->progressSuper->isVisible());
}

// Choosing "never" is only a request until it is confirmed. The page stores 0 and announces it,
// but keeps the previous interval as current so that the choice can be taken back; a timed choice
// takes effect at once.
void TestSettingsPages::autoLogoutNeverKeepsPrevious()
{
    QWidget window;
    auto *page = showPage<PeltoAutoLogoutPage>(&window, "autolockPage");
    page->setSettings(store.get());
    store->setValue(QStringLiteral("autologoff"), 300);
    page->pageShown();
    Ui_PeltoAutoLogoutPage *ui = page->form();
    QVERIFY(ui->logout5M->isChecked());
    QCOMPARE(page->currentInterval(), 300);
    QSignalSpy changed(page, &PeltoAutoLogoutPage::autoLogoutTimeChanged);

    // A click on the choice already in force announces nothing.
    ui->logout5M->click();
    QCOMPARE(changed.count(), 0);
    ui->logoutNever->click();
    QCOMPARE(changed.count(), 1);
    // The signal carries the new interval first and the previous one second, both in seconds. The
    // store already holds 0 here while currentInterval() still says 300.
    QCOMPARE(changed.first(), (QList<QVariant>{0, 300}));
    QCOMPARE(store->value(QStringLiteral("autologoff")).toInt(), 0);
    QCOMPARE(page->currentInterval(), 300);
    // Taking the choice back restores both the button and the stored 300. It must not emit
    // autoLogoutTimeChanged, or the answer to a change would itself look like a new change.
    page->setAutoLogoutTime(300); // not confirmed
    QVERIFY(ui->logout5M->isChecked());
    QCOMPARE(store->value(QStringLiteral("autologoff")).toInt(), 300);
    QCOMPARE(changed.count(), 1);

    // The screen answers while the choice is announced; its answer stays.
    auto undo = connect(page, &PeltoAutoLogoutPage::autoLogoutTimeChanged, page,
                        [page](int, int previous) { page->setAutoLogoutTime(previous); });
    ui->logoutNever->click();
    // Without this, the slot would also answer the next click and turn 60 back into 300.
    disconnect(undo);
    QVERIFY(ui->logout5M->isChecked());
    QCOMPARE(store->value(QStringLiteral("autologoff")).toInt(), 300);

    // The previous value is 300 because the refused "never" did not replace it. Unlike 0, the new
    // 60 becomes the current interval without any confirmation.
    ui->logout1M->click();
    QCOMPARE(changed.last(), (QList<QVariant>{60, 300}));
    QCOMPARE(page->currentInterval(), 60);
    QCOMPARE(store->value(QStringLiteral("autologoff")).toInt(), 60);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(grab(&window, QStringLiteral("PeltoAutoLogoutPage-autolockPage")));
}

void TestSettingsPages::autoLogoutFromSettings_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<QString>("checked");
    // interval is what the page holds after pageShown(), storedAfter what the settings hold then.
    // They are separate columns because loading the page may rewrite the store.
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("storedAfter");
    QTest::newRow("one day") << QVariant(86400) << false << "logout1D" << 86400 << 86400;
    QTest::newRow("one hour") << QVariant(3600) << false << "logout1H" << 3600 << 3600;
    // 120 seconds has no button, so "never" is checked, but the value is neither changed nor
    // dropped: the page and the store both keep 120.
    QTest::newRow("not a choice") << QVariant(120) << false << "logoutNever" << 120 << 120;
    QTest::newRow("absent") << QVariant() << false << "logoutNever" << 0 << 0;
    // Auto-login overrides a stored interval: the 60 is replaced by 0 in the page and in the
    // settings.
    QTest::newRow("auto-login") << QVariant(60) << true << "logoutNever" << 0 << 0;
}

void TestSettingsPages::autoLogoutFromSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, autoLogin);
    QFETCH(QString, checked);
    QFETCH(int, interval);
    QFETCH(int, storedAfter);
    // An invalid QVariant stands for a key that is not there, so nothing is written for that row.
    if (stored.isValid())
        store->setValue(QStringLiteral("autologoff"), stored);
    store->setValue(QStringLiteral("autologin"), autoLogin);
    PeltoAutoLogoutPage page;
    // Before the first pageShown() the interval is -1, which keeps "not loaded yet" apart from 0,
    // the value for no automatic logout.
    QCOMPARE(page.currentInterval(), -1);
    page.setSettings(store.get());
    QSignalSpy changed(&page, &PeltoAutoLogoutPage::autoLogoutTimeChanged);
    page.pageShown();
    QVERIFY(page.findChild<QRadioButton *>(checked)->isChecked());
    QCOMPARE(page.currentInterval(), interval);
    QCOMPARE(store->value(QStringLiteral("autologoff")).toInt(), storedAfter);
    // Loading is not a user's choice, so nothing is announced, not even in the auto-login row,
    // where the stored value changes.
    QCOMPARE(changed.count(), 0);
}

// Drives the slider by keyboard, as a user would. Each move must send one signal with the seconds
// of the new step, not the slider position, and update the text beside it.
void TestSettingsPages::destructSliderReportsSteps()
{
    QWidget window;
    auto *page = showPage<PeltoDefaultDestructionPage>(&window, "destructPage");
    QSlider *slider = page->form()->destructorSlider;
    QSignalSpy changed(page, &PeltoDefaultDestructionPage::signalDestructValueChanged);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    QCOMPARE(changed.count(), 1);
    // The last step is 518400 seconds, which is 6 * 86400 or six days. The signal argument is an
    // unsigned long, so it is compared as that type.
    QCOMPARE(changed.last().first().value<ulong>(), ulong(518400));
    QCOMPARE(page->form()->destructorTime->text(), PeltoUtil::durationText(518400));
    QVERIFY(page->form()->destructorTime->text().startsWith(QStringLiteral("6 days")));
    QCOMPARE(page->selectedSeconds(), 518400);
    QVERIFY(grab(&window, QStringLiteral("PeltoDefaultDestructionPage-destructPage")));
    QTest::keyClick(slider, Qt::Key_Home);
    QCOMPARE(changed.last().first().value<ulong>(), ulong(3));
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Left);
    // End, Home, Right and Left make four moves and so four signals; stepping right and back left
    // ends on the first step of 3 seconds again.
    QCOMPARE(changed.count(), 4);
    QCOMPARE(changed.last().first().value<ulong>(), ulong(3));
}

// Values set by the program must not be reported as changes by the user, whichever setter is used
// and even when the slider moves.
void TestSettingsPages::destructSliderSetSilently()
{
    PeltoDefaultDestructionPage page;
    QSignalSpy changed(&page, &PeltoDefaultDestructionPage::signalDestructValueChanged);
    page.setDestructSeconds(100);
    page.pageShown();
    page.setSliderSeconds(100);
    QCOMPARE(changed.count(), 0);
    // 100 seconds is not a step, so the slider rests on 60, yet the text still describes the exact
    // 100. The slider position alone therefore does not tell the value that was set; 86400 is a
    // step and is returned unchanged.
    QCOMPARE(page.selectedSeconds(), 60);
    QCOMPARE(page.form()->destructorTime->text(), PeltoUtil::durationText(100));
    page.setSliderSeconds(86400);
    QCOMPARE(page.selectedSeconds(), 86400);
    QCOMPARE(changed.count(), 0);
}

void TestSettingsPages::supportLinksAndMail()
{
    UrlRecorder browser;
    UrlRecorder mail;
    // Two recorders keep web pages and mail apart, and with these handlers in place no browser or
    // mail program starts during the test.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &mail, "open");
    QWidget window;
    auto *page = showPage<PeltoPrivacySupportPage>(&window, "supportPage");
    Ui_PeltoPrivacySupportPage *ui = page->form();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(ui->labelVersion->text(), PeltoUtil::versionString());
    QCOMPARE(page->supportEmail(), QStringLiteral("help@pelto.example"));
    QCOMPARE(ui->PS_pbEmail->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(grab(&window, QStringLiteral("PeltoPrivacySupportPage-supportPage")));

    for (QPushButton *button : {ui->PS_pbWebSite, ui->PS_pbPatents, ui->PS_pbPrivacy, ui->PS_pbSupport})
        button->click();
    QStringList opened;
    for (const QUrl &url : browser.urls)
        opened << url.toString();
    QCOMPARE(opened, (QStringList{"https://www.pelto.example/", "https://www.pelto.example/patents/",
                                  "https://www.pelto.example/privacy-policy/", "https://www.pelto.example/help/"}));

    // The mail button is clicked three times in all, with the default address, with a crafted one
    // and with none, and the results are compared together afterwards.
    ui->PS_pbEmail->click();
    // An address that tries to add a recipient stays one address.
    page->setSupportEmail(QStringLiteral("a@pelto.example?cc=b@evil.example&x"));
    ui->PS_pbEmail->click();
    // With no address the row is hidden and opens nothing, never an empty mail link.
    page->setSupportEmail(QString());
    QVERIFY(ui->PS_pbEmail->text().isEmpty());
    QVERIFY(ui->PS_pbEmail->isHidden());
    ui->PS_pbEmail->click();
    // Three clicks but only two mails: click() also works on a hidden button, so the page itself
    // has to refuse an empty address.
    QCOMPARE(mail.urls.size(), 2);
    QCOMPARE(mail.urls[0].toEncoded(), QByteArray("mailto:help@pelto.example?subject=&body="));
    // The ?, = and & of the address arrive as %3F, %3D and %26, so they stay part of the
    // recipient. The only real query is the page's own empty subject and body, which the next
    // check confirms after decoding.
    QCOMPARE(mail.urls[1].toEncoded(),
             QByteArray("mailto:a@pelto.example%3Fcc%3Db@evil.example%26x?subject=&body="));
    QCOMPARE(mail.urls[1].query(QUrl::FullyDecoded), QStringLiteral("subject=&body="));

    QSignalSpy conversation(page, &PeltoPrivacySupportPage::peltoMsg);
    // The button and the label are two ways to the same conversation, so both must send the same
    // link.
    ui->PS_pbRuvorUzuzeveMsg->click();
    QTest::mouseClick(ui->peltoUsLabel, Qt::LeftButton);
    QCOMPARE(conversation.count(), 2);
    for (const auto &args : conversation)
        QCOMPARE(args.first().toString(), QStringLiteral("pltmesg://ruvoruzuzeve"));
    // The handlers are global to the process, while the recorders live on this function's stack,
    // so they are removed before the recorders go away.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
}

void TestSettingsPages::blockListModes_data()
{
    QTest::addColumn<bool>("blockList");
    // The texts are in the order in which the test reads them by index: title, list heading, add
    // button, placeholder and explanation.
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("block") << true
                           << QStringList{"Block list", "BLOCKED", "Block", "Type a Pelto ID to block",
                                          "To block someone, add their Pelto ID to the list below. Or, you can "
                                          "only allow approved contacts."};
    QTest::newRow("allow") << false
                           << QStringList{"Allow list", "ALLOWED", "Allow", "Type a Pelto ID to allow",
                                          "To allow only approved contacts to message you, add their Pelto ID to "
                                          "the list below."};
}

// One call of setListMode() must switch every text, the switch and the readable mode together, and
// announce the new mode once.
void TestSettingsPages::blockListModes()
{
    QFETCH(bool, blockList);
    QFETCH(QStringList, texts);
    QWidget window;
    auto *page = showPage<PeltoBlockListPage>(&window, "blocklistPage");
    // Until setListMode() is called the page has no mode, and the readable name is empty.
    QCOMPARE(page->readableListMode(), QString());
    QSignalSpy mode(page, &PeltoBlockListPage::readableListModeChanged);
    page->setListMode(blockList);
    Ui_PeltoBlockListPage *ui = page->form();
    QCOMPARE(page->header()->titleLabel()->text(), texts[0]);
    QCOMPARE(page->readableListMode(), texts[0]);
    // Read through the meta-object as well, since code that uses the property by name would not
    // notice a broken declaration at compile time.
    QCOMPARE(page->property("readableListMode").toString(), texts[0]);
    QCOMPARE(mode.count(), 1);
    QCOMPARE(mode.first().first().toString(), texts[0]);
    QCOMPARE(ui->label_BlockedAllowed->text(), texts[1]);
    QCOMPARE(ui->addBlocklist->text(), texts[2]);
    QCOMPARE(ui->blockEdit->placeholderText(), texts[3]);
    QCOMPARE(ui->blockLabel->text(), texts[4]);
    // The switch is on for the allow list, so it is the inverse of the blockList argument.
    QCOMPARE(ui->switchList->isChecked(), !blockList);
    QCOMPARE(page->isAllowMode(), !blockList);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(grab(&window, QStringLiteral("PeltoBlockListPage-blocklistPage-") + (blockList ? "block" : "allow")));
}

void TestSettingsPages::blockListEntryAndSwitch()
{
    QWidget window;
    auto *page = showPage<PeltoBlockListPage>(&window, "blocklistPage");
    page->setListMode(true);
    Ui_PeltoBlockListPage *ui = page->form();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy add(page, &PeltoBlockListPage::signalUserToBlock);
    QSignalSpy switching(page, &PeltoBlockListPage::signalStartSwitchBlockAllow);

    QVERIFY(!ui->addBlocklist->isEnabled());
    ui->blockEdit->setFocus();
    QTest::keyClicks(ui->blockEdit, QStringLiteral("abcdefghijklmnopqrst"));
    // The field takes at most 15 characters: of the 20 letters typed, those after "o" are dropped.
    QCOMPARE(ui->blockEdit->text(), QStringLiteral("abcdefghijklmno"));
    QTest::mouseClick(ui->addBlocklist, Qt::LeftButton);
    QCOMPARE(add.count(), 1);
    QCOMPARE(add.first().first().toString(), QStringLiteral("abcdefghijklmno"));
    // The field is emptied as soon as the entry is handed on, and it stays usable, unlike the
    // fields of the connections page, which keep their text and wait.
    QVERIFY(ui->blockEdit->text().isEmpty());
    // The add button is disabled for an empty field, but Return still sends the empty string, so
    // the receiver has to deal with it.
    QTest::keyClick(ui->blockEdit, Qt::Key_Return);
    QCOMPARE(add.count(), 2);
    QCOMPARE(add.last().first().toString(), QString());
    QTest::keyClicks(ui->blockEdit, QStringLiteral("left"));
    page->pageLeft();
    QVERIFY(ui->blockEdit->text().isEmpty());

    // The switch asks; the mode changes only when the answer sets it.
    QTest::mouseClick(ui->switchList, Qt::LeftButton);
    QCOMPARE(switching.count(), 1);
    QCOMPARE(page->readableListMode(), QStringLiteral("Block list"));
    // A click would normally check the switch. The page puts it back, so that it keeps showing the
    // mode in force while the request is open, and leaves it enabled.
    QVERIFY(!ui->switchList->isChecked());
    QVERIFY(ui->switchList->isEnabled());
    page->setListMode(false);
    QVERIFY(ui->switchList->isChecked());
    QVERIFY(ui->switchList->isEnabled());
}

// Creates the QApplication that widgets need and runs the private slots. The moc file has to be
// included after the classes, because Q_OBJECT classes defined in a .cpp file get their signal and
// slot code from there.
QTEST_MAIN(TestSettingsPages)
#include "tst_settingspages.moc"
