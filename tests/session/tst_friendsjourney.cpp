// Friends and conversations through the whole program against the real
// pelto-server, with three accounts: the window's own (A) and two peers, B
// with a linked e-mail address and C with a linked phone number. Adding a
// friend by ID, e-mail and phone and the refusals; conversations of two and
// ten recipients and the group-name clash; blocking and unblocking; the key
// verification answer and import; the invitation of a contact without an
// account, captured as the mail program would get it, and the copy box.

#include "FriendsPagesTestSupport.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "contacts/Contact.h"
#include "db/PeltoConvo.h"
#include "db/PeltoInbox.h"
#include "db/PeltoUser.h"
#include "forms/ui_PeltoEditFriendPage.h"
#include "forms/ui_PeltoFriendsPage.h"
#include "forms/ui_PeltoNewConvoPage.h"
#include "forms/ui_ScrSession.h"
#include "mainwindow/peltoMain.h"
#include "peltowidgets/PeltoConvoGroupMgr.h"
#include "services/PeltoExternalIDLinkService.h"
#include "services/PeltoLoginService.h"
#include "services/PeltoRegistrationService.h"
#include "session/PeltoEditFriendPage.h"
#include "session/PeltoFriendsPage.h"
#include "session/PeltoKeyRequestDialog.h"
#include "session/PeltoNewConvoPage.h"
#include "session/ScrSession.h"
#include "testlib/SessionWindowFixture.h"
#include "testlib/UsersTestEnvironment.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QtTest>

using PeltoCore::PeltoUser;

namespace {

const QString password = QStringLiteral("friends road 1234");

// Runs the request and waits (bounded) for its completion; false on time-out.
bool runRequest(PeltoService *service, bool *success = nullptr)
{
    bool done = false;
    bool ok = false;
    QObject context;
    QObject::connect(service, &PeltoService::serviceExecuteDone, &context,
                     [&](PeltoService *svc) {
                         done = true;
                         ok = svc->success;
                         PeltoService::release(svc);
                     },
                     Qt::QueuedConnection);
    PeltoService::submit(service);
    const bool finished = QTest::qWaitFor([&] { return done; }, 30000);
    if (success)
        *success = ok;
    return finished;
}

// Receives the addresses handed to the desktop's mail program.
class MailCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void openMail(const QUrl &url) { urls.append(url); }
};

// A request message from a friend, as the message list hands it over.
class RequestFrom : public PeltoCore::PeltoInbox
{
public:
    explicit RequestFrom(PeltoUser *user)
        : from(user)
    {
    }
    PeltoUser *sender() override { return from; }

private:
    PeltoUser *from;
};

} // namespace

class TestFriendsJourney : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void addFriend_data();
    void addFriend();
    void refusals_data();
    void refusals();
    void conversationOfTwoAndNameClash();
    void conversationOfTen();
    void blockAndUnblock();
    void keyVerification();
    void invitationEncoded();
    void copyBoxWithoutMailProgram();

private:
    bool registerPeer(const QString &directory, const QString &userId);
    bool linkIds(const QString &directory, const QString &userId, int kind, const QString &id);
    void writeMailProgram(bool present);
    ScrSession *screen() const { return fixture.session(); }
    peltoMain *main() const { return fixture.window(); }
    PeltoUser *addAndWait(const QString &text);

    SessionWindowFixture fixture;
    QString a, b, c, bMail, cPhone;
    // B's key as B's own program computes it.
    QString bOwnKey;
    MailCatcher catcher;
};

bool TestFriendsJourney::registerPeer(const QString &directory, const QString &userId)
{
    UsersTest::setUpDataDirectory(directory);
    bool ok = false;
    if (!runRequest(new PeltoRegistrationService(userId, password, PeltoUtil::userSidString(), PeltoUtil::deviceName(),
                                                 false),
                    &ok))
        return false;
    if (PeltoSessionContext::current())
        PeltoSessionContext::closeSession();
    return ok;
}

bool TestFriendsJourney::linkIds(const QString &directory, const QString &userId, int kind, const QString &id)
{
    dataDirectory = qEnvironmentVariable("PELTO_TEST_HOME", QDir::tempPath()) + QStringLiteral("/") + directory;
    bool ok = false;
    if (!runRequest(new PeltoLoginService(userId, password), &ok) || !ok)
        return false;
    ok = false;
    const bool ran = runRequest(new PeltoExternalIDLinkService(kind, id, false), &ok);
    if (userId == b) {
        int status = 0;
        bOwnKey = PeltoUser::identityLong(PeltoUser::selfUser(), &status);
    }
    PeltoSessionContext::closeSession();
    return ran && ok;
}

void TestFriendsJourney::initTestCase()
{
    QVERIFY2(fixture.start(), qPrintable(fixture.failure()));
    const QString tag = UsersTest::randomHex(3);
    a = QStringLiteral("anna") + tag;
    b = QStringLiteral("bert") + tag;
    c = QStringLiteral("cleo") + tag;
    bMail = QStringLiteral("bert.%1@example.org").arg(tag);
    cPhone = QStringLiteral("+35840%1").arg(1000000 + QRandomGenerator::global()->bounded(8000000));
    QVERIFY(registerPeer(QStringLiteral("peer-b"), b));
    QVERIFY(linkIds(QStringLiteral("peer-b"), b, 1, bMail));
    QVERIFY(registerPeer(QStringLiteral("peer-c"), c));
    QVERIFY(linkIds(QStringLiteral("peer-c"), c, 2, cPhone));
    UsersTest::setUpDataDirectory(QStringLiteral("session-window"));
    QVERIFY2(fixture.registerAccount(a, password), qPrintable(fixture.failure()));
    QVERIFY(main()->loggedIn);
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "openMail");
}

void TestFriendsJourney::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    fixture.tearDown();
}

PeltoUser *TestFriendsJourney::addAndWait(const QString &text)
{
    QSignalSpy done(screen(), &ScrSession::addUserCompleted);
    main()->currentUser = nullptr;
    main()->adduserStart(text);
    if (!QTest::qWaitFor([&] { return !done.isEmpty(); }, 30000))
        return nullptr;
    return main()->currentUser;
}

void TestFriendsJourney::addFriend_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("found");
    QTest::newRow("ID") << b << b;
    QTest::newRow("e-mail") << bMail << b;
    QTest::newRow("phone") << cPhone << c;
}

void TestFriendsJourney::addFriend()
{
    QFETCH(QString, typed);
    QFETCH(QString, found);
    PeltoUser *user = addAndWait(typed);
    QVERIFY(user);
    QCOMPARE(main()->userIdText(user), found);
    QVERIFY(PeltoUser::findByUserId(found));
}

void TestFriendsJourney::refusals_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("nothing") << QString() << QStringLiteral("No contact entered.");
    QTest::newRow("own ID") << QStringLiteral("<own>") << QStringLiteral("Unable to add (<own>)");
    QTest::newRow("three characters") << QStringLiteral("abc") << QStringLiteral("Please enter more information.");
    QTest::newRow("no ID, address or number") << QStringLiteral("bad id!!")
                                              << QStringLiteral("Invalid characters entered.");
}

void TestFriendsJourney::refusals()
{
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    typed.replace(QStringLiteral("<own>"), a);
    refusal.replace(QStringLiteral("<own>"), a);
    QSignalSpy done(screen(), &ScrSession::addUserCompleted);
    auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("&Dismiss"));
    screen()->onNewFriend(typed);
    QTRY_VERIFY_WITH_TIMEOUT(!seen->isEmpty(), 5000);
    QVERIFY2(seen->join(QLatin1Char('|')).contains(refusal), qPrintable(seen->join(QLatin1Char('|'))));
    QCOMPARE(done.count(), 1);
}

void TestFriendsJourney::conversationOfTwoAndNameClash()
{
    PeltoUser *userB = PeltoUser::findByUserId(b);
    PeltoUser *userC = PeltoUser::findByUserId(c);
    QVERIFY(userB && userC);
    auto *page = screen()->findChild<PeltoNewConvoPage *>(QStringLiteral("convoPage"));
    QVERIFY(page);
    const QString name = QStringLiteral("Hikers ") + UsersTest::randomHex(2);

    auto create = [&](const QList<PeltoUser *> &members) {
        page->slotOnConvoAdd();
        for (PeltoUser *member : members)
            page->slotToUser(member);
        page->form()->convoTag->setText(name);
        QSignalSpy done(screen(), &ScrSession::addUserCompleted);
        main()->groupconvoStart(nullptr);
        return QTest::qWaitFor([&] { return !done.isEmpty(); }, 30000);
    };

    QVERIFY(create({userB, userC}));
    PeltoCore::PeltoConvo *first = main()->currentConvo;
    QVERIFY(first);
    QCOMPARE(first->members.size(), 2);
    QCOMPARE(first->vGroupTag(), name);

    // Another set of members may not take the name.
    PeltoUser *other = PeltoUser::findOrCreateByUserId(QStringLiteral("dora") + UsersTest::randomHex(3));
    QVERIFY(other);
    auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("&Dismiss"));
    QVERIFY(create({userB, other}));
    QTRY_VERIFY_WITH_TIMEOUT(!seen->isEmpty(), 5000);
    QVERIFY(seen->join(QLatin1Char('|')).contains(QStringLiteral("group name already exists")));
    QCOMPARE(main()->currentConvo, first);

    // The same members with the same name are the same conversation.
    main()->currentConvo = nullptr;
    QVERIFY(create({userC, userB}));
    QCOMPARE(main()->currentConvo, first);
}

void TestFriendsJourney::conversationOfTen()
{
    QList<PeltoUser *> members{PeltoUser::findByUserId(b), PeltoUser::findByUserId(c)};
    const QString tag = UsersTest::randomHex(3);
    for (int i = 0; i < 8; ++i)
        members.append(PeltoUser::findOrCreateByUserId(QStringLiteral("pal%1x%2").arg(i).arg(tag)));
    for (PeltoUser *member : members)
        QVERIFY(member);
    auto *page = screen()->findChild<PeltoNewConvoPage *>(QStringLiteral("convoPage"));
    page->slotOnConvoAdd();
    for (PeltoUser *member : members)
        page->slotToUser(member);
    QCOMPARE(page->recipients()->memberCount(), 10);

    // The eleventh is refused as one types.
    auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("&Dismiss"));
    QTest::keyClicks(page->recipients()->inputLine(), QStringLiteral("x"));
    QTRY_VERIFY_WITH_TIMEOUT(!seen->isEmpty(), 5000);
    QVERIFY(seen->join(QLatin1Char('|')).contains(QStringLiteral("Cannot send to more than 10 users")));
    QCOMPARE(page->recipients()->memberCount(), 10);

    QSignalSpy done(screen(), &ScrSession::addUserCompleted);
    main()->groupconvoStart(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 30000);
    QVERIFY(main()->currentConvo);
    QCOMPARE(main()->currentConvo->members.size(), 10);
}

void TestFriendsJourney::blockAndUnblock()
{
    PeltoUser *userB = PeltoUser::findByUserId(b);
    QVERIFY(userB);
    main()->currentUser = userB;
    screen()->showUser(userB);
    auto *page = screen()->findChild<PeltoEditFriendPage *>(QStringLiteral("userinfoPage"));
    QVERIFY(page);

    // Blocking asks first.
    auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("&Yes"));
    screen()->onBlockUser();
    QTRY_VERIFY_WITH_TIMEOUT(!seen->isEmpty(), 5000);
    QVERIFY(seen->join(QLatin1Char('|')).contains(QStringLiteral("Are you sure you want to block")));
    QTRY_VERIFY_WITH_TIMEOUT(userB->onPrivacyList, 30000);
    screen()->showUser(userB);
    QCOMPARE(page->form()->labelBlock->text(), QStringLiteral("unblock"));
    QVERIFY(!page->form()->addConvo->isEnabled());
    QVERIFY(FriendsPagesTest::grab(page, QStringLiteral("userinfoPage-blocked-session")));

    // Unblocking asks nothing.
    screen()->onBlockUser();
    QTRY_VERIFY_WITH_TIMEOUT(!userB->onPrivacyList, 30000);
    QVERIFY(SessionWindowFixture::closeOpenBox().isEmpty());
    screen()->showUser(userB);
    QVERIFY(page->form()->labelBlock->text().isEmpty());
}

void TestFriendsJourney::keyVerification()
{
    PeltoUser *userB = PeltoUser::findByUserId(b);
    QVERIFY(userB);
    int status = 0;
    const QString keyOfB = PeltoUser::identityLong(userB, &status);
    QCOMPARE(status, 1);
    // What B's own program puts in its answer is the key A's core computes
    // for B (taken while B was logged in).
    QCOMPARE(keyOfB, bOwnKey);

    // A answers a request of B by clipboard: the answer carries A's key.
    const QString ownKey = PeltoUser::identityLong(PeltoUser::selfUser(), &status);
    QCOMPARE(status, 1);
    QVERIFY(ownKey != keyOfB);
    RequestFrom request(userB);
    auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("&Copy to Clipboard"));
    screen()->acceptKeyRequest(&request);
    QVERIFY(!seen->isEmpty());
    QVERIFY(!seen->join(QLatin1Char('|')).contains(QStringLiteral("Video")));
    QCOMPARE(QGuiApplication::clipboard()->text(),
             PeltoKeyRequestDialog::title() + QStringLiteral("\n")
                 + PeltoKeyRequestDialog::body(a, userB->displayName(), ownKey));

    // A imports B's answer and sees B verified.
    main()->currentUser = userB;
    screen()->showUser(userB);
    auto *page = screen()->findChild<PeltoEditFriendPage *>(QStringLiteral("userinfoPage"));
    page->form()->kvEnterKeyText->setText(keyOfB);
    auto verified = SessionWindowFixture::answerNextBox(QStringLiteral("&Dismiss"));
    screen()->onImportVerificationKey();
    QVERIFY(verified->join(QLatin1Char('|')).contains(QStringLiteral("User Verified!")));
    QCOMPARE(userB->Verified, 1);
    QCOMPARE(page->form()->kvStatusText->text(), QStringLiteral("Verified"));

    // A wrong key is refused.
    page->form()->kvEnterKeyText->setText(QStringLiteral("0000"));
    auto refused = SessionWindowFixture::answerNextBox(QStringLiteral("&Dismiss"));
    screen()->onImportVerificationKey();
    QVERIFY(refused->join(QLatin1Char('|')).contains(QStringLiteral("Incorrect User Verification Key!")));
}

void TestFriendsJourney::writeMailProgram(bool present)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/mimeapps.list");
    QFile::remove(path);
    if (!present)
        return;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write("[Added Associations]\ntext/plain=editor.desktop;\n\n"
               "[Default Applications]\nx-scheme-handler/mailto=mailer.desktop;\n");
}

void TestFriendsJourney::invitationEncoded()
{
    writeMailProgram(true);
    QVERIFY(peltoMain::mailProgramRegistered());
    // An address that would add a copy and an attachment were it not encoded.
    const QString address = QStringLiteral("ann?cc=spy&attach=key@example.org");
    QVERIFY(PeltoUtil::isValidEmail(address));
    Contact contact(Contact::Google);
    contact.name = QStringLiteral("Ann");
    contact.emails << address;
    catcher.urls.clear();
    main()->contactStart(&contact);
    QTRY_COMPARE_WITH_TIMEOUT(catcher.urls.size(), 1, 30000);
    const QUrl url = catcher.urls.first();
    QCOMPARE(url.scheme(), QStringLiteral("mailto"));
    QVERIFY2(url.toEncoded().startsWith("mailto:ann%3Fcc%3Dspy%26attach%3Dkey@example.org?subject="),
             url.toEncoded().constData());
    QCOMPARE(url.path(QUrl::FullyDecoded), address);
    const QUrlQuery query(url);
    QCOMPARE(query.queryItems().size(), 2);
    QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Join me on Pelto"));
    QVERIFY(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).contains(a));
}

void TestFriendsJourney::copyBoxWithoutMailProgram()
{
    writeMailProgram(false);
    QVERIFY(!peltoMain::mailProgramRegistered());
    const QString address = QStringLiteral("nobody.%1@example.org").arg(UsersTest::randomHex(3));
    Contact contact(Contact::Google);
    contact.emails << address;
    catcher.urls.clear();
    QGuiApplication::clipboard()->clear();
    auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("&Copy"), 30000);
    main()->contactStart(&contact);
    QTRY_VERIFY_WITH_TIMEOUT(!seen->isEmpty(), 30000);
    QVERIFY(seen->join(QLatin1Char('|')).contains(QStringLiteral("find an email client")));
    QCOMPARE(QGuiApplication::clipboard()->text(), address);
    QVERIFY(catcher.urls.isEmpty());
}

QTEST_MAIN(TestFriendsJourney)
#include "tst_friendsjourney.moc"
