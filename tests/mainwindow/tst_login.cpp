// Login journeys of the main window against the loopback server: a new
// account registered and logged in, logged out and in again; rejected
// passwords counted and locked out with the program's steady clock moved by
// the test; the half-hour renewal; a completion that arrives after logout; the
// logout reasons; logins refused for the computer's clock, which count for
// nothing, and an offline session's retries refused for it, once per spacing
// and told once; the spans of a session (idle time, renewal, offline retry,
// upgrade notice, lock-out) untouched by the machine's clock set meanwhile;
// failed renewals retried a minute after boot as days after it;
// and a login refused for certificate dates on the boot of the last one,
// which opens the offline session and says why.

#include "LoginJourney.h"
#include "testlib/CannedReplyServer.h"
#include "testlib/ScreenGrab.h"
#include "testlib/TestCertificates.h"

#include "app/PeltoPasswordCacheFiles.h"
#include "forms/ui_ScrSession.h"
#include "peltowidgets/MenuConfig.h"
#include "services/PeltoAccountinfoService.h"
#include "services/PeltoContactValidatorService.h"
#include "services/PeltoLoginService.h"
#include "services/PeltoUserlistService.h"
#include "session/ScrSession.h"
#include "testlib/IdleLogoutStep.h"
#include "testlib/TestHeldClocks.h"
#include "testlib/TestSteadyClock.h"
#include "testlib/TestWallClock.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {
const QString UserId = QStringLiteral("loginjourney");
const QString Password = QStringLiteral("login pw 1");
const QString LockText = QStringLiteral("Due to invalid login attempts you cannot attempt to log in for %1 seconds");

// A refusal of the request's time that names the server's true time, as a
// server that disagrees with every signature: the one re-signed resend is
// refused too, so the refusal cannot be mended.
QByteArray timeRefusal()
{
    return "{\"code\":9,\"reason\":\"time\",\"now\":" + QByteArray::number(QDateTime::currentSecsSinceEpoch())
        + "}";
}
}

class tst_Login : public QObject
{
    Q_OBJECT

    LoginJourney journey;
    peltoMain *window() { return journey.window(); }
    // For its life every login goes to a stand-in server that refuses it for
    // the time, with this computer's clock 6 minutes ahead of the server's;
    // the loopback server again after.
    struct ClockRefusal {
        explicit ClockRefusal(LoginJourney &journey_)
            : journey(journey_), server(QFileInfo(journey_.fixture.server()->caFile()).absolutePath(), timeRefusal)
        {
            PeltoUtil::useServer(server.baseUrl(), journey.fixture.server()->credential().toUtf8());
        }
        ~ClockRefusal() { journey.useServer(); }
        ClockRefusal(const ClockRefusal &) = delete;
        ClockRefusal &operator=(const ClockRefusal &) = delete;
        // What the user reads of the refusal.
        static QString text()
        {
            return QStringLiteral("Your computer's clock is 6 minutes ahead of the server's. Set it right and try again.");
        }

        LoginJourney &journey;
        CannedReplyServer server;
        TestWallClock::Shifted clock{360};
    };

    // Stand-in servers' certificates out of their dates, under an authority
    // the program trusts beside the loopback server's: a folder each.
    QTemporaryDir certificates;

    bool makeDatedCertificates()
    {
        const QString authority = certificates.filePath(QStringLiteral("authority"));
        const QString local = QStringLiteral("IP:127.0.0.1,DNS:localhost");
        if (!TestCertificates::makeAuthority(authority, QStringLiteral("Dates CA"), TestCertificates::backdated(3650))
            || !TestCertificates::makeServer(authority, QStringLiteral("not-yet-valid"), QStringLiteral("localhost"),
                                             local, TestCertificates::days(10, 40))
            || !TestCertificates::makeServer(authority, QStringLiteral("expired"), QStringLiteral("localhost"), local,
                                             TestCertificates::days(-40, -10)))
            return false;
        for (const QString &name : {QStringLiteral("not-yet-valid"), QStringLiteral("expired")}) {
            const QString folder = certificates.filePath(name);
            if (!QDir().mkpath(folder)
                || !QFile::copy(authority + QLatin1Char('/') + name + QStringLiteral(".pem"),
                                folder + QStringLiteral("/server.pem"))
                || !QFile::copy(authority + QLatin1Char('/') + name + QStringLiteral(".key"),
                                folder + QStringLiteral("/server-key.pem")))
                return false;
        }
        // The file the test's deployment names, read with the first request.
        QByteArray pem;
        for (const QString &ca : {qEnvironmentVariable("PELTO_BUILD_DIR") + QStringLiteral("/server-certs/ca.pem"),
                                  authority + QStringLiteral("/ca.pem")}) {
            QFile file(ca);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            pem += file.readAll();
        }
        QFile trusted(qEnvironmentVariable("PELTO_TEST_HOME") + QStringLiteral("/trusted-authorities.pem"));
        return trusted.open(QIODevice::WriteOnly | QIODevice::Truncate) && trusted.write(pem) == pem.size();
    }

    void logOutIfIn()
    {
        if (window()->loggedIn)
            window()->logout();
        QVERIFY(!window()->loggedIn);
    }

    // Logs in while the server is stopped, so the session opens on local
    // data, then starts the server again.
    bool openOfflineSession()
    {
        journey.fixture.server()->stop();
        journey.typeAndLogIn(Password);
        const bool offline = journey.waitForSession();
        const bool started = journey.fixture.server()->start();
        journey.useServer();
        return offline && started;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(certificates.isValid());
        QVERIFY(makeDatedCertificates());
        QVERIFY(journey.start(UserId, Password));
    }

    void cleanup()
    {
        stopAnswering();
        peltoMessageBox::closeAll();
    }

    void cleanupTestCase() { journey.end(); }

    void registeredAccountIsInItsSession()
    {
        peltoMain *w = window();
        QVERIFY(w->loggedIn);
        QVERIFY(!w->loginInProgress);
        QVERIFY(w->reloginMode);
        QVERIFY(w->userList);
        QVERIFY(w->convoList);
        QVERIFY(w->session);
        QCOMPARE(w->session, PeltoSessionContext::current());
        QCOMPARE(journey.settings().value(QStringLiteral("lastuser")).toString(), UserId);
        QCOMPARE(journey.settings().failedLoginAttempts(), 0);
        QVERIFY(!journey.settings().firstLogin());
    }

    // In a session the login is renewed every half hour on the tick: not at
    // the half hour, at once after it; the answer restarts the period. A
    // failed renewal (server down) gives the period back, so the next tick
    // tries again.
    void halfHourRelogin()
    {
        peltoMain *w = window();
        QVERIFY(w->loggedIn && w->reloginMode);
        TestSteadyClock clock;
        // The clock jumps by an hour here: on a slow machine a session tick
        // in between would see an hour without input and log out. This test
        // is about the renewal alone.
        ScrSession::logoutBlocked = true;
        auto unblock = qScopeGuard([] { ScrSession::logoutBlocked = false; });
        const qint64 start = clock.now();
        w->loginTime = start;

        clock.advance(1800);
        QVERIFY(w->checkRelogin());
        QCOMPARE(w->loginTime, start);
        clock.advance(1);
        QVERIFY(w->checkRelogin());
        QCOMPARE(w->loginTime, start + 120);
        clock.advance(5);
        QTRY_COMPARE_WITH_TIMEOUT(w->loginTime, clock.now(), 30000);

        journey.fixture.server()->stop();
        clock.advance(1801);
        const qint64 failedAt = clock.now();
        QVERIFY(w->checkRelogin());
        QTRY_COMPARE_WITH_TIMEOUT(w->loginTime, failedAt - 1920, 60000);
        QVERIFY(w->loggedIn);

        QVERIFY(journey.fixture.server()->start());
        journey.useServer();
        clock.advance(1);
        QVERIFY(w->checkRelogin());
        QTRY_COMPARE_WITH_TIMEOUT(w->loginTime, clock.now(), 30000);
        QVERIFY(w->loggedIn);
        QVERIFY(w->reloginMode);
    }

    void logoutThenLogin()
    {
        peltoMain *w = window();
        QVERIFY(w->loggedIn);
        QSignalSpy loggingOut(w, &peltoMain::loggingout);
        w->logout();
        QCOMPARE(loggingOut.size(), 1);
        QVERIFY(!w->loggedIn);
        QVERIFY(!w->reloginMode);
        QCOMPARE(w->loginTime, qint64(0));
        QVERIFY(!w->userList);
        QVERIFY(!w->convoList);
        QVERIFY(!w->session);
        QVERIFY(!PeltoSessionContext::current());
        QCOMPARE(w->currentScreen(), static_cast<peltoScreen *>(journey.login()));
        QCOMPARE(journey.page(), int(ScrLogin::LoginPage));
        QVERIFY(journey.login()->isVisible());
        QVERIFY(journey.login()->isEnabled());
        QVERIFY(!journey.settings().autoLogin());
        QVERIFY(readPasswordCache().isEmpty());
        QVERIFY(!QFile::exists(dataDirectory + QStringLiteral("/pcc.pel")));

        journey.typeAndLogIn(Password);
        QVERIFY(journey.waitForSession());
        QVERIFY(w->reloginMode);
        QVERIFY(w->userList && w->convoList);
        QVERIFY(w->sessionScreenWidget()->isVisible());
        QVERIFY(ScreenGrab::save(w->sessionScreenWidget(), QStringLiteral("ScrSession"), QStringLiteral("sessionScreen"),
                                 QStringLiteral("loggedInAgain")) > 8);
    }

    // The server is out of reach at login: the session opens on local data, a
    // login is tried ten seconds later and then on each tick, never two at
    // once, and the session is renewed once the server is back.
    void offlineLoginRetriesUntilTheServerIsBack()
    {
        logOutIfIn();
        peltoMain *w = window();
        TestSteadyClock clock;
        journey.fixture.server()->stop();
        journey.typeAndLogIn(Password);
        QVERIFY(journey.waitForSession());
        QVERIFY(!w->reloginMode);
        QCOMPARE(w->loginRetryTime, clock.now() + 10);
        // The retry logs in with the password kept for it.
        QVERIFY(!readPasswordCache().isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
        QVERIFY(w->checkRelogin());
        QCOMPARE(journey.liveLogins(), 0);
        clock.advance(11);
        QVERIFY(w->checkRelogin());
        QVERIFY(w->loginInProgress);
        QCOMPARE(journey.liveLogins(), 1);
        for (int tick = 0; tick < 3; ++tick)
            QVERIFY(w->checkRelogin());
        QCOMPARE(journey.liveLogins(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!w->loginInProgress, 30000);
        QVERIFY(w->loggedIn);
        QVERIFY(!w->reloginMode);
        QCOMPARE(w->currentScreen(), static_cast<peltoScreen *>(w->sessionScreenWidget()));

        QVERIFY(journey.fixture.server()->start());
        journey.useServer();
        clock.advance(11);
        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
        QVERIFY(w->checkRelogin());
        QVERIFY(w->loginInProgress);
        QTRY_VERIFY_WITH_TIMEOUT(!w->loginInProgress, 30000);
        QVERIFY(w->reloginMode);
        QCOMPARE(w->loginTime, clock.now());
        QVERIFY(w->loggedIn);
        // Auto-login is off: the kept password goes with the renewed session.
        QVERIFY(readPasswordCache().isEmpty());
    }

    void loginLockSeconds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("1") << 1 << qint64(15);
        QTest::newRow("2") << 2 << qint64(30);
        QTest::newRow("3") << 3 << qint64(60);
        QTest::newRow("4") << 4 << qint64(120);
        QTest::newRow("5") << 5 << qint64(240);
        QTest::newRow("10") << 10 << qint64(7680);
        // Past 32 bits: the lock must not wrap.
        QTest::newRow("30") << 30 << qint64(8053063680);
        QTest::newRow("huge stored count") << 5000 << (qint64(1) << 61);
    }

    void loginLockSeconds()
    {
        QFETCH(int, count);
        QFETCH(qint64, seconds);
        QCOMPARE(peltoMain::loginLockSeconds(count), seconds);
    }

    // Wrong passwords with the clocks in the test's hand: no lock for the
    // first two (a retry within the same second is refused), 60 s from the
    // third, nothing sent inside the lock while the notice counts down, and
    // the counter gone with the next accepted login. The stored end is the
    // machine's clock's; the lock runs on the steady clock.
    void wrongPasswordsLockOut()
    {
        logOutIfIn();
        TestHeldClocks clock;
        PeltoSettings &settings = journey.settings();

        QCOMPARE(journey.refusedLogin(QStringLiteral("wrong one")), QStringLiteral("Invalid password"));
        QCOMPARE(settings.failedLoginAttempts(), 1);
        QCOMPARE(settings.nextPermittedRetry(), clock.now());
        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
        QCOMPARE(journey.refusedLogin(Password), LockText.arg(1));
        QCOMPARE(journey.liveLogins(), 0);

        clock.advance(1);
        QCOMPARE(journey.refusedLogin(QStringLiteral("wrong two")), QStringLiteral("Invalid password"));
        clock.advance(1);
        QCOMPARE(journey.refusedLogin(QStringLiteral("wrong three")), LockText.arg(60));
        QCOMPARE(settings.failedLoginAttempts(), 3);
        QCOMPARE(settings.nextPermittedRetry(), clock.now() + 60);
        QCOMPARE(journey.page(), int(ScrLogin::LoginPage));

        // Inside the lock even the right password sends nothing.
        clock.advance(26);
        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
        QCOMPARE(journey.refusedLogin(Password), LockText.arg(34));
        QCOMPARE(journey.liveLogins(), 0);
        clock.advance(34);
        QCOMPARE(journey.refusedLogin(Password), LockText.arg(1));
        QCOMPARE(journey.liveLogins(), 0);
        QVERIFY(!window()->loginInProgress);
        QCOMPARE(settings.failedLoginAttempts(), 3);
        QVERIFY(journey.login()->isEnabled());

        clock.advance(1);
        journey.typeAndLogIn(Password);
        QVERIFY(journey.waitForSession());
        QCOMPARE(settings.failedLoginAttempts(), 0);
    }

    // A login inside the lock tells the seconds still to wait, rounded up;
    // the lock itself does not move. The wall clock reads whole seconds: a
    // reading 59 s after the lock began stands for 59.0 to 59.9 s, 0.1 to
    // 1 s left. The lock's end second still refuses.
    void lockOutTellsTheSecondsLeft_data()
    {
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("left");
        QTest::newRow("right after the lock") << 0 << 60;
        QTest::newRow("26 s later") << 26 << 34;
        QTest::newRow("59.5 s later") << 59 << 1;
        QTest::newRow("its end second") << 60 << 1;
        QTest::newRow("after it ends") << 61 << 0;
    }
    void lockOutTellsTheSecondsLeft()
    {
        QFETCH(int, after);
        QFETCH(int, left);
        logOutIfIn();
        TestWallClock::Held clock;
        const qint64 lockedAt = clock.now();
        // As the third rejected password leaves it in an older version: the
        // end alone, told by the machine's clock.
        PeltoSettings &settings = journey.settings();
        settings.remove(QLatin1String(PeltoSettings::NextPermittedRetryBoot));
        settings.setValue(QLatin1String(PeltoSettings::FailedLoginAttempts), 3);
        settings.setValue(QLatin1String(PeltoSettings::NextPermittedRetry), qlonglong(lockedAt + 60));
        clock.set(lockedAt + after);
        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
        if (left > 0) {
            QCOMPARE(journey.refusedLogin(Password), LockText.arg(left));
            QCOMPARE(journey.liveLogins(), 0);
            QCOMPARE(settings.nextPermittedRetry(), lockedAt + 60);
            QCOMPARE(settings.failedLoginAttempts(), 3);
        } else {
            journey.typeAndLogIn(Password);
            QVERIFY(journey.waitForSession());
            QCOMPARE(settings.failedLoginAttempts(), 0);
        }
    }

    // A stored retry time past 32 bits is compared whole; from then on the
    // steady clock measures what was left.
    void lockOutComparesAllSixtyFourBits()
    {
        logOutIfIn();
        const qint64 farFuture = (qint64(1) << 32) + 1000;
        TestWallClock::Held clock(farFuture - 10);
        TestSteadyClock steady;
        journey.settings().remove(QLatin1String(PeltoSettings::NextPermittedRetryBoot));
        journey.settings().setValue(QLatin1String(PeltoSettings::FailedLoginAttempts), 3);
        journey.settings().setValue(QLatin1String(PeltoSettings::NextPermittedRetry), qlonglong(farFuture));
        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
        QCOMPARE(journey.refusedLogin(Password), LockText.arg(10));
        QCOMPARE(journey.liveLogins(), 0);

        clock.set(farFuture + 1);
        steady.advance(11);
        journey.typeAndLogIn(Password);
        QVERIFY(journey.waitForSession());
        QCOMPARE(journey.settings().failedLoginAttempts(), 0);
    }

    // The completion of a request that ends after logout only releases it:
    // nothing shown, nothing refreshed, the request gone.
    void completionAfterLogoutOnlyReleases()
    {
        peltoMain *w = window();
        if (!w->loggedIn) {
            journey.typeAndLogIn(Password);
            QVERIFY(journey.waitForSession());
        }
        auto *service = new PeltoUserlistService;
        QPointer<PeltoService> alive(service);
        int steps = 0;
        int handled = -1;
        auto executed = std::make_shared<std::atomic<bool>>(false);
        connect(service, &PeltoService::serviceExecuteDone, service, [executed] { executed->store(true); },
                Qt::DirectConnection);
        connect(service, &PeltoService::serviceExecuteDone, w, [&](PeltoService *svc) {
            handled = w->finishRequest(svc, true, [&](bool) { ++steps; }) ? 1 : 0;
        }, Qt::QueuedConnection);
        PeltoService::submit(service);
        // The request has finished in its thread before the user logs out; its
        // completion reaches the window afterwards. The wait serves no events,
        // so the queued completion cannot be handled before the logout.
        QDeadlineTimer deadline(10000);
        while (!executed->load() && !deadline.hasExpired())
            QThread::msleep(5);
        QVERIFY(executed->load());
        auto seen = answerNextBox(QStringLiteral("OK"), 500);
        w->logout();
        QTRY_COMPARE_WITH_TIMEOUT(handled, 0, 10000);
        QCOMPARE(steps, 0);
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 10000);
        // Only the logout's own notice was on the screen.
        for (const SeenBox &box : *seen)
            QCOMPARE(box.text, QStringLiteral("Logging out, please wait"));
    }

    // A failed reply that lands after the logout (its session closed under
    // it) tells the user nothing: the next box is the login's own.
    void failedReplyAfterLogoutShowsNothing_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("account information") << 0;
        QTest::newRow("contact lookup") << 1;
        QTest::newRow("password update page") << 2;
        QTest::newRow("device suspension") << 3;
    }

    void failedReplyAfterLogoutShowsNothing()
    {
        QFETCH(int, which);
        peltoMain *w = window();
        if (!w->loggedIn) {
            journey.typeAndLogIn(Password);
            QVERIFY(journey.waitForSession());
        }
        auto logoutSeen = answerNextBox(QStringLiteral("OK"), 500);
        w->logout();
        QVERIFY(!w->loggedIn);
        QTRY_VERIFY_WITH_TIMEOUT(!openBox(), 5000);

        PeltoService *reply = nullptr;
        if (which == 1)
            reply = new PeltoContactValidatorService(PeltoCore::PeltoContactIds());
        else
            reply = new PeltoAccountinfoService;
        reply->success = false;
        reply->errorText = QStringLiteral("Pelto status is blob.");
        auto seen = answerNextBox(QStringLiteral("OK"), 1000);
        switch (which) {
        case 0: w->devinfoDone(reply); break;
        case 1: w->contactDone(reply); break;
        case 2: w->slotUpdatePasswordShow(reply); break;
        default: w->suspendDone(reply); break;
        }
        QTest::qWait(1200);
        QVERIFY2(seen->isEmpty(), qPrintable(seenTexts(*seen)));
        // Never submitted, so no reaper takes it.
        delete reply;
    }

    // A settings row blocks the rail and the list until its page answers.
    // Logged out before the answer, the next session starts with the rail,
    // the list and the user buttons live, and a row runs its whole cycle.
    static QString seenTexts(const QList<SeenBox> &seen)
    {
        QStringList texts;
        for (const SeenBox &box : seen)
            texts.append(QLatin1Char('"') + box.text + QLatin1Char('"'));
        return QStringLiteral("boxes seen: ") + texts.join(QStringLiteral(", "));
    }

    void settingsRowCutShortByLogout_data()
    {
        QTest::addColumn<int>("reason");
        QTest::newRow("user") << int(PeltoUtil::LogoffUser);
        QTest::newRow("inactivity") << int(PeltoUtil::LogoffInactivity);
        QTest::newRow("sleep without a saved password") << int(PeltoUtil::LogoffSleep);
    }

    void settingsRowCutShortByLogout()
    {
        QFETCH(int, reason);
        peltoMain *w = window();
        if (!w->loggedIn) {
            journey.typeAndLogIn(Password);
            QVERIFY(journey.waitForSession());
        }
        ScrSession *screen = w->sessionScreenWidget();
        Ui_ScrSession *ui = screen->form();
        const QList<QObject *> guarded{ui->lvConfig, ui->optionButton, ui->addUser, ui->userButton, ui->whoicon};
        auto clickRow = [ui](int row) {
            const QRect rect = ui->lvConfig->visualItemRect(ui->lvConfig->item(row));
            QTest::mouseClick(ui->lvConfig->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        };
        QTest::mouseClick(ui->optionButton, Qt::LeftButton);
        QCOMPARE(ui->contentStack->currentWidget(), ui->optionsPage);
        // The account row's request is under way; its answer is queued
        // behind the logout.
        clickRow(1);
        for (QObject *object : guarded)
            QVERIFY(object->signalsBlocked());
        // Patient: on a busy machine the logout's wait for its requests can
        // outlast a short watch before the reason's box comes.
        auto seen = answerBoxes({QStringLiteral("Dismiss"), QStringLiteral("Dismiss")}, {}, 15000);
        w->logout(false, PeltoUtil::logoff_t(reason));
        QVERIFY(!w->loggedIn);
        if (reason != PeltoUtil::LogoffUser) {
            const QString text = ScrLogin::logoutReasonText(PeltoUtil::logoff_t(reason));
            QTRY_VERIFY2_WITH_TIMEOUT(std::any_of(seen->begin(), seen->end(),
                                                  [&](const SeenBox &box) { return box.text == text; }),
                                      qPrintable(seenTexts(*seen)), 15000);
        }
        stopAnswering();

        journey.typeAndLogIn(Password);
        QVERIFY(journey.waitForSession());
        for (QObject *object : guarded)
            QVERIFY2(!object->signalsBlocked(), qPrintable(object->objectName()));
        for (int i = 0; i < ui->lvConfig->count(); ++i)
            QVERIFY(!static_cast<MenuConfig *>(ui->lvConfig->item(i))->highlighted);
        QTest::mouseClick(ui->userButton, Qt::LeftButton);
        QCOMPARE(ui->contentStack->currentWidget(), ui->friendsPage);
        QTest::mouseClick(ui->optionButton, Qt::LeftButton);
        QCOMPARE(ui->contentStack->currentWidget(), ui->optionsPage);
        QVERIFY(ScreenGrab::save(screen, QStringLiteral("ScrSession"), QStringLiteral("optionsPage"),
                                 QStringLiteral("after-cut-short-row")) > 8);
        QSignalSpy completed(screen, &ScrSession::switchSettingsPageCompleted);
        clickRow(1);
        QTRY_VERIFY_WITH_TIMEOUT(!completed.isEmpty(), 15000);
        QCOMPARE(ui->contentStack->currentWidget(), ui->accountPage);
        QVERIFY(!ui->lvConfig->signalsBlocked());
    }

    void logoutReasonsTellTheUser_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("text");
        QTest::newRow("inactivity") << int(PeltoUtil::LogoffInactivity)
                                    << ScrLogin::logoutReasonText(PeltoUtil::LogoffInactivity);
        QTest::newRow("clock changed") << int(PeltoUtil::LogoffClockChanged)
                                       << ScrLogin::logoutReasonText(PeltoUtil::LogoffClockChanged);
        QTest::newRow("sleep without a saved password") << int(PeltoUtil::LogoffSleep)
                                                         << ScrLogin::logoutReasonText(PeltoUtil::LogoffSleep);
    }

    void logoutReasonsTellTheUser()
    {
        QFETCH(int, reason);
        QFETCH(QString, text);
        peltoMain *w = window();
        if (!w->loggedIn) {
            journey.typeAndLogIn(Password);
            QVERIFY(journey.waitForSession());
        }
        // The "Logging out" notice may be met on the way; the reason comes last.
        auto seen = answerBoxes({QStringLiteral("Dismiss"), QStringLiteral("Dismiss")}, {}, 2000);
        w->logout(false, PeltoUtil::logoff_t(reason));
        auto told = [&] {
            for (const SeenBox &box : *seen)
                if (box.text == text)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(told(), 5000);
        QVERIFY(!w->loggedIn);
        QVERIFY(!w->loginInProgress);
        QCOMPARE(journey.page(), int(ScrLogin::LoginPage));
        QVERIFY(journey.login()->isEnabled());
        if (reason != PeltoUtil::LogoffSleep)
            QVERIFY(!journey.settings().autoLogin());
    }

    // After sleep with a saved password the session is renewed at once,
    // without a box and without asking.
    void sleepWithSavedPasswordLogsInAgain()
    {
        peltoMain *w = window();
        if (!w->loggedIn) {
            journey.typeAndLogIn(Password);
            QVERIFY(journey.waitForSession());
        }
        QVERIFY(w->session);
        QCOMPARE(w->session->savePasswordCache(Password), 1);
        journey.settings().setValue(QLatin1String(PeltoSettings::AutoLogin), true);
        QVERIFY(!readPasswordCache().isEmpty());
        auto seen = answerNextBox(QString(), 1000);
        w->logout(false, PeltoUtil::LogoffSleep);
        QVERIFY(w->loginInProgress);
        QVERIFY(journey.waitForSession());
        QVERIFY(seen->isEmpty());
        QVERIFY(journey.settings().autoLogin());
    }

    // A login refused for the computer's clock, more times than the lock-out
    // needs: each time the clock's words, never the lock-out, nothing counted,
    // and the saved password and auto-login kept for the try once the clock
    // is set (the first try is the saved password's own, after sleep).
    void clockRefusalIsNoRejectedPassword()
    {
        peltoMain *w = window();
        if (!w->loggedIn) {
            journey.typeAndLogIn(Password);
            QVERIFY(journey.waitForSession());
        }
        PeltoSettings &settings = journey.settings();
        QCOMPARE(w->session->savePasswordCache(Password), 1);
        settings.setValue(QLatin1String(PeltoSettings::AutoLogin), true);
        auto forget = qScopeGuard([&] {
            settings.setValue(QLatin1String(PeltoSettings::AutoLogin), false);
            removePasswordCache();
        });

        ClockRefusal refusal(journey);
        QVERIFY(refusal.server.isListening());
        const QString clockText = ClockRefusal::text();

        auto seen = answerNextBox(QStringLiteral("OK"), 30000);
        w->logout(false, PeltoUtil::LogoffSleep);
        QVERIFY(w->loginInProgress);
        const bool shown = QTest::qWaitFor([&] { return !seen->isEmpty(); }, 30000);
        stopAnswering();
        QVERIFY(shown);
        QCOMPARE(seen->first().text, clockText);
        QVERIFY(!w->loggedIn);
        QVERIFY(refusal.server.answered >= 2);
        const int answeredBefore = refusal.server.answered;

        for (int attempt = 0; attempt < 4; ++attempt) {
            QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
            QCOMPARE(journey.refusedLogin(Password), clockText);
            QVERIFY(!w->loginInProgress);
            QVERIFY(!w->loggedIn);
            QCOMPARE(journey.page(), int(ScrLogin::LoginPage));
            QVERIFY(journey.login()->isEnabled());
        }
        // Each refused again after its one re-signed resend.
        QCOMPARE(refusal.server.answered - answeredBefore, 8);
        QCOMPARE(settings.failedLoginAttempts(), 0);
        QVERIFY(settings.autoLogin());
        QVERIFY(!readPasswordCache().isEmpty());

        // The clock set right, the saved password logs in at once.
        journey.useServer();
        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!PeltoSessionContext::current(), 10000);
        refusal.clock.jump(-refusal.clock.offset());
        // What is typed goes unused while a password is saved.
        journey.typeAndLogIn(QStringLiteral("not the saved one"));
        QVERIFY(journey.waitForSession());
        QCOMPARE(settings.failedLoginAttempts(), 0);
    }

    // The spans below with the machine's clock set 2 h either way during
    // the session: none of them moves.
    static void clockSetData()
    {
        QTest::addColumn<qint64>("jump");
        QTest::newRow("clock set 2 h ahead") << qint64(7200);
        QTest::newRow("clock set 2 h behind") << qint64(-7200);
    }

    void logInIfOut()
    {
        if (!window()->loggedIn) {
            journey.typeAndLogIn(Password);
            QVERIFY(journey.waitForSession());
        }
    }

    // The inactivity logout comes after the chosen idle time, neither at
    // once nor later.
    void idleLogoutOnTheSteadyClock_data() { clockSetData(); }
    void idleLogoutOnTheSteadyClock()
    {
        QFETCH(qint64, jump);
        logInIfOut();
        peltoMain *w = window();
        ScrSession *screen = w->sessionScreenWidget();
        TestSteadyClock steady;
        TestWallClock::Shifted wall(0);
        QSignalSpy loggingOut(w, &peltoMain::loggingout);
        screen->setAutoLogoff(60);
        // A logout before its time shows its reason in a box: answered, so
        // that the checks below report it.
        answerBoxes({QString(), QString()});
        wall.jump(jump);
        screen->status();
        QVERIFY(loggingOut.isEmpty());
        steady.advance(60);
        screen->status();
        QVERIFY(loggingOut.isEmpty());
        stopAnswering();
        oneIdleSecondMoreLogsOut(w, screen, steady);
    }

    // The half-hour renewal.
    void reloginSpacingOnTheSteadyClock_data() { clockSetData(); }
    void reloginSpacingOnTheSteadyClock()
    {
        QFETCH(qint64, jump);
        logOutIfIn();
        peltoMain *w = window();
        TestSteadyClock steady;
        TestWallClock::Shifted wall(0);
        journey.typeAndLogIn(Password);
        QVERIFY(journey.waitForSession());
        ScrSession::logoutBlocked = true;
        auto unblock = qScopeGuard([] { ScrSession::logoutBlocked = false; });
        const qint64 start = w->loginTime;

        wall.jump(jump);
        QVERIFY(w->checkRelogin());
        QCOMPARE(w->loginTime, start);
        steady.advance(1801);
        QVERIFY(w->checkRelogin());
        QCOMPARE(w->loginTime, start + 120);
        QTRY_COMPARE_WITH_TIMEOUT(w->loginTime, steady.now(), 30000);
        QVERIFY(w->loggedIn);
    }

    // The offline session's retry, ten seconds after its start.
    void offlineRetryOnTheSteadyClock_data() { clockSetData(); }
    void offlineRetryOnTheSteadyClock()
    {
        QFETCH(qint64, jump);
        logOutIfIn();
        peltoMain *w = window();
        TestSteadyClock steady;
        TestWallClock::Shifted wall(0);
        QVERIFY(openOfflineSession());
        QVERIFY(!w->reloginMode);
        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);

        wall.jump(jump);
        QVERIFY(w->checkRelogin());
        QCOMPARE(journey.liveLogins(), 0);
        QVERIFY(!w->loginInProgress);
        steady.advance(11);
        QVERIFY(w->checkRelogin());
        QVERIFY(w->loginInProgress);
        QTRY_VERIFY_WITH_TIMEOUT(!w->loginInProgress, 30000);
        QVERIFY(w->reloginMode);
        QVERIFY(w->loggedIn);
    }

    // A session opened without the server whose login retries the server
    // then refuses for the computer's clock, every time: the session goes on
    // on local data, tries again once per spacing (120 s), not on every tick,
    // and says why once, not at every try.
    void offlineRetryRefusedForTheClock()
    {
        logOutIfIn();
        peltoMain *w = window();
        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
        TestSteadyClock steady;
        ScrSession::logoutBlocked = true;
        auto unblock = qScopeGuard([] { ScrSession::logoutBlocked = false; });
        QVERIFY(openOfflineSession());
        QVERIFY(!w->reloginMode);
        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
        // The ticks are the test's: each checkRelogin below is one.
        QTimer *tick = w->sessionScreenWidget()->statusTimerObject();
        tick->stop();
        auto ticking = qScopeGuard([tick] { tick->start(); });

        ClockRefusal refusal(journey);
        QVERIFY(refusal.server.isListening());
        const QString clockText = ClockRefusal::text();
        // Every box that comes is seen and closed (more than the ticks below).
        QStringList closeEach;
        for (int box = 0; box < 40; ++box)
            closeEach << QString();
        auto boxes = answerBoxes(closeEach, {}, 120000);

        // The offline retry's first try, refused: a login refused for the
        // clock tries twice (the one re-signed resend).
        steady.advance(11);
        QVERIFY(w->checkRelogin());
        QVERIFY(w->loginInProgress);
        QTRY_VERIFY_WITH_TIMEOUT(!w->loginInProgress && journey.liveLogins() == 0, 30000);
        QCOMPARE(refusal.server.answered, 2);
        QCOMPARE(boxes->size(), 1);
        QCOMPARE(boxes->first().text, clockText);

        int tries = 1;
        for (int spacing = 0; spacing < 3; ++spacing) {
            qint64 since = 0;
            for (const qint64 step : {qint64(0), qint64(1), qint64(60), qint64(59)}) {
                steady.advance(step);
                since += step;
                QVERIFY(w->checkRelogin());
                QVERIFY2(!w->loginInProgress,
                         qPrintable(QStringLiteral("a login %1 s after refusal %2").arg(since).arg(tries)));
            }
            steady.advance(1);
            QVERIFY(w->checkRelogin());
            QVERIFY(w->loginInProgress);
            ++tries;
            QTRY_VERIFY_WITH_TIMEOUT(!w->loginInProgress && journey.liveLogins() == 0, 30000);
            QCOMPARE(refusal.server.answered, 2 * tries);
            QVERIFY2(boxes->size() == 1,
                     qPrintable(QStringLiteral("%1 boxes after %2 refused tries").arg(boxes->size()).arg(tries)));
        }
        QVERIFY(w->loggedIn);
        QVERIFY(!w->reloginMode);
        QCOMPARE(w->currentScreen(), static_cast<peltoScreen *>(w->sessionScreenWidget()));
        QCOMPARE(journey.settings().failedLoginAttempts(), 0);

        // The next session opened without the server is told again.
        w->logout();
        journey.fixture.server()->stop();
        journey.useServer();
        journey.typeAndLogIn(Password);
        const bool offlineAgain = journey.waitForSession();
        QVERIFY(journey.fixture.server()->start());
        PeltoUtil::useServer(refusal.server.baseUrl(), journey.fixture.server()->credential().toUtf8());
        QVERIFY(offlineAgain);
        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
        tick->stop();
        // The session's wait above ended every answerer.
        boxes = answerBoxes(closeEach, {}, 120000);
        steady.advance(11);
        QVERIFY(w->checkRelogin());
        QTRY_VERIFY_WITH_TIMEOUT(!w->loginInProgress && journey.liveLogins() == 0, 30000);
        QCOMPARE(refusal.server.answered, 2 * tries + 2);
        QCOMPARE(boxes->size(), 1);
        QCOMPARE(boxes->first().text, clockText);
        QVERIFY(w->loggedIn);
    }

    // A renewal that fails is tried again by the tick after the spacing, and
    // the half-hour renewals go on, however young the boot: the steady clock
    // starts near 0. A renewal comes when its half hour is over, or at once
    // when a request found the account suspended (asked for).
    void failedReloginRetriedNearBootAndFarFromIt_data()
    {
        QTest::addColumn<qint64>("loginAt");
        QTest::addColumn<qint64>("failsAfter");
        QTest::addColumn<bool>("askedFor");
        QTest::newRow("login 60 s after boot, its half-hour renewal fails")
            << qint64(60) << qint64(1801) << false;
        QTest::newRow("login 118 s after boot, its half-hour renewal fails 1919 s after boot")
            << qint64(118) << qint64(1801) << false;
        QTest::newRow("login 60 s after boot, a renewal asked for at once fails")
            << qint64(60) << qint64(0) << true;
        QTest::newRow("login 200 s after boot, a renewal asked for fails")
            << qint64(200) << qint64(10) << true;
        QTest::newRow("login 200 s after boot, its half-hour renewal fails")
            << qint64(200) << qint64(1801) << false;
        QTest::newRow("login 10 days after boot, its half-hour renewal fails")
            << qint64(864000) << qint64(1801) << false;
    }
    void failedReloginRetriedNearBootAndFarFromIt()
    {
        QFETCH(qint64, loginAt);
        QFETCH(qint64, failsAfter);
        QFETCH(bool, askedFor);
        logOutIfIn();
        peltoMain *w = window();
        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
        auto steady = TestSteadyClock::startingAt(loginAt);
        // Hours pass on the steady clock with no input: this is about the
        // renewal alone.
        ScrSession::logoutBlocked = true;
        auto unblock = qScopeGuard([] { ScrSession::logoutBlocked = false; });
        journey.typeAndLogIn(Password);
        QVERIFY(journey.waitForSession());
        QVERIFY(w->reloginMode);
        QCOMPARE(w->loginTime, loginAt);
        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);

        bool serverDown = true;
        journey.fixture.server()->stop();
        auto serverBack = qScopeGuard([&] {
            if (serverDown && journey.fixture.server()->start())
                journey.useServer();
        });
        steady.advance(failsAfter);
        const qint64 failedAt = steady.now();
        if (askedFor)
            w->forceRelogin = true;
        QVERIFY(w->checkRelogin());
        QCOMPARE(journey.liveLogins(), 1);
        // Failed: due again at once (the tick may be trying it again meanwhile).
        QTRY_VERIFY2_WITH_TIMEOUT(w->loginTime + 1800 < steady.now(),
                                  qPrintable(QStringLiteral("the renewal failed %1 s after boot; the login time "
                                                            "reads %2, so none is due")
                                                 .arg(failedAt)
                                                 .arg(w->loginTime)),
                                  30000);
        QVERIFY(w->loggedIn);

        QVERIFY(journey.fixture.server()->start());
        serverDown = false;
        journey.useServer();
        steady.advance(120);
        QVERIFY(w->checkRelogin());
        QTRY_COMPARE_WITH_TIMEOUT(w->loginTime, steady.now(), 30000);
        for (int period = 0; period < 2; ++period) {
            steady.advance(1801);
            QVERIFY(w->checkRelogin());
            QTRY_COMPARE_WITH_TIMEOUT(w->loginTime, steady.now(), 30000);
        }
        QVERIFY(w->loggedIn);
        QVERIFY(w->reloginMode);
    }

    // The notice of a newer version, at most once a day.
    void upgradeNoticeSpacingOnTheSteadyClock_data() { clockSetData(); }
    void upgradeNoticeSpacingOnTheSteadyClock()
    {
        QFETCH(qint64, jump);
        peltoMain *w = window();
        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
        TestSteadyClock steady;
        TestWallClock::Shifted wall(0);
        // A login's answer that tells of a newer version: never sent, its
        // permit given back as a finished login gives it.
        auto *answer = new PeltoLoginService(UserId, Password);
        answer->upgradeAvailable = true;
        const qint64 before = peltoMain::lastUpgradeNotice;
        auto restore = qScopeGuard([&] {
            answer->requestDone(answer);
            delete answer;
            peltoMain::lastUpgradeNotice = before;
            w->upgradeAvailable = false;
        });
        peltoMain::lastUpgradeNotice = std::numeric_limits<qint64>::min();
        const QString notice = QStringLiteral("A newer version of your software is available.");

        QVERIFY(w->versionCheckText(answer).startsWith(notice));
        wall.jump(jump);
        QCOMPARE(w->versionCheckText(answer), QString());
        steady.advance(86400);
        QCOMPARE(w->versionCheckText(answer), QString());
        steady.advance(1);
        QVERIFY(w->versionCheckText(answer).startsWith(notice));
    }

    // The login lock-out of three rejected passwords, 60 s: set here, or
    // kept in the settings from another boot (or by an older version, its
    // end alone), where the machine's clock tells what is left but never
    // more than the lock's length.
    void loginLockOutOnTheSteadyClock_data()
    {
        QTest::addColumn<qint64>("jump");
        QTest::addColumn<QString>("setOn");
        QTest::newRow("clock set 2 h ahead") << qint64(7200) << QStringLiteral("this boot");
        QTest::newRow("clock set 2 h behind") << qint64(-7200) << QStringLiteral("this boot");
        QTest::newRow("another boot's, clock set 2 h behind") << qint64(-7200) << QStringLiteral("another boot");
        QTest::newRow("its end alone, clock set 2 h behind") << qint64(-7200) << QStringLiteral("no boot");
    }
    void loginLockOutOnTheSteadyClock()
    {
        QFETCH(qint64, jump);
        QFETCH(QString, setOn);
        logOutIfIn();
        TestSteadyClock steady;
        TestWallClock::Shifted wall(0);
        PeltoSettings &settings = journey.settings();
        // No lock-out of an earlier test left.
        settings.setValue(QLatin1String(PeltoSettings::NextPermittedRetry), 0);
        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
        if (setOn == QLatin1String("this boot")) {
            settings.setValue(QLatin1String(PeltoSettings::FailedLoginAttempts), 2);
            QCOMPARE(journey.refusedLogin(QStringLiteral("wrong three")), LockText.arg(60));
        } else {
            const qint64 end = currentUnixTime() + 60;
            settings.setValue(QLatin1String(PeltoSettings::FailedLoginAttempts), 3);
            settings.setValue(QLatin1String(PeltoSettings::NextPermittedRetry), qlonglong(end));
            if (setOn == QLatin1String("another boot"))
                settings.setValue(QLatin1String(PeltoSettings::NextPermittedRetryBoot),
                                  QStringLiteral("another-boot %1 %2").arg(end).arg(steady.now() + 100000));
            else
                settings.remove(QLatin1String(PeltoSettings::NextPermittedRetryBoot));
        }
        QCOMPARE(settings.failedLoginAttempts(), 3);

        wall.jump(jump);
        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
        QCOMPARE(journey.refusedLogin(Password), LockText.arg(60));
        steady.advance(59);
        QCOMPARE(journey.refusedLogin(Password), LockText.arg(1));
        QCOMPARE(journey.liveLogins(), 0);
        steady.advance(2);
        journey.typeAndLogIn(Password);
        QVERIFY(journey.waitForSession());
        QCOMPARE(settings.failedLoginAttempts(), 0);
    }

    // A certificate refused for its dates at a login on the boot of the last
    // online one: the session opens on local data, as with the server out of
    // reach, and once it shows it says that the computer's clock may be
    // wrong. Nothing counts against the password.
    void certificateDatesRefusedOnTheSameBoot_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::newRow("not yet valid") << QStringLiteral("not-yet-valid");
        QTest::newRow("expired") << QStringLiteral("expired");
    }

    void certificateDatesRefusedOnTheSameBoot()
    {
        QFETCH(QString, certificate);
        if (systemBootId().isEmpty())
            QSKIP("this system tells no boot identity: no login starts offline");
        logOutIfIn();
        peltoMain *w = window();
        const QSslCertificate served
            = QSslCertificate::fromPath(certificates.filePath(certificate) + QStringLiteral("/server.pem")).value(0);
        QVERIFY(!served.isNull());
        CannedReplyServer refusing(certificates.filePath(certificate), [] { return QByteArray("{}"); });
        QVERIFY(refusing.isListening());
        PeltoUtil::useServer(refusing.baseUrl(), journey.fixture.server()->credential().toUtf8());
        auto back = qScopeGuard([&] { journey.useServer(); });
        // The machine's clock as the program reads it; the handshake judges
        // the dates by the true time.
        TestWallClock::Held clock;
        const auto shown = [](const QDateTime &time) {
            return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm t"));
        };
        const QString expected
            = QStringLiteral("The server's certificate is not valid at this computer's time (%1): it is valid from "
                             "%2 to %3. The computer's clock may be wrong: set it right and try again.")
                  .arg(shown(QDateTime::fromSecsSinceEpoch(clock.now())), shown(served.effectiveDate()),
                       shown(served.expiryDate()));

        QTRY_COMPARE_WITH_TIMEOUT(journey.liveLogins(), 0, 10000);
        auto seen = answerNextBox(QString(), 60000);
        journey.typeAndLogIn(Password);
        QTRY_VERIFY_WITH_TIMEOUT(w->loggedIn, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!seen->isEmpty(), 20000);
        stopAnswering();
        QCOMPARE(seen->first().text, expected);
        QVERIFY(!w->reloginMode);
        QCOMPARE(w->currentScreen(), static_cast<peltoScreen *>(w->sessionScreenWidget()));
        QCOMPARE(journey.settings().failedLoginAttempts(), 0);
        QCOMPARE(refusing.answered, 0);
    }
};

QTEST_MAIN(tst_Login)
#include "tst_login.moc"
