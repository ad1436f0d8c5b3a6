// The password change against the real loopback server with real encrypted
// databases: a change, after which only the new password logs in; a wrong old
// password; the change stopped dead after each of its local steps, as a
// killed process would stop, after which one of the two passwords (never
// neither) still opens the account; and a change made on another device of
// the account, refused there in change mode and taken over in update mode.

#include "AccountTestSupport.h"

#include "PeltoWire.h"
#include "app/PeltoStatus.h"
#include "db/PeltoAccount.h"
#include "db/PeltoContactMan.h"
#include "db/PeltoUser.h"
#include "services/PeltoChangePasswordService.h"

using namespace AccountTest;

namespace {

struct ChangeOutcome
{
    Outcome outcome;
    qint32 resultCode = -1;
};

ChangeOutcome change(PeltoChangePasswordService *service)
{
    ChangeOutcome c;
    runToReport(service, [&](PeltoChangePasswordService *s) {
        c.outcome.reported = true;
        c.outcome.success = s->success;
        c.outcome.errorText = s->errorText;
        c.resultCode = s->resultCode;
    });
    return c;
}

qint32 backupVersion()
{
    PeltoSessionContext *context = PeltoSessionContext::current();
    return context ? context->account->bVersion : -100;
}

// Until the contact backup exchanges of the session have ended.
bool backupsSettled()
{
    PeltoSessionContext *context = PeltoSessionContext::current();
    return QTest::qWaitFor([context] {
        return ServiceTest::liveCount(5) == 0 && (!context || !context->contactMan || !context->contactMan->busy);
    }, 30000);
}

// The user with that ID as this device holds it: 1 shown, 0 hidden, -1 none.
int contactState(const QString &userId)
{
    PeltoCore::PeltoUser *user = PeltoCore::PeltoUser::findByUserId(userId);
    return user ? (user->isHidden ? 0 : 1) : -1;
}

} // namespace

class TestPasswordService : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<LoopbackAccounts> accounts;
    QString userId;
    QString current = QStringLiteral("first password 1");
    // The second device keeps its password until it takes a change over.
    QString onSecond = current;
    int serial = 0;

    QString nextPassword() { return QStringLiteral("password number %1").arg(++serial); }

    Outcome login(const QString &password, bool *changedElsewhere = nullptr)
    {
        return accounts->login(userId, password, changedElsewhere);
    }

    // Logs in with each password afresh; returns which of them opened the account.
    QList<bool> whichOpen(const QStringList &passwords)
    {
        QList<bool> open;
        for (const QString &password : passwords) {
            const Outcome outcome = login(password);
            open.append(outcome.success);
            LoopbackAccounts::logout();
        }
        return open;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        accounts = std::make_unique<LoopbackAccounts>(dir.path());
        QVERIFY(accounts->start());
        userId = QStringLiteral("pw") + UsersTest::randomHex(4);
        Outcome first = accounts->registerDevice(QStringLiteral("first"), userId, current);
        QVERIFY2(first.success, qPrintable(first.errorText));
        Outcome other = accounts->registerDevice(QStringLiteral("second"), userId, current, true);
        QVERIFY2(other.success, qPrintable(other.errorText));
        accounts->use(QStringLiteral("first"));
    }

    void cleanup()
    {
        PeltoChangePasswordService::stopAfter = nullptr;
        accounts->useMainServer();
        LoopbackAccounts::logout();
        accounts->use(QStringLiteral("first"));
        QTRY_COMPARE(ServiceTest::liveCount(0), 0);
    }

    void cleanupTestCase() { stopServiceReaper(); }

    // Runs first, while both devices hold the server's backup version. A
    // change on the first device leaves the contact backup and its version
    // alone; the second device, still on the old password, adds a contact
    // and backs up; the first device takes that backup at its next login,
    // and its own next backup keeps the contact on the second device.
    void otherDevicesContactSurvivesAChange()
    {
        const QString palId = QStringLiteral("pal") + UsersTest::randomHex(4);
        QVERIFY(accounts->registerDevice(QStringLiteral("pal"), palId, QStringLiteral("pal password 1")).success);
        accounts->use(QStringLiteral("second"));
        QVERIFY(login(onSecond).success);
        QVERIFY(backupsSettled());
        LoopbackAccounts::logout();

        accounts->use(QStringLiteral("first"));
        QVERIFY(login(current).success);
        QVERIFY(backupsSettled());
        const qint32 version = backupVersion();
        const QString next = nextPassword();
        QVERIFY(change(new PeltoChangePasswordService(current, next)).outcome.success);
        current = next;
        QCOMPARE(backupVersion(), version);
        LoopbackAccounts::logout();

        accounts->use(QStringLiteral("second"));
        QVERIFY(login(onSecond).success);
        QVERIFY(backupsSettled());
        QVERIFY(PeltoCore::PeltoUser::findOrCreateByUserId(palId));
        PeltoSessionContext::current()->contactMan->sendBackup();
        QVERIFY(backupsSettled());
        QVERIFY(!PeltoSessionContext::current()->account->needsBackup);
        LoopbackAccounts::logout();

        accounts->use(QStringLiteral("first"));
        QVERIFY(login(current).success);
        QVERIFY(backupsSettled());
        QCOMPARE(contactState(palId), 1);
        PeltoSessionContext::current()->contactMan->sendBackup();
        QVERIFY(backupsSettled());
        LoopbackAccounts::logout();

        accounts->use(QStringLiteral("second"));
        QVERIFY(login(onSecond).success);
        QVERIFY(backupsSettled());
        QCOMPARE(contactState(palId), 1);
        LoopbackAccounts::logout();
        accounts->use(QStringLiteral("first"));
    }

    void changeThenOnlyTheNewPasswordOpens()
    {
        QVERIFY(login(current).success);
        const qint32 version = backupVersion();
        const QString next = nextPassword();
        const ChangeOutcome c = change(new PeltoChangePasswordService(current, next));
        QVERIFY2(c.outcome.success, qPrintable(c.outcome.errorText));
        QCOMPARE(c.resultCode, 0);
        // The contact backup does not depend on the password: its version stays.
        QCOMPARE(backupVersion(), version);
        QVERIFY(checkDatabasePassword(next, PeltoUtil::userSidString()));
        QVERIFY(!checkDatabasePassword(current, PeltoUtil::userSidString()));
        LoopbackAccounts::logout();

        const Outcome old = login(current);
        QVERIFY(!old.success);
        QCOMPARE(old.errorText, QStringLiteral("Invalid password"));
        bool changedElsewhere = true;
        const Outcome fresh = login(next, &changedElsewhere);
        QVERIFY2(fresh.success, qPrintable(fresh.errorText));
        QVERIFY(!changedElsewhere);
        QCOMPARE(backupVersion(), version);
        current = next;
    }

    // The core refuses to make the request for an old password that is not
    // the session's: nothing is posted and nothing changes.
    void wrongOldPasswordChangesNothing()
    {
        QVERIFY(login(current).success);
        const qint32 version = backupVersion();
        const ChangeOutcome c = change(new PeltoChangePasswordService(QStringLiteral("not it at all"), nextPassword()));
        QVERIFY(c.outcome.reported);
        QVERIFY(!c.outcome.success);
        QCOMPARE(c.outcome.errorText, QStringLiteral("Could not change password."));
        QCOMPARE(c.resultCode, 0);
        QCOMPARE(backupVersion(), version);
        QVERIFY(checkDatabasePassword(current, PeltoUtil::userSidString()));
    }

    // The change stopped dead after a step, as if the process were killed
    // there. Whatever the step, after a restart exactly one password opens
    // the account: the old one until the key file is re-wrapped, the new one
    // from then on. With the old one the server says the password changed,
    // and the update mode takes the new one over.
    void stoppedMidwayLeavesOnePasswordWorking_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("newOpens");
        QTest::newRow("server accepted") << int(PeltoChangePasswordService::Step::ServerAccepted) << false;
        QTest::newRow("key re-wrapped") << int(PeltoChangePasswordService::Step::KeyRewrapped) << true;
    }

    void stoppedMidwayLeavesOnePasswordWorking()
    {
        QFETCH(int, step);
        QFETCH(bool, newOpens);
        QVERIFY(login(current).success);
        const QString next = nextPassword();
        PeltoChangePasswordService::stopAfter = [step](PeltoChangePasswordService::Step at) {
            return int(at) == step;
        };
        const ChangeOutcome c = change(new PeltoChangePasswordService(current, next));
        PeltoChangePasswordService::stopAfter = nullptr;
        QVERIFY(c.outcome.reported);
        QVERIFY(!c.outcome.success);
        LoopbackAccounts::logout();

        QCOMPARE(whichOpen({current, next}), (QList<bool>{!newOpens, newOpens}));
        if (newOpens) {
            current = next;
            return;
        }
        bool changedElsewhere = false;
        QVERIFY(login(current, &changedElsewhere).success);
        QVERIFY(changedElsewhere);
        const ChangeOutcome takeover =
            change(PeltoChangePasswordService::PeltoChangePasswordServiceFromOtherDevice(next));
        QVERIFY2(takeover.outcome.success, qPrintable(takeover.outcome.errorText));
        LoopbackAccounts::logout();
        QCOMPARE(whichOpen({current, next}), (QList<bool>{false, true}));
        current = next;
    }

    // A change on the first device; the second still opens with the old
    // password, hears that it changed, cannot change from the old one any
    // more (the server refuses it), and takes the new one over.
    void changedOnAnotherDeviceIsTakenOver()
    {
        const QString oldOnSecond = onSecond;
        QVERIFY(login(current).success);
        const QString next = nextPassword();
        QVERIFY(change(new PeltoChangePasswordService(current, next)).outcome.success);
        LoopbackAccounts::logout();

        accounts->use(QStringLiteral("second"));
        bool changedElsewhere = false;
        QVERIFY(login(oldOnSecond, &changedElsewhere).success);
        QVERIFY(changedElsewhere);
        const qint32 version = backupVersion();
        const ChangeOutcome refused = change(new PeltoChangePasswordService(oldOnSecond, nextPassword()));
        QVERIFY(!refused.outcome.success);
        QCOMPARE(refused.resultCode, int(PeltoWire::Code::InvalidLogin));
        QCOMPARE(refused.outcome.errorText, QStringLiteral("Invalid password"));
        QCOMPARE(backupVersion(), version);
        QVERIFY(checkDatabasePassword(oldOnSecond, PeltoUtil::userSidString()));

        const ChangeOutcome takeover =
            change(PeltoChangePasswordService::PeltoChangePasswordServiceFromOtherDevice(next));
        QVERIFY2(takeover.outcome.success, qPrintable(takeover.outcome.errorText));
        QCOMPARE(backupVersion(), version);
        LoopbackAccounts::logout();
        QCOMPARE(whichOpen({oldOnSecond, next}), (QList<bool>{false, true}));
        onSecond = next;
        current = next;
    }

    // A takeover with a password that is not the account's is refused by the
    // server and leaves this device's password as it was.
    void takeoverWithAWrongPasswordRefused()
    {
        QVERIFY(login(current).success);
        const ChangeOutcome c =
            change(PeltoChangePasswordService::PeltoChangePasswordServiceFromOtherDevice(QStringLiteral("guess 1234")));
        QVERIFY(!c.outcome.success);
        QCOMPARE(c.resultCode, int(PeltoWire::Code::InvalidLogin));
        QVERIFY(checkDatabasePassword(current, PeltoUtil::userSidString()));
    }

    // Change mode sends the new escrow as "blob"; update mode sends none.
    // The fixed reply is no code, so nothing changes either way.
    void blobOnlyInChangeMode_data()
    {
        QTest::addColumn<bool>("update");
        QTest::newRow("change mode") << false;
        QTest::newRow("update mode") << true;
    }

    void blobOnlyInChangeMode()
    {
        QFETCH(bool, update);
        QVERIFY(login(current).success);
        FixedReplyServer fixed(QByteArray("{\"code\":9}"));
        LoopbackAccounts::useServer(fixed.baseUrl(), accounts->server->credential());
        const QString next = nextPassword();
        const ChangeOutcome c = change(update ? PeltoChangePasswordService::PeltoChangePasswordServiceFromOtherDevice(next)
                                              : new PeltoChangePasswordService(current, next));
        QVERIFY(!c.outcome.success);
        QCOMPARE(c.resultCode, 9);
        QCOMPARE(c.outcome.errorText, PeltoStatus(9).apiCodeText(QString()));
        QVERIFY(fixed.received.contains("name=\"json_id\""));
        QCOMPARE(fixed.received.contains("name=\"blob\"; filename=\"null\""), !update);
        QVERIFY(checkDatabasePassword(current, PeltoUtil::userSidString()));
    }

    void networkFailureChangesNothing()
    {
        QVERIFY(login(current).success);
        const qint32 version = backupVersion();
        LoopbackAccounts::useServer(QStringLiteral("https://127.0.0.1:1/service/110/src"),
                                    accounts->server->credential());
        const ChangeOutcome c = change(new PeltoChangePasswordService(current, nextPassword()));
        QVERIFY(!c.outcome.success);
        QVERIFY(c.outcome.errorText.startsWith(QStringLiteral("Network Connectivity Error")));
        QCOMPARE(c.resultCode, 0);
        QCOMPARE(backupVersion(), version);
        QVERIFY(checkDatabasePassword(current, PeltoUtil::userSidString()));
    }
};

QTEST_GUILESS_MAIN(TestPasswordService)
#include "tst_passwordservice.moc"
