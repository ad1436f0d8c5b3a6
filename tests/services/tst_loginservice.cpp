// Login against the real loopback server: register, log in, log out, log in
// again, a wrong password, a re-login, and a server out of reach on the same
// boot, which starts the session without it.

#include "ServiceTestSupport.h"

#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoDatabase.h"
#include "services/PeltoLoginService.h"
#include "services/PeltoRegistrationService.h"
#include "testlib/PeltoTestServerProcess.h"
#include "testlib/UsersTestEnvironment.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace ServiceTest;

namespace {

const QString password = QStringLiteral("login road 1234");

struct LoginOutcome
{
    bool reported = false;
    bool success = false;
    bool sameBoot = false;
    QString errorText;
};

} // namespace

class TestLoginService : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<PeltoTestServerProcess> server;
    QString userId;

    void useServer(const QString &baseUrl)
    {
        PeltoUtil::baseUrl = baseUrl;
        PeltoUtil::buildEndpointUrls();
    }

    // Runs the service to its report, then releases it as the main window does.
    template <typename Service, typename Read>
    bool runToReport(Service *service, Read read)
    {
        Completions completions;
        completions.watch(service);
        PeltoService::submit(service);
        if (!QTest::qWaitFor([&] { return completions.done.size() == 1; }, 30000))
            return false;
        read(service);
        PeltoService::release(service);
        return true;
    }

    LoginOutcome login(const QString &pass)
    {
        LoginOutcome outcome;
        outcome.reported = runToReport(new PeltoLoginService(userId, pass), [&](PeltoLoginService *s) {
            outcome.success = s->success;
            outcome.sameBoot = s->sameBoot;
            outcome.errorText = s->errorText;
        });
        return outcome;
    }

    void logout()
    {
        PeltoSessionContext::closeSession();
        QVERIFY(!PeltoSessionContext::current());
    }

private slots:
    void initTestCase()
    {
        startServiceManager();
        QVERIFY(dir.isValid());
        server = std::make_unique<PeltoTestServerProcess>(dir.filePath(QStringLiteral("server")));
        QVERIFY(server->start());
        serverCredential = server->credential().toUtf8();
        useServer(server->baseUrl());
        userId = QStringLiteral("login") + UsersTest::randomHex(4);
        UsersTest::setUpDataDirectory(QStringLiteral("account"));
        bool registered = false;
        QString text;
        QVERIFY(runToReport(new PeltoRegistrationService(userId, password, PeltoUtil::userSidString(),
                                                         PeltoUtil::deviceName(), false),
                            [&](PeltoService *s) {
                                registered = s->success;
                                text = s->errorText;
                            }));
        QVERIFY2(registered, qPrintable(text));
    }

    void cleanupTestCase()
    {
        PeltoSessionContext::closeSession();
        stopServiceReaper();
    }

    void logInLogOutLogInAgain()
    {
        LoginOutcome first = login(password);
        QVERIFY(first.reported);
        QVERIFY2(first.success, qPrintable(first.errorText));
        QCOMPARE(first.errorText, QStringLiteral("success"));
        QVERIFY(PeltoSessionContext::current());
        QCOMPARE(PeltoSessionContext::current()->account->bootTime, systemBootTime());
        logout();

        LoginOutcome again = login(password);
        QVERIFY2(again.success, qPrintable(again.errorText));
        QVERIFY(again.sameBoot);
        logout();
    }

    void wrongPasswordRefused()
    {
        LoginOutcome outcome = login(QStringLiteral("not the password"));
        QVERIFY(outcome.reported);
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.errorText, QStringLiteral("Invalid password"));
        QVERIFY(!outcome.sameBoot);
        QVERIFY(!PeltoSessionContext::current());
        // The right password still opens the account afterwards.
        LoginOutcome right = login(password);
        QVERIFY2(right.success, qPrintable(right.errorText));
        logout();
    }

    void reloginOfTheOpenSession()
    {
        bool reported = false;
        QString text;
        QVERIFY(runToReport(PeltoLoginService::PeltoLoginServiceForRelogin(), [&](PeltoLoginService *s) {
            reported = true;
            text = s->errorText;
        }));
        QCOMPARE(text, QStringLiteral("Cannot re-login if you do not have an active session"));

        QVERIFY(login(password).success);
        bool reloggedIn = false;
        QVERIFY(runToReport(PeltoLoginService::PeltoLoginServiceForRelogin(), [&](PeltoLoginService *s) {
            reloggedIn = s->success;
            text = s->errorText;
        }));
        QVERIFY2(reloggedIn, qPrintable(text));
        logout();
    }

    // The server is gone, the machine has not restarted since the last login:
    // the session starts locally and the caller sees the network text.
    void serverOutOfReachOnTheSameBoot()
    {
        QVERIFY(login(password).success);
        logout();
        server->stop();
        LoginOutcome outcome = login(password);
        QVERIFY(server->start());
        useServer(server->baseUrl());
        QVERIFY(outcome.reported);
        QVERIFY(!outcome.success);
        QVERIFY(outcome.sameBoot);
        QCOMPARE(outcome.errorText, QStringLiteral("Network Connectivity Error : Please check your Internet access"));
        QVERIFY(PeltoSessionContext::current());
        QVERIFY(PeltoSessionContext::current()->clock);
        logout();
    }

    void noDatabaseNoLogin()
    {
        UsersTest::setUpDataDirectory(QStringLiteral("empty"));
        LoginOutcome outcome = login(password);
        QCOMPARE(outcome.errorText, QStringLiteral("There is no database, cannot log in"));
        QVERIFY(!outcome.success);
    }
};

QTEST_GUILESS_MAIN(TestLoginService)
#include "tst_loginservice.moc"
