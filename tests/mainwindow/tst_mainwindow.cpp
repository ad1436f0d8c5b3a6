// The main window in the real program's shape, its tray played by the test:
// first start, the login screen's pages, the proxy saved and applied, a new
// account registered and logged in against the loopback server, a refused
// password, the saved password that logs in by itself at the next start and
// its refusal by a server that no longer knows the account, the real program
// ended by SIGTERM (also sent again) while its shredder writes, the tray
// menu, closing without a tray, and Quit.

#include "testlib/BoxAnswer.h"
#include "FakeTrayPort.h"
#include "testlib/ScreenGrab.h"

#include "mainwindow/peltoMain.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoPasswordCacheFiles.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoDatabase.h"
#include "mainwindow/PeltoSettings.h"
#include "mainwindow/PeltoTray.h"
#include "mainwindow/SystemTrayContextMenu.h"
#include "mainwindow/ScrLogin.h"
#include "testlib/PeltoTestServerProcess.h"
#include "testlib/ScreenTestSupport.h"
#include "testlib/TestServiceManager.h"
#include "testlib/TestHeldClocks.h"
#include "testlib/TestWallClock.h"
#include "testlib/UsersTestEnvironment.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

#include <signal.h>
#include <unistd.h>

namespace {
const QString UserId = QStringLiteral("journey1");
const QString Password = QStringLiteral("journey pw 1");
FakeTrayPort *trayPort = nullptr;
}

class tst_MainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<PeltoTestServerProcess> server;

    peltoMain *window() { return peltoMain::instance(nullptr, false); }
    ScrLogin *login() { return window()->loginScreenWidget(); }
    template <typename T> T *child(const char *name) { return login()->findChild<T *>(QLatin1String(name)); }
    int page() { return child<QStackedWidget>("mainStackedWidget")->currentIndex(); }

    peltoMain *start()
    {
        peltoMain *w = peltoMain::instance(nullptr, true);
        // The program's server is the loopback one.
        PeltoUtil::useServer(serverBaseUrl, serverCredential);
        return w;
    }

    void end()
    {
        stopAnswering();
        peltoMessageBox::closeAll();
        if (peltoMain *w = window())
            w->logout(true, PeltoUtil::LogoffUser);
        else if (PeltoSessionContext::current())
            PeltoSessionContext::closeSession();
        peltoMain::destroyInstance();
    }

    // Runs the application's loop, as the program does, until the action
    // quits it: true when it did (exit code 0) within ten seconds.
    bool quitsTheProgram(const std::function<void()> &action)
    {
        QTimer::singleShot(0, qApp, [&] { action(); });
        QTimer fallback;
        fallback.setSingleShot(true);
        connect(&fallback, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        fallback.start(10000);
        return QCoreApplication::exec() == 0;
    }

    // Waits until a login has loaded the session's lists; a box shown instead
    // fails with its text.
    bool waitForLogin()
    {
        auto seen = answerNextBox(QStringLiteral("OK"), 60000);
        QTest::qWaitFor([&] { return window()->loggedIn || !seen->isEmpty(); }, 60000);
        if (!seen->isEmpty()) {
            qWarning("box instead of a login: %s", qPrintable(seen->first().text));
            return false;
        }
        stopAnswering();
        return window()->loggedIn;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("PeltoTest"));
        QVERIFY(ScreenTest::installProgramLook());
        QVERIFY(dir.isValid());
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        qunsetenv("no_proxy");
        server = std::make_unique<PeltoTestServerProcess>(dir.filePath(QStringLiteral("server")));
        QVERIFY(server->start());
        serverBaseUrl = server->baseUrl();
        serverCredential = server->credential().toUtf8();
        TestServiceManager::start();
        UsersTest::setUpDataDirectory(QStringLiteral("journeys"));
        // A first start: nothing left by an earlier run.
        PeltoSettings().clear();
        peltoMain::setTrayPortFactory([] { return trayPort = new FakeTrayPort; });
    }

    void cleanup()
    {
        stopAnswering();
        peltoMessageBox::closeAll();
    }

    void cleanupTestCase() { end(); }

    void firstStartShowsTheFirstRunPage()
    {
        QVERIFY(!databaseFileExists());
        peltoMain *w = start();
        QVERIFY(w);
        QCOMPARE(peltoMain::instance(nullptr, true), w);
        QCOMPARE(w->currentScreen(), login());
        QVERIFY(login()->isVisible());
        QVERIFY(!w->isVisible());
        QCOMPARE(page(), int(ScrLogin::FirstRunPage));
        QVERIFY(child<QPushButton>("invisibleTerminateButton")->isVisible());
        // The layout is restored at the next start.
        w->settingsStore().sync();
        QSettings ini(w->settingsStore().fileName(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("restore")).toString(), QStringLiteral("true"));
        QVERIFY(w->settingsStore().fileName().endsWith(QStringLiteral("/PeltoTest/Nordvane.conf")));
        // The tray icon shows with its menu, Minimise only.
        QVERIFY(trayPort->visible);
        QCOMPARE(trayPort->menu, static_cast<QMenu *>(w->trayIcon()->trayMenu()));
        QVERIFY(w->trayIcon()->minimiseAction()->isEnabled());
        QVERIFY(!w->trayIcon()->restoreAction()->isEnabled());
        QVERIFY(ScreenGrab::save(login(), QStringLiteral("ScrLogin"), QStringLiteral("initialLoginPage"),
                                 QStringLiteral("firststart")) > 8);
    }

    void eachLoginPage()
    {
        QTest::mouseClick(child<QPushButton>("btnSignUp"), Qt::LeftButton);
        QCOMPARE(page(), int(ScrLogin::CreateAccountPage));
        QVERIFY(login()->creatingAccount);
        QVERIFY(login()->isVisible());
        emit child<QLabel>("lblLoginLink")->linkActivated(QStringLiteral("#login"));
        QCOMPARE(page(), int(ScrLogin::ExistingAccountPage));
        QVERIFY(!login()->creatingAccount);
        QTest::mouseClick(child<QToolButton>("proxyButton"), Qt::LeftButton);
        QCOMPARE(page(), int(ScrLogin::ProxyPage));
        QTest::mouseClick(child<QPushButton>("cancelProxyButton"), Qt::LeftButton);
        QCOMPARE(page(), int(ScrLogin::ExistingAccountPage));
        QCOMPARE(window()->savedLoginPage, int(peltoMain::NoSavedPage));
        emit child<QLabel>("lblSignUpLink")->linkActivated(QStringLiteral("#create"));
        QCOMPARE(page(), int(ScrLogin::CreateAccountPage));
    }

    void proxySavedAndApplied()
    {
        QTest::mouseClick(child<QToolButton>("proxyButton"), Qt::LeftButton);
        QCOMPARE(page(), int(ScrLogin::ProxyPage));
        QTest::mouseClick(child<QCheckBox>("proxyEnabled"), Qt::LeftButton);
        QTest::mouseClick(child<QCheckBox>("enableAuth"), Qt::LeftButton);
        child<QLineEdit>("proxyHost")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>("proxyPort")->setText(QStringLiteral("3128"));
        child<QLineEdit>("proxyUser")->setText(QStringLiteral("alice"));
        child<QLineEdit>("proxyPass")->setText(QStringLiteral("proxy pw"));
        QTest::mouseClick(child<QPushButton>("updateProxyButton"), Qt::LeftButton);
        QCOMPARE(page(), int(ScrLogin::CreateAccountPage));
        QNetworkProxy applied = QNetworkProxy::applicationProxy();
        QCOMPARE(applied.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(applied.hostName(), QStringLiteral("127.0.0.1"));
        QCOMPARE(applied.port(), quint16(3128));
        QCOMPARE(applied.user(), QStringLiteral("alice"));
        QCOMPARE(applied.password(), QStringLiteral("proxy pw"));

        // Switched off: the system's proxy, which the environment names.
        QTest::mouseClick(child<QToolButton>("proxyButton"), Qt::LeftButton);
        QVERIFY(child<QCheckBox>("proxyEnabled")->isChecked());
        QTest::mouseClick(child<QCheckBox>("proxyEnabled"), Qt::LeftButton);
        qputenv("http_proxy", "http://127.0.0.1:3999");
        QTest::mouseClick(child<QPushButton>("updateProxyButton"), Qt::LeftButton);
        applied = QNetworkProxy::applicationProxy();
        QCOMPARE(applied.hostName(), QStringLiteral("127.0.0.1"));
        QCOMPARE(applied.port(), quint16(3999));
        qunsetenv("http_proxy");
        window()->updateProxy();
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
        QCOMPARE(page(), int(ScrLogin::CreateAccountPage));
    }

    void newAccountRegistersAndLogsIn()
    {
        QTest::keyClicks(child<QLineEdit>("editPeltoIDCreate"), UserId);
        QTest::keyClicks(child<QLineEdit>("editPasswordCreate"), Password);
        QTest::keyClicks(child<QLineEdit>("editPasswordRepeat"), Password);
        QVERIFY(child<QPushButton>("btnSignUpCreate")->isEnabled());
        QTest::mouseClick(child<QPushButton>("btnSignUpCreate"), Qt::LeftButton);
        QVERIFY(!login()->isEnabled());
        QVERIFY(waitForLogin());
        QVERIFY(PeltoSessionContext::current());
        QVERIFY(databaseFileExists());
        QCOMPARE(window()->settingsStore().lastId(), UserId);
        QCOMPARE(window()->settingsStore().value(QStringLiteral("lastuser")).toString(), UserId);
        QCOMPARE(window()->settingsStore().autoLogoff(), 3600);
        QVERIFY(window()->reloginMode);
        // The form is left clean for the next visit.
        QVERIFY(child<QLineEdit>("editPassword")->text().isEmpty());
        QVERIFY(child<QLineEdit>("editPasswordCreate")->text().isEmpty());
        end();
    }

    void refusedPasswordStaysOnTheLoginPage()
    {
        peltoMain *w = start();
        QCOMPARE(w->currentScreen(), login());
        QVERIFY(login()->isVisible());
        QCOMPARE(page(), int(ScrLogin::LoginPage));
        QCOMPARE(login()->lastId, UserId);
        QVERIFY(ScreenGrab::save(login(), QStringLiteral("ScrLogin"), QStringLiteral("loginPage"),
                                 QStringLiteral("returning")) > 8);
        QTest::keyClicks(child<QLineEdit>("editPassword"), QStringLiteral("not the password"));
        auto seen = answerNextBox(QStringLiteral("OK"));
        QTest::mouseClick(child<QPushButton>("btnLogin"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(seen->size(), 1, 30000);
        QVERIFY(!seen->first().text.isEmpty());
        QVERIFY(!w->loggedIn);
        QVERIFY(!w->loginInProgress);
        QTRY_VERIFY_WITH_TIMEOUT(!PeltoSessionContext::current(), 5000);
        QCOMPARE(page(), int(ScrLogin::LoginPage));
        QVERIFY(login()->isEnabled());
        QVERIFY(child<QLineEdit>("editPassword")->text().isEmpty());
    }

    void savedPasswordLogsInAtTheNextStart()
    {
        // The refusal before allows the next login from the next second on,
        // measured on the steady clock.
        TestHeldClocks clock;
        clock.advance(1);
        peltoMain *w = window();
        auto warning = answerNextBox(QStringLiteral("OK"));
        QTest::mouseClick(child<QCheckBox>("chkAutoLogin"), Qt::LeftButton);
        QCOMPARE(warning->size(), 1);
        QVERIFY(w->settingsStore().autoLogin());
        QTest::keyClicks(child<QLineEdit>("editPassword"), Password);
        QTest::keyClick(child<QLineEdit>("editPassword"), Qt::Key_Return);
        QVERIFY(waitForLogin());
        QVERIFY(QFile::exists(dataDirectory + QStringLiteral("/pcc.pel")));
        QVERIFY(QFile::exists(dataDirectory + QStringLiteral("/pcd.pel")));
        end();

        // The next start keeps the login screen hidden and logs in by itself.
        w = start();
        QCOMPARE(w->currentScreen(), login());
        QVERIFY(!login()->isVisible());
        QVERIFY(w->loginInProgress);
        QVERIFY(!login()->isEnabled());
        QVERIFY(waitForLogin());
        QVERIFY(PeltoSessionContext::current());
    }

    // A desktop session's logout sends SIGTERM, and may send it again. The
    // real program, logged in by itself with the saved password of a copy
    // of this account's data, ends as Quit does while its shredder writes:
    // exit code 0, no fill file left, the account's files kept. A repeat,
    // soon or while the process ends, does not cut that short.
    void terminationSignalEndsTheRealProgramLikeQuit_data()
    {
        // -1: none; -2: repeated every few milliseconds until it has ended.
        QTest::addColumn<int>("repeatAfterMs");
        QTest::newRow("once") << -1;
        QTest::newRow("twice within a few ms") << 3;
        QTest::newRow("repeated until it has ended") << -2;
    }
    void terminationSignalEndsTheRealProgramLikeQuit()
    {
        QFETCH(int, repeatAfterMs);
        const QString program = qEnvironmentVariable("PELTO_BUILD_DIR") + QStringLiteral("/pelto");
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
        peltoMain *w = window();
        QVERIFY(w->loggedIn);
        QVERIFY(w->settingsStore().autoLogin());
        // The shredder on, at its fastest: a fill file at once after login.
        w->setShredderState(true);
        w->setShredderSpeed(6);
        w->settingsStore().sync();
        const QString settingsFile = w->settingsStore().fileName();
        end();

        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString data = home.filePath(QStringLiteral("data/Pelto, LLC/Pelto"));
        const QString config = home.filePath(QStringLiteral("config"));
        const QString runtime = home.filePath(QStringLiteral("run"));
        QVERIFY(QDir().mkpath(data) && QDir().mkpath(config + "/Pelto") && QDir().mkpath(config + "/pelto")
                && QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto copyFiles = [](const QString &from, const QString &to) {
            for (const QString &name : QDir(from).entryList(QDir::Files)) {
                QFile::remove(to + "/" + name);
                if (!QFile::copy(from + "/" + name, to + "/" + name))
                    return false;
            }
            return true;
        };
        QVERIFY(copyFiles(dataDirectory, data));
        // Whatever happens below, the account goes on here with what the
        // program left, logged in again as the next test expects.
        struct Restore {
            std::function<void()> run;
            ~Restore() { run(); }
        } restore{[&] {
            for (const QString &name : QDir(dataDirectory).entryList(QDir::Files))
                QFile::remove(dataDirectory + "/" + name);
            copyFiles(data, dataDirectory);
            start();
            if (waitForLogin())
                window()->setShredderState(false);
        }};
        QVERIFY(QFile::copy(settingsFile, config + "/Pelto/Nordvane.conf"));
        QFile deployment(config + "/pelto/deployment.conf");
        QVERIFY(deployment.open(QIODevice::WriteOnly));
        deployment.write(QStringLiteral("[server]\nhost=%1:%2\ncredential=%3\nca_file=%4\n")
                             .arg(server->host())
                             .arg(server->port())
                             .arg(server->credential(), server->caFile())
                             .toUtf8());
        deployment.close();

        QProcess pelto;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        pelto.setProcessEnvironment(env);
        pelto.setProcessChannelMode(QProcess::ForwardedChannels);
        pelto.start(program, QStringList());
        QVERIFY(pelto.waitForStarted(10000));
        auto fillFiles = [&data] {
            return QDir(data + "/sfs").entryList({QStringLiteral("aftemp*")}, QDir::Files);
        };
        QTRY_VERIFY_WITH_TIMEOUT(!fillFiles().isEmpty() || pelto.state() == QProcess::NotRunning, 90000);
        QCOMPARE(pelto.state(), QProcess::Running);

        const pid_t pid = pid_t(pelto.processId());
        QCOMPARE(::kill(pid, SIGTERM), 0);
        if (repeatAfterMs >= 0) {
            ::usleep(useconds_t(repeatAfterMs) * 1000);
            ::kill(pid, SIGTERM);
        } else if (repeatAfterMs == -2) {
            for (QDeadlineTimer t(60000);
                 pelto.state() != QProcess::NotRunning && !pelto.waitForFinished(3) && !t.hasExpired();)
                ::kill(pid, SIGTERM);
        }
        const bool ended = pelto.state() == QProcess::NotRunning || pelto.waitForFinished(60000);
        if (!ended) {
            pelto.kill();
            pelto.waitForFinished(10000);
        }
        QVERIFY(ended);
        QCOMPARE(pelto.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pelto.exitCode(), 0);
        QCOMPARE(fillFiles(), QStringList());
        QVERIFY(QFile::exists(data + "/pelto_db.sqlite"));
        QVERIFY(QFile::exists(data + "/pcc.pel"));
    }

    // A server that no longer knows the account refuses the saved password:
    // the screen kept hidden for the automatic login comes back with the
    // refusal, and the saved password is gone.
    void refusedSavedPasswordBringsTheScreenBack()
    {
        QVERIFY(window()->settingsStore().autoLogin());
        end();
        PeltoTestServerProcess stranger(dir.filePath(QStringLiteral("stranger")));
        QVERIFY(stranger.start());
        serverBaseUrl = stranger.baseUrl();
        PeltoUtil::useServer(serverBaseUrl, stranger.credential().toUtf8());
        auto seen = answerNextBox(QStringLiteral("OK"), 60000);
        peltoMain *w = start();
        QVERIFY(!login()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!seen->isEmpty(), 60000);
        QVERIFY(!seen->first().text.isEmpty());
        QVERIFY(login()->isVisible());
        QCOMPARE(page(), int(ScrLogin::LoginPage));
        QVERIFY(!w->settingsStore().autoLogin());
        QVERIFY(!QFile::exists(dataDirectory + QStringLiteral("/pcc.pel")));
        serverBaseUrl = server->baseUrl();
        PeltoUtil::useServer(serverBaseUrl, server->credential().toUtf8());
        stranger.stop();
    }

    void trayMenuHidesAndRestores()
    {
        peltoMain *w = window();
        login()->show();
        w->trayIcon()->minimiseAction()->trigger();
        QVERIFY(!login()->isVisible());
        QVERIFY(w->trayIcon()->restoreAction()->isEnabled());
        QVERIFY(!w->trayIcon()->minimiseAction()->isEnabled());
        w->trayIcon()->restoreAction()->trigger();
        QVERIFY(login()->isVisible());
        QVERIFY(w->trayIcon()->minimiseAction()->isEnabled());
        // A click on a balloon brings the screen back too.
        w->trayHide();
        trayPort->clickBalloon();
        QVERIFY(login()->isVisible());
    }

    // The login screen has no tray to hide to: its close ends the program as
    // Quit does.
    void closingTheLoginScreenQuits()
    {
        peltoMain *w = window();
        QCOMPARE(w->currentScreen(), login());
        QVERIFY(login()->isVisible());
        QSignalSpy loggingOut(w, &peltoMain::loggingout);
        QVERIFY(quitsTheProgram([this] { QVERIFY(login()->close()); }));
        QCOMPARE(loggingOut.size(), 1);
        w->trayShow();
    }

    void closingHidesToTheTrayOnlyWhereThereIsOne()
    {
        peltoMain *w = window();
        trayPort->trayAvailable = true;
        QCloseEvent hide;
        w->handleCloseEvent(&hide);
        QVERIFY(!hide.isAccepted());
        QVERIFY(!login()->isVisible());
        w->trayShow();

        trayPort->trayAvailable = false;
        QVERIFY(quitsTheProgram([w] {
            QCloseEvent close;
            w->handleCloseEvent(&close);
            QVERIFY(close.isAccepted());
        }));
        QVERIFY(!PeltoSessionContext::current());
        trayPort->trayAvailable = true;
    }

    // A new start's session, ended by Quit in the tray menu.
    void quitFromTheTray()
    {
        // The refusal before allows the next login from the next second on.
        TestHeldClocks clock;
        clock.advance(1);
        end();
        peltoMain *w = start();
        QTest::keyClicks(child<QLineEdit>("editPassword"), Password);
        QTest::keyClick(child<QLineEdit>("editPassword"), Qt::Key_Return);
        QVERIFY(waitForLogin());
        QSignalSpy loggingOut(w, &peltoMain::loggingout);
        QVERIFY(quitsTheProgram([w] { w->trayIcon()->quitAction()->trigger(); }));
        QCOMPARE(loggingOut.size(), 1);
        QVERIFY(!w->loggedIn);
        QVERIFY(!PeltoSessionContext::current());
    }
};

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
