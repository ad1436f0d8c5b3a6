// Ending an account on this computer against the loopback server: the reset
// from the login screen's "Can't log in?" and from a session (this device
// suspended first), and the termination from the login screen with its
// lock-out, the clocks moved by the test. Each leaves no database, no
// data file and no settings key, and shows the first-run page.

#include "LoginJourney.h"

#include "db/PeltoDatabase.h"
#include "services/PeltoAccountinfoService.h"
#include "testlib/TestHeldClocks.h"
#include "testlib/TestSteadyClock.h"
#include "testlib/TestWallClock.h"

namespace {
const QString FirstId = QStringLiteral("resetone");
const QString FirstPassword = QStringLiteral("reset pw 1");
const QString SecondId = QStringLiteral("resettwo");
const QString SecondPassword = QStringLiteral("reset pw 2");
const QString LockedText = QStringLiteral(
    "You have exceeded the allowable number of terminate attempts. This feature is temporarily locked out.");
}

class tst_Reset : public QObject
{
    Q_OBJECT

    LoginJourney journey;
    peltoMain *window() { return journey.window(); }

    // Nothing of an account is left here, and the first-run page shows.
    void verifyNothingLeft()
    {
        QVERIFY(!databaseFileExists());
        QCOMPARE(LoginJourney::dataFiles(), QStringList());
        journey.settings().sync();
        QCOMPARE(journey.settings().allKeys(), QStringList());
        QVERIFY(!PeltoSessionContext::current());
        QVERIFY(!window()->loggedIn);
        QCOMPARE(window()->currentScreen(), static_cast<peltoScreen *>(journey.login()));
        QCOMPARE(journey.page(), int(ScrLogin::FirstRunPage));
        QVERIFY(journey.login()->isVisible());
    }

    // The login screen's hidden terminate button, its warning and its entry box.
    // Returns the text of the box that follows (empty when none).
    QString terminateFromLoginScreen(const QString &id, const QString &password)
    {
        auto seen = answerBoxes({QStringLiteral("&Yes"), QStringLiteral("&Terminate"), QStringLiteral("OK")},
                                [&](peltoMessageBox *box) {
                                    box->idEdit.setText(id);
                                    box->passwordEdit.setText(password);
                                },
                                30000);
        QTest::mouseClick(journey.child<QPushButton>("invisibleTerminateButton"), Qt::LeftButton);
        QTest::qWaitFor([&] { return seen->size() >= 3; }, 30000);
        stopAnswering();
        return seen->size() >= 3 ? seen->at(2).text : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(journey.start(FirstId, FirstPassword));
        QVERIFY(databaseFileExists());
    }

    void cleanup()
    {
        stopAnswering();
        peltoMessageBox::closeAll();
    }

    void cleanupTestCase() { journey.end(); }

    void resetFromTheLoginScreen()
    {
        window()->logout();
        QCOMPARE(journey.page(), int(ScrLogin::LoginPage));
        QVERIFY(!journey.dataFiles().isEmpty());
        auto seen = answerNextBox(QStringLiteral("&RESET"));
        emit journey.child<QLabel>("lblCancelLink")->linkActivated(QStringLiteral("#reset"));
        QCOMPARE(seen->size(), 1);
        QCOMPARE(seen->first().title, QStringLiteral("Can't log in?"));
        verifyNothingLeft();
    }

    // Termination with the ID and password of the login screen: four refusals
    // lock it for a minute (none before the fourth), a locked attempt sends
    // nothing, the right password ends the account here and on the server.
    void terminationLockOutThenTermination()
    {
        QVERIFY(journey.registerAccount(FirstId, FirstPassword, true));
        QCOMPARE(journey.settings().failedTerminateAttempts(), 0);
        window()->logout();
        // The stored end is the machine's clock's; the lock runs on the steady clock.
        TestHeldClocks clock;
        PeltoSettings &settings = journey.settings();
        const qint64 locks[] = {0, 0, 0, 60};
        for (int n = 1; n <= 4; ++n) {
            QVERIFY(!terminateFromLoginScreen(FirstId, QStringLiteral("not it")).isEmpty());
            QCOMPARE(settings.failedTerminateAttempts(), n);
            QCOMPARE(settings.nextPermittedTerminate(), clock.now() + locks[n - 1]);
            if (n < 4)
                clock.advance(1);
        }
        clock.advance(59);
        QTRY_COMPARE_WITH_TIMEOUT(LoginJourney::liveLogins(), 0, 10000);
        QCOMPARE(terminateFromLoginScreen(FirstId, FirstPassword), LockedText);
        QCOMPARE(LoginJourney::liveLogins(), 0);
        QCOMPARE(settings.failedTerminateAttempts(), 4);
        QVERIFY(databaseFileExists());

        clock.advance(2);
        auto seen = answerBoxes({QStringLiteral("&Yes"), QStringLiteral("&Terminate")},
                                [&](peltoMessageBox *box) {
                                    box->idEdit.setText(FirstId);
                                    box->passwordEdit.setText(FirstPassword);
                                });
        QTest::mouseClick(journey.child<QPushButton>("invisibleTerminateButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!databaseFileExists(), 30000);
        QCOMPARE(seen->size(), 2);
        verifyNothingLeft();

        // The server no longer knows the account: taking it over is refused.
        journey.window()->existingAccount();
        auto refused = answerNextBox(QStringLiteral("OK"), 30000);
        QTest::keyClicks(journey.child<QLineEdit>("editPeltoIDExist"), FirstId);
        QTest::keyClicks(journey.child<QLineEdit>("editPasswordExist"), FirstPassword);
        QTest::mouseClick(journey.child<QPushButton>("btnLoginExist"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!refused->isEmpty(), 30000);
        QVERIFY(!window()->loggedIn);
        QVERIFY(!window()->loginInProgress);
    }

    // The termination lock-out of four failures, 60 s, with the machine's
    // clock set 2 h either way once it is set: it ends after its 60 s on the
    // steady clock, neither at once nor 2 h later.
    void terminationLockOutOnTheSteadyClock_data()
    {
        QTest::addColumn<qint64>("jump");
        QTest::addColumn<QString>("id");
        QTest::newRow("clock set 2 h ahead") << qint64(7200) << QStringLiteral("resetahead");
        QTest::newRow("clock set 2 h behind") << qint64(-7200) << QStringLiteral("resetbehind");
    }
    void terminationLockOutOnTheSteadyClock()
    {
        QFETCH(qint64, jump);
        QFETCH(QString, id);
        // What an earlier take-over left behind goes first.
        window()->cancelAccount();
        QVERIFY(journey.registerAccount(id, FirstPassword, false));
        window()->logout();
        TestSteadyClock steady;
        TestWallClock::Shifted wall(0);
        PeltoSettings &settings = journey.settings();
        settings.setValue(QLatin1String(PeltoSettings::FailedTerminateAttempts), 3);
        QVERIFY(!terminateFromLoginScreen(id, QStringLiteral("not it")).isEmpty());
        QCOMPARE(settings.failedTerminateAttempts(), 4);

        wall.jump(jump);
        steady.advance(59);
        QTRY_COMPARE_WITH_TIMEOUT(LoginJourney::liveLogins(), 0, 10000);
        QCOMPARE(terminateFromLoginScreen(id, FirstPassword), LockedText);
        QVERIFY(databaseFileExists());
        steady.advance(2);
        const QString answer = terminateFromLoginScreen(id, QStringLiteral("not it either"));
        QVERIFY(!answer.isEmpty());
        QVERIFY2(answer != LockedText, qPrintable(answer));
        QCOMPARE(settings.failedTerminateAttempts(), 5);

        // The clock set right, the next lock (240 s) passed: the account goes.
        wall.jump(-jump);
        steady.advance(241);
        auto seen = answerBoxes({QStringLiteral("&Yes"), QStringLiteral("&Terminate")},
                                [&](peltoMessageBox *box) {
                                    box->idEdit.setText(id);
                                    box->passwordEdit.setText(FirstPassword);
                                });
        QTest::mouseClick(journey.child<QPushButton>("invisibleTerminateButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!databaseFileExists(), 30000);
        verifyNothingLeft();
    }

    // From a session, this device is suspended on the server before
    // everything local goes.
    void resetFromASessionSuspendsThisDevice()
    {
        // What the refused take-over left behind goes first.
        window()->cancelAccount();
        QVERIFY(journey.registerAccount(SecondId, SecondPassword, false));
        // The device list, as the account page loads it.
        auto *info = new PeltoAccountinfoService;
        bool loaded = false;
        connect(info, &PeltoService::serviceExecuteDone, this, [&](PeltoService *svc) {
            loaded = svc->success;
            PeltoService::release(svc);
        }, Qt::QueuedConnection);
        PeltoService::submit(info);
        QTRY_VERIFY_WITH_TIMEOUT(loaded, 30000);

        window()->cancelAccount();
        QVERIFY(window()->cancelPending);
        QVERIFY(window()->loggedIn);
        QTRY_VERIFY_WITH_TIMEOUT(!databaseFileExists(), 30000);
        QVERIFY(!window()->cancelPending);
        verifyNothingLeft();
        if (peltoScreen *session = window()->sessionScreenWidget())
            QVERIFY(session->isEnabled());
    }
};

QTEST_MAIN(tst_Reset)
#include "tst_reset.moc"
