// The Google contact import against a stand-in provider of ours (HTTPS on
// loopback, CA made at start): the imported-contact list, the sign-in dialog
// on Qt WebEngine, the OAuth 2.0 client, the contacts request and the main
// window's import control.

#include "contacts/GoogleLoginDialog.h"
#include "contacts/LoginDialogEscKeyFilter.h"
#include "contacts/OAuth2.h"
#include "contacts/PeltoGoogleService.h"
#include "contacts/PeltoImportedContacts.h"
#include "mainwindow/PeltoContactImport.h"
#include "peltowidgets/ListMember.h"
#include "peltowidgets/UserDelegate.h"
#include "peltowidgets/peltoScreen.h"
#include "services/PeltoFriendFinderService.h"
#include "services/PeltoServiceGlobals.h"
#include "testlib/CoreTestSession.h"
#include "testlib/ImportTestEnvironment.h"
#include "testlib/TestServiceManager.h"

#include "app/PeltoConfig.h"
#include "app/PeltoUtil.h"
#include "mainwindow/PeltoWebViews.h"
#include "peltowidgets/WebModule.h"

#include <QApplication>
#include <QDesktopServices>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

// Carries the session screen's class name, so that the application style
// sheet's rules for it reach the boxes opened over it.
class ScrSession : public QMainWindow
{
    Q_OBJECT
};

namespace {

// The pictures go below PELTO_BUILD_DIR when that is set and below the temporary directory
// otherwise, so a run by hand works without the variable.
QString renderDir()
{
    return qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/screens");
}

// The directory is made first because saving a picture does not create it. The result is false
// when the file could not be written, which lets a caller check it.
bool grab(QWidget *widget, const QString &name)
{
    QDir().mkpath(renderDir());
    return widget->grab().save(renderDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Reduces the records to their source codes in list order, so that a test can compare a whole list
// with a plain one such as {1, 4, 5}.
QList<int> sources(const QList<Contact *> &list)
{
    QList<int> codes;
    for (const Contact *contact : list)
        codes.append(contact->source);
    return codes;
}

// Pixels where the button's text stands out clearly from its face: the
// button drawn with and without its text (and without its picture), compared.
int readableTextPixels(QPushButton *button)
{
    const QString text = button->text();
    const QIcon icon = button->icon();
    // The picture is taken off before both grabs, so that the text is the one thing in which the
    // two images are meant to differ.
    button->setIcon(QIcon());
    const QImage withText = button->grab().toImage();
    button->setText(QString());
    const QImage without = button->grab().toImage();
    // Text and picture are put back because the button belongs to a box that is still open and is
    // photographed afterwards.
    button->setText(text);
    button->setIcon(icon);
    int count = 0;
    // Taking the smaller size of the two images keeps pixel() in range should the grabs differ in
    // size.
    for (int y = 0; y < qMin(withText.height(), without.height()); ++y) {
        for (int x = 0; x < qMin(withText.width(), without.width()); ++x) {
            // Gray runs from 0 to 255. Text of gray 20 on a face of 230 differs by 210 and counts,
            // while text of gray 150 on the same face differs by 80 and does not.
            if (qAbs(qGray(withText.pixel(x, y)) - qGray(without.pixel(x, y))) > 96)
                ++count;
        }
    }
    return count;
}

// Stands in for the session screen.
class FakeView : public PeltoContactImportView
{
public:
    // The list is copied but the records are not: shown holds the same pointers, so they can be
    // followed only while the records exist.
    void setContacts(const QList<Contact *> &list) override { shown = list; ++shows; }
    void clearContacts() override { shown.clear(); ++clears; }
    void showFriendFinder() override { ++finderRefreshes; }
    void loadFriendFinderSettings() override { ++settingsReloads; }
    // States are appended rather than overwritten, because the tests read their sequence: one
    // entry when an import starts, and a second one that marks its end.
    void setGoogleContactsReady(bool ready) override { readyStates.append(ready); }
    void setYahooContactsReady(bool ready) override { yahooReady.append(ready); }
    void setOutlookContactsReady(bool ready) override { outlookReady.append(ready); }
    void showError(const QString &text) override { errors.append(text); }

    QList<Contact *> shown;
    int shows = 0, clears = 0, finderRefreshes = 0, settingsReloads = 0;
    QList<bool> readyStates, yahooReady, outlookReady;
    QStringList errors;
};

// The session screen's friends list: the real list and its delegate.
class FriendsListView : public FakeView
{
public:
    // The delegate is attached to a real list, so a test can count rows as well as calls. The list
    // is a member and already exists when this body runs.
    FriendsListView()
    {
        list.resize(360, 600);
        delegate = new UserDelegate(&list);
    }
    void setContacts(const QList<Contact *> &contacts) override
    {
        // The base class records the call before the delegate changes the rows, so shown and the
        // counters stay usable for this view too.
        FakeView::setContacts(contacts);
        delegate->setContacts(contacts);
    }
    void clearContacts() override
    {
        FakeView::clearContacts();
        delegate->removeContactRows();
    }
    QListWidget list;
    UserDelegate *delegate;
};

// Outcome of one OAuth2 run.
struct Outcome {
    // A run has three possible endings, and total() adds them up. Tests compare it with 1, so a
    // run that reports both an error and a dismissal gives 2 and fails.
    int done = 0, dismissed = 0;
    QStringList errors;
    int total() const { return done + dismissed + errors.size(); }
};

// Tests call this before startLogin(), so that an ending reported early is counted as well. The
// lambdas write straight into the caller's outcome.
void watch(OAuth2 *client, Outcome *outcome)
{
    QObject::connect(client, &OAuth2::sigAuthenticationDone, [outcome] { ++outcome->done; });
    QObject::connect(client, &OAuth2::sigUserDismissed, [outcome] { ++outcome->dismissed; });
    QObject::connect(client, &OAuth2::sigErrorOccured, [outcome](const QString &t) { outcome->errors.append(t); });
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, with init() and cleanup()
// around each data row. The session opened in initTestCase() is shared by all of them, so a test
// that replaces it has to stand at the end.
class TestGoogleImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void removingASource_data();
    void removingASource();
    void friendFinderSeesTheIdentifiers();
    void providerFromTheDeployment();

    void dialogFollowsTheScreen();
    void captureFromTitleAndAddress_data();
    void captureFromTitleAndAddress();
    void realDialogSignsInOnTheStandIn();
    void escapeInThePageIsOneDismissal();
    void onlyWebLinksLeaveTheDialog();

    void storedRefreshTokenNeedsNoDialog();
    void codeIsEncodedAsOneField();
    void unreachableQuietIsADismissal();
    void unconfiguredShowsTheWarningOnly();

    void feeds_data();
    void feeds();
    void faultyPaging_data();
    void faultyPaging();

    void switchOnImportsIntoTheList();
    void switchOffRemovesOnlyGoogle();
    void outcomesOfTheSwitch_data();
    void outcomesOfTheSwitch();
    void loginImportIsQuietAndLogoutEmpties();
    void serviceEndedBeforeSubmissionIsReleased();
    // Last: it opens another account's session, which ends ours.
    void tokensAreSealedPerAccount();

private:
    std::unique_ptr<PeltoGoogleService> takeService();
    PeltoGoogleProvider provider() const;
    // Has to be called while the account's session is active and after init() has made the
    // settings.
    void storeRefreshToken(const QString &token);
    // Runs a fresh import to its Done; returns the service.
    PeltoGoogleService *runImport(bool quiet, QSettings *store);

    // Declared before settings, so that it is destroyed after them and the directory still exists
    // when the settings object writes its file.
    QTemporaryDir dir;
    ImportTestEnvironment env;
    // Borrowed from env, which keeps the ownership. It is set in initTestCase() and must not be
    // deleted here.
    OAuthStandIn *standIn = nullptr;
    // Refers to a member of env, so env has to stay declared above it.
    ImportLinkCatcher &links = env.links;
    std::unique_ptr<QSettings> settings;
    quint32 session = 0;
};

void TestGoogleImport::initTestCase()
{
    // The deployment configuration (written by CMake) names the CA file that
    // our network layer trusts; the CA is made here, before any request.
    QVERIFY(env.setUp(PeltoConfig::instance().caFile()));
    // Taken once setUp() has succeeded; init() and the tests reach the server through this
    // pointer.
    standIn = env.standIn.get();
    TestServiceManager::start();

    int status = 0;
    // The session handle is the return value, and the outcome comes back separately through
    // status, where 1 is the success that the next line demands.
    session = CoreTestSession::openLocal(QStringLiteral("importuser"), QStringLiteral("import password"),
                                         coreRandomKeyText(), PeltoUtil::userSidString(), &status);
    QCOMPARE(status, 1);
    // Stored tokens can be read only under the session of the account that sealed them, so a
    // session has to be active before the first storeRefreshToken().
    setActiveSessionHandle(session);
}

void TestGoogleImport::cleanupTestCase()
{
    env.tearDown();
    // The contact lists are global and not members of the test object, so they would outlive it
    // unless emptied here.
    clearImportedContacts();
    clearGoogleContactResults();
    setActiveSessionHandle(0);
    stopServiceReaper();
}

void TestGoogleImport::init()
{
    // Each test gets a new object on the same file. What the last test wrote is still in that
    // file, which is why it is cleared straight away.
    settings.reset(new QSettings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    settings->clear();
    standIn->requests.clear();
    // These are the defaults of a provider that works: it answers with tokens, sends well-formed
    // feeds and hands out one code. A test changes just what it needs, and the next init() undoes
    // that.
    standIn->answers = {OAuthStandIn::Tokens};
    standIn->shape = OAuthStandIn::Normal;
    // With 25 entries to a page, 60 contacts make two full pages and one of 10, so the ordinary
    // import already has to follow the paging.
    standIn->entries = OAuthStandIn::numbered(60);
    standIn->code = QStringLiteral("4/code-1");
    standIn->authTitle.clear();
    links.opened.clear();
}

void TestGoogleImport::cleanup()
{
    // Qt Test calls this after a failed test as well, so records left behind by an early return do
    // not reach the next test.
    clearImportedContacts();
    clearGoogleContactResults();
    settings.reset();
}

PeltoGoogleProvider TestGoogleImport::provider() const
{
    // Both bases are the same server, so sign-in and contacts requests are logged in one place,
    // standIn->requests.
    PeltoGoogleProvider google = PeltoGoogleProvider::forBases(standIn->base(), standIn->base());
    // The client's id and secret come from the configuration. Without a secret the client shows a
    // warning instead of signing in, as unconfiguredShowsTheWarningOnly() checks.
    google.clientId = PeltoConfig::instance().googleClientId();
    google.clientSecret = PeltoConfig::instance().googleClientSecret();
    return google;
}

void TestGoogleImport::storeRefreshToken(const QString &token)
{
    // The token is written through a client because the settings hold it sealed; a plain
    // setValue() would not give what the client expects to read.
    OAuth2 client(nullptr, true);
    client.setSettings(settings.get());
    // A failure here returns from this helper alone. The calling test is marked as failed but runs
    // on, now without a stored token.
    QVERIFY(client.storeEncryptedSetting(QStringLiteral("refresh_token"), token));
}

// ---- The imported-contact list ----------------------------------------------------

void TestGoogleImport::removingASource_data()
{
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QList<int>>("after");
    // The two 3s stand apart, so the row checks that both are found and that 1, 4 and 5 keep their
    // order. The later rows cover no match, nothing left and nothing to start with.
    QTest::newRow("middle, twice") << QList<int>{1, 3, 4, 3, 5} << 3 << QList<int>{1, 4, 5};
    QTest::newRow("absent source") << QList<int>{1, 4} << 3 << QList<int>{1, 4};
    QTest::newRow("all of them") << QList<int>{5, 5} << 5 << QList<int>{};
    QTest::newRow("empty list") << QList<int>{} << 1 << QList<int>{};
}

void TestGoogleImport::removingASource()
{
    QFETCH(QList<int>, before);
    QFETCH(int, removed);
    QFETCH(QList<int>, after);
    QStringList keptIds;
    for (int code : before) {
        importedContacts.append(new Contact(code));
        // The ids of the records that should stay are noted, because equal source codes alone
        // would not show that the same records survived.
        if (code != removed)
            keptIds.append(importedContacts.last()->id);
    }
    // In the first row this is 2, the number of 3s in the list. After the removal the same call
    // has to give 0.
    QCOMPARE(countImportedContacts(removed), before.count(removed));
    removeImportedContacts(removed);
    QCOMPARE(sources(importedContacts), after);
    QStringList ids;
    for (const Contact *contact : qAsConst(importedContacts))
        ids.append(contact->id);
    QCOMPARE(ids, keptIds);
    QCOMPARE(countImportedContacts(removed), 0);
    clearImportedContacts();
    QVERIFY(importedContacts.isEmpty());
}

void TestGoogleImport::friendFinderSeesTheIdentifiers()
{
    installFriendFinderContactSource();
    auto *contact = new Contact(Contact::Google);
    contact->name = QStringLiteral("Ann");
    contact->emails = QStringList{QStringLiteral("ann@mail.example")};
    // The number is kept without its blanks and dashes: "+1 650-253-0000" is read back below as
    // "+16502530000".
    QVERIFY(contact->addPhone(QStringLiteral("+1 650-253-0000")));
    googleContactResults.append(contact);
    // Moves the records from the result list to the imported one, which leaves the result list
    // empty. The id stays the same, as the comparison with contact->id shows.
    moveContactResults(googleContactResults);
    QVERIFY(googleContactResults.isEmpty());

    // The finder's thread reads a copy, never the records.
    QList<PeltoCore::PeltoContactIds> seen;
    std::unique_ptr<QThread> reader(QThread::create([&] { seen = PeltoFriendFinderService::contactSource(); }));
    reader->start();
    // seen is written by the other thread, so it must not be read before wait() has returned true.
    QVERIFY(reader->wait(10000));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().id, contact->id);
    QCOMPARE(seen.first().emails, QStringList{QStringLiteral("ann@mail.example")});
    QCOMPARE(seen.first().phones, QStringList{QStringLiteral("+16502530000")});
    clearImportedContacts();
    // The source is not installed again here: it follows the imported list, so clearing that list
    // empties it.
    QVERIFY(PeltoFriendFinderService::contactSource().isEmpty());
}

void TestGoogleImport::providerFromTheDeployment()
{
    // The expected values repeat the test deployment's configuration, so a change there has to be
    // made here too. Sign-in and token addresses share the accounts host, while scope and feed use
    // the api host.
    const PeltoGoogleProvider google = PeltoGoogleProvider::fromDeployment();
    QCOMPARE(google.authorizationEndpoint, QStringLiteral("https://accounts.pelto.example/o/oauth2/auth"));
    QCOMPARE(google.tokenEndpoint, QStringLiteral("https://accounts.pelto.example/o/oauth2/token"));
    QCOMPARE(google.scope, QStringLiteral("https://api.pelto.example/auth/contacts.readonly"));
    QCOMPARE(google.feedEndpoint, QStringLiteral("https://api.pelto.example/m8/feeds/contacts/default/full"));
    QCOMPARE(google.clientId, QStringLiteral("test-client.apps"));
    QCOMPARE(google.redirectUri, QStringLiteral("urn:ietf:wg:oauth:2.0:oob"));
}

// ---- The sign-in dialog --------------------------------------------------------

void TestGoogleImport::dialogFollowsTheScreen()
{
    peltoScreen screen;
    screen.setGeometry(100, 100, 800, 700);
    screen.show();
    GoogleLoginDialog dialog(&screen);
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(dialog.parentScreen(), &screen);
    dialog.show();
    // Called by hand once, so that the dialog has taken its place beside the screen before the
    // position is noted.
    dialog.slotPeltoMoved(&screen);
    const QPoint before = dialog.pos();
    screen.move(screen.x() + 100, screen.y());
    // The screen moves 100 to the right, so the dialog has to end up exactly 100 further right at
    // the same height. The comparison is retried because the move may arrive through the event
    // loop.
    QTRY_COMPARE(dialog.pos(), before + QPoint(100, 0));

    // Without a screen nothing follows.
    QWidget plain;
    // A parent that is not a peltoScreen leaves parentScreen() null, and the slot has to bear a
    // null screen as well.
    GoogleLoginDialog loose(&plain);
    QVERIFY(!loose.parentScreen());
    loose.slotPeltoMoved(nullptr);
}

void TestGoogleImport::captureFromTitleAndAddress_data()
{
    QTest::addColumn<bool>("fromTitle");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("token");
    QTest::newRow("title") << true << "Success code=4/abc" << "4/abc" << "";
    // The code ends at the next equals sign, so "code=4/abc=def" gives "4/abc".
    QTest::newRow("title, code with =") << true << "Success code=4/abc=def" << "4/abc" << "";
    QTest::newRow("title without code") << true << "Sign in" << "" << "";
    // The code is taken out from between its neighbours state and scope and is percent-decoded:
    // "4%2Fq" becomes "4/q".
    QTest::newRow("address query") << false << "https://x.example/cb?state=s&code=4%2Fq&scope=r" << "4/q" << "";
    QTest::newRow("address fragment token") << false << "https://x.example/cb#access_token=tok&ttl=3" << "" << "tok";
    // An access token counts in the fragment, after the #, and not in the query. The row above has
    // the same key after a # and is accepted.
    QTest::newRow("token without #") << false << "https://x.example/cb?access_token=tok" << "" << "";
    // "zipcode=1" contains the text "code=", but its key is another one, so a mere text search
    // would wrongly capture "1".
    QTest::newRow("code= without key code") << false << "https://x.example/cb?zipcode=1" << "" << "";
}

void TestGoogleImport::captureFromTitleAndAddress()
{
    QFETCH(bool, fromTitle);
    QFETCH(QString, text);
    QFETCH(QString, code);
    QFETCH(QString, token);
    GoogleLoginDialog dialog;
    // The spies are attached before the text is handed over, because the slot may emit during the
    // call itself.
    QSignalSpy codes(&dialog, &GoogleLoginDialog::sigCodeObtained);
    QSignalSpy tokens(&dialog, &GoogleLoginDialog::sigAccessTokenObtained);
    dialog.show();
    if (fromTitle)
        dialog.slotTitleChanged(text);
    else
        dialog.slotUrlChanged(QUrl(text));
    QCOMPARE(dialog.authorizationCode(), code);
    QCOMPARE(dialog.accessToken(), token);
    // An empty expected value also means no signal. A captured one must be reported exactly once.
    QCOMPARE(codes.count(), code.isEmpty() ? 0 : 1);
    QCOMPARE(tokens.count(), token.isEmpty() ? 0 : 1);
    const bool captured = !code.isEmpty() || !token.isEmpty();
    // A capture closes the dialog as accepted; any other title or address leaves it open for the
    // user to go on.
    QCOMPARE(dialog.isVisible(), !captured);
    if (captured)
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestGoogleImport::realDialogSignsInOnTheStandIn()
{
    // The settings were cleared by init(), so there is no refresh token and the client has to open
    // its dialog. It is not quiet, as after a click by the user.
    OAuth2 client(nullptr, false);
    client.setSettings(settings.get());
    client.setProvider(provider());
    Outcome outcome;
    watch(&client, &outcome);
    client.startLogin();
    QTRY_VERIFY_WITH_TIMEOUT(client.loginDialog() && client.loginDialog()->isVisible(), 10000);
    // The page's title hands the code over; the exchange follows.
    QTRY_COMPARE_WITH_TIMEOUT(outcome.total(), 1, 20000);
    QCOMPARE(outcome.done, 1);
    QCOMPARE(client.accessToken(), standIn->accessToken);
    // value(0) gives an empty request when none was logged, so a missing exchange shows up as a
    // failed comparison and not as an access out of range.
    const QUrlQuery form(QString::fromLatin1(standIn->requestsTo("/o/oauth2/token").value(0).body));
    // The code contains a slash, which may travel as %2F, so it is fully decoded before it is
    // compared.
    QCOMPARE(form.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), QStringLiteral("4/code-1"));
    QCOMPARE(form.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("authorization_code"));
}

void TestGoogleImport::escapeInThePageIsOneDismissal()
{
    // A title without a code keeps the dialog open, which leaves time to send it keys.
    standIn->authTitle = QStringLiteral("Sign in");
    peltoScreen screen;
    screen.resize(800, 700);
    screen.show();
    OAuth2 client(&screen, false);
    client.setProvider(provider());
    Outcome outcome;
    watch(&client, &outcome);
    client.startLogin();
    QTRY_VERIFY_WITH_TIMEOUT(client.loginDialog(), 10000);
    GoogleLoginDialog *dialog = client.loginDialog();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->webView()->title(), QStringLiteral("Sign in"), 20000);
    // The web view takes its keys through its focus proxy, which is not there from the start. A
    // key sent to the view itself would not pass through the page's widget.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->webView()->focusProxy(), 10000);
    // The page's first frame reaches the view a little after its title.
    const auto painted = [dialog] {
        const QImage image = dialog->webView()->grab().toImage();
        // Every second pixel in both directions is compared with the top left one. An image of a
        // single colour counts as not painted yet, and the caller tries again.
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2) {
                if (image.pixel(x, y) != image.pixel(0, 0))
                    return true;
            }
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(painted(), 10000);
    QVERIFY(grab(dialog, QStringLiteral("GoogleLoginDialog-GoogleLoginDialog")));
    QWidget *target = dialog->webView()->focusProxy();
    // An ordinary key must not close the dialog; this shows that the later dismissal comes from
    // Escape.
    QTest::keyClick(target, Qt::Key_A);
    QVERIFY(dialog->isVisible());
    QTest::keyClick(target, Qt::Key_Escape);
    QTRY_COMPARE(outcome.dismissed, 1);
    // Leaves time for a second report of the same Escape. Without the wait the total of 1 would be
    // checked too early to notice it.
    QTest::qWait(50);
    QCOMPARE(outcome.total(), 1);
}

void TestGoogleImport::onlyWebLinksLeaveTheDialog()
{
    GoogleLoginDialog dialog;
    dialog.slotLinkClicked(QUrl(QStringLiteral("https://elsewhere.example/help")));
    dialog.slotLinkClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    dialog.slotLinkClicked(QUrl(QStringLiteral("https://accounts.example/x?to=https://www.pelto.example/terms")));
    // Three links give two addresses: the file link is dropped, and of the third link the web
    // address carried inside it is opened, not the accounts page around it.
    QCOMPARE(links.opened, (QList<QUrl>{QUrl(QStringLiteral("https://elsewhere.example/help")),
                                        QUrl(QStringLiteral("https://www.pelto.example/terms"))}));

    // A click in the page itself reaches the hook, not the view.
    links.opened.clear();
    standIn->pages.insert(QStringLiteral("links"),
                          "<html><head><title>Links</title></head><body>"
                          "<a id=out href='https://elsewhere.example/help'>Help</a></body></html>");
    dialog.resize(548, 600);
    dialog.show();
    dialog.setLoginUrl(standIn->base() + QStringLiteral("/page/links"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.webView()->title(), QStringLiteral("Links"), 20000);
    // The click is made by a script, so the test does not depend on where the link is drawn.
    dialog.webView()->page()->runJavaScript(QStringLiteral("document.getElementById('out').click();"));
    QTRY_COMPARE_WITH_TIMEOUT(links.opened, QList<QUrl>{QUrl(QStringLiteral("https://elsewhere.example/help"))}, 10000);
    // The view still shows the page it was on, so the link was passed on rather than followed in
    // the dialog.
    QCOMPARE(dialog.webView()->url().path(), QStringLiteral("/page/links"));
}

// ---- The OAuth 2.0 client ------------------------------------------------------
// What the three providers' clients share (the token replies, a refused
// refresh reopening the dialog) is checked for each in tst_providerimport.

void TestGoogleImport::storedRefreshTokenNeedsNoDialog()
{
    // With this token in the settings a quiet client can get its access token without the user.
    storeRefreshToken(QStringLiteral("stored-refresh"));
    OAuth2 client(nullptr, true);
    client.setSettings(settings.get());
    client.setProvider(provider());
    Outcome outcome;
    watch(&client, &outcome);
    client.startLogin();
    QTRY_COMPARE_WITH_TIMEOUT(outcome.done, 1, 10000);
    QVERIFY(!client.loginDialog());
    const QList<OAuthStandIn::Request> gets = standIn->requestsTo("/o/oauth2/auth");
    // Even with a stored token the authorization address is asked once, and with a browser's user
    // agent. The dialog stays closed all the same.
    QCOMPARE(gets.size(), 1);
    QCOMPARE(gets.first().headers.value("user-agent"), QByteArray("Browser 1.0"));
    const QUrlQuery form(QString::fromLatin1(standIn->requestsTo("/o/oauth2/token").value(0).body));
    // The exchange names the stored token and its own grant type, unlike the one after a sign-in,
    // which sends a code.
    QCOMPARE(form.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("refresh_token"));
    QCOMPARE(form.queryItemValue(QStringLiteral("refresh_token")), QStringLiteral("stored-refresh"));
}

void TestGoogleImport::codeIsEncodedAsOneField()
{
    OAuth2 client(nullptr, true);
    client.setProvider(provider());
    Outcome outcome;
    watch(&client, &outcome);
    client.startLogin();
    QTRY_VERIFY_WITH_TIMEOUT(client.loginDialog(), 10000);
    // A page that shows a hostile code in its title.
    client.loginDialog()->slotTitleChanged(QStringLiteral("Success code=a&client_secret"));
    // An address change after the capture must not start a second exchange, so the total below has
    // to stay at 1.
    client.loginDialog()->slotUrlChanged(QUrl(QStringLiteral("https://x.example/cb")));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.total(), 1, 10000);
    const QByteArray body = standIn->requestsTo("/o/oauth2/token").value(0).body;
    // "a&client_secret" has to arrive as "a%26client_secret". With a bare ampersand the provider
    // would read a second field after the code.
    QVERIFY2(body.endsWith("&code=a%26client_secret"), body.constData());
    // The one match is the client's own field; the text inside the code is not followed by an
    // equals sign.
    QCOMPARE(body.count("client_secret="), 1);
    // The redirect address has colons, which must be encoded in the login address, so its plain
    // beginning may not appear there.
    QVERIFY(!client.loginUrl().contains(QStringLiteral("urn:ietf")));
}

void TestGoogleImport::unreachableQuietIsADismissal()
{
    PeltoGoogleProvider closed = provider();
    // The address is on this machine at a port where no server is expected, so the attempt fails
    // without any outside network.
    closed.authorizationEndpoint = QStringLiteral("https://127.0.0.1:1/o/oauth2/auth");
    OAuth2 client(nullptr, true);
    client.setProvider(closed);
    Outcome outcome;
    watch(&client, &outcome);
    client.startLogin();
    QTRY_COMPARE_WITH_TIMEOUT(outcome.total(), 1, 10000);
    QCOMPARE(outcome.dismissed, 1);
    // A quiet run may end, but it must not leave a message box on the screen.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestGoogleImport::unconfiguredShowsTheWarningOnly()
{
    // Over the session screen, in the program's own style sheet.
    Q_INIT_RESOURCE(pelto);
    QFile qss(QStringLiteral(":/qss/peltoStyle"));
    QVERIFY(qss.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromLatin1(qss.readAll()));
    // The style sheet belongs to the whole application. A destructor takes it off again even when
    // a failing check returns early; otherwise the later tests would be drawn with it.
    struct StyleReset {
        ~StyleReset() { qApp->setStyleSheet(QString()); }
    } styleReset;
    ScrSession screen;
    screen.resize(480, 640);
    screen.show();

    PeltoGoogleProvider bare = provider();
    // An empty secret is what makes the client count as unconfigured; the rest of the provider is
    // complete.
    bare.clientSecret.clear();
    OAuth2 client(&screen, false);
    client.setProvider(bare);
    Outcome outcome;
    watch(&client, &outcome);
    QString boxText;
    QString buttonText;
    // The value stays at -1 when no OK button was found, which fails the check below like an
    // unreadable text does.
    int textPixels = -1;
    // startLogin() does not return while the box is open, so the box has to be examined from a
    // timer queued beforehand, which fires inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()), 5000);
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        boxText = box->text();
        if (auto *ok = qobject_cast<QPushButton *>(box->button(QMessageBox::Ok))) {
            buttonText = ok->text();
            textPixels = readableTextPixels(ok);
            grab(box, QStringLiteral("OAuth2-unconfiguredWarning"));
        }
        // Closes the box, which lets startLogin() return. Text and pixels were copied out before,
        // because the box is not to be used after this.
        box->accept();
    });
    client.startLogin();
    QVERIFY(boxText.startsWith(QStringLiteral("To work with application you need to register")));
    // Its one button carries its text, drawn so that it can be read.
    QCOMPARE(buttonText, QStringLiteral("OK"));
    // More than 20 clearly contrasting pixels are required, so a label drawn in nearly the colour
    // of its button fails although its text is right.
    QVERIFY2(textPixels > 20, qPrintable(QStringLiteral("%1 readable text pixels").arg(textPixels)));
    // Ended, without a second box and without a request.
    QTRY_COMPARE(outcome.dismissed, 1);
    // Gives a second ending or a late request time to show up before both are ruled out.
    QTest::qWait(50);
    QCOMPARE(outcome.total(), 1);
    QVERIFY(standIn->requests.isEmpty());
}

void TestGoogleImport::tokensAreSealedPerAccount()
{
    storeRefreshToken(QStringLiteral("stored-refresh"));
    OAuth2 client(nullptr, true);
    client.setSettings(settings.get());
    client.setProvider(provider());
    Outcome outcome;
    watch(&client, &outcome);
    client.startLogin();
    QTRY_COMPARE_WITH_TIMEOUT(outcome.done, 1, 10000);
    // The values may still be in memory; sync() writes them out so that the file itself can be
    // searched.
    settings->sync();
    QFile ini(settings->fileName());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    // The keys are expected in plain text, which proves that the right file was read. The two
    // checks after it then mean that the values are there in another form.
    QVERIFY(text.contains("refresh_token") && text.contains("access_token"));
    QVERIFY(!text.contains(standIn->accessToken.toUtf8()));
    QVERIFY(!text.contains(standIn->refreshToken.toUtf8()));
    // Under the session that stored it, the same entry opens again to the plain token.
    QCOMPARE(client.readEncryptedSetting(QStringLiteral("access_token")), standIn->accessToken);

    // Another account's session cannot open them.
    int status = 0;
    const quint32 other = CoreTestSession::openLocal(QStringLiteral("otheruser"), QStringLiteral("other password"),
                                                     coreRandomKeyText(), PeltoUtil::userSidString(), &status);
    QCOMPARE(status, 1);
    QVERIFY(other != 0);
    // The client and the file stay the same and just the active session changes. A value that
    // cannot be opened reads as empty, not as its sealed text.
    setActiveSessionHandle(other);
    QVERIFY(client.readEncryptedSetting(QStringLiteral("refresh_token")).isEmpty());
    QVERIFY(client.readEncryptedSetting(QStringLiteral("access_token")).isEmpty());
}

// ---- The contacts request ------------------------------------------------------

void TestGoogleImport::feeds_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("starts");
    // Pages start at 1, 1 + 25 = 26 and 26 + 25 = 51. The next would start at 76, beyond the 60
    // entries, so the asking ends there.
    QTest::newRow("60 in three pages") << int(OAuthStandIn::Normal) << 60 << true << "success"
                                       << QStringList{"1", "26", "51"};
    // The rows from here on fail on the first page, so one request is expected. A reply without
    // entries has its own message, while an unusable one is reported as unreadable.
    QTest::newRow("no entry") << int(OAuthStandIn::NoEntry) << 20 << false << "No Google contacts were found."
                              << QStringList{"1"};
    QTest::newRow("no feed") << int(OAuthStandIn::NoFeed) << 20 << false
                             << "The Google contacts reply could not be read." << QStringList{"1"};
    // With a page size of 0 the next start would be 1 again, so the import has to give up instead
    // of asking for the same page for ever.
    QTest::newRow("0 items per page") << int(OAuthStandIn::ZeroItems) << 20 << false
                                      << "The Google contacts reply could not be read." << QStringList{"1"};
}

void TestGoogleImport::faultyPaging_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("starts");
    // Every reply says it is the first page: the second one does not lead on.
    QTest::newRow("start index stays at 1") << "openSearch$startIndex" << "1" << QStringList{"1", "26"};
    // 2147483648 is one more than the largest 32-bit int, 2147483647.
    QTest::newRow("start index beyond the int range") << "openSearch$startIndex" << "2147483648" << QStringList{"1"};
    // 4294967296 is 2 to the power of 32; cut to 32 bits it would turn into 0 and look like a
    // valid total.
    QTest::newRow("total beyond the int range") << "openSearch$totalResults" << "4294967296" << QStringList{"1"};
    // Added to the start, this would lead backwards: 1 - 25 = -24.
    QTest::newRow("negative page size") << "openSearch$itemsPerPage" << "-25" << QStringList{"1"};
    QTest::newRow("total not a number") << "openSearch$totalResults" << "many" << QStringList{"1"};
}

// A provider whose paging numbers cannot lead to the next page ends the
// import as failed, after the pages that were asked for.
void TestGoogleImport::faultyPaging()
{
    QFETCH(QString, member);
    QFETCH(QString, value);
    QFETCH(QStringList, starts);
    standIn->entries = OAuthStandIn::numbered(60);
    standIn->searchTexts.insert(member, value);
    // The total is raised to the largest int, so that it does not end the paging before the faulty
    // number matters. A row that tests the total itself keeps its own value.
    if (member != QLatin1String("openSearch$totalResults"))
        standIn->searchTexts.insert(QStringLiteral("openSearch$totalResults"), QStringLiteral("2147483647"));
    storeRefreshToken(QStringLiteral("stored-refresh"));
    PeltoGoogleService *service = runImport(true, settings.get());
    // Cleared before the first check, because init() does not reset these texts and a failing
    // check would carry them into the next test.
    standIn->searchTexts.clear();
    QVERIFY(service);
    QVERIFY(!service->success);
    QCOMPARE(service->errorText, QStringLiteral("The Google contacts reply could not be read."));
    QStringList asked;
    for (const auto &request : standIn->requestsTo("/m8/feeds/contacts/default/full"))
        asked.append(request.query.queryItemValue(QStringLiteral("start-index")));
    // The start indexes are compared in the order of the requests, so a page asked for twice or
    // too many would show.
    QCOMPARE(asked, starts);
    PeltoGoogleService::releaseService(service);
}

void TestGoogleImport::feeds()
{
    QFETCH(int, shape);
    QFETCH(int, count);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(QStringList, starts);
    // The table carries the shape as an int, so it is turned back into the enum here.
    standIn->shape = OAuthStandIn::FeedShape(shape);
    standIn->entries = OAuthStandIn::numbered(count);
    // Entries that test the record rules ride on the first page.
    standIn->entries[0] = {QStringLiteral(""), {QStringLiteral("nameless@mail.example")}, {}};
    // The empty address and the text that is no number have to be dropped, which leaves this
    // record with one address and one phone.
    standIn->entries[1] = {QStringLiteral("Phones"), {QString(), QStringLiteral("p@mail.example")},
                           {QStringLiteral("+1 650-253-0000"), QStringLiteral("not a number")}};
    // A name alone is enough: this record is kept, with no address at all.
    standIn->entries[2] = {QStringLiteral("Bare"), {}, {}};
    storeRefreshToken(QStringLiteral("stored-refresh"));
    PeltoGoogleService *service = runImport(true, settings.get());
    QVERIFY(service);
    QCOMPARE(service->success, ok);
    QCOMPARE(service->errorText, error);
    QStringList asked;
    for (const auto &request : standIn->requestsTo("/m8/feeds/contacts/default/full"))
        asked.append(request.query.queryItemValue(QStringLiteral("start-index")));
    QCOMPARE(asked, starts);
    if (ok) {
        // Just the entry without a name is left out, so 60 entries give 59 records.
        QCOMPARE(googleContactResults.size(), count - 1);
        const Contact *phones = googleContactResults.at(0);
        QCOMPARE(phones->name, QStringLiteral("Phones"));
        QCOMPARE(phones->emails, QStringList{QStringLiteral("p@mail.example")});
        QCOMPARE(phones->phones.size(), 1);
        QVERIFY(googleContactResults.at(1)->emails.isEmpty());
        QCOMPARE(googleContactResults.last()->name, QStringLiteral("Contact %1").arg(count));
        // Ids are consecutive and the dropped entry uses none up: 59 records starting at n end at
        // n + 58, which is count - 2.
        QCOMPARE(googleContactResults.last()->id.toInt(), googleContactResults.first()->id.toInt() + count - 2);
    }
    PeltoGoogleService::releaseService(service);
}

// A quiet import run by a bare service; returns it after its Done.
PeltoGoogleService *TestGoogleImport::runImport(bool quiet, QSettings *store)
{
    // The service has no parent. A caller that gets it back has to hand it to releaseService()
    // when the results have been checked.
    auto *service = new PeltoGoogleService(store, nullptr, quiet, provider());
    bool done = false;
    // Connected before the start, so that a Done that comes early is not missed.
    connect(service, &PeltoService::serviceExecuteDone, this, [&done] { done = true; });
    service->startLogin();
    if (!QTest::qWaitFor([&] { return done; }, 20000)) {
        // After 20 seconds without a Done the service is told to log out, and the caller gets
        // null, which it has to check before using the result.
        service->slotSvcLoggingOut();
        return nullptr;
    }
    return service;
}

// ---- The import control ------------------------------------------------------

void TestGoogleImport::switchOnImportsIntoTheList()
{
    storeRefreshToken(QStringLiteral("stored-refresh"));
    // A fixed clock keeps whatever the rows take from it the same in each run, and so the picture
    // too.
    ListMember::clockSeconds = [] { return qint64(1710072000); };
    FriendsListView view;
    view.list.setObjectName(QStringLiteral("friendsList"));
    view.list.show();
    PeltoContactImport control(settings.get(), nullptr, &view, provider());
    // The control asks this function whether somebody is logged in; here the answer is always yes.
    control.setSessionCheck([] { return true; });
    control.setGoogleContacts(true);
    // The first state is set during the call itself: not ready while the import runs. The wait
    // below is for the second one.
    QCOMPARE(view.readyStates, QList<bool>{false});
    QTRY_COMPARE_WITH_TIMEOUT(view.readyStates.size(), 2, 20000);
    QCOMPARE(view.errors, QStringList());
    QCOMPARE(view.shown.size(), 60);
    // Compares pointers, so the view was given the very records of the imported list and not
    // copies.
    QCOMPARE(view.shown, importedContacts);
    QCOMPARE(countImportedContacts(Contact::Google), 60);
    // When the import has ended, the control no longer holds its service.
    QVERIFY(!control.googleService);
    QVERIFY(settings->value(QStringLiteral("google_contacts")).toBool());
    QCOMPARE(PeltoFriendFinderService::contactSource().size(), 60);
    // A header for the source, then one row per contact.
    QCOMPARE(view.list.count(), 61);
    QVERIFY(grab(&view.list, QStringLiteral("FriendsList-friendsList-googleContacts")));

    control.setGoogleContacts(false);
    // Nothing is left after the Google records are gone, so the view is told to clear itself; the
    // header row has to go as well.
    QCOMPARE(view.clears, 1);
    QCOMPARE(view.list.count(), 0);
}

void TestGoogleImport::switchOffRemovesOnlyGoogle()
{
    FakeView view;
    PeltoContactImport control(settings.get(), nullptr, &view, provider());
    control.setSessionCheck([] { return true; });
    for (int code : {1, 3, 4, 3, 5})
        importedContacts.append(new Contact(code));
    control.setGoogleContacts(false);
    // The records with code 3 are removed and those of the other sources stay in their order. With
    // something left, the view gets a new list instead of a clear.
    QCOMPARE(sources(view.shown), (QList<int>{1, 4, 5}));
    QVERIFY(!settings->value(QStringLiteral("google_contacts")).toBool());
    QCOMPARE(view.finderRefreshes, 1);

    // Without the feature bit the switch stores off and starts nothing.
    control.setFeatureFlags(0x2);
    control.setGoogleContacts(true);
    QVERIFY(!control.googleService);
    QVERIFY(!settings->value(QStringLiteral("google_contacts")).toBool());
    // Neither switching off nor the refused switching on may have contacted the provider.
    QVERIFY(standIn->requests.isEmpty());
}

void TestGoogleImport::outcomesOfTheSwitch_data()
{
    QTest::addColumn<QString>("authBase");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QString>("error");
    // An empty base keeps the ordinary provider, so this run gets as far as the token request and
    // fails there.
    QTest::newRow("error shown") << "" << int(OAuthStandIn::OtherError) << false << "invalid_grant";
    QTest::newRow("unreachable at login: silent") << "https://127.0.0.1:1" << int(OAuthStandIn::Tokens) << true << "";
}

void TestGoogleImport::outcomesOfTheSwitch()
{
    QFETCH(QString, authBase);
    QFETCH(int, answer);
    QFETCH(bool, quiet);
    QFETCH(QString, error);
    storeRefreshToken(QStringLiteral("stored-refresh"));
    // Replaces the answer set by init(), so the token request meets the outcome of this row.
    standIn->answers = {OAuthStandIn::Answer(answer)};
    PeltoGoogleProvider google = provider();
    if (!authBase.isEmpty())
        google.authorizationEndpoint = authBase + QStringLiteral("/o/oauth2/auth");
    FakeView view;
    PeltoContactImport control(settings.get(), nullptr, &view, google);
    control.setSessionCheck([] { return true; });
    // Set to on beforehand, so that the off found at the end must have been written by the
    // control.
    settings->setValue(QStringLiteral("google_contacts"), true);
    // The same failure is reached in two ways: the import at login keeps quiet about it, while the
    // user's own switch shows the error.
    if (quiet)
        control.startLoginImports();
    else
        control.setGoogleContacts(true);
    QTRY_COMPARE_WITH_TIMEOUT(view.readyStates.size(), 2, 20000);
    QCOMPARE(view.errors, error.isEmpty() ? QStringList() : QStringList{error});
    QVERIFY(!settings->value(QStringLiteral("google_contacts")).toBool());
    // The settings page is reloaded once, so that it can show the switch as off again.
    QCOMPARE(view.settingsReloads, 1);
    QVERIFY(importedContacts.isEmpty());
}

void TestGoogleImport::loginImportIsQuietAndLogoutEmpties()
{
    storeRefreshToken(QStringLiteral("stored-refresh"));
    FakeView view;
    bool loggedIn = true;
    PeltoContactImport control(settings.get(), nullptr, &view, provider());
    // The flag is captured by reference, so the test can end the session later by changing it.
    control.setSessionCheck([&] { return loggedIn; });
    control.startLoginImports();
    QVERIFY(!control.googleService && !control.importsStarted); // switched off

    settings->setValue(QStringLiteral("google_contacts"), true);
    control.startLoginImports();
    QVERIFY(control.importsStarted);
    QTRY_COMPARE_WITH_TIMEOUT(importedContacts.size(), 60, 20000);
    // Taken before the logout, which removes the records.
    const int lastId = importedContacts.last()->id.toInt();

    control.logout();
    QVERIFY(importedContacts.isEmpty() && control.contactsShown.isEmpty());
    // A logout empties the lists but leaves the switch on, so the next login can import again.
    QVERIFY(settings->value(QStringLiteral("google_contacts")).toBool());

    // The next login's records are numbered on.
    control.startLoginImports();
    QTRY_COMPARE_WITH_TIMEOUT(importedContacts.size(), 60, 20000);
    // The ids do not start over: if the last record before the logout had id 60, the first one
    // after it has 61.
    QCOMPARE(importedContacts.first()->id.toInt(), lastId + 1);

    // A logout during the sign-in ends it without switching Google off.
    standIn->entries = OAuthStandIn::numbered(3);
    standIn->authTitle = QStringLiteral("Sign in");
    clearImportedContacts();
    // Without the stored token the client needs the dialog, and a title without a code keeps that
    // dialog open until the logout.
    settings->remove(QStringLiteral("refresh_token"));
    control.startLoginImports();
    // Service, client and dialog may each still be missing while the sign-in gets going, so they
    // are tested in this order on every try.
    QTRY_VERIFY_WITH_TIMEOUT(control.googleService && control.googleService->client()
                                 && control.googleService->client()->loginDialog(),
                             10000);
    // Set before logout(), so that whatever the ending sign-in triggers already finds nobody
    // logged in.
    loggedIn = false;
    control.logout();
    QVERIFY(!control.googleService);
    QVERIFY(settings->value(QStringLiteral("google_contacts")).toBool());
    // Gives late signals of the ended import time to arrive; they may neither add contacts nor
    // show an error.
    QTest::qWait(50);
    QVERIFY(importedContacts.isEmpty());
    QVERIFY(view.errors.isEmpty());
}

void TestGoogleImport::serviceEndedBeforeSubmissionIsReleased()
{
    // A QPointer turns null when its object is deleted, which is how the end of this test sees the
    // release.
    QPointer<PeltoGoogleService> service = new PeltoGoogleService(settings.get(), nullptr, true, provider());
    PeltoGoogleProvider closed = provider();
    closed.authorizationEndpoint = QStringLiteral("https://127.0.0.1:1/o/oauth2/auth");
    service->client()->setProvider(closed);
    bool done = false;
    connect(service, &PeltoService::serviceExecuteDone, this, [&] { done = true; });
    service->startLogin();
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY(service->dismissed);
    // The sign-in failed before a contacts request was made, so the service has ended without ever
    // being submitted or running.
    QVERIFY(!service->submitted());
    QVERIFY(!service->isRunning());
    PeltoGoogleService::releaseService(service);
    // Retried, because the deletion may wait for the event loop.
    QTRY_VERIFY(!service);
}

int main(int argc, char **argv)
{
    // Qt WebEngine needs this attribute, and it has to be set before the application object
    // exists. That is one reason for a main() of its own here.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The web classes are linked here, not loaded from the web module.
    PeltoWebViews webViews;
    // Installed before any test opens a dialog. The object lives in main() and so outlasts the
    // whole run.
    WebModule::install(&webViews);
    TestGoogleImport test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_googleimport.moc"
