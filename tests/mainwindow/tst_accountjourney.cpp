// The account journeys of the program against the loopback server, with
// installations of one account in their own data folders and settings: the
// settings list waiting for a page that never comes, the account page, a
// password change refused (the same password, three wrong ones) and accepted,
// the other installation told at its next login and updating, a device
// suspended from the account page, this installation reset, and the account
// terminated from the page.

#include "testlib/BoxAnswer.h"
#include "FakeTrayPort.h"

#include "mainwindow/peltoMain.h"

#include "app/PeltoAccountInfo.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoDatabase.h"
#include "forms/ui_PeltoAccountPage.h"
#include "forms/ui_PeltoUpdatePasswordPage.h"
#include "forms/ui_ScrSession.h"
#include "forms/ui_peltoChangePasswordPage.h"
#include "mainwindow/PeltoSettings.h"
#include "mainwindow/ScrLogin.h"
#include "peltowidgets/MenuConfig.h"
#include "peltowidgets/MenuDevice.h"
#include "services/PeltoServiceGlobals.h"
#include "session/PeltoAccountPage.h"
#include "session/PeltoChangePasswordPage.h"
#include "session/PeltoUpdatePasswordPage.h"
#include "session/ScrSession.h"
#include "testlib/PeltoTestServerProcess.h"
#include "testlib/SessionWindowFixture.h"
#include "testlib/ScreenTestSupport.h"
#include "testlib/TestServiceManager.h"

#include <QDateTime>
#include <QDir>
#include <QHostInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QScopeGuard>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString UserId = QStringLiteral("kaisaacct");
const QString FirstPassword = QStringLiteral("first pw 1");
const QString SecondPassword = QStringLiteral("second pw 2");
constexpr int msgrecvType = 1; // the service type of a message check

bool grab(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/screens");
    QDir().mkpath(dir);
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Accepts connections and never says a word: a request to it waits.
class SilentServer : public QTcpServer
{
public:
    QList<QTcpSocket *> held;

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        held.append(socket);
    }
};

} // namespace

class tst_AccountJourney : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The first installation, its server and its account.
    SessionWindowFixture fixture;
    QString firstAppName;
    QString firstDataDirectory;

    peltoMain *window() { return peltoMain::instance(nullptr, false); }
    ScrLogin *login() { return window()->loginScreenWidget(); }
    ScrSession *screen() { return window()->sessionScreenWidget(); }
    Ui_ScrSession *ui() { return screen()->form(); }
    template <typename T> T *loginChild(const char *name) { return login()->findChild<T *>(QLatin1String(name)); }

    void useServer()
    {
        serverBaseUrl = fixture.server()->baseUrl();
        PeltoUtil::useServer(serverBaseUrl, fixture.server()->credential().toUtf8());
    }

    // Requests go to a server that takes them and never answers, until the
    // returned guard brings back the loopback server (and closes the boxes).
    auto useSilentServer(const SilentServer &silent)
    {
        PeltoUtil::useServer(QStringLiteral("https://127.0.0.1:%1/service/110/src").arg(silent.serverPort()),
                             serverCredential);
        return qScopeGuard([this] {
            stopAnswering();
            peltoMessageBox::closeAll();
            useServer();
        });
    }

    // Logs out while counted work of the session holds the close in its wait,
    // and calls `whileWaiting` from that wait; the boxes seen (the logout's
    // own "please wait" box, and any other that came).
    std::shared_ptr<QList<SeenBox>> logOutAsking(const std::function<void()> &whileWaiting)
    {
        if (!beginSessionWork())
            return {};
        QTimer::singleShot(0, window(), [&] {
            whileWaiting();
            endSessionWork();
        });
        auto boxes = answerBoxes({QStringLiteral("&Dismiss"), QStringLiteral("&Dismiss")}, {}, 30000);
        window()->logout(false, PeltoUtil::LogoffUser);
        stopAnswering();
        return boxes;
    }

    // An installation is a data folder and a settings store of its own; the
    // program is started anew on it, as after a restart.
    void useInstall(const QString &name)
    {
        stopAnswering();
        peltoMessageBox::closeAll();
        if (peltoMain *w = window()) {
            if (w->loggedIn || PeltoSessionContext::current())
                w->logout(true, PeltoUtil::logoff_t(0));
            if (PeltoSessionContext::current())
                PeltoSessionContext::closeSession();
            peltoMain::destroyInstance();
        }
        const bool first = name == QLatin1String("A");
        QCoreApplication::setApplicationName(first ? firstAppName : QStringLiteral("PeltoAccount") + name);
        dataDirectory = first ? firstDataDirectory : dir.filePath(QStringLiteral("install-") + name);
        QDir().mkpath(dataDirectory);
        peltoMain::instance(nullptr, true);
        useServer();
    }

    bool waitForSession(int timeoutMs = 60000)
    {
        auto seen = answerNextBox(QStringLiteral("&Dismiss"), timeoutMs);
        QTest::qWaitFor([&] { return window()->loggedIn || !seen->isEmpty(); }, timeoutMs);
        stopAnswering();
        if (!seen->isEmpty())
            qWarning("box instead of a session: %s", qPrintable(seen->first().text));
        return seen->isEmpty() && window()->loggedIn;
    }

    bool registerAccount(const QString &password, bool existing)
    {
        if (existing) {
            window()->existingAccount();
            QTest::keyClicks(loginChild<QLineEdit>("editPeltoIDExist"), UserId);
            QTest::keyClicks(loginChild<QLineEdit>("editPasswordExist"), password);
            QTest::mouseClick(loginChild<QPushButton>("btnLoginExist"), Qt::LeftButton);
        } else {
            window()->newAccount();
            QTest::keyClicks(loginChild<QLineEdit>("editPeltoIDCreate"), UserId);
            QTest::keyClicks(loginChild<QLineEdit>("editPasswordCreate"), password);
            QTest::keyClicks(loginChild<QLineEdit>("editPasswordRepeat"), password);
            QTest::mouseClick(loginChild<QPushButton>("btnSignUpCreate"), Qt::LeftButton);
        }
        return waitForSession();
    }

    void typeAndLogIn(const QString &password)
    {
        loginChild<QLineEdit>("editPassword")->clear();
        QTest::keyClicks(loginChild<QLineEdit>("editPassword"), password);
        QTest::mouseClick(loginChild<QPushButton>("btnLogin"), Qt::LeftButton);
    }

    // Clicks a row of the settings list and waits until its page is shown.
    bool openSettingsRow(int row, QWidget *page)
    {
        screen()->showOptions();
        QListWidget *list = ui()->lvConfig;
        QSignalSpy completed(screen(), &ScrSession::switchSettingsPageCompleted);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(list->item(row)).center());
        return QTest::qWaitFor([&] { return !completed.isEmpty(); }, 30000) &&
               ui()->contentStack->currentWidget() == page;
    }

    // Whether the screen's error box is there: it waits for its answer, so
    // a box that came was answered before showError returns.
    bool errorBoxesShown()
    {
        auto seen = answerNextBox(QString(), 2000);
        screen()->showError(QStringLiteral("probe"));
        stopAnswering();
        return !seen->isEmpty();
    }

    PeltoAccountPage *accountPage() { return ui()->accountPage; }
    PeltoChangePasswordPage *passwordPage() { return ui()->passwordPage; }

    MenuDevice *deviceRow(bool thisInstall)
    {
        QListWidget *list = accountPage()->form()->lvDevices;
        for (int i = 0; i < list->count(); ++i) {
            auto *row = dynamic_cast<MenuDevice *>(list->item(i));
            if (row && row->thisDevice == thisInstall)
                return row;
        }
        return nullptr;
    }

    // Fills the change-password page and presses SUBMIT; returns the boxes
    // that follow, each answered with "&OK".
    QList<SeenBox> submitChange(const QString &oldPw, const QString &newPw, int boxes = 1)
    {
        Ui_peltoChangePasswordPage *form = passwordPage()->form();
        if (ui()->contentStack->currentWidget() != passwordPage()) {
            QTest::mouseClick(accountPage()->form()->accountChgPwdLabel, Qt::LeftButton);
            if (!QTest::qWaitFor([&] { return ui()->contentStack->currentWidget() == passwordPage(); }, 5000))
                return {};
        }
        form->chgPwdCurPwdLineEdit->clear();
        form->chgPwdNewPwdLineEdit->clear();
        form->chgPwdRepPwdLineEdit->clear();
        QTest::keyClicks(form->chgPwdCurPwdLineEdit, oldPw);
        QTest::keyClicks(form->chgPwdNewPwdLineEdit, newPw);
        QTest::keyClicks(form->chgPwdRepPwdLineEdit, newPw);
        QStringList buttons;
        for (int i = 0; i < boxes; ++i)
            buttons << QStringLiteral("&OK");
        auto seen = answerBoxes(buttons, {}, 60000);
        QTest::mouseClick(form->chgPwdSubmitButton, Qt::LeftButton);
        QTest::qWaitFor([&] { return seen->size() >= boxes; }, 60000);
        stopAnswering();
        return *seen;
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void settingsRowWaitsForAPageThatNeverAnswers();
    void accountPageListsThisInstall();
    void samePasswordNeverReachesTheServer();
    void logoutAskedAgainWhileItsCloseWaits();
    void checkAskedWhileACloseWaitsStartsNothing();
    void threeWrongPasswordsLogOut();
    void changeOnOneInstall();
    void otherInstallUpdates();
    void suspendTheOtherInstall();
    void resetThisInstall();
    void resetGoesOnWhenACheckFindsTheDeviceGone();
    void terminateFromThePage();
};

void tst_AccountJourney::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY2(fixture.setUp(UserId, FirstPassword), qPrintable(fixture.failure()));
    firstAppName = QCoreApplication::applicationName();
    firstDataDirectory = dataDirectory;
    peltoMain::setTrayPortFactory([] { return new FakeTrayPort; });
}

void tst_AccountJourney::cleanupTestCase()
{
    stopAnswering();
    fixture.tearDown();
}

// A row whose request goes unanswered keeps the list and the rail quiet
// until the request ends; the settings page as the user sees it.
void tst_AccountJourney::settingsRowWaitsForAPageThatNeverAnswers()
{
    screen()->showOptions();
    QVERIFY(grab(screen(), QStringLiteral("ScrSession-optionsPage")));

    SilentServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    auto restore = useSilentServer(silent);

    QListWidget *list = ui()->lvConfig;
    auto *accountRow = dynamic_cast<MenuConfig *>(list->item(1));
    QSignalSpy completed(screen(), &ScrSession::switchSettingsPageCompleted);
    QSignalSpy friends(ui()->userButton, &QAbstractButton::clicked);
    QSignalSpy logout(ui()->whoicon, &QAbstractButton::clicked);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(accountRow).center());
    QVERIFY(accountRow->highlighted);
    QTRY_VERIFY_WITH_TIMEOUT(!silent.held.isEmpty(), 10000);
    const QList<QWidget *> guarded{list, ui()->optionButton, ui()->addUser, ui()->userButton, ui()->whoicon};
    for (QWidget *w : guarded)
        QVERIFY2(w->signalsBlocked(), qPrintable(w->objectName()));
    QTest::mouseClick(ui()->userButton, Qt::LeftButton);
    QTest::mouseClick(ui()->whoicon, Qt::LeftButton);
    QCOMPARE(friends.count(), 0);
    QCOMPARE(logout.count(), 0);
    QVERIFY(window()->loggedIn);
    QCOMPARE(ui()->contentStack->currentWidget(), ui()->optionsPage);
    QCOMPARE(completed.count(), 0);

    // The server hangs up: the request fails and its completion ends the cycle.
    auto seen = answerNextBox(QString(), 15000);
    for (QTcpSocket *socket : qAsConst(silent.held))
        socket->abort();
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, 15000);
    for (QWidget *w : guarded)
        QVERIFY(!w->signalsBlocked());
    QVERIFY(!accountRow->highlighted);
}

void tst_AccountJourney::accountPageListsThisInstall()
{
    QVERIFY(openSettingsRow(1, accountPage()));
    QCOMPARE(accountPage()->form()->lvDevices->count(), 1);
    QVERIFY(deviceRow(true));
}

// Neither the same password nor a wrong old one repeated as the new one is
// sent: the refusals come from this device and count no failed attempt.
void tst_AccountJourney::samePasswordNeverReachesTheServer()
{
    QList<SeenBox> seen = submitChange(FirstPassword, FirstPassword);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().title, QStringLiteral("Notice"));
    QCOMPARE(seen.first().text, QStringLiteral("The new password must be different from the old password"));
    seen = submitChange(QStringLiteral("wrong pw 9"), QStringLiteral("wrong pw 9"));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().text, QStringLiteral("Invalid password"));
    QCOMPARE(window()->settingsStore().failedLoginAttempts(), 0);
    QVERIFY(window()->loggedIn);
}

// A logout asked for by an event that the logout's own close delivers while
// it waits for the account's requests (the idle time-out, a device dropped
// from the account) is the same logout: it changes nothing meanwhile, and
// the first one ends the session once.
void tst_AccountJourney::logoutAskedAgainWhileItsCloseWaits()
{
    QVERIFY(window()->loggedIn);
    bool screenKept = false;
    bool askedWhileWaiting = false;
    const auto boxes = logOutAsking([&] {
        askedWhileWaiting = PeltoSessionContext::isLoggingOut();
        window()->logout(false, PeltoUtil::LogoffInactivity);
        screenKept = window()->currentScreen() == static_cast<peltoScreen *>(screen())
                     && PeltoSessionContext::current();
    });
    QVERIFY(boxes);
    QVERIFY(askedWhileWaiting);
    QVERIFY(screenKept);
    for (const SeenBox &box : qAsConst(*boxes))
        QVERIFY2(!box.text.contains(QLatin1String("inactivity")), qPrintable(box.text));
    QVERIFY(!window()->loggedIn);
    QVERIFY(!PeltoSessionContext::current());
    QCOMPARE(window()->currentScreen(), static_cast<peltoScreen *>(login()));

    typeAndLogIn(FirstPassword);
    QVERIFY(waitForSession());
    QVERIFY(openSettingsRow(1, accountPage()));
}

// The tick's message check, asked for while a logout's close waits, starts
// nothing: begun then, its end would reach a window that may be gone (a
// restart), and the check would hold the next close for ever.
void tst_AccountJourney::checkAskedWhileACloseWaitsStartsNothing()
{
    QVERIFY(window()->loggedIn);
    bool askedWhileWaiting = false;
    int checksBefore = -1;
    int checksAfter = -1;
    const auto boxes = logOutAsking([&] {
        askedWhileWaiting = PeltoSessionContext::isLoggingOut();
        checksBefore = liveServiceCounts[msgrecvType].load();
        window()->refreshStart();
        checksAfter = liveServiceCounts[msgrecvType].load();
    });
    QVERIFY(boxes);
    QVERIFY(askedWhileWaiting);
    QCOMPARE(checksAfter, checksBefore);
    QVERIFY(!PeltoSessionContext::current());
    QTRY_COMPARE_WITH_TIMEOUT(liveServiceCounts[msgrecvType].load(), 0, 10000);

    typeAndLogIn(FirstPassword);
    QVERIFY(waitForSession());
    QVERIFY(openSettingsRow(1, accountPage()));
}

// The server refuses a wrong old password; the third refusal in a row logs
// out. The count is the one the login keeps.
void tst_AccountJourney::threeWrongPasswordsLogOut()
{
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const QList<SeenBox> seen = submitChange(QStringLiteral("wrong pw 9"), SecondPassword);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first().text, QStringLiteral("Invalid password"));
        QCOMPARE(window()->settingsStore().failedLoginAttempts(), attempt);
        QVERIFY(window()->loggedIn);
    }
    const QList<SeenBox> seen = submitChange(QStringLiteral("wrong pw 9"), SecondPassword);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().text, QStringLiteral("Invalid password attempts has been exceeded"));
    QTRY_VERIFY_WITH_TIMEOUT(!window()->loggedIn, 10000);
    QCOMPARE(window()->currentScreen(), static_cast<peltoScreen *>(login()));
    QCOMPARE(window()->settingsStore().failedLoginAttempts(), 3);
}

// A second installation joins the account; the first changes the password.
// Afterwards the old password no longer opens the first installation.
void tst_AccountJourney::changeOnOneInstall()
{
    useInstall(QStringLiteral("B"));
    QVERIFY(registerAccount(FirstPassword, true));
    useInstall(QStringLiteral("A"));
    typeAndLogIn(FirstPassword);
    QVERIFY(waitForSession());
    QCOMPARE(window()->settingsStore().failedLoginAttempts(), 0);

    QVERIFY(openSettingsRow(1, accountPage()));
    QCOMPARE(accountPage()->form()->lvDevices->count(), 2);
    QVERIFY(deviceRow(true) && deviceRow(false));
    // Both installs are named after this machine and the system it runs;
    // the other's last login (a moment ago) is its date and time in full.
    const QString machine = QStringLiteral("Desktop ")
                            + QHostInfo::localHostName().remove(QRegularExpression(QStringLiteral("\\.local$")))
                            + QStringLiteral(" (Linux)");
    QCOMPARE(deviceRow(true)->text(), machine);
    QCOMPARE(deviceRow(false)->text(), machine);
    QCOMPARE(deviceRow(true)->loginText(), QStringLiteral("This install"));
    const QString login = deviceRow(false)->loginText();
    QVERIFY2(login.startsWith(QStringLiteral("Last Login: ")), qPrintable(login));
    const QDateTime when = QDateTime::fromString(login.mid(12), Qt::TextDate);
    QVERIFY2(when.isValid(), qPrintable(login));
    QCOMPARE(when, QDateTime::fromSecsSinceEpoch(deviceRow(false)->lastLogin));
    QVERIFY(grab(screen(), QStringLiteral("ScrSession-accountPage-twoInstalls")));

    const QList<SeenBox> seen = submitChange(FirstPassword, SecondPassword);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().title, QStringLiteral("Success!"));
    QCOMPARE(seen.first().text,
             QStringLiteral("Your password has been changed.\nPlease update your other devices promptly"));
    QTRY_COMPARE_WITH_TIMEOUT(ui()->contentStack->currentWidget(), static_cast<QWidget *>(accountPage()), 30000);

    window()->logout(false, PeltoUtil::logoff_t(0));
    QTRY_VERIFY_WITH_TIMEOUT(!window()->loggedIn, 10000);
    auto refused = answerNextBox(QString(), 30000);
    typeAndLogIn(FirstPassword);
    QTRY_VERIFY_WITH_TIMEOUT(!refused->isEmpty(), 30000);
    stopAnswering();
    QVERIFY(!window()->loggedIn);
}

// The second installation learns of the change at its next login, asks once
// and takes the new password.
void tst_AccountJourney::otherInstallUpdates()
{
    useInstall(QStringLiteral("B"));
    auto prompt = answerBoxes({QStringLiteral("&UPDATE NOW")}, {}, 60000);
    typeAndLogIn(FirstPassword);
    QTRY_VERIFY_WITH_TIMEOUT(window()->loggedIn && !prompt->isEmpty(), 60000);
    stopAnswering();
    QCOMPARE(prompt->first().title, QStringLiteral("Update Password"));
    QCOMPARE(prompt->first().text, QStringLiteral("Our records show that you've changed your password on another "
                                                  "device. You will need to update the password for this device."));
    PeltoUpdatePasswordPage *page = ui()->updatePasswordPage;
    QTRY_COMPARE_WITH_TIMEOUT(ui()->contentStack->currentWidget(), static_cast<QWidget *>(page), 30000);
    QVERIFY(grab(screen(), QStringLiteral("ScrSession-updatePasswordPage-shown")));

    // Once only in the life of the screen.
    emit window()->signalPasswordChangeReceived();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(!openBox());

    // The fresh page still lets SUBMIT through; nothing under four
    // characters is sent.
    const bool errorBoxes = errorBoxesShown();
    auto invalid = answerNextBox(QStringLiteral("&Dismiss"), 5000);
    QTest::mouseClick(page->form()->updPwdSubmitButton, Qt::LeftButton);
    if (errorBoxes) {
        QTRY_VERIFY_WITH_TIMEOUT(!invalid->isEmpty(), 5000);
        QCOMPARE(invalid->first().text, QStringLiteral("Invalid password."));
    }
    stopAnswering();
    QCOMPARE(ui()->contentStack->currentWidget(), static_cast<QWidget *>(page));

    QTest::keyClicks(page->form()->updPwdNewPwdLineEdit, SecondPassword);
    auto done = answerNextBox(QStringLiteral("&OK"), 60000);
    QTest::mouseClick(page->form()->updPwdSubmitButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!done->isEmpty(), 60000);
    stopAnswering();
    QCOMPARE(done->first().title, QStringLiteral("Success!"));
    QCOMPARE(done->first().text, QStringLiteral("Your password has been updated on this device."));
    QTRY_COMPARE_WITH_TIMEOUT(ui()->contentStack->currentWidget(), static_cast<QWidget *>(accountPage()), 30000);
}

// The first installation, opened with the new password, suspends the
// second from its device list; the second can no longer log in.
void tst_AccountJourney::suspendTheOtherInstall()
{
    useInstall(QStringLiteral("A"));
    typeAndLogIn(SecondPassword);
    QVERIFY(waitForSession());
    QVERIFY(openSettingsRow(1, accountPage()));
    MenuDevice *other = deviceRow(false);
    QVERIFY(other);
    const QString otherText = other->device->detail;
    QListWidget *list = accountPage()->form()->lvDevices;
    auto asked = answerNextBox(QStringLiteral("&Yes"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!other->hitRect.isEmpty(), 5000);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(other).topLeft() + other->hitRect.center());
    QTRY_VERIFY_WITH_TIMEOUT(!asked->isEmpty(), 5000);
    stopAnswering();
    QCOMPARE(asked->first().text, QStringLiteral("Suspend %1 from your account?").arg(otherText));
    QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 30000);
    QVERIFY(deviceRow(true));
}

// This installation's row offers the reset: cancelled nothing happens;
// confirmed, the device leaves the account and nothing stays on disk.
void tst_AccountJourney::resetThisInstall()
{
    QListWidget *list = accountPage()->form()->lvDevices;
    MenuDevice *self = deviceRow(true);
    QVERIFY(self);
    // The row's mark is placed when the row is first painted.
    QTRY_VERIFY_WITH_TIMEOUT(!self->hitRect.isEmpty(), 5000);
    const QPoint mark = list->visualItemRect(self).topLeft() + self->hitRect.center();
    auto cancelled = answerNextBox(QStringLiteral("&Cancel"), 5000);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, mark);
    QTRY_VERIFY_WITH_TIMEOUT(!cancelled->isEmpty(), 5000);
    stopAnswering();
    QCOMPARE(cancelled->first().title, QStringLiteral("Are you sure?"));
    QVERIFY(window()->loggedIn);
    QVERIFY(databaseFileExists());

    auto confirmed = answerNextBox(QStringLiteral("&Reset Now"), 5000);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, mark);
    QTRY_VERIFY_WITH_TIMEOUT(!confirmed->isEmpty(), 5000);
    stopAnswering();
    QTRY_VERIFY_WITH_TIMEOUT(!window()->loggedIn && !databaseFileExists(), 30000);
    QCOMPARE(window()->currentScreen(), static_cast<peltoScreen *>(login()));
    QVERIFY(window()->settingsStore().allKeys().size() <= 1);

    // The suspended second installation is refused at its login.
    useInstall(QStringLiteral("B"));
    auto refused = answerNextBox(QString(), 30000);
    typeAndLogIn(SecondPassword);
    QTRY_VERIFY_WITH_TIMEOUT(!refused->isEmpty(), 30000);
    stopAnswering();
    QVERIFY(!window()->loggedIn);
}

// A message check that finds this install gone from the account while its
// reset waits for the suspension (which is what took it out) leaves the
// reset to finish: no "suspended" notice, nothing of the account kept.
void tst_AccountJourney::resetGoesOnWhenACheckFindsTheDeviceGone()
{
    useInstall(QStringLiteral("D"));
    QVERIFY(registerAccount(SecondPassword, true));
    QVERIFY(openSettingsRow(1, accountPage()));
    QListWidget *list = accountPage()->form()->lvDevices;
    MenuDevice *self = deviceRow(true);
    QVERIFY(self);
    QTRY_VERIFY_WITH_TIMEOUT(!self->hitRect.isEmpty(), 5000);
    const QPoint mark = list->visualItemRect(self).topLeft() + self->hitRect.center();

    // The suspension waits on a server that never answers.
    SilentServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    auto restore = useSilentServer(silent);
    auto confirmed = answerNextBox(QStringLiteral("&Reset Now"), 5000);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, mark);
    QTRY_VERIFY_WITH_TIMEOUT(!confirmed->isEmpty(), 5000);
    stopAnswering();
    QTRY_VERIFY_WITH_TIMEOUT(!silent.held.isEmpty(), 10000);
    QVERIFY(window()->loggedIn);

    auto boxes = answerBoxes({QStringLiteral("&Dismiss"), QStringLiteral("&Dismiss"), QStringLiteral("&Dismiss")},
                             {}, 30000);
    window()->deviceLeftAccount();
    for (QTcpSocket *socket : qAsConst(silent.held))
        socket->abort();
    QTRY_VERIFY_WITH_TIMEOUT(!window()->loggedIn && !databaseFileExists(), 30000);
    stopAnswering();
    QCOMPARE(window()->currentScreen(), static_cast<peltoScreen *>(login()));
    for (const SeenBox &box : qAsConst(*boxes))
        QVERIFY2(!box.text.contains(QLatin1String("suspended")), qPrintable(box.text));
}

// Termination asks twice and needs the password; afterwards nothing of the
// account is left on this installation.
void tst_AccountJourney::terminateFromThePage()
{
    useInstall(QStringLiteral("C"));
    QVERIFY(registerAccount(SecondPassword, true));
    QVERIFY(openSettingsRow(1, accountPage()));

    const int boxes = errorBoxesShown() ? 3 : 2;
    auto empty = answerBoxes({QStringLiteral("&Yes"), QStringLiteral("&Terminate"), QStringLiteral("&Dismiss")}, {},
                             10000);
    QTest::mouseClick(accountPage()->form()->terminateApp, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(empty->size(), boxes, 10000);
    stopAnswering();
    QCOMPARE(empty->at(0).title, QStringLiteral("Warning!"));
    QVERIFY(empty->at(0).text.contains(UserId));
    QCOMPARE(empty->at(1).title, QStringLiteral("Terminate Pelto account"));
    if (boxes == 3)
        QCOMPARE(empty->at(2).text, QStringLiteral("no password entered"));
    QVERIFY(window()->loggedIn);
    QVERIFY(databaseFileExists());

    auto typed = answerBoxes({QStringLiteral("&Yes"), QStringLiteral("&Terminate")}, [](peltoMessageBox *box) {
        if (box->titleLabel.text() == QLatin1String("Terminate Pelto account"))
            box->passwordEdit.setText(SecondPassword);
    }, 10000);
    QTest::mouseClick(accountPage()->form()->terminateApp, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(typed->size(), 2, 10000);
    stopAnswering();
    QTRY_VERIFY_WITH_TIMEOUT(!window()->loggedIn && !databaseFileExists(), 60000);
    QVERIFY(QDir(dataDirectory).entryList(QDir::Files | QDir::NoDotAndDotDot).isEmpty());
}

QTEST_MAIN(tst_AccountJourney)
#include "tst_accountjourney.moc"
