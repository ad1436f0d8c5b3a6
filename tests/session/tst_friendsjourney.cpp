// Friends and conversations through the whole program against the real
// pelto-server, with three accounts: the window's own (A) and two peers, B
// with a linked e-mail address and C with a linked phone number. Adding a
// friend by ID, e-mail and phone and the refusals; conversations of two and
// ten recipients and the group-name clash; blocking and unblocking; the key
// verification answer and import; the invitation of a contact without an
// account, captured as the mail program would get it, and the copy box.

#include "FriendsPagesTestSupport.h"
#include "ScriptPeer.h"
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
#include "mainwindow/ScrLogin.h"
#include "mainwindow/peltoMain.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/PeltoConvoGroupMgr.h"
#include "peltowidgets/UserMember.h"
#include "services/PeltoConvofindService.h"
#include "services/PeltoExternalIDLinkService.h"
#include "services/PeltoLoginService.h"
#include "services/PeltoRegistrationService.h"
#include "session/PeltoEditFriendPage.h"
#include "session/PeltoFriendsPage.h"
#include "session/PeltoKeyRequestDialog.h"
#include "session/PeltoNewConvoPage.h"
#include "session/PeltoNewMessageControls.h"
#include "session/ScrSession.h"
#include "testlib/BoxAnswer.h"
#include "testlib/SessionWindowFixture.h"
#include "testlib/UsersTestEnvironment.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <functional>
#include <QtTest>

using PeltoCore::PeltoUser;

namespace {

// Shared by all the accounts here: A, the peers B and C, and the script account D. The login after
// the logout types it again.
const QString password = QStringLiteral("friends road 1234");

// Receives the addresses handed to the desktop's mail program.
class MailCatcher : public QObject
{
    Q_OBJECT
public:
    // In order of arrival. Tests clear the list before the step they check, so an address left by
    // an earlier function cannot count.
    QList<QUrl> urls;
public slots:
    // Looked up by its name when the handler is registered, so renaming it or changing its
    // parameter breaks the catching at run time, not at compile time.
    void openMail(const QUrl &url) { urls.append(url); }
};

// A request message from a friend, as the message list hands it over.
class RequestFrom : public PeltoCore::PeltoInbox
{
public:
    // Keeps the pointer without owning it; the user has to outlive the request.
    explicit RequestFrom(PeltoUser *user)
        : from(user)
    {
    }
    // Answers with the given user, so acceptKeyRequest() can be run for B without B having sent a
    // message.
    PeltoUser *sender() override { return from; }

private:
    PeltoUser *from;
};

} // namespace

// Qt Test runs the slots in the order of their declaration, and these build on each other in one
// session. addFriend() brings in B and C, whom the later functions look up by ID; the group tests
// leave the conversations that the removal test needs; the logout comes after that. A function
// moved or run alone may miss what it starts from.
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
    void groupChangeKeepsTheDestructTime_data();
    void groupChangeKeepsTheDestructTime();
    void namedGroupTakesAnotherFriend();
    void blockAndUnblock();
    void keyVerification();
    void invitationEncoded();
    void copyBoxWithoutMailProgram();
    void removingConversationsOpensTheNextThenFriends();
    void friendCountAfterLoggingInAgain();
    void keyAnswerByMail_data();
    void keyAnswerByMail();
    void keyRequestToFriendWithNickname_data();
    void keyRequestToFriendWithNickname();

private:
    bool registerPeer(const QString &directory, const QString &userId);
    // Here kind 1 goes with an e-mail address and kind 2 with a phone number.
    bool linkIds(const QString &directory, const QString &userId, int kind, const QString &id);
    void writeMailProgram(bool present);
    // Asks the fixture at each call instead of keeping a pointer, so the tests hold no copy that
    // could go stale.
    ScrSession *screen() const { return fixture.session(); }
    peltoMain *main() const { return fixture.window(); }
    // Null when the request does not end in 30 seconds or ends without a current user, as after a
    // refusal.
    PeltoUser *addAndWait(const QString &text);
    // User rows of the friends list that are not hidden.
    int visibleFriendRows() const;
    // A group of B and fresh users named `name`, made on the new-message
    // page; the conversation, now the current one.
    PeltoCore::PeltoConvo *makeGroup(const QList<PeltoUser *> &members, const QString &name);
    // "+" on the open conversation, then the page's change and Create
    // Message; the conversation it leads to. The boxes shown go to `boxes`.
    PeltoCore::PeltoConvo *changeGroup(const std::function<void(PeltoNewConvoPage *)> &change, QStringList *boxes);
    PeltoUser *freshUser(const QString &prefix);

    SessionWindowFixture fixture;
    QString a, b, c, bMail, cPhone;
    // B's key as B's own program computes it.
    QString bOwnKey;
    MailCatcher catcher;
    // D: a pelto-script account of its own, to see what reaches it.
    QTemporaryDir peerWork;
    // Made by the first row of keyRequestToFriendWithNickname() and kept for the second, together
    // with D's ID.
    std::unique_ptr<ScriptPeer> peerD;
    QString d;
    // The messages of D's conversation with A, after a check on D's side;
    // -1 when the run failed.
    int messagesAtD(QString *report);
};

// Creates the account in a data directory of its own and closes the session the registration
// opened. The peers and A take turns in this one process, so each must be logged out before the
// next one starts.
bool TestFriendsJourney::registerPeer(const QString &directory, const QString &userId)
{
    // Has to come before the request, so that what the registration stores lands in this peer's
    // directory.
    UsersTest::setUpDataDirectory(directory);
    bool ok = false;
    if (!FriendsPagesTest::runRequest(new PeltoRegistrationService(userId, password, PeltoUtil::userSidString(), PeltoUtil::deviceName(),
                                                 false),
                    &ok))
        return false;
    if (PeltoSessionContext::current())
        PeltoSessionContext::closeSession();
    return ok;
}

// Logs the peer in once more, since registerPeer() closed its session, and links the address or
// number inside that session. True only when login and link both succeed.
bool TestFriendsJourney::linkIds(const QString &directory, const QString &userId, int kind, const QString &id)
{
    // Points back to the directory registerPeer() used: with PELTO_TEST_HOME at /tmp/home,
    // "peer-b" becomes /tmp/home/peer-b. The login needs the data stored there.
    dataDirectory = qEnvironmentVariable("PELTO_TEST_HOME", QDir::tempPath()) + QStringLiteral("/") + directory;
    bool ok = false;
    if (!FriendsPagesTest::runRequest(new PeltoLoginService(userId, password), &ok) || !ok)
        return false;
    // Reset, or the true left by the login could pass for a successful link.
    ok = false;
    const bool ran = FriendsPagesTest::runRequest(new PeltoExternalIDLinkService(kind, id, false), &ok);
    // selfUser() is B only while B's session is open, so the key is taken now. keyVerification()
    // later compares it with the key A computes for B.
    if (userId == b) {
        int status = 0;
        bOwnKey = PeltoUser::identityLong(PeltoUser::selfUser(), &status);
    }
    // Closed whether or not the link worked, so a failed link does not leave B or C logged in.
    PeltoSessionContext::closeSession();
    return ran && ok;
}

void TestFriendsJourney::initTestCase()
{
    // The server has to run before the peers can register with it.
    QVERIFY2(fixture.start(), qPrintable(fixture.failure()));
    // One random tag for all the names keeps them apart from accounts of other runs and still
    // shows which of them belong together.
    const QString tag = UsersTest::randomHex(3);
    a = QStringLiteral("anna") + tag;
    b = QStringLiteral("bert") + tag;
    c = QStringLiteral("cleo") + tag;
    bMail = QStringLiteral("bert.%1@example.org").arg(tag);
    // The random part lies between 1000000 and 8999999, so it has seven digits in every case and
    // the number keeps its length: a draw of 0 gives +358401000000.
    cPhone = QStringLiteral("+35840%1").arg(1000000 + QRandomGenerator::global()->bounded(8000000));
    QVERIFY(registerPeer(QStringLiteral("peer-b"), b));
    QVERIFY(linkIds(QStringLiteral("peer-b"), b, 1, bMail));
    QVERIFY(registerPeer(QStringLiteral("peer-c"), c));
    QVERIFY(linkIds(QStringLiteral("peer-c"), c, 2, cPhone));
    // Back to the window's own directory: linkIds() left the data directory at peer C's, and A
    // must not be registered there.
    UsersTest::setUpDataDirectory(QStringLiteral("session-window"));
    QVERIFY2(fixture.registerAccount(a, password), qPrintable(fixture.failure()));
    QVERIFY(main()->loggedIn);
    // From here on mailto addresses opened through QDesktopServices go to the catcher, so no real
    // mail program starts.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "openMail");
}

void TestFriendsJourney::cleanupTestCase()
{
    // Unregistered while the catcher still exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    fixture.tearDown();
}

PeltoUser *TestFriendsJourney::addAndWait(const QString &text)
{
    // The spy comes before the start, so a completion signalled during the call itself is not
    // missed.
    QSignalSpy done(screen(), &ScrSession::addUserCompleted);
    // Cleared so that a user left from an earlier step cannot be returned as the result of this
    // one.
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
    // The first three rows all lead to B, by different spellings; the phone row brings in C. Later
    // functions need both.
    QTest::newRow("ID") << b << b;
    QTest::newRow("full ID") << b + PeltoUtil::idSuffix << b;
    QTest::newRow("e-mail") << bMail << b;
    QTest::newRow("phone") << cPhone << c;
}

void TestFriendsJourney::addFriend()
{
    QFETCH(QString, typed);
    QFETCH(QString, found);
    PeltoUser *user = addAndWait(typed);
    QVERIFY(user);
    // Whatever was typed, the friend has to carry the account's ID, not the address or number used
    // to find it.
    QCOMPARE(main()->userIdText(user), found);
    QVERIFY(PeltoUser::findByUserId(found));
}

void TestFriendsJourney::refusals_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("nothing") << QString() << QStringLiteral("No contact entered.");
    // "<own>" is replaced by A's ID in refusals(), in the typed text as well as in the expected
    // message.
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
    // Armed before the call that opens the box; a modal box would otherwise hold up the test with
    // nobody to dismiss it.
    auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("&Dismiss"));
    screen()->onNewFriend(typed);
    QTRY_VERIFY_WITH_TIMEOUT(!seen->isEmpty(), 5000);
    // The box's texts are joined into one string, so the message is found in whichever of them it
    // stands, and a failure prints them all.
    QVERIFY2(seen->join(QLatin1Char('|')).contains(refusal), qPrintable(seen->join(QLatin1Char('|'))));
    // A refusal also ends with exactly one addUserCompleted. Waits on that signal therefore finish
    // after a refusal, instead of running into their timeout.
    QCOMPARE(done.count(), 1);
}

void TestFriendsJourney::conversationOfTwoAndNameClash()
{
    PeltoUser *userB = PeltoUser::findByUserId(b);
    PeltoUser *userC = PeltoUser::findByUserId(c);
    QVERIFY(userB && userC);
    auto *page = screen()->findChild<PeltoNewConvoPage *>(QStringLiteral("convoPage"));
    QVERIFY(page);
    // A random ending, so the only clash is the one this function provokes.
    const QString name = QStringLiteral("Hikers ") + UsersTest::randomHex(2);

    // True means that the request ended, not that a conversation was made: a name clash completes
    // too. The callers look at the box and at currentConvo for the outcome.
    auto create = [&](const QList<PeltoUser *> &members) {
        // Starts a new conversation on the page, so the recipients of the previous call do not mix
        // with these.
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
    // The members are the recipients only; A is not among them.
    QCOMPARE(first->members.size(), 2);
    QCOMPARE(first->vGroupTag(), name);

    // Another set of members may not take the name.
    PeltoUser *other = PeltoUser::findOrCreateByUserId(QStringLiteral("dora") + UsersTest::randomHex(3));
    QVERIFY(other);
    auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("&Dismiss"));
    QVERIFY(create({userB, other}));
    QTRY_VERIFY_WITH_TIMEOUT(!seen->isEmpty(), 5000);
    QVERIFY(seen->join(QLatin1Char('|')).contains(QStringLiteral("group name already exists")));
    // The refused creation must leave the conversation that was open before as the current one.
    QCOMPARE(main()->currentConvo, first);

    // The same members with the same name are the same conversation.
    main()->currentConvo = nullptr;
    // The members come in the opposite order, and currentConvo was cleared just before. Getting
    // the first conversation back shows that the order does not matter and that this call set it.
    QVERIFY(create({userC, userB}));
    QCOMPARE(main()->currentConvo, first);
}

void TestFriendsJourney::conversationOfTen()
{
    QList<PeltoUser *> members{PeltoUser::findByUserId(b), PeltoUser::findByUserId(c)};
    const QString tag = UsersTest::randomHex(3);
    // Eight new IDs, from pal0x to pal7x with the tag behind them, join B and C to make exactly
    // the ten that are allowed.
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
    // A single character is enough: the limit is reported while typing, before any name is
    // complete.
    QTest::keyClicks(page->recipients()->inputLine(), QStringLiteral("x"));
    QTRY_VERIFY_WITH_TIMEOUT(!seen->isEmpty(), 5000);
    QVERIFY(seen->join(QLatin1Char('|')).contains(QStringLiteral("Cannot send to more than 10 users")));
    QCOMPARE(page->recipients()->memberCount(), 10);

    // The refusal must not spoil the page: the ten recipients already there can still be sent to.
    QSignalSpy done(screen(), &ScrSession::addUserCompleted);
    main()->groupconvoStart(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 30000);
    QVERIFY(main()->currentConvo);
    QCOMPARE(main()->currentConvo->members.size(), 10);
}

PeltoUser *TestFriendsJourney::freshUser(const QString &prefix)
{
    // The random ending makes the user new to A's database. No account is registered for it here.
    return PeltoUser::findOrCreateByUserId(prefix + UsersTest::randomHex(3));
}

// Goes through the page's own button, unlike the direct groupconvoStart() calls above. Null when
// the page is missing or the request does not end in time. After a refused name it returns the
// conversation that was current before, so a caller expecting a refusal has to check the box.
PeltoCore::PeltoConvo *TestFriendsJourney::makeGroup(const QList<PeltoUser *> &members, const QString &name)
{
    auto *page = screen()->findChild<PeltoNewConvoPage *>(QStringLiteral("convoPage"));
    if (!page)
        return nullptr;
    screen()->showContentPage(screen()->form()->convoPage);
    page->slotOnConvoAdd();
    for (PeltoUser *member : members)
        page->slotToUser(member);
    page->form()->convoTag->setText(name);
    QSignalSpy done(screen(), &ScrSession::addUserCompleted);
    page->findChild<PeltoNewMessageControls *>()->button()->click();
    if (!QTest::qWaitFor([&] { return !done.isEmpty(); }, 30000))
        return nullptr;
    return main()->currentConvo;
}

// Null when "+" does not lead to the new-message page or the request does not end in time; `boxes`
// is then left untouched. Otherwise it holds the texts of a refusal, or stays empty when the
// change went through.
PeltoCore::PeltoConvo *TestFriendsJourney::changeGroup(const std::function<void(PeltoNewConvoPage *)> &change,
                                                       QStringList *boxes)
{
    auto *page = screen()->findChild<PeltoNewConvoPage *>(QStringLiteral("convoPage"));
    screen()->showContentPage(screen()->form()->messagesPage);
    // click() does nothing on a disabled button, so it is enabled first.
    screen()->form()->msgInfo->setEnabled(true);
    screen()->form()->msgInfo->click();
    // Without this check the change would be made on a page that was not filled from the open
    // group.
    if (screen()->form()->contentStack->currentWidget() != screen()->form()->convoPage)
        return nullptr;
    // Runs after the page took over the group and before the button is pressed, so the callback
    // sees the old members and name and edits them.
    change(page);
    QSignalSpy done(screen(), &ScrSession::addUserCompleted);
    // A refusal comes as a box while the click runs.
    auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("&Dismiss"), 0);
    page->findChild<PeltoNewMessageControls *>()->button()->click();
    if (!QTest::qWaitFor([&] { return !done.isEmpty(); }, 30000))
        return nullptr;
    *boxes = *seen;
    return main()->currentConvo;
}

void TestFriendsJourney::groupChangeKeepsTheDestructTime_data()
{
    // -1 stands for the account's default. Its row leaves `shown` empty, because the text then
    // depends on the account.
    QTest::addColumn<bool>("adding");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("shown");
    QTest::newRow("add, account default") << true << -1 << QString();
    QTest::newRow("add, one hour") << true << 3600 << QStringLiteral("1 hour");
    QTest::newRow("remove, three minutes") << false << 180 << QStringLiteral("3 minutes");
    // One of a unit has to read in the singular: "1 second", as "1 hour" above.
    QTest::newRow("add, one second") << true << 1 << QStringLiteral("1 second");
}

// Adding or removing a member with "+" makes another conversation: it keeps
// the destruct time the user had in the first one.
void TestFriendsJourney::groupChangeKeepsTheDestructTime()
{
    QFETCH(bool, adding);
    QFETCH(int, seconds);
    QFETCH(QString, shown);
    PeltoUser *userB = PeltoUser::findByUserId(b);
    PeltoUser *first = freshUser(QStringLiteral("erik"));
    PeltoUser *second = freshUser(QStringLiteral("fred"));
    QVERIFY(userB && first && second);
    // Adding starts with B and one more and ends with three members; removing starts with B and
    // two more and ends with two.
    const QList<PeltoUser *> members =
        adding ? QList<PeltoUser *>{userB, first} : QList<PeltoUser *>{userB, first, second};
    PeltoCore::PeltoConvo *before = makeGroup(members, QStringLiteral("Timed ") + UsersTest::randomHex(2));
    QVERIFY(before);
    QCOMPARE(before->members.size(), members.size());
    // Set on the old conversation and saved, so the new one can only have this value by taking it
    // over.
    before->destructTime = seconds;
    before->modified = true;
    before->save();
    // The text needs real seconds, so -1 is replaced by the account's default here; the stored
    // value is compared separately and has to remain -1.
    const QString placeholder = ScrSession::destructPlaceholderText(
        seconds == -1 ? PeltoSessionContext::current()->defaultTtl() : seconds, false);

    QStringList boxes;
    PeltoCore::PeltoConvo *after = changeGroup(
        [&](PeltoNewConvoPage *page) {
            // A QVERIFY that fails in here leaves only the callback, not the test function. The
            // member count after the change is the second guard.
            if (adding)
                page->slotToUser(second);
            else
                QVERIFY(page->recipients()->removeLastMember());
        },
        &boxes);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('|'))));
    // The change has to give another conversation, not alter the first one in place.
    QVERIFY(after && after != before);
    QCOMPARE(after->members.size(), adding ? 3 : 2);
    // With the account default this must still be -1. A copy that had turned it into seconds would
    // no longer follow the account.
    QCOMPARE(after->destructTime, seconds);

    // The compose area of the new conversation says so, in its own words.
    QCOMPARE(screen()->form()->contentStack->currentWidget(), screen()->form()->messagesPage);
    const QString text = screen()->form()->message->placeholderText();
    // Only the part before the first " - " is compared: "Destructs in 1 hour - more" would count
    // as "Destructs in 1 hour". What follows may differ between the two texts.
    QCOMPARE(text.section(QStringLiteral(" - "), 0, 0), placeholder.section(QStringLiteral(" - "), 0, 0));
    if (!shown.isEmpty())
        QCOMPARE(text.section(QStringLiteral(" - "), 0, 0), QStringLiteral("Destructs in ") + shown);
    // The data tag becomes part of the file name, each run of characters other than a to z turning
    // into one hyphen: "add, one hour" gives "add-one-hour".
    QVERIFY(FriendsPagesTest::grab(screen(), QStringLiteral("messagesPage-group-changed-")
                                                 + QString::fromLatin1(QTest::currentDataTag()).replace(
                                                     QRegularExpression(QStringLiteral("[^a-z]+")),
                                                     QStringLiteral("-"))));
}

// "+" on a named group pre-fills its name: adding a friend under that name
// is no clash, and the new group keeps it.
void TestFriendsJourney::namedGroupTakesAnotherFriend()
{
    PeltoUser *userB = PeltoUser::findByUserId(b);
    PeltoUser *userC = PeltoUser::findByUserId(c);
    PeltoUser *added = freshUser(QStringLiteral("gina"));
    QVERIFY(userB && userC && added);
    const QString name = QStringLiteral("Climbers ") + UsersTest::randomHex(2);
    PeltoCore::PeltoConvo *group = makeGroup({userB, userC}, name);
    QVERIFY(group);
    QCOMPARE(group->vGroupTag(), name);

    QStringList boxes;
    PeltoCore::PeltoConvo *bigger = changeGroup(
        [&](PeltoNewConvoPage *page) {
            // The name must be there before anything is typed; the test never enters it for the
            // bigger group.
            QCOMPARE(page->form()->convoTag->text(), name);
            page->slotToUser(added);
            QVERIFY(FriendsPagesTest::grab(page, QStringLiteral("convoPage-named-group-plus-one")));
        },
        &boxes);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('|'))));
    // Both groups exist afterwards under the same name, the smaller one unchanged.
    QVERIFY(bigger && bigger != group);
    QCOMPARE(bigger->members.size(), 3);
    QCOMPARE(bigger->vGroupTag(), name);

    // The name still belongs to these groups only: other members are refused.
    PeltoUser *other = freshUser(QStringLiteral("hugo"));
    QVERIFY(other);
    auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("&Dismiss"), 0);
    // This set shares B with the groups but lacks C, so the name is refused. The return value is
    // ignored because a refusal returns the current conversation as well; the box and currentConvo
    // tell the outcome.
    makeGroup({userB, other}, name);
    QVERIFY(seen->join(QLatin1Char('|')).contains(QStringLiteral("group name already exists")));
    QCOMPARE(main()->currentConvo, bigger);
}

void TestFriendsJourney::blockAndUnblock()
{
    PeltoUser *userB = PeltoUser::findByUserId(b);
    QVERIFY(userB);
    // onBlockUser() takes no user, so B has to be the current and the shown one first.
    main()->currentUser = userB;
    screen()->showUser(userB);
    auto *page = screen()->findChild<PeltoEditFriendPage *>(QStringLiteral("userinfoPage"));
    QVERIFY(page);

    // Blocking asks first.
    auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("&Yes"));
    screen()->onBlockUser();
    QTRY_VERIFY_WITH_TIMEOUT(!seen->isEmpty(), 5000);
    QVERIFY(seen->join(QLatin1Char('|')).contains(QStringLiteral("Are you sure you want to block")));
    // Polled, because the change is not expected to be there as soon as the question is answered.
    QTRY_VERIFY_WITH_TIMEOUT(userB->onPrivacyList, 30000);
    // Shown again, so that the page's label and button are read after the change of state.
    screen()->showUser(userB);
    QCOMPARE(page->form()->labelBlock->text(), QStringLiteral("unblock"));
    // While B is blocked, the page must not offer a new conversation.
    QVERIFY(!page->form()->addConvo->isEnabled());
    QVERIFY(FriendsPagesTest::grab(page, QStringLiteral("userinfoPage-blocked-session")));

    // Unblocking asks nothing.
    screen()->onBlockUser();
    QTRY_VERIFY_WITH_TIMEOUT(!userB->onPrivacyList, 30000);
    // Checked after the state has changed, so a question asked anywhere during the unblocking
    // would still be found open.
    QVERIFY(SessionWindowFixture::closeOpenBox().isEmpty());
    screen()->showUser(userB);
    // B ends as it began, unblocked; the functions after this one write to B.
    QVERIFY(page->form()->labelBlock->text().isEmpty());
}

void TestFriendsJourney::keyVerification()
{
    PeltoUser *userB = PeltoUser::findByUserId(b);
    QVERIFY(userB);
    int status = 0;
    // A status of 1 means that the key could be computed.
    const QString keyOfB = PeltoUser::identityLong(userB, &status);
    QCOMPARE(status, 1);
    // What B's own program puts in its answer is the key A's core computes
    // for B (taken while B was logged in).
    QCOMPARE(keyOfB, bOwnKey);

    // A answers a request of B by clipboard: the answer carries A's key.
    const QString ownKey = PeltoUser::identityLong(PeltoUser::selfUser(), &status);
    QCOMPARE(status, 1);
    // If both keys were the same, the clipboard check below could not tell whose key the answer
    // carries.
    QVERIFY(ownKey != keyOfB);
    RequestFrom request(userB);
    auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("&Copy to Clipboard"));
    screen()->acceptKeyRequest(&request);
    // Checked without waiting: the box is opened and answered while acceptKeyRequest() runs.
    QVERIFY(!seen->isEmpty());
    QVERIFY(!seen->join(QLatin1Char('|')).contains(QStringLiteral("Video")));
    // The whole text is compared: title, line break, then a body made from A's ID, B's name as A
    // sees it, and A's key.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             PeltoKeyRequestDialog::title() + QStringLiteral("\n")
                 + PeltoKeyRequestDialog::body(a, userB->displayName(), ownKey));

    // A imports B's answer and sees B verified.
    main()->currentUser = userB;
    screen()->showUser(userB);
    auto *page = screen()->findChild<PeltoEditFriendPage *>(QStringLiteral("userinfoPage"));
    // The import reads this field, so the key is put there as if the user had pasted it.
    page->form()->kvEnterKeyText->setText(keyOfB);
    auto verified = SessionWindowFixture::answerNextBox(QStringLiteral("&Dismiss"));
    screen()->onImportVerificationKey();
    QVERIFY(verified->join(QLatin1Char('|')).contains(QStringLiteral("User Verified!")));
    // 1 is the verified state; a request merely sent leaves 2, as keyRequestToFriendWithNickname()
    // checks.
    QCOMPARE(userB->Verified, 1);
    QCOMPARE(page->form()->kvStatusText->text(), QStringLiteral("Verified"));

    // A wrong key is refused.
    page->form()->kvEnterKeyText->setText(QStringLiteral("0000"));
    auto refused = SessionWindowFixture::answerNextBox(QStringLiteral("&Dismiss"));
    screen()->onImportVerificationKey();
    QVERIFY(refused->join(QLatin1Char('|')).contains(QStringLiteral("Incorrect User Verification Key!")));
}

// Decides whether a mail program is registered by rewriting the user's mimeapps.list.
// QStandardPaths supplies its place, so the environment of the test decides which file is touched.
void TestFriendsJourney::writeMailProgram(bool present)
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/mimeapps.list");
    // Removed in both cases: `present` false leaves no file at all, and true starts from an empty
    // one.
    QFile::remove(path);
    if (!present)
        return;
    // The configuration directory may not exist yet, and opening a file does not create it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    // Only the x-scheme-handler/mailto entry matters for mail. The text/plain line in the other
    // section is there so that the file holds more than the entry looked for.
    file.write("[Added Associations]\ntext/plain=editor.desktop;\n\n"
               "[Default Applications]\nx-scheme-handler/mailto=mailer.desktop;\n");
}

void TestFriendsJourney::invitationEncoded()
{
    writeMailProgram(true);
    QVERIFY(peltoMain::mailProgramRegistered());
    // An address that would add a copy and an attachment were it not encoded.
    const QString address = QStringLiteral("ann?cc=spy&attach=key@example.org");
    // The address passes the validity check, so only the encoding stands between it and extra mail
    // fields.
    QVERIFY(PeltoUtil::isValidEmail(address));
    Contact contact(Contact::Google);
    contact.name = QStringLiteral("Ann");
    contact.emails << address;
    catcher.urls.clear();
    main()->contactStart(&contact);
    // Exactly one address is expected; the contact stays alive on the stack during the wait.
    QTRY_COMPARE_WITH_TIMEOUT(catcher.urls.size(), 1, 30000);
    const QUrl url = catcher.urls.first();
    QCOMPARE(url.scheme(), QStringLiteral("mailto"));
    // In the address ? becomes %3F, = becomes %3D and & becomes %26, while @ stays. The first bare
    // ? is then the one that opens the query.
    QVERIFY2(url.toEncoded().startsWith("mailto:ann%3Fcc%3Dspy%26attach%3Dkey@example.org?subject="),
             url.toEncoded().constData());
    // Decoding gives the address back unchanged, so nothing was dropped to make it fit.
    QCOMPARE(url.path(QUrl::FullyDecoded), address);
    const QUrlQuery query(url);
    // Subject and body, nothing else. Unencoded, the address itself would open the query, which
    // would then hold cc, attach and body.
    QCOMPARE(query.queryItems().size(), 2);
    QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Join me on Pelto"));
    // The invitation has to carry A's ID, so that the invited person knows whom to add.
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
    // Cleared together with the caught addresses, so that the results of earlier functions cannot
    // satisfy the checks below.
    QGuiApplication::clipboard()->clear();
    // The box may come some time after contactStart() returns, so the answerer is given the same
    // 30 seconds as the wait.
    auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("&Copy"), 30000);
    main()->contactStart(&contact);
    QTRY_VERIFY_WITH_TIMEOUT(!seen->isEmpty(), 30000);
    QVERIFY(seen->join(QLatin1Char('|')).contains(QStringLiteral("find an email client")));
    QCOMPARE(QGuiApplication::clipboard()->text(), address);
    // Without a mail program the address goes to the clipboard only; no draft may be handed out as
    // well.
    QVERIFY(catcher.urls.isEmpty());
}

// Removing the open conversation opens the one the list selects next; after
// the last one the friends view shows, never a dead message view.
void TestFriendsJourney::removingConversationsOpensTheNextThenFriends()
{
    Ui_ScrSession *form = screen()->form();
    QListWidget *list = form->lvConvos;
    // Two conversations are the least that shows both outcomes, the next one opening and the
    // friends view after the last. They come from the group tests above.
    QTRY_VERIFY_WITH_TIMEOUT(list->count() >= 2, 10000);
    screen()->onConvoClicked(list->item(0));
    QTRY_VERIFY_WITH_TIMEOUT(main()->currentConvo, 10000);
    bool grabbed = false;
    // Each round removes one row or fails, so the loop ends. The last round leaves by the break,
    // since there is no next row to check.
    while (list->count() > 0) {
        const int before = list->count();
        // Kept only to compare addresses afterwards; it is not read again, since the removal may
        // have destroyed the conversation.
        PeltoCore::PeltoConvo *removed = main()->currentConvo;
        QVERIFY(removed);
        auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("&Yes"));
        screen()->onConvoKill();
        QVERIFY(seen->join(QLatin1Char('|')).contains(QStringLiteral("message(s)?")));
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), before - 1, 10000);
        if (list->count() == 0)
            break;
        // The list picks the next row by itself. The test follows that choice instead of assuming
        // which neighbour it is.
        auto *row = dynamic_cast<ConvoMember *>(list->currentItem());
        QVERIFY(row);
        // The cast gives both sides of the comparison the same type, which the macro needs. It
        // polls because the conversation may open later than the row is selected.
        QTRY_COMPARE_WITH_TIMEOUT(static_cast<PeltoDBObject *>(main()->currentConvo), row->object, 10000);
        QVERIFY(main()->currentConvo != removed);
        QCOMPARE(form->contentStack->currentWidget(), form->messagesPage);
        QVERIFY(form->messageFrame->isEnabled());
        QVERIFY(form->msgControls->isEnabled());
        // isVisibleTo() asks whether the label would show with the screen, so the result does not
        // depend on the window itself being visible.
        QVERIFY(form->msgTo1->isVisibleTo(screen()));
        // One picture is enough; a failed grab is tried again in the next round and shows up in
        // the check after the loop.
        if (!grabbed)
            grabbed = FriendsPagesTest::grab(screen(), QStringLiteral("messagesPage-after-removal"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(form->contentStack->currentWidget(), static_cast<QWidget *>(form->friendsPage), 10000);
    // With the list empty there may be no current conversation, or the message view would still
    // refer to a removed one.
    QVERIFY(!main()->currentConvo);
    QVERIFY(grabbed);
    QVERIFY(FriendsPagesTest::grab(screen(), QStringLiteral("friendsPage-after-last-removal")));
}

int TestFriendsJourney::visibleFriendRows() const
{
    QListWidget *list = screen()->form()->friendsPage->usersList();
    int visible = 0;
    for (int i = 0; i < list->count(); ++i) {
        // Rows of another type give null in the cast and are skipped, as are rows without a user.
        auto *row = dynamic_cast<UserMember *>(list->item(i));
        if (row && row->user && !row->hidden)
            ++visible;
    }
    return visible;
}

// The friends list counts its visible rows afresh in each session: after a
// logout and a login the count and the empty-list frame follow the rows.
void TestFriendsJourney::friendCountAfterLoggingInAgain()
{
    auto *page = screen()->findChild<PeltoFriendsPage *>(QStringLiteral("friendsPage"));
    QVERIFY(page);
    const int visible = visibleFriendRows();
    // B and C at least. With no rows the comparisons after the login would hold without proving
    // anything.
    QVERIFY(visible >= 2);
    // The counter is static and so outlives the session. It has to agree with the rows before the
    // logout, for the check after the login to mean something.
    QCOMPARE(UserMember::visibleFriendCount, visible);

    main()->logout();
    QVERIFY(!main()->loggedIn);
    ScrLogin *login = main()->loginScreenWidget();
    auto *entry = login->findChild<QLineEdit *>(QStringLiteral("editPassword"));
    auto *button = login->findChild<QPushButton *>(QStringLiteral("btnLogin"));
    QVERIFY(entry && button);
    // Typed keys are added to what the field holds, so a remaining text would spoil the password.
    entry->clear();
    QTest::keyClicks(entry, password);
    QTest::mouseClick(button, Qt::LeftButton);
    // Waits for both, the login and the session screen, as the friends list is read next.
    QTRY_VERIFY_WITH_TIMEOUT(main()->loggedIn && main()->currentScreen() == main()->sessionScreenWidget(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(visibleFriendRows(), visible, 30000);
    // A counter carried over from the first session would be too high: with two rows counted twice
    // it would read 4 instead of 2.
    QCOMPARE(UserMember::visibleFriendCount, visible);
    screen()->showUsersClicked();
    QVERIFY(page->form()->friendlessFrame->isHidden());
    QVERIFY(FriendsPagesTest::grab(screen(), QStringLiteral("friendsPage-logged-in-again")));
}

void TestFriendsJourney::keyAnswerByMail_data()
{
    QTest::addColumn<bool>("mailProgram");
    QTest::newRow("mail program") << true;
    QTest::newRow("no mail program") << false;
}

// "Email Security Key": the friend is told only when a mail program took the
// draft; without one the copy box offers the same answer for the clipboard.
void TestFriendsJourney::keyAnswerByMail()
{
    QFETCH(bool, mailProgram);
    PeltoUser *userB = PeltoUser::findByUserId(b);
    QVERIFY(userB);
    // The conversation with B, where the notice's outgoing copy shows up.
    auto *finder = new PeltoConvofindService;
    finder->addUser(b);
    PeltoCore::PeltoConvo *withB = nullptr;
    // Receiver of the queued calls below, which therefore run on the test's thread. It is
    // destroyed with the function, and the connections end with it, so no callback can touch the
    // local variables afterwards.
    QObject context;
    connect(finder, &PeltoService::serviceExecuteDone, &context,
            [&](PeltoService *svc) {
                // The result is read before the service is released; afterwards the service must
                // not be used.
                withB = static_cast<PeltoConvofindService *>(svc)->result;
                PeltoService::release(svc);
            },
            Qt::QueuedConnection);
    PeltoService::submit(finder);
    QTRY_VERIFY_WITH_TIMEOUT(withB, 30000);
    // Added on the request's thread; counted here.
    qRegisterMetaType<PeltoDBObject *>("PeltoDBObject*");
    int notices = 0;
    // Counted on the test's thread by the queued call, so the plain int needs no lock.
    connect(withB->messages(), &PeltoNotifyList::addedItem, &context, [&notices] { ++notices; },
            Qt::QueuedConnection);

    writeMailProgram(mailProgram);
    catcher.urls.clear();
    QGuiApplication::clipboard()->clear();
    int status = 0;
    // Built before the dialog runs, from the same title and body functions. In the row without a
    // mail program the clipboard has to hold exactly this.
    const QString answer = PeltoKeyRequestDialog::title() + QStringLiteral("\n")
        + PeltoKeyRequestDialog::body(a, userB->displayName(), PeltoUser::identityLong(PeltoUser::selfUser(), &status));
    RequestFrom request(userB);
    // Two answers are prepared, but the copy box comes only without a mail program. In the other
    // row the second answer stays unused until stopAnswering().
    auto seen = answerBoxes({QStringLiteral("&Email Security Key"), QStringLiteral("&Copy")});
    screen()->acceptKeyRequest(&request);
    QVERIFY(!seen->isEmpty());
    if (mailProgram) {
        QTRY_COMPARE_WITH_TIMEOUT(catcher.urls.size(), 1, 10000);
        QCOMPARE(QUrlQuery(catcher.urls.first()).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 PeltoKeyRequestDialog::title());
        // The outgoing copy in the conversation with B is the sign that B was told.
        QTRY_VERIFY_WITH_TIMEOUT(notices >= 1, 30000);
        QCOMPARE(seen->size(), 1);
    } else {
        // The key dialog first, then the copy box.
        QCOMPARE(seen->size(), 2);
        QVERIFY2(seen->at(1).text.contains(QStringLiteral("find an email client")), qPrintable(seen->at(1).text));
        QVERIFY(seen->at(1).text.contains(QStringLiteral("the User Verification Key")));
        QCOMPARE(QGuiApplication::clipboard()->text(), answer);
        QVERIFY(catcher.urls.isEmpty());
        // Nothing is on its way to B: no outgoing copy appears.
        QTest::qWait(3000);
        // The wait before this keeps the event loop running, so a queued addedItem call would have
        // been delivered and counted by now.
        QCOMPARE(notices, 0);
    }
    stopAnswering();
    // Puts the mail entry back, whichever row ran, so the next function finds a mail program
    // registered.
    writeMailProgram(true);
}

// Logs D in by script, fetches what is waiting and, if there is a conversation, opens the first
// and prints its number of messages as "msgs N". Without a conversation N stays 0, so a caller can
// tell "nothing yet" from the -1 of a failed run. The report is filled in either case.
int TestFriendsJourney::messagesAtD(QString *report)
{
    const ScriptPeer::Run run = peerD->run(ScriptPeer::loginLines(d, password)
                                           + QStringLiteral("check\nTEST check\ngetconvos\nTEST getconvos\n"
                                                            "set $n 0\ntest $(user.convos) > 0\niftrue\n  openconvo 0\n"
                                                            "  set $n $(convo.msgs)\nendif\nprint msgs $(n)\n"
                                                            "logout\n"));
    *report = run.report();
    // The multiline option lets ^ and $ match at each line, so the count is found in the middle of
    // the script's output: "msgs 3" yields 3.
    const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("^msgs (\\d+)$"),
                                                             QRegularExpression::MultilineOption)
                                              .match(run.out);
    return run.allPassed(3) && count.hasMatch() ? count.captured(1).toInt() : -1;
}

void TestFriendsJourney::keyRequestToFriendWithNickname_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::newRow("plain nickname") << QStringLiteral("Dee at work");
    // A nickname that is another account's ID.
    QTest::newRow("nickname that is an ID") << QStringLiteral("CLEO");
}

// "Send Request" on the edit-friend page of a friend with a nickname: the
// request goes to the friend's ID and reaches the friend; the notice names
// that ID.
void TestFriendsJourney::keyRequestToFriendWithNickname()
{
    QFETCH(QString, nickname);
    if (nickname == QStringLiteral("CLEO"))
        nickname = c;
    // The second row goes on with the same account and its messages, which is why the counts are
    // compared with `before` and not with fixed numbers.
    if (!peerD) {
        QVERIFY(peerWork.isValid());
        d = QStringLiteral("dora") + UsersTest::randomHex(3);
        // D has a directory of its own but talks to the fixture's server, so what A sends can
        // reach it.
        peerD = std::make_unique<ScriptPeer>(peerWork.path() + QStringLiteral("/peer-d"), fixture.server());
        const ScriptPeer::Run registered = peerD->registerAccount(d, password);
        QVERIFY2(ScriptPeer::registered(registered), qPrintable(registered.report()));
    }
    PeltoUser *userD = PeltoUser::findByUserId(d);
    // Added in the first row only; later D is found in A's database.
    if (!userD)
        userD = addAndWait(d);
    QVERIFY(userD);
    QVERIFY(userD->setAlias(nickname));
    // The page now shows the nickname where the ID stood, so the checks below can tell which of
    // the two the request used.
    QCOMPARE(userD->displayName(), nickname);
    QString report;
    // Taken before the request; -1 would make the later comparison meaningless, hence the check
    // that follows.
    const int before = messagesAtD(&report);
    QVERIFY2(before >= 0, qPrintable(report));

    main()->currentUser = userD;
    screen()->showUser(userD);
    auto *page = screen()->findChild<PeltoEditFriendPage *>(QStringLiteral("userinfoPage"));
    QSignalSpy failed(main(), &peltoMain::sendMessageFailed);
    QSignalSpy sent(main(), &peltoMain::sigSentKeyValidationRequest);
    auto notice = answerBoxes({QStringLiteral("OK, Got it")}, {}, 30000);
    page->form()->kvSendRequestButton->click();
    // Ends on success or failure, whichever comes first, so a failure is reported with its text
    // and not as a timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!sent.isEmpty() || !failed.isEmpty(), 30000);
    // value(0) gives an empty default on an empty list, where first() would not be allowed.
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
    QCOMPARE(sent.first().first().toString(), d);
    QTRY_VERIFY_WITH_TIMEOUT(!notice->isEmpty(), 10000);
    QCOMPARE(notice->first().title, QStringLiteral("Key Validation Request Sent"));
    // Both places of the notice name the ID the request went to.
    const QString noticeText = notice->first().text;
    // The notice is HTML, so the ID is looked for in its escaped form.
    QCOMPARE(noticeText.count(d.toHtmlEscaped()), 2);
    // In the second row the nickname is C's ID, so this also shows that the notice does not name
    // the wrong account.
    QVERIFY2(!noticeText.contains(nickname.toHtmlEscaped()), qPrintable(noticeText));
    // 2 means that a request was sent and the key is not yet verified.
    QCOMPARE(userD->Verified, 2);
    stopAnswering();

    // The request is in D's conversation with A.
    QCOMPARE(messagesAtD(&report), before + 1);

    // The e-mail answer's notice, sent without a copy, reaches D too.
    QSignalSpy noticeFailed(main(), &peltoMain::sendMessageFailed);
    // A failure would show its box; closed, so that the checks go on.
    answerBoxes({QString()}, {}, 30000);
    main()->sendAndDeleteMsg(userD, QStringLiteral("User Verification Sent Via Email"));
    int after = before + 1;
    // At most ten tries, each a pause of half a second and a full script run. The loop stops as
    // soon as D's count moves or the sending fails.
    for (int tries = 0; tries < 10 && after == before + 1 && noticeFailed.isEmpty(); ++tries) {
        QTest::qWait(500);
        after = messagesAtD(&report);
    }
    stopAnswering();
    QVERIFY2(noticeFailed.isEmpty(), qPrintable(noticeFailed.value(0).value(0).toString()));
    // One message for the request and one for the notice: starting from 0, D has 1 after the
    // request and 2 here.
    QCOMPARE(after, before + 2);
}

// Supplies main() with a QApplication. The moc include below covers both Q_OBJECT classes declared
// in this source file, the mail catcher and the test.
QTEST_MAIN(TestFriendsJourney)
#include "tst_friendsjourney.moc"
