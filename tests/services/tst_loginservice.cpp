// Login against the real loopback server with a real encrypted database:
// log in, log out and log in again in one process, a wrong password, a
// database held by another process, a migration announced while it runs, the
// logging-out flag, a re-login, a server refusal, and a server out of reach on
// the same boot, which starts the session without it.

#include "ServiceTestSupport.h"

#include "PeltoWire.h"
#include "PeltoCore.h"
#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoSchema.h"
#include "services/PeltoLoginService.h"
#include "services/PeltoRegistrationService.h"
#include "testlib/PeltoTestServerProcess.h"
#include "testlib/TestWallClock.h"
#include "testlib/UsersTestEnvironment.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSignalSpy>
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

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Runs statements on the account's database while nobody is logged in; the
// key comes from the key file as the login's would.
bool changeDatabase(const QStringList &statements)
{
    const QString key = loadDatabaseKey(password, PeltoUtil::userSidString(), true);
    bool lockedOut = false;
    if (key.isEmpty() || !openDatabase(key, lockedOut))
        return false;
    bool done = true;
    for (const QString &sql : statements) {
        QSqlQuery query = execQuery(sql);
        done = done && query.isActive();
        query.finish();
    }
    closeDatabase();
    return done;
}

// The conversation table as it was before it had a destruct time.
QStringList olderConvoTable()
{
    for (QString statement : PeltoSchema::schemaStatements()) {
        if (statement.startsWith(QStringLiteral("CREATE TABLE Pelto_Convo ")))
            return {QStringLiteral("DROP TABLE Pelto_Convo"),
                    statement.remove(QStringLiteral("destructTime INTEGER, "))};
    }
    return {};
}

bool columnExists(const QString &table, const QString &column)
{
    QSqlQuery query = execQuery(QStringLiteral("SELECT %1 FROM %2 LIMIT 1").arg(column, table));
    const bool exists = query.isActive();
    query.finish();
    return exists;
}

} // namespace

class TestLoginService : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<PeltoTestServerProcess> server;
    QString userId;

    void useServer(const QString &baseUrl, const QString &credential)
    {
        // Request threads of the open session read these meanwhile.
        PeltoUtil::useServer(baseUrl, credential.toUtf8());
    }

    void useMainServer() { useServer(server->baseUrl(), server->credential()); }

    // A loopback port where nobody listens: every request fails at once.
    void useServerOutOfReach()
    {
        useServer(QStringLiteral("https://127.0.0.1:1/service/110/src"), server->credential());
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

    static void readOutcome(LoginOutcome &outcome, PeltoLoginService *s)
    {
        outcome.reported = true;
        outcome.success = s->success;
        outcome.sameBoot = s->sameBoot;
        outcome.errorText = s->errorText;
    }

    LoginOutcome login(const QString &pass)
    {
        return runLogin(new PeltoLoginService(userId, pass));
    }

    LoginOutcome runLogin(PeltoLoginService *service)
    {
        LoginOutcome outcome;
        runToReport(service, [&](PeltoLoginService *s) { readOutcome(outcome, s); });
        return outcome;
    }

    static PeltoSessionContext *context() { return PeltoSessionContext::current(); }

    void logout()
    {
        PeltoSessionContext::closeSession();
        QVERIFY(!context());
        QVERIFY(!databaseConnection.isOpen());
    }

private slots:
    void initTestCase()
    {
        startServiceManager();
        QVERIFY(dir.isValid());
        server = std::make_unique<PeltoTestServerProcess>(dir.filePath(QStringLiteral("server")));
        QVERIFY(server->start());
        useMainServer();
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
        QTRY_COMPARE(liveCount(0), 0);
    }

    void cleanup()
    {
        loggingOut = false;
        useMainServer();
        if (context())
            PeltoSessionContext::closeSession();
        QTRY_COMPARE(liveCount(7), 0);
    }

    void cleanupTestCase()
    {
        stopServiceReaper();
    }

    // Two logins in one process, with a logout between them.
    void logInLogOutLogInAgain()
    {
        QString bootId;
        LoginOutcome first;
        QVERIFY(runToReport(new PeltoLoginService(userId, password), [&](PeltoLoginService *s) {
            readOutcome(first, s);
            bootId = s->currentBootId;
        }));
        QVERIFY2(first.success, qPrintable(first.errorText));
        QCOMPARE(first.errorText, QStringLiteral("success"));
        QVERIFY(context());
        QVERIFY(databaseConnection.isOpen());
        QVERIFY(context()->clock);
        QVERIFY(!bootId.isEmpty());
        QCOMPARE(context()->account->bootId.value(), bootId);
        QVERIFY(context()->account->serverBootTime.load() != 0);
        QVERIFY(!context()->appIdCache.isEmpty());
        logout();

        LoginOutcome again = login(password);
        QVERIFY2(again.success, qPrintable(again.errorText));
        QVERIFY(again.sameBoot);
        QVERIFY(context());
        logout();
    }

    void wrongPasswordRefused()
    {
        const QByteArray keyFile = fileHash(keyFilePath());
        LoginOutcome outcome = login(QStringLiteral("not the password"));
        QVERIFY(outcome.reported);
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.errorText, QStringLiteral("Invalid password"));
        QVERIFY(!outcome.sameBoot);
        QVERIFY(!context());
        QVERIFY(!databaseConnection.isOpen());
        QCOMPARE(fileHash(keyFilePath()), keyFile);
        // The right password still opens the account afterwards.
        LoginOutcome right = login(password);
        QVERIFY2(right.success, qPrintable(right.errorText));
        logout();
    }

    // Without its key file the login makes one around the key of the
    // password, which does not open the database: the password is refused,
    // and that key file goes again, so the account's own one can come back.
    void keyFileMissingRefusedAndNotReplaced()
    {
        QFile keyFile(keyFilePath());
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        const QByteArray saved = keyFile.readAll();
        keyFile.close();
        QVERIFY(keyFile.remove());

        LoginOutcome outcome = login(password);
        const bool keyFileMade = QFile::exists(keyFilePath());
        // The account's own key file back before anything is judged, so the
        // next tests find the account as it was.
        QVERIFY(keyFile.open(QIODevice::WriteOnly));
        QCOMPARE(keyFile.write(saved), saved.size());
        keyFile.close();
        QVERIFY(outcome.reported);
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.errorText, QStringLiteral("Invalid password"));
        QVERIFY(!context());
        QVERIFY(!keyFileMade);
        LoginOutcome after = login(password);
        QVERIFY2(after.success, qPrintable(after.errorText));
        logout();
    }

    // Another process holds the database, as a second running client would.
    void lockedDatabaseRefused()
    {
        const QString key = loadDatabaseKey(password, PeltoUtil::userSidString(), true);
        QVERIFY(!key.isEmpty());
        QProcess holder;
        holder.start(QStringLiteral(PELTO_DBHOLDER), {dataDirectory, key});
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("open"));

        LoginOutcome outcome = login(password);
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        // It ends as a program of ours must: nothing of ours left running.
        QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
        QVERIFY2(holder.exitCode() == 0, holder.readAllStandardError().constData());
        QVERIFY(outcome.reported);
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.errorText, QStringLiteral("Unable to lock database"));
        QVERIFY(!context());
        QVERIFY(!databaseConnection.isOpen());

        LoginOutcome after = login(password);
        QVERIFY2(after.success, qPrintable(after.errorText));
        logout();
    }

    // A database of an older layout is migrated during the login; the
    // requester hears the start and the end, in its own thread.
    void migrationAnnounced()
    {
        const QStringList older = olderConvoTable();
        QCOMPARE(older.size(), 2);
        QVERIFY(!older.at(1).contains(QStringLiteral("destructTime")));
        QVERIFY(changeDatabase(older));
        auto *service = new PeltoLoginService(userId, password);
        QSignalSpy announced(service, &PeltoLoginService::dbDownloadStarted);
        Completions completions;
        QObject receiver;
        QList<bool> heardInThisThread;
        connect(service, &PeltoLoginService::dbDownloadStarted, &receiver,
                [&](bool value) { heardInThisThread.append(value); }, Qt::QueuedConnection);
        completions.watch(service);
        PeltoService::submit(service);
        QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), 1, 30000);
        QVERIFY2(service->success, qPrintable(service->errorText));
        PeltoService::release(service);
        QTRY_COMPARE(heardInThisThread, (QList<bool>{true, false}));
        QVERIFY(columnExists(QStringLiteral("Pelto_Convo"), QStringLiteral("destructTime")));
        logout();

        // A current layout announces nothing.
        auto *plain = new PeltoLoginService(userId, password);
        QList<bool> heardAgain;
        connect(plain, &PeltoLoginService::dbDownloadStarted, &receiver,
                [&](bool value) { heardAgain.append(value); }, Qt::QueuedConnection);
        QVERIFY(runToReport(plain, [](PeltoLoginService *s) { QVERIFY(s->success); }));
        QCoreApplication::processEvents();
        QVERIFY(heardAgain.isEmpty());
        logout();
    }

    // While the session closes, a login for it posts nothing and ends at once.
    void loggingOutEndsAtOnce()
    {
        QVERIFY(login(password).success);
        PeltoSessionContext *open = context();
        QVERIFY(open);
        loggingOut = true;
        // The server is out of reach: a request would end with its text.
        useServerOutOfReach();
        LoginOutcome outcome = login(password);
        loggingOut = false;
        QVERIFY(outcome.reported);
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.errorText, QString());
        QCOMPARE(context(), open);
        QVERIFY(databaseConnection.isOpen());
        logout();
    }

    void reloginOfTheOpenSession()
    {
        QString text;
        QVERIFY(runToReport(PeltoLoginService::PeltoLoginServiceForRelogin(),
                            [&](PeltoLoginService *s) { text = s->errorText; }));
        QCOMPARE(text, QStringLiteral("Cannot re-login if you do not have an active session"));

        // The stored boot time an hour off: an account with a boot identity
        // is told by that alone, so still a re-login, boot time untouched.
        QVERIFY(login(password).success);
        auto *service = PeltoLoginService::PeltoLoginServiceForRelogin();
        const qint64 bootTime = service->currentBootTime - 3600;
        context()->account->bootTime = bootTime;
        LoginOutcome relogin;
        bool stillRelogin = false;
        QVERIFY(runToReport(service, [&](PeltoLoginService *s) {
            readOutcome(relogin, s);
            stillRelogin = s->relogin;
        }));
        QVERIFY2(relogin.success, qPrintable(relogin.errorText));
        QVERIFY(relogin.sameBoot);
        QVERIFY(stillRelogin);
        QCOMPARE(context()->account->bootTime, bootTime);

        // A refused re-login keeps the open session and its database.
        PeltoTestServerProcess other(dir.filePath(QStringLiteral("other")));
        QVERIFY(other.start());
        useServer(other.baseUrl(), other.credential());
        LoginOutcome refused = runLogin(PeltoLoginService::PeltoLoginServiceForRelogin());
        QVERIFY(!refused.success);
        QCOMPARE(refused.errorText,
                 PeltoStatus(PeltoWire::Code::DeviceNotInAccount).apiCodeText(QString()));
        QVERIFY(context());
        QVERIFY(databaseConnection.isOpen());
        logout();
    }

    // The machine restarted since the last login: the re-login goes out as a
    // first login and records the new boot, in the session already open.
    void reloginAfterRestart()
    {
        QVERIFY(login(password).success);
        PeltoSessionContext *open = context();
        auto *service = PeltoLoginService::PeltoLoginServiceForRelogin();
        const QString bootId = service->currentBootId;
        open->account->bootId = QStringLiteral("an earlier boot");
        bool success = false;
        bool stillRelogin = true;
        QString text;
        QVERIFY(runToReport(service, [&](PeltoLoginService *s) {
            success = s->success;
            stillRelogin = s->relogin;
            text = s->errorText;
        }));
        QVERIFY2(success, qPrintable(text));
        QVERIFY(!stillRelogin);
        QCOMPARE(context(), open);
        QCOMPARE(open->account->bootId.value(), bootId);
        logout();
    }

    // A server that does not know this device refuses with its code; the
    // failed first login leaves neither a session nor an open database.
    void serverRefusalClosesTheFirstLogin()
    {
        PeltoTestServerProcess other(dir.filePath(QStringLiteral("stranger")));
        QVERIFY(other.start());
        useServer(other.baseUrl(), other.credential());
        LoginOutcome outcome = login(password);
        QVERIFY(outcome.reported);
        QVERIFY(!outcome.success);
        QVERIFY(!outcome.sameBoot);
        QCOMPARE(outcome.errorText, PeltoStatus(PeltoWire::Code::DeviceNotInAccount).apiCodeText(QString()));
        QVERIFY(!context());
        QVERIFY(!databaseConnection.isOpen());

        useMainServer();
        LoginOutcome after = login(password);
        QVERIFY2(after.success, qPrintable(after.errorText));
        logout();
    }

    // The server is out of reach: on the boot of the last login (by the
    // boot's identity, whatever the clock did since) the session starts
    // locally, on another boot it does not; both report the network text and
    // keep the database open. A system that tells no boot identity has no
    // same boot, and logs why. An account not logged in online since the
    // identity was kept (no server boot time) is told by its stored boot time,
    // as it was then, and runs on the machine's clock.
    void serverOutOfReach_data()
    {
        QTest::addColumn<QString>("storedBootId");
        QTest::addColumn<bool>("serverBootKnown");
        QTest::addColumn<int>("bootTimeOffset");
        QTest::addColumn<qint64>("clockSetBy");
        QTest::addColumn<bool>("bootIdTold");
        QTest::addColumn<bool>("sameBoot");
        const QString current = QStringLiteral("current");
        const QString other = QStringLiteral("b7e2c3d0-0000-4000-8000-000000000000");
        QTest::newRow("same boot") << current << true << 0 << qint64(0) << true << true;
        QTest::newRow("same boot, clock set 1 h ahead since") << current << true << 0 << qint64(3600) << true << true;
        QTest::newRow("same boot, clock set 700 s back since") << current << true << 0 << qint64(-700) << true << true;
        QTest::newRow("another boot") << other << true << 0 << qint64(0) << true << false;
        QTest::newRow("the system tells no boot identity") << current << true << 0 << qint64(0) << false << false;
        QTest::newRow("logged in where no boot identity was told") << QString() << true << 0 << qint64(0) << true
                                                                  << false;
        QTest::newRow("from before the boot identity, same second") << QString() << false << 0 << qint64(0) << true
                                                                    << true;
        QTest::newRow("from before the boot identity, 2 s later") << QString() << false << 2 << qint64(0) << true
                                                                  << true;
        QTest::newRow("from before the boot identity, 3 s later") << QString() << false << 3 << qint64(0) << true
                                                                  << false;
        QTest::newRow("from before the boot identity, clock 700 s behind")
            << QString() << false << 0 << qint64(-700) << true << true;
        QTest::newRow("from before the boot identity, none told") << QString() << false << 0 << qint64(0) << false
                                                                  << true;
    }

    void serverOutOfReach()
    {
        QFETCH(QString, storedBootId);
        QFETCH(bool, serverBootKnown);
        QFETCH(int, bootTimeOffset);
        QFETCH(qint64, clockSetBy);
        QFETCH(bool, bootIdTold);
        QFETCH(bool, sameBoot);
        useServerOutOfReach();
        peltoSetServerTimeOffset(0);
        const QString bootId = systemBootId();
        QVERIFY(!bootId.isEmpty());
        TestWallClock::Shifted clock(clockSetBy);
        // The machine's boot is the same boot, however its clock is set.
        QCOMPARE(systemBootId(), bootId);
        auto *service = new PeltoLoginService(userId, password);
        QCOMPARE(service->currentBootId, bootId);
        if (!bootIdTold)
            service->currentBootId.clear();
        const QString stored = storedBootId == QLatin1String("current") ? bootId : storedBootId;
        // The server's time at this boot's start: the server runs on the true clock.
        const qint64 serverBoot = QDateTime::currentSecsSinceEpoch() - qint64(systemTickCount() / 1000u);
        QVERIFY(changeDatabase({QStringLiteral("UPDATE Pelto_Account SET bootTime = %1, bootId = '%2', "
                                               "serverBootTime = %3")
                                    .arg(service->currentBootTime + bootTimeOffset)
                                    .arg(stored)
                                    .arg(serverBootKnown ? serverBoot : 0)}));
        if (!bootIdTold && serverBootKnown)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no boot identity")));
        LoginOutcome outcome = runLogin(service);
        QVERIFY(outcome.reported);
        QVERIFY(!outcome.success);
        QCOMPARE(outcome.sameBoot, sameBoot);
        QCOMPARE(outcome.errorText, QStringLiteral("Network Connectivity Error : Please check your Internet access"));
        QVERIFY(context());
        QVERIFY(databaseConnection.isOpen());
        QCOMPARE(context()->clock != nullptr, sameBoot);
        if (sameBoot) {
            // The server's time, or for an account from before, the machine's;
            // requests are signed in it.
            const qint64 machineNow = currentUnixTime();
            const qint64 expected = serverBootKnown ? QDateTime::currentSecsSinceEpoch() : machineNow;
            const qint64 sessionNow = context()->clock->worker->currentTime.load();
            QVERIFY2(qAbs(sessionNow - expected) <= 2,
                     qPrintable(QStringLiteral("session clock %1 s off").arg(sessionNow - expected)));
            QVERIFY(qAbs(peltoServerTimeOffset() - (expected - machineNow)) <= 2);
        }
        logout();
        peltoSetServerTimeOffset(0);
    }

    // An account from before the boot identity, started without the server on
    // its boot: its re-login once the server answers stores the identity and
    // the server's time, and from then on the identity tells its boot.
    void bootIdentityStoredAtTheNextOnlineLogin()
    {
        peltoSetServerTimeOffset(0);
        useServerOutOfReach();
        QVERIFY(changeDatabase({QStringLiteral("UPDATE Pelto_Account SET bootTime = %1, bootId = '', "
                                               "serverBootTime = 0")
                                    .arg(systemBootTime())}));
        const LoginOutcome offline = login(password);
        QVERIFY(!offline.success);
        QVERIFY(offline.sameBoot);
        QVERIFY(context() && context()->clock);

        useMainServer();
        LoginOutcome relogin;
        bool stillRelogin = false;
        QVERIFY(runToReport(PeltoLoginService::PeltoLoginServiceForRelogin(), [&](PeltoLoginService *s) {
            readOutcome(relogin, s);
            stillRelogin = s->relogin;
        }));
        QVERIFY2(relogin.success, qPrintable(relogin.errorText));
        QVERIFY(stillRelogin);
        QCOMPARE(context()->account->bootId.value(), systemBootId());
        QVERIFY(qAbs(context()->account->serverBootTime.load()
                     - (QDateTime::currentSecsSinceEpoch() - qint64(systemTickCount() / 1000u))) <= 5);
        logout();

        QVERIFY(changeDatabase({QStringLiteral("UPDATE Pelto_Account SET bootTime = 0")}));
        useServerOutOfReach();
        const LoginOutcome again = login(password);
        QVERIFY(!again.success);
        QVERIFY(again.sameBoot);
        logout();
        peltoSetServerTimeOffset(0);
    }

    // A login without the server starts the session's clock from the
    // machine's clock and the server's offset that the last online login
    // stored with the account, so a message written now sorts after one
    // written then, though the machine's clock is 700 s behind the server's.
    void offlineStartKeepsTheServersTime()
    {
        TestWallClock::Shifted clock(-700);
        peltoSetServerTimeOffset(0);
        const LoginOutcome online = login(password);
        QVERIFY2(online.success, qPrintable(online.errorText));
        QVERIFY(qAbs(context()->account->serverBootTime.load()
                     - (QDateTime::currentSecsSinceEpoch() - qint64(systemTickCount() / 1000u))) <= 5);
        QVERIFY(context()->clock);
        const qint64 writtenOnline = context()->clock->worker->currentTime.load();
        QVERIFY(qAbs(writtenOnline - QDateTime::currentSecsSinceEpoch()) <= 5);
        logout();

        // As a new run of the program: nothing learned yet but what is stored.
        peltoSetServerTimeOffset(0);
        useServerOutOfReach();
        const LoginOutcome offline = login(password);
        QVERIFY(!offline.success);
        QVERIFY(offline.sameBoot);
        QVERIFY(context() && context()->clock);
        const qint64 writtenOffline = context()->clock->worker->currentTime.load();
        QVERIFY2(writtenOffline >= writtenOnline,
                 qPrintable(QStringLiteral("%1 < %2").arg(writtenOffline).arg(writtenOnline)));
        QVERIFY(qAbs(writtenOffline - QDateTime::currentSecsSinceEpoch()) <= 5);
        // Requests made later in this session are signed in that time too.
        QVERIFY(qAbs(peltoServerTimeOffset() - 700) <= 5);
        logout();
        peltoSetServerTimeOffset(0);
    }

    // The machine's clock set after the last online login (as during that
    // session, when the core learned a new offset from a time refusal but the
    // account kept the old one): a start without the server still runs the
    // session's clock at the server's time, carried by the boot's tick count,
    // which setting the clock does not move.
    void offlineStartAfterTheClockWasSet()
    {
        TestWallClock::Shifted clock(-700);
        peltoSetServerTimeOffset(0);
        const LoginOutcome online = login(password);
        QVERIFY2(online.success, qPrintable(online.errorText));
        const qint64 writtenBefore = PeltoClockLink::stampTime();
        QVERIFY(qAbs(writtenBefore - QDateTime::currentSecsSinceEpoch()) <= 5);
        clock.jump(1000);
        logout();

        peltoSetServerTimeOffset(0);
        useServerOutOfReach();
        const LoginOutcome offline = login(password);
        QVERIFY(!offline.success);
        QVERIFY(offline.sameBoot);
        QVERIFY(context() && context()->clock);
        const qint64 trueNow = QDateTime::currentSecsSinceEpoch();
        const qint64 sessionNow = context()->clock->worker->currentTime.load();
        QVERIFY2(qAbs(sessionNow - trueNow) <= 2,
                 qPrintable(QStringLiteral("session clock %1 s off the true time").arg(sessionNow - trueNow)));
        const qint64 writtenAfter = PeltoClockLink::stampTime();
        QVERIFY2(writtenAfter >= writtenBefore,
                 qPrintable(QStringLiteral("%1 < %2").arg(writtenAfter).arg(writtenBefore)));
        QVERIFY(qAbs(writtenAfter - trueNow) <= 2);
        // Requests are signed in the server's time: the machine's is 300 s ahead.
        QVERIFY(qAbs(peltoServerTimeOffset() + 300) <= 2);
        logout();
        peltoSetServerTimeOffset(0);
    }

    void noDatabaseNoLogin()
    {
        const QString account = dataDirectory;
        UsersTest::setUpDataDirectory(QStringLiteral("empty"));
        LoginOutcome outcome = login(password);
        dataDirectory = account;
        QCOMPARE(outcome.errorText, QStringLiteral("There is no database, cannot log in"));
        QVERIFY(!outcome.success);
        QVERIFY(!context());
    }
};

QTEST_GUILESS_MAIN(TestLoginService)
#include "tst_loginservice.moc"
