// The account's own user is never one of its friends, on any install of the
// account: the whole program against the real pelto-server, account A with a
// friend B. A's first install adds B; a second install (an existing ID
// logged in from a fresh data folder) gets its friends from the account's
// backup; each install is started anew and logged in again, also with the
// own user's row stored as shown by an earlier version. Every time the
// friends list shows B and never A.

#include "FriendsPagesTestSupport.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoContactMan.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoUser.h"
#include "forms/ui_PeltoFriendsPage.h"
#include "forms/ui_ScrSession.h"
#include "mainwindow/PeltoSettings.h"
#include "mainwindow/ScrLogin.h"
#include "mainwindow/peltoMain.h"
#include "peltowidgets/UserMember.h"
#include "services/PeltoRegistrationService.h"
#include "session/PeltoFriendsPage.h"
#include "session/ScrSession.h"
#include "testlib/SessionWindowFixture.h"
#include "testlib/UsersTestEnvironment.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using PeltoCore::PeltoUser;

namespace {

const QString password = QStringLiteral("own user road 5678");

// Runs the event loop until `done` holds (bounded): events are handled as
// they come, as in the program, not in steps of a sleep.
template <typename Done>
bool runUntil(Done done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(5);
    if (!done())
        loop.exec();
    return done();
}

} // namespace

class TestOwnUserFriends : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstInstallListsTheFriendOnly();
    void secondInstallListsTheFriendOnly();
    void secondInstallStartedAgain();
    void ownRowStoredAsShownStaysHidden();
    void firstInstallAfterTheSecondsBackup();

private:
    peltoMain *main() const { return fixture.window(); }
    ScrSession *screen() const { return fixture.session(); }
    // Ends the session and the window, and starts the program anew on the
    // install's data folder and settings (kept from its last run).
    void startInstall(const QString &name);
    bool waitForSession();
    // The password typed on the login page of the install last used here.
    bool logInAgain();
    // The list, once it has a row of A and one of B, shows B alone, and the
    // empty-list frame counts B alone.
    void listShowsOnlyB() const;
    // The friends list's user rows, as "ID" or "ID (hidden)".
    QStringList friendRows() const;
    // The IDs of the rows shown, once the list has a row of A and of B (the
    // account's own user is in the user cache of every install).
    QStringList shownRowsOnceBothAreIn() const;

    SessionWindowFixture fixture;
    QTemporaryDir installs;
    QString a, b;
};

void TestOwnUserFriends::initTestCase()
{
    QVERIFY2(fixture.start(), qPrintable(fixture.failure()));
    QVERIFY(installs.isValid());
    const QString tag = UsersTest::randomHex(3);
    a = QStringLiteral("olga") + tag;
    b = QStringLiteral("pekka") + tag;
    UsersTest::setUpDataDirectory(QStringLiteral("peer-b"));
    bool registered = false;
    QVERIFY(FriendsPagesTest::runRequest(new PeltoRegistrationService(b, password, PeltoUtil::userSidString(),
                                                                      PeltoUtil::deviceName(), false),
                                         &registered));
    QVERIFY(registered);
    if (PeltoSessionContext::current())
        PeltoSessionContext::closeSession();
    UsersTest::setUpDataDirectory(QStringLiteral("session-window"));
    QVERIFY2(fixture.registerAccount(a, password), qPrintable(fixture.failure()));
}

void TestOwnUserFriends::cleanupTestCase()
{
    fixture.tearDown();
}

void TestOwnUserFriends::startInstall(const QString &name)
{
    SessionWindowFixture::closeOpenBox();
    if (peltoMain *window = main()) {
        if (window->loggedIn)
            window->logout();
        if (PeltoSessionContext::current())
            PeltoSessionContext::closeSession();
        peltoMain::destroyInstance();
    }
    const bool first = name == QLatin1String("first");
    QCoreApplication::setApplicationName(first ? QStringLiteral("PeltoTest") : QStringLiteral("PeltoTest-") + name);
    dataDirectory = first ? qEnvironmentVariable("PELTO_TEST_HOME", QDir::tempPath()) + QStringLiteral("/session-window")
                          : installs.filePath(name);
    QDir().mkpath(dataDirectory);
    peltoMain::instance(nullptr, true);
}

bool TestOwnUserFriends::waitForSession()
{
    return runUntil(
        [this] {
            SessionWindowFixture::closeOpenBox();
            return main()->loggedIn && main()->currentScreen() == main()->sessionScreenWidget();
        },
        60000);
}

bool TestOwnUserFriends::logInAgain()
{
    ScrLogin *login = main()->loginScreenWidget();
    QTest::keyClicks(login->findChild<QLineEdit *>(QStringLiteral("editPassword")), password);
    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("btnLogin")), Qt::LeftButton);
    return waitForSession();
}

void TestOwnUserFriends::listShowsOnlyB() const
{
    QCOMPARE(shownRowsOnceBothAreIn().join(QStringLiteral(", ")), b);
    QCOMPARE(UserMember::visibleFriendCount, 1);
}

QStringList TestOwnUserFriends::friendRows() const
{
    QStringList rows;
    QListWidget *list = screen()->form()->friendsPage->usersList();
    for (int i = 0; i < list->count(); ++i) {
        auto *row = dynamic_cast<UserMember *>(list->item(i));
        if (!row || !row->user)
            continue;
        const bool shown = !row->hidden && !row->isHidden();
        rows.append(row->user->userId() + (shown ? QString() : QStringLiteral(" (hidden)")));
    }
    return rows;
}

QStringList TestOwnUserFriends::shownRowsOnceBothAreIn() const
{
    const auto hasRowOf = [this](const QString &id) {
        const QStringList rows = friendRows();
        return rows.contains(id) || rows.contains(id + QStringLiteral(" (hidden)"));
    };
    runUntil([&] { return hasRowOf(a) && hasRowOf(b); }, 30000);
    QStringList shown = friendRows().filter(QRegularExpression(QStringLiteral("^[^ ]+$")));
    shown.sort();
    return shown;
}

// The install that made the account adds B; its own user is hidden there.
void TestOwnUserFriends::firstInstallListsTheFriendOnly()
{
    QSignalSpy done(screen(), &ScrSession::addUserCompleted);
    main()->adduserStart(b);
    QVERIFY(runUntil([&] { return !done.isEmpty(); }, 30000));
    QVERIFY(main()->currentUser);
    QCOMPARE(main()->currentUser->userId(), b);
    listShowsOnlyB();
}

// A's ID logged in on a fresh data folder: B comes from the backup, and
// A's own user is not listed with it.
void TestOwnUserFriends::secondInstallListsTheFriendOnly()
{
    startInstall(QStringLiteral("second"));
    PeltoSettings().clear();
    main()->existingAccount();
    ScrLogin *login = main()->loginScreenWidget();
    QTest::keyClicks(login->findChild<QLineEdit *>(QStringLiteral("editPeltoIDExist")), a);
    QTest::keyClicks(login->findChild<QLineEdit *>(QStringLiteral("editPasswordExist")), password);
    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("btnLoginExist")), Qt::LeftButton);
    QVERIFY(waitForSession());
    listShowsOnlyB();
    screen()->showUsersClicked();
    QCOMPARE(screen()->form()->contentStack->currentWidget(), static_cast<QWidget *>(screen()->form()->friendsPage));
    QVERIFY(FriendsPagesTest::grab(screen(), QStringLiteral("friendsPage-second-install")));
}

void TestOwnUserFriends::secondInstallStartedAgain()
{
    startInstall(QStringLiteral("second"));
    QVERIFY(logInAgain());
    listShowsOnlyB();
}

// An earlier version stored the own user of this install as shown: the row
// is loaded from the store at the next start and still not listed.
void TestOwnUserFriends::ownRowStoredAsShownStaysHidden()
{
    PeltoUser *self = PeltoUser::selfUser();
    QVERIFY(self);
    QCOMPARE(self->userId(), a);
    const QString hash = self->userIDHash;
    runStatement(QStringLiteral("UPDATE Pelto_User SET isHidden=0 WHERE userIDHash='%1'").arg(hash));
    QSqlQuery stored = execQuery(QStringLiteral("SELECT isHidden FROM Pelto_User WHERE userIDHash=?"), {hash});
    QVERIFY(stored.next());
    QCOMPARE(stored.value(0).toInt(), 0);
    stored.finish();

    startInstall(QStringLiteral("second"));
    QVERIFY(logInAgain());
    listShowsOnlyB();
    screen()->showUsersClicked();
    QVERIFY(FriendsPagesTest::grab(screen(), QStringLiteral("friendsPage-second-install-started-again")));
}

// The second install's backup, which carries its own user as stored above
// (shown), reaches the first install at its next login: A is still no
// friend of A there.
void TestOwnUserFriends::firstInstallAfterTheSecondsBackup()
{
    // Uploaded as after any change of a friend there.
    QVERIFY(PeltoSessionContext::current());
    PeltoSessionContext::current()->contactMan->sendBackup();
    startInstall(QStringLiteral("first"));
    QVERIFY(logInAgain());
    listShowsOnlyB();
}

QTEST_MAIN(TestOwnUserFriends)
#include "tst_ownuserfriends.moc"
