// The friend-finder page: rows by the feature flags, switches set from the
// settings without signals, clicks reported, the loading state of a
// provider, and its look idle and loading.

#include "session/PeltoFriendFinderPage.h"
#include "session/PeltoPageHeader.h"

#include "forms/ui_PeltoFriendFinderPage.h"
#include "peltowidgets/PeltoLabel.h"
#include "peltowidgets/PeltoToolButton.h"
#include "testlib/ScreenTestSupport.h"

#include <QCheckBox>
#include <QSettings>
#include <QStyleOptionButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Screens go to <build>/renders/screens/<Screen>-<objectName>-<state>.png.
bool grab(QWidget *widget, const QString &name)
{
    // PELTO_BUILD_DIR chooses the root of the renders; only when it is unset do they go below the
    // system's temporary directory.
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/screens");
    QDir().mkpath(dir);
    // The .png suffix selects the image format. An unwritable path gives false, which the callers
    // turn into a test failure.
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A click on the switch's indicator, where the user clicks.
void click(QCheckBox *box)
{
    // mouseClick without a position hits the middle of the whole widget, which need not lie on the
    // indicator, so the style is asked where it draws it.
    QStyleOptionButton option;
    // The option takes over the box's rectangle and state; the style computes the indicator from
    // these, not from the widget alone.
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator.center());
}

} // namespace

// Every test function builds its own page, so no flag, switch or loading state carries over from
// one data row or function to the next.
class TestFriendFinderPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsByFeatureFlags_data();
    void rowsByFeatureFlags();
    void switchesFromSettingsAreSilent_data();
    void switchesFromSettingsAreSilent();
    void clicksAreReported();
    void loadingStateAndRenders();

private:
    QWidget *show(PeltoFriendFinderPage *page, QWidget *window);
};

void TestFriendFinderPage::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none of them runs or renders
    // without the program's look.
    QVERIFY(ScreenTest::installProgramLook());
}

// Hands the page over to the window, which deletes it as its child. The page therefore has to be
// on the heap and the window has to outlive its use.
QWidget *TestFriendFinderPage::show(PeltoFriendFinderPage *page, QWidget *window)
{
    page->setParent(window);
    (new QVBoxLayout(window))->addWidget(page);
    window->resize(652, 700);
    // isVisible() is true only when all the ancestors are shown too, so the row checks would read
    // false without this.
    window->show();
    return page;
}

void TestFriendFinderPage::rowsByFeatureFlags_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("google");
    QTest::addColumn<bool>("yahoo");
    QTest::addColumn<bool>("outlook");
    QTest::addColumn<bool>("addressBook");
    // Clears one bit of the full mask: 0xffffff & ~0x80 is 0xffff7f, so the address book row has
    // to go while the three others stay.
    QTest::newRow("all but bit 7") << (0xffffff & ~0x80) << true << true << true << false;
    // Outlook has no row of its own here: it is expected with 0x1 alone and with 0x2 alone, but
    // not with 0x80 or 0.
    QTest::newRow("only 0x1") << 0x1 << true << false << true << false;
    QTest::newRow("only 0x2") << 0x2 << false << true << true << false;
    QTest::newRow("0x80") << 0x80 << false << false << false << true;
    QTest::newRow("none") << 0 << false << false << false << false;
}

void TestFriendFinderPage::rowsByFeatureFlags()
{
    QFETCH(int, flags);
    QFETCH(bool, google);
    QFETCH(bool, yahoo);
    QFETCH(bool, outlook);
    QFETCH(bool, addressBook);
    QWidget window;
    auto *page = new PeltoFriendFinderPage;
    show(page, &window);
    // Called on a page already on screen, so the flags have to show and hide rows of a live
    // layout.
    page->showRowsFor(flags);
    Ui_PeltoFriendFinderPage *ui = page->form();
    QCOMPARE(ui->checkGoogleContacts->isVisible(), google);
    QCOMPARE(ui->labelGoogleContacts->isVisible(), google);
    QCOMPARE(ui->checkYahooContacts->isVisible(), yahoo);
    QCOMPARE(ui->labelYahooContacts->isVisible(), yahoo);
    QCOMPARE(ui->checkOutlookContacts->isVisible(), outlook);
    QCOMPARE(ui->labelOutlookContacts->isVisible(), outlook);
    // The address book row has three parts, its box, its label and a separating line, and they
    // have to appear and vanish together.
    QCOMPARE(ui->checkContacts->isVisible(), addressBook);
    QCOMPARE(ui->labelMacContacts->isVisible(), addressBook);
    QCOMPARE(ui->friendFinderMacLine->isVisible(), addressBook);
}

void TestFriendFinderPage::switchesFromSettingsAreSilent_data()
{
    QTest::addColumn<QVariant>("google");
    QTest::addColumn<QVariant>("yahoo");
    QTest::addColumn<QVariant>("outlook");
    QTest::addColumn<bool>("any");
    // Google is stored as a boolean, the other two as text, of which only "enabled" means on.
    QTest::newRow("all on") << QVariant(true) << QVariant("enabled") << QVariant("enabled") << true;
    // An invalid QVariant is not written below, so its key is absent from the file and the switch
    // has to be off.
    QTest::newRow("missing") << QVariant() << QVariant() << QVariant() << false;
    // "Enabled" differs from "enabled" in one capital, which is enough to leave the Yahoo switch
    // off.
    QTest::newRow("other case is off") << QVariant(false) << QVariant("Enabled") << QVariant("disabled") << false;
    QTest::newRow("only outlook") << QVariant(false) << QVariant("disabled") << QVariant("enabled") << true;
}

void TestFriendFinderPage::switchesFromSettingsAreSilent()
{
    QFETCH(QVariant, google);
    QFETCH(QVariant, yahoo);
    QFETCH(QVariant, outlook);
    QFETCH(bool, any);
    QTemporaryDir dir;
    // Declared after the temporary directory and so destroyed before it: the settings write their
    // last changes while the directory still exists.
    QSettings store(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    const QList<QPair<QString, QVariant>> values{
        {QStringLiteral("google_contacts"), google},
        {QStringLiteral("yahoo_contacts"), yahoo},
        {QStringLiteral("outlook_contacts"), outlook}};
    for (const auto &value : values) {
        if (value.second.isValid())
            store.setValue(value.first, value.second);
    }
    PeltoFriendFinderPage page;
    // The spies exist before loadSettings() runs, so a signal sent while the switches are being
    // set would be counted.
    QSignalSpy googleSpy(&page, &PeltoFriendFinderPage::signalGoogleContacts);
    QSignalSpy yahooSpy(&page, &PeltoFriendFinderPage::signalYahooContacts);
    QSignalSpy outlookSpy(&page, &PeltoFriendFinderPage::signalOutlookContacts);
    // The return value tells whether at least one provider is on; in the "only outlook" row one
    // out of three is enough.
    QCOMPARE(page.loadSettings(&store), any);
    QCOMPARE(page.form()->checkGoogleContacts->isChecked(), google.toBool());
    QCOMPARE(page.form()->checkYahooContacts->isChecked(), yahoo.toString() == QLatin1String("enabled"));
    QCOMPARE(page.form()->checkOutlookContacts->isChecked(), outlook.toString() == QLatin1String("enabled"));
    // Sets the opposite of the present state, so the box really changes; setting the same state
    // again would prove nothing about silence.
    page.setGoogleChecked(!page.form()->checkGoogleContacts->isChecked());
    QCOMPARE(googleSpy.count() + yahooSpy.count() + outlookSpy.count(), 0);
}

void TestFriendFinderPage::clicksAreReported()
{
    QWidget window;
    auto *page = new PeltoFriendFinderPage;
    show(page, &window);
    // With all 24 bits set, 0x80 included, the address book switch is on screen as well and can be
    // clicked.
    page->showRowsFor(0xffffff);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy google(page, &PeltoFriendFinderPage::signalGoogleContacts);
    QSignalSpy yahoo(page, &PeltoFriendFinderPage::signalYahooContacts);
    QSignalSpy outlook(page, &PeltoFriendFinderPage::signalOutlookContacts);
    QSignalSpy mac(page, &PeltoFriendFinderPage::signalMacContacts);
    QSignalSpy back(page, &PeltoFriendFinderPage::signalBack);
    click(page->form()->checkGoogleContacts);
    click(page->form()->checkYahooContacts);
    // The second click switches Yahoo off again: two signals are expected, and the last one
    // carries false.
    click(page->form()->checkYahooContacts);
    click(page->form()->checkOutlookContacts);
    click(page->form()->checkContacts);
    QCOMPARE(google.count(), 1);
    // The switch starts off on a new page, so the first click reports true.
    QCOMPARE(google.first().first().toBool(), true);
    QCOMPARE(yahoo.count(), 2);
    QCOMPARE(yahoo.last().first().toBool(), false);
    QCOMPARE(outlook.count(), 1);
    QCOMPARE(mac.count(), 1);
    QCOMPARE(page->header()->titleLabel()->text(), QStringLiteral("Friend finder"));
    QVERIFY(page->header()->backButton());
    QTest::mouseClick(page->header()->backButton(), Qt::LeftButton);
    QCOMPARE(back.count(), 1);
}

void TestFriendFinderPage::loadingStateAndRenders()
{
    QWidget window;
    auto *page = new PeltoFriendFinderPage;
    page->setObjectName(QStringLiteral("finderPage"));
    show(page, &window);
    page->showRowsFor(0xffffff & ~0x80);
    page->setGoogleChecked(true);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Ui_PeltoFriendFinderPage *ui = page->form();
    QVERIFY(grab(&window, QStringLiteral("PeltoFriendFinderPage-finderPage-idle")));

    page->setGoogleIdle(false);
    // Yahoo is left idle on purpose: its switch has to stay enabled while the other two load.
    page->setOutlookIdle(false);
    QApplication::processEvents(); // the labels' new widths
    QVERIFY(!ui->checkGoogleContacts->isEnabled());
    QCOMPARE(ui->labelGoogleContacts->text(), QStringLiteral("Loading Google Contacts to your friends list"));
    QCOMPARE(ui->labelOutlookContacts->text(), QStringLiteral("Loading Outlook Contacts to your friends list"));
    QVERIFY(ui->checkYahooContacts->isEnabled());
    QSignalSpy google(page, &PeltoFriendFinderPage::signalGoogleContacts);
    // Aimed at a disabled box, so the click must not reach the user of the page as a signal.
    click(ui->checkGoogleContacts);
    QCOMPARE(google.count(), 0);
    QVERIFY(grab(&window, QStringLiteral("PeltoFriendFinderPage-finderPage-loading")));

    page->setGoogleIdle(true);
    page->setYahooIdle(false);
    // Yahoo goes through loading and back without a look in between; only the return to its idle
    // text is checked.
    page->setYahooIdle(true);
    QVERIFY(ui->checkGoogleContacts->isEnabled());
    QCOMPARE(ui->labelGoogleContacts->text(), QStringLiteral("Include Google contacts"));
    QCOMPARE(ui->labelYahooContacts->text(), QStringLiteral("Include Yahoo contacts"));
}

// Supplies main() with a QApplication, which widgets need. The moc include below is required
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestFriendFinderPage)
#include "tst_friendfinderpage.moc"
