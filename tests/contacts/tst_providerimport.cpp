// The Yahoo and Outlook contact imports against a stand-in provider of ours
// (HTTPS on loopback, CA made at start): the sign-in dialogs on Qt WebEngine,
// the OAuth 2.0 clients, the contacts requests and the main window's import
// control. One process, so the web engine starts once.

#include "contacts/LoginWebPage.h"
#include "contacts/OAuth2.h"
#include "contacts/OutlookLoginDialog.h"
#include "contacts/OutlookOAuth2.h"
#include "contacts/PeltoImportedContacts.h"
#include "contacts/PeltoOutlookService.h"
#include "contacts/PeltoYahooService.h"
#include "contacts/YahooLoginDialog.h"
#include "contacts/YahooOAuth2.h"
#include "mainwindow/PeltoContactImport.h"
#include "peltowidgets/ListMember.h"
#include "peltowidgets/UserDelegate.h"
#include "peltowidgets/peltoMessageBox.h"
#include "services/PeltoServiceGlobals.h"
#include "testlib/BoxAnswer.h"
#include "testlib/CoreTestSession.h"
#include "testlib/ImportTestEnvironment.h"
#include "testlib/TestServiceManager.h"

#include "app/PeltoConfig.h"
#include "app/PeltoUtil.h"
#include "mainwindow/PeltoWebViews.h"
#include "peltowidgets/WebModule.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QPointer>
#include <QWebEngineView>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

// The web view has drawn something besides its background.
bool painted(QWidget *view)
{
    // The top left pixel is taken as the background, and every second pixel of every second row is
    // compared with it. An empty grab runs neither loop and returns false, so callers retry this
    // until the page has been drawn.
    const QImage image = view->grab().toImage();
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (image.pixel(x, y) != image.pixel(0, 0))
                return true;
        }
    }
    return false;
}

// Saves a picture under renders/screens in the build directory, or in the temporary directory when
// PELTO_BUILD_DIR is not set. The directory is made first because saving an image does not create
// it. A failed save is reported as false, which most callers check.
bool grab(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/screens");
    QDir().mkpath(dir);
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Stands in for the session screen.
class FakeView : public PeltoContactImportView
{
public:
    void setContacts(const QList<Contact *> &list) override { shown = list; }
    void clearContacts() override { shown.clear(); }
    void showFriendFinder() override {}
    void loadFriendFinderSettings() override { ++settingsReloads; }
    void setGoogleContactsReady(bool) override {}
    // Counts the calls with true, which mark the end of an import. The tests wait for this number
    // to rise, so a call with false must leave it alone.
    void setYahooContactsReady(bool ready) override { ready ? ++yahooEnds : 0; }
    void setOutlookContactsReady(bool ready) override { ready ? ++outlookEnds : 0; }
    void showError(const QString &text) override { errors.append(text); }

    // Holds the pointers as they were handed over and does not delete them.
    QList<Contact *> shown;
    int settingsReloads = 0, yahooEnds = 0, outlookEnds = 0;
    QStringList errors;
};

// The session screen's friends list: the real list and its delegate.
class FriendsListView : public FakeView
{
public:
    // Members are built in the order they are declared, so list exists by the time its address
    // goes to the delegate. Swapping the two declarations would hand over a widget that is not
    // built yet.
    FriendsListView() : delegate(new UserDelegate(&list)) { list.resize(360, 600); }
    void setContacts(const QList<Contact *> &contacts) override
    {
        // The base class keeps its copy as well, so a test can compare view.shown with the rows
        // the delegate made.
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

// Counts the three ways a sign-in can end. The tests wait for total() to reach 1 and then look
// again a little later, because one sign-in must report one ending, whichever it is.
struct Outcome {
    int done = 0, dismissed = 0;
    QStringList errors;
    int total() const { return done + dismissed + errors.size(); }
};

// Must be called before startLogin(), or an early ending would go uncounted. The lambdas keep the
// bare pointer, so the outcome has to be alive whenever the client can still emit.
void watch(ProviderOAuth2 *client, Outcome *outcome)
{
    QObject::connect(client, &ProviderOAuth2::sigAuthenticationDone, [outcome] { ++outcome->done; });
    QObject::connect(client, &ProviderOAuth2::sigUserDismissed, [outcome] { ++outcome->dismissed; });
    QObject::connect(client, &ProviderOAuth2::sigErrorOccured,
                     [outcome](const QString &text) { outcome->errors.append(text); });
}

QJsonObject yahooField(const QString &type, const QJsonValue &value)
{
    return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("value"), value}};
}

// One inner array per contact, nested as contacts.contact[i].fields, which is the shape the Yahoo
// parser walks.
QByteArray yahooReply(const QList<QJsonArray> &entries)
{
    QJsonArray list;
    for (const QJsonArray &fields : entries)
        list.append(QJsonObject{{QStringLiteral("fields"), fields}});
    return QJsonDocument(QJsonObject{{QStringLiteral("contacts"), QJsonObject{{QStringLiteral("contact"), list}}}})
        .toJson(QJsonDocument::Compact);
}

// Contacts named "Contact <n>", one address each, as each provider sends them.
QByteArray yahooNumbered(int count)
{
    // Numbering starts at 1. The number goes in as the family name, and the parser joins it to the
    // given name with a blank, so yahooNumbered(3) reads back as "Contact 1" to "Contact 3" with
    // c1@ to c3@.
    QList<QJsonArray> entries;
    for (int i = 1; i <= count; ++i)
        entries.append(QJsonArray{
            yahooField(QStringLiteral("name"), QJsonObject{{QStringLiteral("givenName"), QStringLiteral("Contact")},
                                                           {QStringLiteral("familyName"), QString::number(i)}}),
            yahooField(QStringLiteral("email"), QStringLiteral("c%1@mail.example").arg(i))});
    return yahooReply(entries);
}

// Gives the same names and addresses as yahooNumbered, but here the name is one string and the
// address sits under a named member of "emails". The tests can therefore expect equal results from
// both providers.
QByteArray outlookNumbered(int count)
{
    QJsonArray data;
    for (int i = 1; i <= count; ++i)
        data.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Contact %1").arg(i)},
                                {QStringLiteral("emails"),
                                 QJsonObject{{QStringLiteral("personal"), QStringLiteral("c%1@mail.example").arg(i)}}}});
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact);
}

QStringList names(const QList<Contact *> &list)
{
    QStringList all;
    for (const Contact *contact : list)
        all.append(contact->name);
    return all;
}

} // namespace

class TestProviderImport : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase and cleanupTestCase once around the run, and init and cleanup
    // around each test function and each of its data rows. A slot ending in _data supplies the
    // rows for the slot it is named after.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void providersFromTheDeployment();
    void signInAddresses();

    void yahooCodeFromThePage_data();
    void yahooCodeFromThePage();
    void yahooDialogSignsInOnTheStandIn();
    void yahooConsentLinksAndEscape();
    void outlookRedirectHandsTheCode();
    void outlookErrorIsShownAsText_data();
    void outlookErrorIsShownAsText();
    void outlookLinksLeaveOnlyTheConsentPage();
    void outlookClosedBeforeItsLinksAnswer();
    void failureBoxesEndAsOneDismissal_data();
    void failureBoxesEndAsOneDismissal();

    void tokenReplies_data();
    void tokenReplies();
    void unauthorizedClientReopensTheDialog_data();
    void unauthorizedClientReopensTheDialog();
    void valuesTravelEncoded();


    void switchesImportAndRemoveTheirOwn();
    void failuresStoreDisabled_data();
    void failuresStoreDisabled();
    void noDuplicatesAfterAFailure();
    void logoutMidImportChangesNothing();

private:
    PeltoImportProvider yahoo() const;
    PeltoImportProvider outlook() const;
    void storeRefresh(const QString &key, const QString &token);
    std::unique_ptr<ProviderOAuth2> client(bool isYahoo, bool quiet, QWidget *parent = nullptr);
    // The client of any of the three providers, on the stand-in; with its
    // stored refresh token's key and its token and sign-in paths.
    enum Provider { Google, Yahoo, Outlook };
    struct ClientUnderTest {
        std::unique_ptr<ProviderOAuth2> client;
        QString refreshKey;
        QString tokenPath;
        QString signInPath;
    };
    ClientUnderTest clientOf(Provider provider, bool quiet, QWidget *parent = nullptr);

    // One directory for the whole run, so the settings file in it outlives a single test and has
    // to be emptied in init().
    QTemporaryDir dir;
    ImportTestEnvironment env;
    OAuthStandIn *standIn = nullptr;
    // Opened again for each test. Clients, services and the import control receive the bare
    // pointer, so they must be gone before cleanup() resets it; the tests hold them as locals or
    // release them before they return.
    std::unique_ptr<QSettings> settings;
};

void TestProviderImport::initTestCase()
{
    QVERIFY(env.setUp(PeltoConfig::instance().caFile()));
    standIn = env.standIn.get();
    TestServiceManager::start();
    int status = 0;
    // Opens a local session and makes it the active one for the whole run; cleanupTestCase sets
    // the handle back to 0. A status of 1 is the success value checked here.
    const quint32 session = CoreTestSession::openLocal(QStringLiteral("provideruser"), QStringLiteral("provider pass"),
                                                       coreRandomKeyText(), PeltoUtil::userSidString(), &status);
    QCOMPARE(status, 1);
    setActiveSessionHandle(session);
}

void TestProviderImport::cleanupTestCase()
{
    env.tearDown();
    clearImportedContacts();
    clearYahooContactResults();
    clearOutlookContactResults();
    setActiveSessionHandle(0);
    stopServiceReaper();
}

void TestProviderImport::init()
{
    settings.reset(new QSettings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat));
    // The file is the same one the previous test wrote, so its tokens and switches would still be
    // there without this.
    settings->clear();
    // Tests take the first request to a path with value(0), which is right only if the record
    // starts empty.
    standIn->requests.clear();
    // One answer is enough for tests with several exchanges; a test that needs different replies
    // in turn lists them in order.
    standIn->answers = {OAuthStandIn::Tokens};
    standIn->code = QStringLiteral("code-1");
    standIn->guid = QStringLiteral("GUID-1");
    standIn->accessToken = QStringLiteral("access-1");
    standIn->yahooAuthPage.clear();
    standIn->outlookAuthPage.clear();
    standIn->outlookRedirectQuery.clear();
    standIn->dropBrowserSignIn = false;
    standIn->yahooContacts = yahooNumbered(3);
    standIn->outlookContacts = outlookNumbered(3);
    env.links.opened.clear();
}

void TestProviderImport::cleanup()
{
    // The imported list and the two result lists are shared by the whole process. They are emptied
    // here so that a test which failed half way leaves no contacts for the next.
    clearImportedContacts();
    clearYahooContactResults();
    clearOutlookContactResults();
    settings.reset();
}

PeltoImportProvider TestProviderImport::yahoo() const
{
    PeltoImportProvider provider = PeltoImportProvider::yahooForBases(standIn->base(), standIn->base());
    provider.clientId = standIn->clientId;
    provider.clientSecret = standIn->clientSecret;
    return provider;
}

PeltoImportProvider TestProviderImport::outlook() const
{
    PeltoImportProvider provider = PeltoImportProvider::outlookForBases(standIn->base(), standIn->base());
    provider.clientId = standIn->clientId;
    provider.clientSecret = standIn->clientSecret;
    return provider;
}

// Makes a Yahoo or an Outlook client with this test's settings but does not start it, so a caller
// can still attach watch() or change the provider. With quiet set, the sign-in runs on the stored
// refresh token and opens no dialog.
std::unique_ptr<ProviderOAuth2> TestProviderImport::client(bool isYahoo, bool quiet, QWidget *parent)
{
    std::unique_ptr<ProviderOAuth2> made;
    if (isYahoo)
        made.reset(new YahooOAuth2(parent, quiet, yahoo()));
    else
        made.reset(new OutlookOAuth2(parent, quiet, outlook()));
    made->setSettings(settings.get());
    return made;
}

TestProviderImport::ClientUnderTest TestProviderImport::clientOf(Provider provider, bool quiet, QWidget *parent)
{
    ClientUnderTest made;
    // Google has its own provider type and client class, so it is set up here through the concrete
    // pointer before ownership passes to the base class pointer. The other two share client().
    if (provider == Google) {
        auto *google = new OAuth2(parent, quiet);
        PeltoGoogleProvider values = PeltoGoogleProvider::forBases(standIn->base(), standIn->base());
        values.clientId = standIn->clientId;
        values.clientSecret = standIn->clientSecret;
        google->setProvider(values);
        google->setSettings(settings.get());
        made.client.reset(google);
        // The Google key carries no provider prefix, unlike the other two. All three differ, so
        // the tokens can sit in one settings file.
        made.refreshKey = QStringLiteral("refresh_token");
        made.tokenPath = QStringLiteral("/o/oauth2/token");
        made.signInPath = QStringLiteral("/o/oauth2/auth");
    } else {
        made.client = client(provider == Yahoo, quiet, parent);
        made.refreshKey = provider == Yahoo ? QStringLiteral("yahoo_refresh_token") : QStringLiteral("outlook_refresh_token");
        made.tokenPath = provider == Yahoo ? QStringLiteral("/oauth2/get_token") : QStringLiteral("/oauth20_token.srf");
        made.signInPath = provider == Yahoo ? QStringLiteral("/oauth2/request_auth") : QStringLiteral("/oauth20_authorize.srf");
    }
    return made;
}

// Refresh tokens are kept encrypted, so a test cannot simply write one with setValue(). A quiet
// Yahoo client serves as the writer for any key, Google's and Outlook's included, and is never
// started. If storing fails, QVERIFY marks the test as failed but returns from this helper alone,
// not from its caller.
void TestProviderImport::storeRefresh(const QString &key, const QString &token)
{
    YahooOAuth2 sealer(nullptr, true, yahoo());
    sealer.setSettings(settings.get());
    QVERIFY(sealer.storeEncryptedSetting(key, token));
}

// ---- Addresses -------------------------------------------------------------------

void TestProviderImport::providersFromTheDeployment()
{
    // Sign-in and token addresses share the login host, while contacts live on the API host. The
    // expected texts pin the exact paths added to each base.
    const PeltoImportProvider y = PeltoImportProvider::yahooFromDeployment();
    QCOMPARE(y.authorizationEndpoint, QStringLiteral("https://login.yahoo.pelto.example/oauth2/request_auth"));
    QCOMPARE(y.tokenEndpoint, QStringLiteral("https://login.yahoo.pelto.example/oauth2/get_token"));
    QCOMPARE(y.contactsEndpoint, QStringLiteral("https://api.yahoo.pelto.example/v1/user"));
    QCOMPARE(y.clientId, QStringLiteral("yahoo-key"));
    // Yahoo is given no address to return to: the code appears in the page itself, which is why
    // that dialog has to read HTML. Outlook has a real redirect page and reads the code from its
    // query.
    QCOMPARE(y.redirectUri, QStringLiteral("oob"));
    const PeltoImportProvider o = PeltoImportProvider::outlookFromDeployment();
    QCOMPARE(o.redirectUri, QStringLiteral("https://login.live.pelto.example/oauth20_desktop.srf"));
    QCOMPARE(o.contactsEndpoint, QStringLiteral("https://api.live.pelto.example/v5.0/me/contacts"));
    QCOMPARE(o.clientSecret, QStringLiteral("outlook-secret"));
    // The secret belongs to what configured() asks for; failuresStoreDisabled clears it to get the
    // "not set up" error.
    QVERIFY(y.configured() && o.configured());
}

void TestProviderImport::signInAddresses()
{
    // No settings are attached, since building the address neither reads a token nor sends
    // anything.
    YahooOAuth2 y(nullptr, true, yahoo());
    QCOMPARE(y.loginUrl(), standIn->base() + QStringLiteral("/oauth2/request_auth?client_id=stand-in-client"
                                                            "&redirect_uri=oob&response_type=code"));
    OutlookOAuth2 o(nullptr, true, outlook());
    const QString redirect = QString::fromLatin1(QUrl::toPercentEncoding(outlook().redirectUri));
    QCOMPARE(o.loginUrl(), standIn->base()
                               + QStringLiteral("/oauth20_authorize.srf?client_id=stand-in-client&scope=wl.basic%20"
                                                "wl.contacts_emails%20wl.contacts_phone_numbers%20wl.offline_access"
                                                "&response_type=code&redirect_uri=")
                               + redirect);
}

// ---- The sign-in dialogs ---------------------------------------------------------

void TestProviderImport::yahooCodeFromThePage_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("code");
    // The first three rows yield a code: a hyphen is allowed, blanks around it are trimmed, and
    // the closing tag is searched for after the mark, so the </span> of an earlier element does
    // not end it too soon.
    QTest::newRow("code span") << "<html><p><span class=\"ib-title\">abc-123</span></p></html>" << "abc-123";
    QTest::newRow("blanks around") << "<html><span class=\"ib-title\">\n  abc123 </span></html>" << "abc123";
    QTest::newRow("an earlier </span>")
        << "<html><span>x</span><span class=\"ib-title\">abc123</span></html>" << "abc123";
    // The text up to </span> is "abc <b>secret</b> more". It is refused as a whole, not cut down
    // to "abc", because sending part of a page as the code would spend the exchange on a wrong
    // value.
    QTest::newRow("page text after a broken span")
        << "<html><span class=\"ib-title\">abc <b>secret</b> more</span></html>" << "";
    QTest::newRow("sign-in title") << "<html><span class='ib-title'>Sign in</span></html>" << "";
    // Without a closing tag there is no end to read up to, so the result is empty and not the rest
    // of the page.
    QTest::newRow("no close") << "<html><span class=\"ib-title\">abc123" << "";
    // A mark at position 0 gives an empty result too, although a complete code and closing tag
    // follow it.
    QTest::newRow("at the very start") << "ib-title\">abc123</span>" << "";
    QTest::newRow("no mark") << "<html><span>abc123</span></html>" << "";
}

void TestProviderImport::yahooCodeFromThePage()
{
    QFETCH(QString, html);
    QFETCH(QString, code);
    QCOMPARE(YahooLoginDialog::codeFromHtml(html), code);
}

void TestProviderImport::yahooDialogSignsInOnTheStandIn()
{
    // Not quiet, and no refresh token is stored, so the client has to go through its dialog.
    auto signIn = client(true, false);
    Outcome outcome;
    watch(signIn.get(), &outcome);
    signIn->startLogin();
    // The dialog is not there when startLogin() returns, since the sign-in address is checked for
    // reachability first; hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(signIn->loginDialog(), 10000);
    // The page shows the code; the dialog reads it and the exchange follows.
    QTRY_COMPARE_WITH_TIMEOUT(outcome.total(), 1, 20000);
    QCOMPARE(outcome.done, 1);
    QCOMPARE(signIn->accessToken(), standIn->accessToken);
    // Only the Yahoo client has a GUID, so the base pointer is cast. The cast is valid because
    // client(true, ...) made the object.
    QCOMPARE(static_cast<YahooOAuth2 *>(signIn.get())->userGuid(), QStringLiteral("GUID-1"));
    const auto fields = OAuthStandIn::formFields(standIn->requestsTo("/oauth2/get_token").value(0).body);
    // The form fields are kept in the order they were sent, so this also pins the code to the
    // sixth place, index 5.
    QCOMPARE(fields.value(5), qMakePair(QStringLiteral("code"), QStringLiteral("code-1")));
    QCOMPARE(signIn->readEncryptedSetting(QStringLiteral("xoauth_yahoo_guid")), QStringLiteral("GUID-1"));
    // QSettings may hold changes in memory; without the sync the bytes read below could be older
    // than what was stored.
    settings->sync();
    QFile ini(settings->fileName());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray stored = ini.readAll();
    // The key name may be read in the file, but the token and the GUID must not be. Checking that
    // the key is there keeps the other two checks from passing on an empty file.
    QVERIFY(stored.contains("yahoo_access_token") && !stored.contains("access-1") && !stored.contains("GUID-1"));
}

void TestProviderImport::yahooConsentLinksAndEscape()
{
    // Both pages carry the same three links, so any difference in what opens comes from the page
    // they are on. The query ?x=1 lets the test see that an address was passed on whole.
    const QByteArray links = "<p><a id=terms href='https://legal.yahoo.example/utos?x=1'>Terms</a> "
                             "<a id=privacy href='https://legal.yahoo.example/privacy?x=1'>Privacy</a> "
                             "<a id=local href='file:///etc/passwd'>File</a></p>";
    standIn->yahooAuthPage = "<html><head><title>Yahoo</title></head><body><h2>Sign in</h2>"
                             "<input id=user autofocus placeholder='Username'>" + links + "</body></html>";
    standIn->pages.insert(QStringLiteral("consent"),
                          "<html><head><title>Consent</title></head><body><h2>Allow access?</h2>" + links
                              + "</body></html>");
    auto signIn = client(true, false);
    Outcome outcome;
    watch(signIn.get(), &outcome);
    signIn->startLogin();
    QTRY_VERIFY_WITH_TIMEOUT(signIn->loginDialog(), 10000);
    auto *dialog = static_cast<YahooLoginDialog *>(signIn->loginDialog());
    QTRY_VERIFY_WITH_TIMEOUT(dialog->pageHtml().contains(QLatin1String("Username")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(painted(dialog->webView()), 10000);
    QVERIFY(grab(dialog, QStringLiteral("YahooLoginDialog-YahooLoginDialog")));
    // The click happens inside the page and runJavaScript returns at once. What follows must wait
    // for the opened links and cannot check them straight away.
    const auto click = [dialog](const char *id) {
        dialog->webView()->page()->runJavaScript(QStringLiteral("document.getElementById('%1').click();")
                                                     .arg(QLatin1String(id)));
    };
    // On the sign-in page the provider's own terms open as they are.
    click("terms");
    QTRY_COMPARE_WITH_TIMEOUT(env.links.opened.size(), 1, 10000);
    QCOMPARE(env.links.opened.value(0), QUrl(QStringLiteral("https://legal.yahoo.example/utos?x=1")));

    // Loads the consent page in the same dialog, so its handling of links has to change with the
    // page, not with a new object.
    dialog->setLoginUrl(standIn->base() + QStringLiteral("/page/consent"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->pageHtml().contains(QLatin1String("Allow access?")), 20000);
    // On the consent page the two links open our own terms and privacy addresses in place of the
    // provider's.
    click("terms");
    click("privacy");
    // This call runs at once, ahead of the two clicks still on their way. Had the file address
    // been opened, it would stand at index 1 and the comparison with termsUrl() would fail. One
    // link from before plus two from here make the three that are awaited.
    dialog->slotLinkClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    QTRY_COMPARE_WITH_TIMEOUT(env.links.opened.size(), 3, 10000);
    QCOMPARE(env.links.opened.value(1), ProviderLoginDialog::termsUrl());
    QCOMPARE(env.links.opened.value(2), ProviderLoginDialog::privacyUrl());

    // Escape in the page: one dismissal.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->webView()->focusProxy(), 10000);
    // The web view passes keyboard input to a child widget, its focus proxy. A key sent to the
    // view itself would not reach the page, so the proxy must exist first.
    QTest::keyClick(dialog->webView()->focusProxy(), Qt::Key_Escape);
    QTRY_COMPARE(outcome.dismissed, 1);
    // A second signal would arrive from the event loop, so it needs time to show up before the
    // total is checked again.
    QTest::qWait(50);
    QCOMPARE(outcome.total(), 1);
}

void TestProviderImport::outlookRedirectHandsTheCode()
{
    // A code with "&" in it arrives encoded in the redirect and leaves as
    // one field.
    standIn->outlookRedirectQuery = QStringLiteral("code=M.a%26b&lc=1033");
    auto signIn = client(false, false);
    Outcome outcome;
    watch(signIn.get(), &outcome);
    signIn->startLogin();
    QTRY_COMPARE_WITH_TIMEOUT(outcome.total(), 1, 20000);
    QCOMPARE(outcome.done, 1);
    const OAuthStandIn::Request post = standIn->requestsTo("/oauth20_token.srf").value(0);
    QVERIFY2(post.body.contains("&code=M.a%26b&grant_type=authorization_code"), post.body.constData());
    // The Outlook exchange carries no Authorization header.
    QVERIFY(!post.headers.contains("authorization"));
    // Only the refresh token is kept.
    QCOMPARE(signIn->readEncryptedSetting(QStringLiteral("outlook_refresh_token")), standIn->refreshToken);
    settings->sync();
    // Comparing the full list of keys shows that neither the access token nor the code was
    // written.
    QCOMPARE(settings->allKeys(), QStringList{QStringLiteral("outlook_refresh_token")});
}

void TestProviderImport::outlookErrorIsShownAsText_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("shown");
    // Once decoded, %3C and %3E are angle brackets and "+" is a blank, so the description holds a
    // complete script element. It must appear as letters on the page and must not run.
    QTest::newRow("description with markup")
        << "error=access_denied&error_description=%3Cscript%3Edocument.title%3D%27x%27%3C%2Fscript%3E+was+denied&lc=1"
        << "<script>document.title='x'</script> was denied";
    // Without a description the error code itself is the text to show.
    QTest::newRow("no description") << "error=server_error" << "server_error";
}

void TestProviderImport::outlookErrorIsShownAsText()
{
    QFETCH(QString, query);
    QFETCH(QString, shown);
    const QString redirect = outlook().redirectUri;
    // Both rows check the parser. The slower pass through the real dialog runs for the markup row
    // alone, where showing the text as HTML would make a difference.
    QCOMPARE(OutlookLoginDialog::errorTextOf(redirect + QStringLiteral("?") + query), shown);
    if (QTest::currentDataTag() != QLatin1String("description with markup"))
        return;

    standIn->outlookRedirectQuery = query;
    auto signIn = client(false, false);
    Outcome outcome;
    watch(signIn.get(), &outcome);
    signIn->startLogin();
    QTRY_VERIFY_WITH_TIMEOUT(signIn->loginDialog(), 10000);
    QWebEngineView *view = signIn->loginDialog()->webView();
    QString text;
    // toPlainText answers later through its callback, so each try asks again and compares what an
    // earlier try has received. Text and expectation match once the error page has replaced the
    // sign-in page.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            view->page()->toPlainText([&text](const QString &plain) { text = plain; });
            return text.trimmed() == shown;
        }(),
        20000);
    // A script that ran would have set the title to "x".
    QVERIFY(view->title() != QLatin1String("x"));
    QVERIFY(signIn->loginDialog()->isVisible());
    // An error on the page is not yet an ending: the dialog stays open for the user to read it,
    // and closing it below counts as the one dismissal.
    QCOMPARE(outcome.total(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(painted(view), 10000);
    QVERIFY(grab(signIn->loginDialog(), QStringLiteral("OutlookLoginDialog-OutlookLoginDialog-error")));
    QTest::keyClick(signIn->loginDialog(), Qt::Key_Escape);
    QTRY_COMPARE(outcome.dismissed, 1);
    QTest::qWait(50);
    QCOMPARE(outcome.total(), 1);
}

void TestProviderImport::outlookLinksLeaveOnlyTheConsentPage()
{
    // Another site that loads: the stand-in under its other name.
    const QString landing = QStringLiteral("https://localhost:%1/page/landing").arg(standIn->serverPort());
    // The same link goes into both pages, so the page alone decides whether it leaves the view.
    // The consent page is the one that also has the appprivacy and appterms links.
    const QByteArray out = "<a id=out href='" + landing.toUtf8() + "'>Help</a>";
    standIn->pages.insert(QStringLiteral("landing"), "<html><head><title>Landing</title></head></html>");
    standIn->pages.insert(QStringLiteral("consent"),
                          "<html><head><title>Consent</title></head><body>" + out
                              + "<a id=appprivacy href='https://privacy.example/'>Privacy &amp; Cookies</a>"
                                "<a id=appterms href='https://terms.example/'>Terms</a></body></html>");
    standIn->pages.insert(QStringLiteral("other"),
                          "<html><head><title>Other</title></head><body>" + out + "</body></html>");
    // No client is involved, so the redirect address a client would set is given by hand.
    OutlookLoginDialog dialog;
    dialog.setRedirectUri(outlook().redirectUri);
    dialog.resize(548, 600);
    dialog.show();
    const auto clickOut = [&dialog] {
        dialog.webView()->page()->runJavaScript(QStringLiteral("document.getElementById('out').click();"));
    };
    dialog.setLoginUrl(standIn->base() + QStringLiteral("/page/consent"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.webView()->title(), QStringLiteral("Consent"), 20000);
    // The title is there before the dialog knows whether this is the consent page, because it has
    // to ask the page. A click before the answer would still be followed inside the view.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.webPage()->delegatesExternalLinks(), 10000);
    clickOut();
    QTRY_COMPARE_WITH_TIMEOUT(env.links.opened, QList<QUrl>{QUrl(landing)}, 10000);
    // The title must not change: the link went outside and the consent page is still open.
    QCOMPARE(dialog.webView()->title(), QStringLiteral("Consent"));

    // Elsewhere the link is followed inside the view.
    env.links.opened.clear();
    dialog.setLoginUrl(standIn->base() + QStringLiteral("/page/other"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.webView()->title(), QStringLiteral("Other"), 20000);
    // Delegation may still be on from the consent page. Clicking before it is switched off would
    // send the link outside and the Landing title would not come.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.webPage()->delegatesExternalLinks(), 10000);
    clickOut();
    QTRY_COMPARE_WITH_TIMEOUT(dialog.webView()->title(), QStringLiteral("Landing"), 20000);
    QVERIFY(env.links.opened.isEmpty());
}

// The dialog asks its page for the consent links at every load; closed
// before the page answers, the question ends with the page and touches
// nothing of it (the sanitized build checks the page's type there).
void TestProviderImport::outlookClosedBeforeItsLinksAnswer()
{
    standIn->pages.insert(QStringLiteral("consent"),
                          "<html><head><title>Consent</title></head><body>"
                          "<a id=appprivacy href='https://privacy.example/'>Privacy &amp; Cookies</a>"
                          "<a id=appterms href='https://terms.example/'>Terms</a></body></html>");
    // Whether the page's answer or the deletion comes first depends on timing, so the case is run
    // three times, each with a new dialog.
    for (int round = 0; round < 3; ++round) {
        auto *dialog = new OutlookLoginDialog;
        dialog->setRedirectUri(outlook().redirectUri);
        dialog->show();
        // Becomes null once the dialog is deleted. That is what the wait below looks for, and it
        // makes a repeated loadFinished harmless, since deleting a null pointer does nothing.
        QPointer<OutlookLoginDialog> alive(dialog);
        // Queued: the dialog's own handler has asked the page by then.
        connect(dialog->webView(), &QWebEngineView::loadFinished, this, [alive] { delete alive.data(); },
                Qt::QueuedConnection);
        dialog->setLoginUrl(standIn->base() + QStringLiteral("/page/consent"));
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 20000);
    }
}

void TestProviderImport::failureBoxesEndAsOneDismissal_data()
{
    // Holds a value of the Provider enum as an int, a type QTest knows without registration. The
    // test casts it back.
    QTest::addColumn<int>("provider");
    QTest::addColumn<bool>("pageFails");
    QTest::addColumn<QString>("text");
    const QString pageText = QStringLiteral("Network Connectivity Error 127.0.0.1: Please check your Internet access");
    QTest::newRow("google page fails") << int(Google) << true << pageText;
    QTest::newRow("yahoo page fails") << int(Yahoo) << true << pageText;
    QTest::newRow("outlook page fails") << int(Outlook) << true << pageText;
    // Here the first check already fails, before any page loads, so the text is a different one
    // and no sign-in dialog is expected.
    QTest::newRow("provider unreachable") << int(Yahoo) << false << "Pelto cannot access your email provider.";
}

// The whole sign-in over a stand-in for the session screen: the box opens
// above the window it speaks for (the sign-in dialog, which stays on top),
// and its Dismiss ends the import as one dismissal.
void TestProviderImport::failureBoxesEndAsOneDismissal()
{
    QFETCH(int, provider);
    QFETCH(bool, pageFails);
    QFETCH(QString, text);
    QMainWindow screen;
    screen.resize(480, 640);
    screen.show();
    // The screen is passed as the parent, as the session screen would be. It is declared before
    // the client, so it outlives it.
    ClientUnderTest made = clientOf(Provider(provider), false, &screen);
    ProviderOAuth2 *signIn = made.client.get();
    if (pageFails) {
        // The reachability check gets through; the page itself cannot load.
        standIn->dropBrowserSignIn = true;
    } else {
        // The cast fits because the one row with pageFails false is the Yahoo row. A row for
        // another provider would need its own branch here.
        auto *yahooClient = static_cast<YahooOAuth2 *>(signIn);
        PeltoImportProvider closed = yahoo();
        // Port 1 on loopback stands for an address nobody answers, so the connection fails without
        // leaving the machine.
        closed.authorizationEndpoint = QStringLiteral("https://127.0.0.1:1/oauth2/request_auth");
        yahooClient->setProvider(closed);
    }
    Outcome outcome;
    watch(signIn, &outcome);

    // The box waits in its own loop; it is answered from there.
    struct Seen {
        QString text;
        bool modal = false;
        bool aboveDialog = false;
        bool staysOnTop = false;
        bool dialogShown = false;
    } seen;
    // Started before startLogin(), because the box blocks the code that opened it. Timer events
    // are still delivered in the box's own loop, so the check runs from inside it.
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
        peltoMessageBox *box = openBox();
        // Most ticks come before the box exists; the timer simply goes on until one is found.
        if (!box)
            return;
        // Stopped before the click so that one box is answered and no more. A second box would
        // stay open and fail the final check for a modal widget.
        answer.stop();
        seen.text = box->textLabel.text();
        seen.modal = QApplication::activeModalWidget() == box;
        ProviderLoginDialog *dialog = signIn->loginDialog();
        if (dialog) {
            seen.dialogShown = dialog->isVisible();
            // A widget has no window handle until its native window exists, so both are tested
            // before the transient parent is read. Being transient for the dialog is what keeps
            // the box above it.
            seen.aboveDialog = box->windowHandle() && dialog->windowHandle()
                               && box->windowHandle()->transientParent() == dialog->windowHandle();
            seen.staysOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            grab(box, QStringLiteral("%1-loadFailureBox").arg(QLatin1String(dialog->metaObject()->className())));
        }
        box->findChild<QPushButton *>()->click();
    });
    answer.start(20);
    signIn->startLogin();
    QTRY_COMPARE_WITH_TIMEOUT(outcome.total(), 1, 20000);
    QCOMPARE(outcome.dismissed, 1);
    QCOMPARE(seen.text, text);
    QVERIFY(seen.modal);
    // The position of the box matters when there is a dialog to cover it. In the unreachable row
    // no dialog is required.
    if (pageFails) {
        QVERIFY(seen.dialogShown);
        QVERIFY2(seen.aboveDialog, "the box is not transient for the sign-in dialog");
        QVERIFY(seen.staysOnTop);
    }
    QTest::qWait(50);
    QCOMPARE(outcome.total(), 1);
    // The client may still hold its dialog after the dismissal, but it must be hidden. The pointer
    // is tested because the unreachable row need not have one.
    if (ProviderLoginDialog *dialog = signIn->loginDialog())
        QVERIFY(!dialog->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
}

// ---- The OAuth 2.0 clients -----------------------------------------------------

void TestProviderImport::tokenReplies_data()
{
    QTest::addColumn<int>("provider");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("error");
    // Yahoo's messages begin with "Yahoo OAuth Error", while Google and Outlook share the plain
    // wording, so the texts are set apart here.
    const QString yahooNoToken = QStringLiteral("Yahoo OAuth Error: No access token contained in response!");
    const QString noToken = QStringLiteral("OAuth Error: No access token contained in response!");
    const QString noJson = QStringLiteral("OAuth Error: No JSON contained in response!");
    QTest::newRow("google tokens") << int(Google) << int(OAuthStandIn::Tokens) << QString();
    QTest::newRow("google other error") << int(Google) << int(OAuthStandIn::OtherError) << "invalid_grant";
    QTest::newRow("google empty") << int(Google) << int(OAuthStandIn::Empty) << noJson;
    // An empty body counts as "no JSON", but a body that is not JSON is reported as having no
    // token.
    QTest::newRow("google not json") << int(Google) << int(OAuthStandIn::NotJson) << noToken;
    // The token has to be a string: a number in its place is treated like a missing token and not
    // converted.
    QTest::newRow("google numeric token") << int(Google) << int(OAuthStandIn::NumericToken) << noToken;
    QTest::newRow("yahoo tokens") << int(Yahoo) << int(OAuthStandIn::Tokens) << QString();
    QTest::newRow("yahoo other error") << int(Yahoo) << int(OAuthStandIn::OtherError) << "invalid_grant";
    QTest::newRow("yahoo empty") << int(Yahoo) << int(OAuthStandIn::Empty)
                                 << "Yahoo OAuth Error: No JSON contained in response!";
    QTest::newRow("yahoo not json") << int(Yahoo) << int(OAuthStandIn::NotJson) << yahooNoToken;
    QTest::newRow("yahoo numeric token") << int(Yahoo) << int(OAuthStandIn::NumericToken) << yahooNoToken;
    QTest::newRow("outlook tokens") << int(Outlook) << int(OAuthStandIn::Tokens) << QString();
    QTest::newRow("outlook other error") << int(Outlook) << int(OAuthStandIn::OtherError) << "invalid_grant";
    QTest::newRow("outlook empty") << int(Outlook) << int(OAuthStandIn::Empty) << noJson;
    QTest::newRow("outlook not json") << int(Outlook) << int(OAuthStandIn::NotJson) << noToken;
    QTest::newRow("outlook numeric token") << int(Outlook) << int(OAuthStandIn::NumericToken) << noToken;
}

void TestProviderImport::tokenReplies()
{
    QFETCH(int, provider);
    QFETCH(int, answer);
    QFETCH(QString, error);
    // Quiet, so the stored refresh token is the one way in, and a failure may not fall back to a
    // dialog.
    ClientUnderTest made = clientOf(Provider(provider), true);
    const QString key = made.refreshKey;
    storeRefresh(key, QStringLiteral("stored-refresh"));
    standIn->answers = {OAuthStandIn::Answer(answer)};
    std::unique_ptr<ProviderOAuth2> signIn = std::move(made.client);
    Outcome outcome;
    watch(signIn.get(), &outcome);
    signIn->startLogin();
    QTRY_COMPARE_WITH_TIMEOUT(outcome.total(), 1, 10000);
    // Gives a second ending the chance to arrive; a reply that reported both an error and a
    // success would show as 2.
    QTest::qWait(20);
    QCOMPARE(outcome.total(), 1);
    QVERIFY(!signIn->loginDialog());
    QCOMPARE(outcome.errors.value(0), error);
    QCOMPARE(outcome.done, error.isEmpty() ? 1 : 0);
    // The stand-in refuses a refresh whose header or fields are not as they
    // must be, so a success also proves the request's shape.
    QCOMPARE(standIn->requestsTo(made.tokenPath).size(), 1);
    // The sign-in address is asked once for reachability even in a quiet run, and that request has
    // to carry the browser name.
    QCOMPARE(standIn->requestsTo(made.signInPath).value(0).headers.value("user-agent"),
             QByteArray("Browser 1.0"));
    // A success replaces the stored token with the one from the reply. A failure leaves
    // "stored-refresh" in place, so one bad reply does not force the user to sign in again.
    QCOMPARE(signIn->readEncryptedSetting(key), error.isEmpty() ? standIn->refreshToken : QStringLiteral("stored-refresh"));
    if (error.isEmpty()) {
        QCOMPARE(signIn->accessToken(), standIn->accessToken);
        QVERIFY(signIn->refreshTimer()->isActive());
        // The interval is in milliseconds: 3480000 is 3480 seconds, or 58 minutes, after which the
        // access token is renewed.
        QCOMPARE(signIn->refreshTimer()->interval(), 3480000);
    }
}

void TestProviderImport::unauthorizedClientReopensTheDialog_data()
{
    QTest::addColumn<int>("provider");
    // Google's page hands the code in its title, Yahoo's in its text.
    QTest::newRow("google") << int(Google);
    QTest::newRow("yahoo") << int(Yahoo);
}

void TestProviderImport::unauthorizedClientReopensTheDialog()
{
    QFETCH(int, provider);
    // Not quiet, since the client must be free to open its dialog after the refusal.
    ClientUnderTest made = clientOf(Provider(provider), false);
    storeRefresh(made.refreshKey, QStringLiteral("stale"));
    // Used in order: the first reply refuses the stale refresh token, the second accepts the code
    // from the dialog. With one reply for both, the second exchange would fail as well.
    standIn->answers = {OAuthStandIn::UnauthorizedClient, OAuthStandIn::Tokens};
    std::unique_ptr<ProviderOAuth2> signIn = std::move(made.client);
    Outcome outcome;
    watch(signIn.get(), &outcome);
    signIn->startLogin();
    // The dialog opens on the stand-in's page, which hands the code over.
    QTRY_COMPARE_WITH_TIMEOUT(outcome.total(), 1, 20000);
    QCOMPARE(outcome.done, 1);
    const QList<OAuthStandIn::Request> posts = standIn->requestsTo(made.tokenPath);
    QCOMPARE(posts.size(), 2);
    // The first post was the refresh, so the second must be the exchange of a code. Two posts in
    // total also mean that the stale token was not tried again.
    QCOMPARE(QUrlQuery(QString::fromLatin1(posts.at(1).body)).queryItemValue(QStringLiteral("grant_type")),
             QStringLiteral("authorization_code"));
}

void TestProviderImport::valuesTravelEncoded()
{
    // A hostile refresh token stays one field beside the secret.
    storeRefresh(QStringLiteral("yahoo_refresh_token"), QStringLiteral("r&client_secret=x"));
    // The GUID becomes part of a path. Unencoded, ".." and "/" would lead to another address on
    // the contacts host.
    standIn->guid = QStringLiteral("../admin/x");
    standIn->accessToken = QStringLiteral("tok&format=xml");
    standIn->yahooContacts = yahooNumbered(1);
    // Created with new and handed to releaseService() at the end instead of being deleted here.
    // The service is read after it has reported done, so it must not be released earlier.
    auto *service = new PeltoYahooService(settings.get(), nullptr, true, yahoo());
    bool done = false;
    connect(service, &PeltoService::serviceExecuteDone, this, [&done] { done = true; });
    service->startLogin();
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    const QByteArray body = standIn->requestsTo("/oauth2/get_token").value(0).body;
    // "&" has become %26 and "=" has become %3D, so the whole token is the value of the last
    // field.
    QVERIFY2(body.endsWith("&refresh_token=r%26client_secret%3Dx"), body.constData());
    // The GUID is one segment, the token one header value: the stand-in
    // answers only that exact address.
    QVERIFY2(service->success, qPrintable(service->errorText));
    // Both slashes appear as %2F, which keeps the GUID to one path segment. The dots stay as they
    // are, since they need no encoding.
    QCOMPARE(service->requestAddress(), yahoo().contactsEndpoint + QStringLiteral("/..%2Fadmin%2Fx/contacts?format=json"));
    PeltoProviderService::releaseService(service);

    // The Outlook token is encoded in its query.
    storeRefresh(QStringLiteral("outlook_refresh_token"), QStringLiteral("r2"));
    auto *outlookService = new PeltoOutlookService(settings.get(), nullptr, true, outlook());
    // The flag is shared by both services and still true from the first; without the reset the
    // wait below would end at once.
    done = false;
    connect(outlookService, &PeltoService::serviceExecuteDone, this, [&done] { done = true; });
    outlookService->startLogin();
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY2(outlookService->success, qPrintable(outlookService->errorText));
    QVERIFY(outlookService->requestAddress().endsWith(QStringLiteral("?access_token=tok%26format%3Dxml")));
    PeltoProviderService::releaseService(outlookService);
}

// ---- The import control ------------------------------------------------------

void TestProviderImport::switchesImportAndRemoveTheirOwn()
{
    storeRefresh(QStringLiteral("yahoo_refresh_token"), QStringLiteral("r1"));
    storeRefresh(QStringLiteral("outlook_refresh_token"), QStringLiteral("r2"));
    // A fixed time for the list members, so the saved picture does not change with the hour of the
    // run.
    ListMember::clockSeconds = [] { return qint64(1710072000); };
    FriendsListView view;
    view.list.setObjectName(QStringLiteral("friendsList"));
    view.list.show();
    PeltoContactImport control(settings.get(), nullptr, &view, PeltoGoogleProvider(), yahoo(), outlook());
    // The control asks this before it acts on a session. It is constant here;
    // logoutMidImportChangesNothing turns it off half way.
    control.setSessionCheck([] { return true; });
    // Put in by hand as a contact of another source: switching Yahoo on and off must leave it in
    // the list. The list owns it from here, and cleanup() clears it.
    importedContacts.append(new Contact(Contact::Google));
    importedContacts.last()->name = QStringLiteral("Ann Google");
    // Yahoo is awaited before Outlook is switched on, because the names below are compared in
    // order and two imports at once could finish either way round.
    control.setYahooContacts(true);
    QTRY_COMPARE_WITH_TIMEOUT(view.yahooEnds, 1, 20000);
    control.setOutlookContacts(true);
    QTRY_COMPARE_WITH_TIMEOUT(view.outlookEnds, 1, 20000);
    QCOMPARE(view.errors, QStringList());
    QCOMPARE(::names(view.shown), (QStringList{"Ann Google", "Contact 1", "Contact 2", "Contact 3", "Contact 1",
                                                "Contact 2", "Contact 3"}));
    // A header for each source, then its rows.
    QCOMPARE(view.list.count(), 10);
    QVERIFY(grab(&view.list, QStringLiteral("FriendsList-friendsList-providerContacts")));
    QCOMPARE(settings->value(QStringLiteral("yahoo_contacts")).toString(), QStringLiteral("enabled"));
    QCOMPARE(settings->value(QStringLiteral("outlook_contacts")).toString(), QStringLiteral("enabled"));

    control.setYahooContacts(false);
    QCOMPARE(countImportedContacts(Contact::Yahoo), 0);
    // Seven contacts less the three from Yahoo leave four, with the Google one still in front.
    QCOMPARE(view.shown.size(), 4);
    QCOMPARE(view.shown.first()->source, qint32(Contact::Google));
    QCOMPARE(settings->value(QStringLiteral("yahoo_contacts")).toString(), QStringLiteral("disabled"));
    // Off with nothing of its own in the list still stores "disabled".
    control.setYahooContacts(false);
    QCOMPARE(settings->value(QStringLiteral("yahoo_contacts")).toString(), QStringLiteral("disabled"));

    // Without the feature bits the switches store off and start nothing.
    control.setFeatureFlags(0x4);
    // Forgets the requests of the two imports above, so an empty record at the end of this step
    // proves that nothing was sent.
    standIn->requests.clear();
    control.setYahooContacts(true);
    control.setOutlookContacts(true);
    QVERIFY(!control.yahooService && !control.outlookService);
    QCOMPARE(settings->value(QStringLiteral("outlook_contacts")).toString(), QStringLiteral("disabled"));
    // Asking for the import without its feature bit also takes away the three contacts fetched
    // before, just as switching it off would.
    QCOMPARE(countImportedContacts(Contact::Outlook), 0);
    QVERIFY(standIn->requests.isEmpty());

    // At login only what is enabled starts, quietly.
    control.setFeatureFlags(0xffffff & ~0x80);
    // Written straight to the settings because the step above stored "disabled". Yahoo's switch is
    // still off, so Outlook is the one import expected at login.
    settings->setValue(QStringLiteral("outlook_contacts"), QStringLiteral("enabled"));
    control.startLoginImports();
    // Checked before the event loop runs again: the service exists as soon as the login imports
    // have been started, and it finishes later.
    QVERIFY(!control.yahooService && control.outlookService && control.importsStarted);
    // The first import brought the count to 1 and the refused switch added nothing, so this one
    // makes it 2.
    QTRY_COMPARE_WITH_TIMEOUT(view.outlookEnds, 2, 20000);
    QCOMPARE(countImportedContacts(Contact::Outlook), 3);
}

void TestProviderImport::failuresStoreDisabled_data()
{
    QTest::addColumn<bool>("isYahoo");
    QTest::addColumn<QString>("authBase");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("error");
    QTest::newRow("yahoo: error shown") << true << "" << true << "invalid_grant";
    // An empty error text means that the view must show nothing. The import still ends and its
    // switch is still stored as off.
    QTest::newRow("yahoo: unreachable, quiet dismissal") << true << "https://127.0.0.1:1" << true << "";
    QTest::newRow("yahoo: not configured")
        << true << "" << false << "The Yahoo contacts import is not set up for this installation.";
    QTest::newRow("outlook: error shown") << false << "" << true << "invalid_grant";
    QTest::newRow("outlook: not configured")
        << false << "" << false << "The Outlook contacts import is not set up for this installation.";
}

void TestProviderImport::failuresStoreDisabled()
{
    QFETCH(bool, isYahoo);
    QFETCH(QString, authBase);
    QFETCH(bool, configured);
    QFETCH(QString, error);
    storeRefresh(isYahoo ? QStringLiteral("yahoo_refresh_token") : QStringLiteral("outlook_refresh_token"),
                 QStringLiteral("r1"));
    // Reached by the "error shown" rows. The unreachable and the unconfigured ones end before a
    // token is asked for, which is why their outcomes differ.
    standIn->answers = {OAuthStandIn::OtherError};
    PeltoImportProvider provider = isYahoo ? yahoo() : outlook();
    if (!authBase.isEmpty())
        provider.authorizationEndpoint = authBase + QStringLiteral("/oauth2/request_auth");
    if (!configured)
        provider.clientSecret.clear();
    FakeView view;
    // The same provider fills both places. That is harmless because one switch alone is enabled
    // below, so the other import does not start.
    PeltoContactImport control(settings.get(), nullptr, &view, PeltoGoogleProvider(), provider, provider);
    control.setSessionCheck([] { return true; });
    const QString key = isYahoo ? QStringLiteral("yahoo_contacts") : QStringLiteral("outlook_contacts");
    settings->setValue(key, QStringLiteral("enabled"));
    control.startLoginImports();
    // The sum serves both providers, since the one that was not started stays at 0.
    QTRY_COMPARE_WITH_TIMEOUT(view.yahooEnds + view.outlookEnds, 1, 20000);
    QCOMPARE(view.errors, error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(settings->value(key).toString(), QStringLiteral("disabled"));
    // The switch was turned off by the failure and not by the user, so the view is told once to
    // read the settings again.
    QCOMPARE(view.settingsReloads, 1);
    QVERIFY(importedContacts.isEmpty());
    // So the next login does not try again.
    control.startLoginImports();
    // Read right after the call: an import that had started would have its service set by now.
    QVERIFY(!control.yahooService && !control.outlookService);
}

void TestProviderImport::noDuplicatesAfterAFailure()
{
    storeRefresh(QStringLiteral("yahoo_refresh_token"), QStringLiteral("r1"));
    // A failed import's records stay in the result list ...
    yahooContactResults.append(new Contact(Contact::Yahoo));
    FakeView view;
    PeltoContactImport control(settings.get(), nullptr, &view, PeltoGoogleProvider(), yahoo(), outlook());
    control.setSessionCheck([] { return true; });
    // The second run repeats the check with the records of a successful import. Three again, not
    // six, shows that neither list carried anything over.
    for (int run = 1; run <= 2; ++run) {
        control.setYahooContacts(true);
        QTRY_COMPARE_WITH_TIMEOUT(view.yahooEnds, run, 20000);
        // ... and the next fetch starts from an empty one.
        QCOMPARE(countImportedContacts(Contact::Yahoo), 3);
        QCOMPARE(::names(importedContacts), (QStringList{"Contact 1", "Contact 2", "Contact 3"}));
        control.setYahooContacts(false);
    }
}

void TestProviderImport::logoutMidImportChangesNothing()
{
    // The page holds no code, so the Yahoo dialog stays open and keeps its import unfinished. No
    // Yahoo refresh token is stored, which is why the dialog is needed at all.
    standIn->yahooAuthPage = "<html><head><title>Sign in</title></head><body>Sign in</body></html>";
    FakeView view;
    bool loggedIn = true;
    PeltoContactImport control(settings.get(), nullptr, &view, PeltoGoogleProvider(), yahoo(), outlook());
    // Captured by reference, so changing loggedIn below changes what the control is told from then
    // on.
    control.setSessionCheck([&] { return loggedIn; });
    settings->setValue(QStringLiteral("yahoo_contacts"), QStringLiteral("enabled"));
    settings->setValue(QStringLiteral("outlook_contacts"), QStringLiteral("enabled"));
    storeRefresh(QStringLiteral("outlook_refresh_token"), QStringLiteral("r2"));
    control.startLoginImports();
    // Yahoo waits in its dialog; Outlook is fetching or done.
    QTRY_VERIFY_WITH_TIMEOUT(control.yahooService && control.yahooService->client()
                                 && control.yahooService->client()->loginDialog(),
                             10000);
    // Set before logout(), so a reply handled during or after it already finds the session gone.
    loggedIn = false;
    control.logout();
    QVERIFY(!control.yahooService && !control.outlookService);
    // Time for a late reply or a closing dialog to report. If one were still listened to, it would
    // add contacts, show an error or store "disabled".
    QTest::qWait(100);
    QVERIFY(importedContacts.isEmpty());
    QVERIFY(view.errors.isEmpty());
    // A logout is not a failure: both switches stay on, and the next login can start the imports
    // again.
    QCOMPARE(settings->value(QStringLiteral("yahoo_contacts")).toString(), QStringLiteral("enabled"));
    QCOMPARE(settings->value(QStringLiteral("outlook_contacts")).toString(), QStringLiteral("enabled"));
}

int main(int argc, char **argv)
{
    // Qt WebEngine needs shared OpenGL contexts, and the attribute takes effect only if it is set
    // before the application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The web classes are linked here, not loaded from the web module.
    PeltoWebViews webViews;
    // Must come before the first dialog asks for a web view. The module gets a pointer to a local
    // object, so webViews is declared ahead of the test and outlives it.
    WebModule::install(&webViews);
    TestProviderImport test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_providerimport.moc"
