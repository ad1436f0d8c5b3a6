// The contact import in the whole window: the friend-finder page of the
// session screen against the settings and the feature flags, its switches
// driving the main window's imports from a stand-in provider (HTTPS on
// loopback, CA made at start), the imports at login and at logout, and the
// friend-finder request pair against the loopback server.

#include "contacts/PeltoImportedContacts.h"
#include "contacts/YahooOAuth2.h"
#include "forms/ui_PeltoFriendFinderPage.h"
#include "forms/ui_PeltoFriendsPage.h"
#include "forms/ui_ScrSession.h"
#include "mainwindow/PeltoContactImport.h"
#include "mainwindow/peltoMain.h"
#include "session/PeltoFriendFinderPage.h"
#include "session/PeltoFriendsPage.h"
#include "session/ScrSession.h"
#include "testlib/BoxAnswer.h"
#include "testlib/OAuthStandIn.h"
#include "testlib/SessionWindowFixture.h"

#include "app/PeltoSessionContext.h"

#include <QCheckBox>
#include <QLabel>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Saves a PNG under PELTO_BUILD_DIR, or under the temporary folder when that variable is unset. An
// existing picture of the same name is replaced. The result of the save is returned, so callers
// wrap the call in QVERIFY.
bool grab(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/screens");
    QDir().mkpath(dir);
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QByteArray outlookReply(int count)
{
    QByteArray data;
    // Counting starts at 1, and arg() puts the same number into the name and the address, so the
    // entries differ from each other.
    for (int i = 1; i <= count; ++i)
        data += (i > 1 ? "," : "") + QStringLiteral(R"({"name":"Friend %1","emails":{"personal":"f%1@mail.example"}})")
                                         .arg(i)
                                         .toUtf8();
    return "{\"data\":[" + data + "]}";
}

} // namespace

class TestSessionImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void finderPageFollowsSettingsAndFlags_data();
    void finderPageFollowsSettingsAndFlags();
    void finderRequestOpensThePage();
    void switchOnAndOffFromThePage();
    void loginImportsAndLogout();
    void quickEscapeOnABoxKeepsThePage_data();
    void quickEscapeOnABoxKeepsThePage();

private:
    // Looked up through the fixture at each call, so it may be used only once fixture.setUp() has
    // succeeded.
    PeltoFriendFinderPage *page() const { return fixture.session()->form()->finderPage; }
    Ui_PeltoFriendFinderPage *pageForm() const { return page()->form(); }
    void storeRefreshTokens();

    SessionWindowFixture fixture;
    QTemporaryDir certs;
    std::unique_ptr<OAuthStandIn> standIn;
};

void TestSessionImport::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the test functions, so they can rely on a
    // logged-in window.
    QVERIFY2(fixture.setUp(QStringLiteral("importer"), QStringLiteral("import pass 1")),
             qPrintable(fixture.failure()));
    // The stand-in's authority is trusted beside the system's for this
    // process; no sign-in dialog is needed (stored refresh tokens).
    QVERIFY(OAuthStandIn::makeCertificates(certs.path()));
    // The default configuration is copied, extended and set again. This has to happen before the
    // first import, because a connection takes the default as it stands when it is made.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(certs.filePath(QStringLiteral("ca.pem"))));
    QSslConfiguration::setDefaultConfiguration(ssl);
    standIn.reset(new OAuthStandIn(certs.path()));
    QVERIFY(standIn->start());

    peltoMain *main = fixture.window();
    // As the login's list load leaves it.
    main->loggedIn = true;
    PeltoImportProvider yahoo = PeltoImportProvider::yahooForBases(standIn->base(), standIn->base());
    PeltoImportProvider outlook = PeltoImportProvider::outlookForBases(standIn->base(), standIn->base());
    // The list holds pointers, so the id and secret are written into the two providers themselves
    // and not into copies.
    for (PeltoImportProvider *provider : {&yahoo, &outlook}) {
        provider->clientId = standIn->clientId;
        provider->clientSecret = standIn->clientSecret;
    }
    // Google gets a default-built provider, as no test here toggles its switch.
    main->contactImport()->setProviders(PeltoGoogleProvider(), yahoo, outlook);
}

void TestSessionImport::cleanupTestCase()
{
    fixture.tearDown();
    standIn.reset();
}

void TestSessionImport::init()
{
    PeltoSettings &settings = fixture.window()->settingsStore();
    // The keys are removed rather than set to "disabled", so each test starts as with settings
    // that never held a choice.
    for (const char *key : {"google_contacts", "yahoo_contacts", "outlook_contacts"})
        settings.remove(QLatin1String(key));
    // The result is 0xffff7f, the same value as in the "all providers" row. It also undoes the
    // narrower flags that other rows leave behind.
    fixture.window()->featureFlags = 0xffffff & ~0x80u;
    // loginImportsAndLogout expects exactly one contacts request, so requests of earlier tests
    // must not be counted.
    standIn->requests.clear();
}

void TestSessionImport::storeRefreshTokens()
{
    // The object serves only to seal values into the window's settings, hence the null parent and
    // the empty provider. It stores the Outlook token too, because the key name alone tells the
    // two apart.
    YahooOAuth2 sealer(nullptr, true, PeltoImportProvider());
    sealer.setSettings(&fixture.window()->settingsStore());
    QVERIFY(sealer.storeEncryptedSetting(QStringLiteral("yahoo_refresh_token"), QStringLiteral("r1")));
    QVERIFY(sealer.storeEncryptedSetting(QStringLiteral("outlook_refresh_token"), QStringLiteral("r2")));
}

void TestSessionImport::finderPageFollowsSettingsAndFlags_data()
{
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<QString>("yahooSetting");
    QTest::addColumn<QList<bool>>("rows");   // Google, Yahoo, Outlook, address book
    QTest::addColumn<QList<bool>>("checks"); // Google, Yahoo, Outlook
    // The address book row is expected hidden in every data row, also with nearly all flags set.
    QTest::newRow("all providers") << 0xffff7fu << "enabled" << QList<bool>{true, true, true, false}
                                   << QList<bool>{true, true, false};
    // Outlook stays visible here and in the next row, so neither 0x1 nor 0x2 governs it.
    QTest::newRow("Google bit only") << 0x1u << "disabled" << QList<bool>{true, false, true, false}
                                     << QList<bool>{true, false, false};
    // Two rules in one row: the Google box stays checked by its setting although its row is
    // hidden, and "Enabled" with a capital letter does not count as "enabled".
    QTest::newRow("Yahoo bit only") << 0x2u << "Enabled" << QList<bool>{false, true, true, false}
                                    << QList<bool>{true, false, false};
}

void TestSessionImport::finderPageFollowsSettingsAndFlags()
{
    QFETCH(unsigned, flags);
    QFETCH(QString, yahooSetting);
    QFETCH(QList<bool>, rows);
    QFETCH(QList<bool>, checks);
    peltoMain *main = fixture.window();
    ScrSession *screen = fixture.session();
    // Flags and settings are written before showFriendFinder(), which fills the page from them.
    main->featureFlags = flags;
    main->settingsStore().setValue(QStringLiteral("google_contacts"), true);
    main->settingsStore().setValue(QStringLiteral("yahoo_contacts"), yahooSetting);
    main->settingsStore().setValue(QStringLiteral("outlook_contacts"), QStringLiteral("disabled"));
    // The spy has to exist before the page is filled, to catch a signal sent while the boxes are
    // being set.
    QSignalSpy clicks(page(), &PeltoFriendFinderPage::signalGoogleContacts);
    screen->showFriendFinder(PeltoSessionContext::current(), &main->settingsStore());
    QCOMPARE(screen->form()->contentStack->currentWidget(), page());
    Ui_PeltoFriendFinderPage *ui = pageForm();
    // isVisibleTo() asks about the row itself, whether or not the window is on the screen. The
    // outer parentheses keep the macro from splitting the list at its commas.
    QCOMPARE((QList<bool>{ui->checkGoogleContacts->isVisibleTo(page()), ui->checkYahooContacts->isVisibleTo(page()),
                          ui->checkOutlookContacts->isVisibleTo(page()), ui->checkContacts->isVisibleTo(page())}),
             rows);
    QCOMPARE((QList<bool>{ui->checkGoogleContacts->isChecked(), ui->checkYahooContacts->isChecked(),
                          ui->checkOutlookContacts->isChecked()}),
             checks);
    // The Google box ends up checked in each data row, yet filling it from the settings must not
    // be reported as a click by the user.
    QCOMPARE(clicks.count(), 0);
    if (QTest::currentDataTag() != QLatin1String("all providers"))
        return;

    QVERIFY(grab(screen, QStringLiteral("ScrSession-finderPage-idle")));
    // The loading state is set by hand here, without an import: the box is locked and the label
    // changes until the contacts are reported ready.
    screen->setYahooContactsReady(false);
    QVERIFY(!ui->checkYahooContacts->isEnabled());
    QCOMPARE(ui->labelYahooContacts->text(), QStringLiteral("Loading Yahoo Contacts to your friends list"));
    QVERIFY(grab(screen, QStringLiteral("ScrSession-finderPage-loading")));
    screen->setYahooContactsReady(true);
    QVERIFY(ui->checkYahooContacts->isEnabled());
    QCOMPARE(ui->labelYahooContacts->text(), QStringLiteral("Include Yahoo contacts"));
}

void TestSessionImport::finderRequestOpensThePage()
{
    ScrSession *screen = fixture.session();
    // Starting from the friends page makes the later change to the finder page a real one.
    screen->showFriends();
    QSignalSpy completed(screen, &ScrSession::switchSettingsPageCompleted);
    fixture.window()->finderStart();
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 20000);
    QCOMPARE(screen->form()->contentStack->currentWidget(), page());
    // The empty text asks that the request has left no message box open.
    QCOMPARE(SessionWindowFixture::closeOpenBox(), QString());
}

void TestSessionImport::switchOnAndOffFromThePage()
{
    storeRefreshTokens();
    standIn->yahooContacts = R"({"contacts":{"contact":[{"fields":[{"type":"email","value":"a@mail.example"}]},)"
                             R"({"fields":[{"type":"email","value":"b@mail.example"}]}]}})";
    peltoMain *main = fixture.window();
    ScrSession *screen = fixture.session();
    screen->showFriendFinder(PeltoSessionContext::current(), &main->settingsStore());
    QCheckBox *yahoo = pageForm()->checkYahooContacts;
    QVERIFY(!yahoo->isChecked());
    // The switch toggled from the keyboard: the page reports it, the main
    // window imports.
    QTest::keyClick(yahoo, Qt::Key_Space);
    // The import may still be running, with the box locked, or may have ended already. In the
    // second case both contacts have to be there.
    QVERIFY(!yahoo->isEnabled() || countImportedContacts(Contact::Yahoo) == 2);
    QTRY_VERIFY_WITH_TIMEOUT(yahoo->isEnabled(), 20000);
    QCOMPARE(countImportedContacts(Contact::Yahoo), 2);
    QCOMPARE(main->contactImport()->contactsShown.size(), 2);
    QVERIFY(yahoo->isChecked());
    QCOMPARE(main->settingsStore().value(QStringLiteral("yahoo_contacts")).toString(), QStringLiteral("enabled"));
    QCOMPARE(SessionWindowFixture::closeOpenBox(), QString());

    // Switching off needs no server, so the contacts, the box and the setting are checked without
    // waiting.
    QTest::keyClick(yahoo, Qt::Key_Space);
    QCOMPARE(countImportedContacts(Contact::Yahoo), 0);
    QVERIFY(!yahoo->isChecked());
    QCOMPARE(main->settingsStore().value(QStringLiteral("yahoo_contacts")).toString(), QStringLiteral("disabled"));
}

void TestSessionImport::loginImportsAndLogout()
{
    storeRefreshTokens();
    standIn->outlookContacts = outlookReply(4);
    peltoMain *main = fixture.window();
    main->settingsStore().setValue(QStringLiteral("outlook_contacts"), QStringLiteral("enabled"));
    main->startLoginImports();
    // Only the Outlook key is set, since init() removed the others, so this login has one import
    // to run.
    QVERIFY(main->contactImport()->importsStarted);
    QVERIFY(!pageForm()->checkOutlookContacts->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(countImportedContacts(Contact::Outlook), 4, 20000);
    // The contacts can be counted before the page is told that the import has ended, so the box
    // gets a wait of its own.
    QTRY_VERIFY(pageForm()->checkOutlookContacts->isEnabled());
    QCOMPARE(standIn->requestsTo(QStringLiteral("/v5.0/me/contacts")).size(), 1);

    // The start of a logout empties the list; the setting stays for the
    // next login.
    emit main->loggingout();
    QVERIFY(importedContacts.isEmpty());
    QVERIFY(main->contactImport()->contactsShown.isEmpty());
    QCOMPARE(main->settingsStore().value(QStringLiteral("outlook_contacts")).toString(), QStringLiteral("enabled"));
}

void TestSessionImport::quickEscapeOnABoxKeepsThePage_data()
{
    QTest::addColumn<bool>("finder");
    QTest::newRow("friend finder") << true;
    QTest::newRow("friends page adding a friend") << false;
}

// A quick Escape on a box over the session screen: the key goes down on the
// box, and comes up on whatever window has the keyboard by then. Only the box
// reacts: the page behind stays as it was.
void TestSessionImport::quickEscapeOnABoxKeepsThePage()
{
    QFETCH(bool, finder);
    peltoMain *main = fixture.window();
    ScrSession *screen = fixture.session();
    QWidget *window = screen->window();
    window->activateWindow();
    // Key events and focusWidget() depend on the active window, so the test waits for it before it
    // types.
    QVERIFY(QTest::qWaitForWindowActive(window));
    Ui_PeltoFriendsPage *friends = screen->form()->friendsPage->form();
    QWidget *shown = nullptr;
    if (finder) {
        screen->showFriendFinder(PeltoSessionContext::current(), &main->settingsStore());
        shown = page();
    } else {
        screen->showFriends();
        shown = screen->form()->friendsPage;
        QTest::mouseClick(friends->addFriend, Qt::LeftButton);
        QTest::keyClicks(friends->newFriend, QStringLiteral("somebody"));
        QCOMPARE(window->focusWidget(), friends->newFriend);
    }
    QCOMPARE(screen->form()->contentStack->currentWidget(), shown);

    bool typed = false;
    // Set up before showError(), which has to keep running events until the box is closed; the
    // timer fires in there. The lambda works on locals of this method by reference.
    QTimer::singleShot(0, this, [&] {
        peltoMessageBox *box = openBox();
        // Leaving early keeps typed false, and the check after showError() then fails.
        if (!box || !QTest::qWaitForWindowActive(box))
            return;
        QTest::keyPress(box->windowHandle(), Qt::Key_Escape);
        // If the press already closed the box, the release goes to the session window, the case in
        // which the page behind could react.
        QWindow *keyboard = box->isVisible() ? box->windowHandle() : window->windowHandle();
        QTest::keyRelease(keyboard, Qt::Key_Escape);
        typed = true;
    });
    screen->showError(QStringLiteral("Network Connectivity Error"));
    QVERIFY(typed);
    QVERIFY(!openBox());
    // Lets a late reaction to the Escape happen before the page is compared.
    QCoreApplication::processEvents();
    QCOMPARE(screen->form()->contentStack->currentWidget(), shown);
    if (!finder) {
        QVERIFY(!friends->friendFrame->isHidden());
        QCOMPARE(friends->newFriend->text(), QStringLiteral("somebody"));
        // Puts the half-typed friend away, so later tests find the page at rest.
        friends->cancelFriend->click();
    }
}

QTEST_MAIN(TestSessionImport)
#include "tst_sessionimport.moc"
