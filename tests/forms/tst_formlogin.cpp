// The login screen's form and the key display form.

#include "forms/ui_KeyValueForm.h"
#include "forms/ui_ScrLogin.h"

#include "FormCheck.h"
#include "testlib/ScreenTestSupport.h"

#include <QMainWindow>
#include <QtTest>

namespace {
// Qt's own ceiling for a widget's width or height, 2^24 - 1. A maximumSize row with BIG in one
// direction expects no limit there: QSize(340, BIG) is at most 340 wide and as tall as it likes.
const int BIG = 16777215;
}

// The tests build their form with setupUi on a widget of their own, so none depends on what
// another did to its form. Qt Test finds them through the private slots and calls a slot ending in
// _data first to get the rows for the slot it is named after. Tests that need laid-out sizes show
// the window and wait for it to be exposed; the others read the form unshown.
class TestFormLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowIsFixed();
    void pagesInOrderProxyCurrent();
    void widgets_data();
    void widgets();
    void passwordsMaskedIdsPlain_data();
    void passwordsMaskedIdsPlain();
    void tabRunsFromSignUpToProxyButton();
    void texts();
    void keyCells();
    void keyCellsKeepTheirSize();
};

// Qt Test calls this once before the first test. If it fails the tests are not run, so no form is
// judged without this setup.
void TestFormLogin::initTestCase()
{
    QVERIFY(ScreenTest::installProgramLook());
}

// Equal minimum and maximum sizes are what hold the window at 780 by 680; the size policy alone
// would not stop a resize of a top-level window.
void TestFormLogin::windowIsFixed()
{
    QMainWindow window;
    Ui_ScrLogin ui;
    ui.setupUi(&window);
    QCOMPARE(window.objectName(), QStringLiteral("ScrLogin"));
    QCOMPARE(window.size(), QSize(780, 680));
    QCOMPARE(window.minimumSize(), QSize(780, 680));
    QCOMPARE(window.maximumSize(), QSize(780, 680));
    QCOMPARE(FormCheck::policyText(window.sizePolicy()), QStringLiteral("Fixed/Fixed"));
    QCOMPARE(window.centralWidget(), ui.centralwidget);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Qt clamps a resize to the maximum size, so the request for 1000 by 900 has to end at 780 by
    // 680.
    window.resize(1000, 900);
    QCOMPARE(window.size(), QSize(780, 680));

    // The first window had no name and took the form's. One that is named before setupUi has to
    // keep its own name.
    QMainWindow named;
    named.setObjectName(QStringLiteral("loginScreen"));
    Ui_ScrLogin other;
    other.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("loginScreen"));
}

// Five pages, none wider than 340; the proxy page shows until the screen
// picks another.
void TestFormLogin::pagesInOrderProxyCurrent()
{
    QMainWindow window;
    Ui_ScrLogin ui;
    ui.setupUi(&window);
    const QStringList expected = {"loginPage", "initialLoginPage", "createAccount", "ExistAccountPage", "proxyPage"};
    QStringList pages;
    // Names are read by index, so moving a page fails the test even if all five still exist. The
    // last check in texts() counts on the same order, where index 4 is proxyPage.
    for (int i = 0; i < ui.mainStackedWidget->count(); ++i)
        pages.append(ui.mainStackedWidget->widget(i)->objectName());
    QCOMPARE(pages, expected);
    QCOMPARE(ui.mainStackedWidget->currentWidget(), ui.proxyPage);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A stacked widget lays out its current page and leaves the hidden ones alone. A page
    // therefore has to be made current in a shown window before its width can be measured.
    for (int i = 0; i < ui.mainStackedWidget->count(); ++i) {
        ui.mainStackedWidget->setCurrentIndex(i);
        QWidget *page = ui.mainStackedWidget->widget(i);
        QVERIFY2(page->width() <= 340, qPrintable(page->objectName()));
        // A page with a fixed horizontal policy must come out at exactly 340; the others may be
        // narrower.
        if (page->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed)
            QCOMPARE(page->width(), 340);
    }
}

void TestFormLogin::widgets_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QVariantMap>("expected");
    // The object name is both the row's name in the test output and the key for finding the
    // widget. Enum values in the maps are cast to int, so a new row with an enum should do the
    // same.
    auto row = [](const char *object, const QVariantMap &expected) { QTest::newRow(object) << QString(object) << expected; };
    row("invisibleTerminateButton", {{"minimumSize", QSize(20, 20)}, {"maximumSize", QSize(20, 20)}, {"text", ""},
                                     {"styleSheet", "background:transparent"}, {"cursor", int(Qt::PointingHandCursor)}});
    row("proxyButton", {{"parent", "widget_2"}, {"minimumSize", QSize(24, 24)}, {"iconSize", QSize(22, 22)}, {"text", "P"},
                        {"focusPolicy", int(Qt::StrongFocus)}});
    row("mainStackedWidget", {{"parent", "mainWidget"}, {"maximumSize", QSize(340, BIG)}});
    row("label", {{"parent", "loginPage"}, {"minimumSize", QSize(0, 50)}, {"maximumSize", QSize(BIG, 50)}, {"text", ""}});
    row("login2YourAccountLabel", {{"text", "Log in to your account."}, {"maximumSize", QSize(BIG, 44)}});
    row("btnLogin", {{"autoDefault", true}, {"default", false}, {"flat", false}, {"text", "LOG IN"}, {"maximumSize", QSize(999, 53)}});
    row("chkAutoLogin", {{"text", "Keep me logged in"}, {"focusPolicy", int(Qt::StrongFocus)}});
    row("lblCancelLink", {{"mouseTracking", true}, {"alignment", int(Qt::AlignCenter)}, {"maximumSize", QSize(BIG, 38)}});
    row("initLoginLabel", {{"parent", "initialLoginPage"}, {"policy", "Preferred/Fixed"}});
    row("btnSignUp", {{"text", "SIGN UP"}, {"minimumSize", QSize(0, 53)}});
    row("btnInitLogin", {{"text", "LOG IN"}});
    row("peltoIDInstruct", {{"wordWrap", false}, {"text", "Pelto ID must be 4-15 characters, start with a letter, <br>and not contain any "
                                                            "spaces or special characters."}});
    row("framePasswordCreate", {{"frameShape", int(QFrame::Box)}, {"focusPolicy", int(Qt::NoFocus)}, {"minimumSize", QSize(0, 56)}});
    row("editPasswordCreate", {{"parent", "framePasswordCreate"}, {"placeholderText", "Create Password"}, {"maximumSize", QSize(999, 52)}});
    row("checkPasswordCreate", {{"minimumSize", QSize(50, 52)}, {"maximumSize", QSize(50, 52)}, {"text", ""}});
    row("editPasswordRepeat", {{"parent", "framePasswordRepeat"}, {"placeholderText", "Repeat Password"}});
    row("peltoPasswordInstruct", {{"wordWrap", true}});
    row("lblInfoLink", {{"text", "<html><head/><body><p><a href=\"#info\"><span style=\" text-decoration: underline; color:#0000ff;\">"
                                 "<img src=\":/hidpi/info.png\"/></span></a></p></body></html>"}});
    row("lblLoginLink", {{"text", "Already have an account? Log in"}, {"minimumSize", QSize(0, 30)}});
    row("editPeltoIDExist", {{"parent", "ExistAccountPage"}, {"placeholderText", "Pelto ID"}});
    row("btnLoginExist", {{"policy", "Preferred/Preferred"}, {"text", "LOG IN"}});
    row("lblSignUpLink", {{"text", "Don't have an account? Sign up"}});
    row("proxyPageLogo", {{"cell", "0,0,1,1"}, {"minimumSize", QSize(0, 44)}});
    row("proxySettingsLabel", {{"cell", "1,0,1,1"}, {"text", "Proxy settings"}});
    row("proxyEnabled", {{"cell", "3,0,1,2"}, {"text", "Enable Proxy Connection"}});
    row("proxyHost", {{"cell", "4,0,1,1"}, {"placeholderText", "Proxy host"}});
    row("proxyPort", {{"cell", "4,1,1,1"}, {"placeholderText", "Proxy port"}});
    row("enableAuth", {{"cell", "6,0,1,2"}, {"text", "Require Authorization"}});
    row("proxyUser", {{"cell", "7,0,1,1"}, {"placeholderText", "Authorizing user"}});
    row("proxyPass", {{"cell", "7,1,1,1"}, {"placeholderText", "Password"}});
    row("verticalLayout_4", {{"cell", "9,0,1,2"}});
    row("updateProxyButton", {{"text", "UPDATE"}, {"policy", "Minimum/Fixed"}});
    row("cancelProxyButton", {{"text", "Cancel"}, {"policy", "Minimum/Fixed"}});
}

// Runs once per row with a newly built window. The check is the last statement because a failed
// comparison inside a helper returns from the helper, not from the test.
void TestFormLogin::widgets()
{
    QFETCH(QString, object);
    QFETCH(QVariantMap, expected);
    QMainWindow window;
    Ui_ScrLogin ui;
    ui.setupUi(&window);
    FormCheck::check(&window, object, expected);
}

void TestFormLogin::passwordsMaskedIdsPlain_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("masked");
    for (const char *f : {"editPassword", "editPasswordCreate", "editPasswordRepeat", "editPasswordExist", "proxyPass"})
        QTest::newRow(f) << QString(f) << true;
    for (const char *f : {"editPeltoIDCreate", "editPeltoIDExist", "proxyHost", "proxyPort", "proxyUser"})
        QTest::newRow(f) << QString(f) << false;
}

// Checks the echo mode and then its effect. After typing, a plain field displays "secret" and a
// masked one displays mask characters, so the comparison has to equal !masked. The plain rows also
// need the field to accept six letters, which includes proxyPort: a digits-only validator there
// would fail its row.
void TestFormLogin::passwordsMaskedIdsPlain()
{
    QFETCH(QString, field);
    QFETCH(bool, masked);
    QMainWindow window;
    Ui_ScrLogin ui;
    ui.setupUi(&window);
    auto *edit = window.findChild<QLineEdit *>(field);
    QVERIFY(edit);
    QCOMPARE(edit->echoMode(), masked ? QLineEdit::Password : QLineEdit::Normal);
    QTest::keyClicks(edit, QStringLiteral("secret"));
    QCOMPARE(edit->displayText() == QLatin1String("secret"), !masked);
}

// Follows Qt's focus chain instead of sending Tab keys. The chain holds widgets on hidden pages
// too, so one walk covers all pages and the window need not be shown.
void TestFormLogin::tabRunsFromSignUpToProxyButton()
{
    QMainWindow window;
    Ui_ScrLogin ui;
    ui.setupUi(&window);
    const QStringList expected = {"btnSignUp", "btnInitLogin", "editPeltoIDCreate", "editPasswordCreate", "editPasswordRepeat",
                                  "btnSignUpCreate", "editPeltoIDExist", "editPasswordExist", "btnLoginExist", "proxyEnabled",
                                  "proxyHost", "proxyPort", "enableAuth", "proxyUser", "proxyPass", "editPassword", "btnLogin",
                                  "chkAutoLogin", "proxyButton"};
    QStringList chain;
    QWidget *w = ui.btnSignUp;
    for (int i = 0; i < expected.size(); ++i) {
        chain.append(w->objectName());
        // Labels and containers are also in the chain, so the walk skips whatever does not take
        // Tab focus. The chain is a ring; the test for btnSignUp ends the search after a full
        // round if nothing else qualifies.
        do {
            w = w->nextInFocusChain();
        } while (!(w->focusPolicy() & Qt::TabFocus) && w != ui.btnSignUp);
    }
    QCOMPARE(chain, expected);
}

// Records which texts retranslateUi looks up, then checks that translating again without a
// translator gives back the texts the form started with.
void TestFormLogin::texts()
{
    QMainWindow window;
    Ui_ScrLogin ui;
    ui.setupUi(&window);
    const QStringList before = ScreenTest::textSnapshot(&window);
    ScreenTest::RecordingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // Installing a translator can itself cause lookups. Forgetting them here leaves just those
    // made by retranslateUi.
    translator.forget();
    ui.retranslateUi(&window);
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(translator.contexts.values(), QList<QString>{"ScrLogin"});
    QVERIFY(translator.sources.contains(QStringLiteral("Keep your password secret and safe - it cannot be retrieved if forgotten.")));
    QVERIFY(!translator.disambiguated);
    // The translator has been removed by now, so this call puts the source texts back before the
    // snapshots are compared.
    ui.retranslateUi(&window);
    QCOMPARE(ScreenTest::textSnapshot(&window), before);
    QCOMPARE(ui.mainStackedWidget->currentIndex(), 4);
}

// The 13 cells fill two rows of five, and the last three sit in the middle of the third row.
void TestFormLogin::keyCells()
{
    QWidget form;
    Ui_KeyValueForm ui;
    ui.setupUi(&form);
    QCOMPARE(form.objectName(), QStringLiteral("KeyValueForm"));
    QCOMPARE(form.size(), QSize(672, 428));
    QCOMPARE(form.windowTitle(), QStringLiteral("Form"));
    QCOMPARE(ui.kvMyKeyIsLabel->text(), QStringLiteral("My Key is:"));
    QCOMPARE(form.findChildren<QLabel *>(QRegularExpression(QStringLiteral("^keyByte\\d\\d$"))).size(), 13);
    for (int i = 1; i <= 13; ++i) {
        // Pads the number to two digits, so 7 gives keyByte07.
        auto *cell = form.findChild<QLabel *>(QStringLiteral("keyByte%1").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(cell);
        QCOMPARE(cell->parentWidget(), ui.kvFrame);
        const int index = ui.keyByteArray->indexOf(cell);
        int r, c, rs, cs;
        ui.keyByteArray->getItemPosition(index, &r, &c, &rs, &cs);
        // Cell 7 has i - 1 = 6, so row 1, column 1. Cells 11 to 13 go to row 2, columns 1 to 3,
        // which leaves columns 0 and 4 of that row empty, as checked after the loop.
        const int expectedRow = (i - 1) < 10 ? (i - 1) / 5 : 2;
        const int expectedCol = (i - 1) < 10 ? (i - 1) % 5 : i - 10;
        QCOMPARE(QPoint(c, r), QPoint(expectedCol, expectedRow));
        QCOMPARE(cell->text(), QString());
        QCOMPARE(cell->textFormat(), i == 1 ? Qt::PlainText : Qt::AutoText);
    }
    QVERIFY(!ui.keyByteArray->itemAtPosition(2, 0));
    QVERIFY(!ui.keyByteArray->itemAtPosition(2, 4));
    // The colour is matched as text, so its spacing counts too.
    QVERIFY(form.styleSheet().contains(QStringLiteral("rgba(255, 255, 255, 0)")));
    QVERIFY(ui.kvWidget->styleSheet().contains(QStringLiteral("rgba(255, 255, 255, 0)")));
}

// Wide or long text must not stretch a cell. Cell 1 keeps its empty text as the comparison.
void TestFormLogin::keyCellsKeepTheirSize()
{
    QWidget form;
    Ui_KeyValueForm ui;
    ui.setupUi(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ui.keyByte07->setText(QStringLiteral("W\u00c9"));
    ui.keyByte13->setText(QStringLiteral("a very long text"));
    // Setting a text only posts the layout request; handling events here lets a resize happen
    // before the sizes are read.
    QApplication::processEvents();
    for (QLabel *cell : {ui.keyByte01, ui.keyByte07, ui.keyByte13})
        QCOMPARE(cell->size(), QSize(30, 30));
}

// Supplies main() with the application object that widgets need. The moc include below has to stay
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFormLogin)
#include "tst_formlogin.moc"
