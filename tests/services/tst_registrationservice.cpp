// Registration against the real loopback server: a new account, the same
// account taken over on another installation, refusals with their texts, and
// the key file of an account already here never touched by a failure.

#include "ServiceTestSupport.h"

#include "PeltoWire.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoDatabase.h"
#include "services/PeltoRegistrationService.h"
#include "testlib/PeltoTestServerProcess.h"
#include "testlib/UsersTestEnvironment.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace ServiceTest;

namespace {

// Shared by all the tests: newAccountRegistered creates the account with it, and the later tests
// take that account over and reopen its database with the same text.
const QString password = QStringLiteral("correct horse 42");

// An empty result means the file could not be opened. A file that is merely empty still gives the
// 32 bytes of a SHA-256, so callers can tell the two apart.
QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A copy of what the tests compare, so they can look at it after the database is closed again. The
// defaults stand when the database did not open, with opened left false.
struct StoredAccount
{
    bool opened = false;
    bool isNewUser = false;
    bool wasSynced = false;
    QByteArray userName;
    int keyPairs = 0;
    int fallbackKeyPairs = 0;
};

// Opens the data directory's database with the password, reads what the
// registration stored and closes it again.
StoredAccount readStoredAccount(const QString &pass)
{
    StoredAccount stored;
    const QString key = loadDatabaseKey(pass, PeltoUtil::userSidString(), false);
    bool lockedOut = false;
    if (key.isEmpty() || !openDatabase(key, lockedOut))
        return stored;
    stored.opened = PeltoCore::PeltoAccount::exists();
    if (stored.opened) {
        // The account object lives in this block only, so it is destroyed before closeDatabase()
        // runs.
        PeltoCore::PeltoAccount account(1);
        stored.isNewUser = account.isNewUser;
        stored.wasSynced = account.wasSynced;
        stored.userName = account.userName;
    }
    stored.keyPairs = UsersTest::rowCount(QStringLiteral("SELECT identifier FROM Pelto_KeyPair"));
    // These rows are counted in keyPairs as well: one stored pair with dnd = 1 gives 1 and 1, not
    // 1 and 0.
    stored.fallbackKeyPairs = UsersTest::rowCount(QStringLiteral("SELECT identifier FROM Pelto_KeyPair WHERE dnd = 1"));
    closeDatabase();
    // This text is shared state, and the refusal tests require it to be empty after a failed
    // registration, so a read must leave nothing in it.
    databaseKeyText = QString();
    return stored;
}

// Points the store at a data directory of this test, emptied when fresh.
void useDataDirectory(const QString &name, bool fresh)
{
    if (fresh) {
        UsersTest::setUpDataDirectory(name);
        return;
    }
    // Only the path is set here and the files stay as they are. It has to name the directory that
    // an earlier fresh call made under the same name, or the account left there is not found.
    dataDirectory = qEnvironmentVariable("PELTO_TEST_HOME", QDir::tempPath()) + QStringLiteral("/") + name;
}

} // namespace

// The slots run in the order they are declared and build on each other: newAccountRegistered
// creates userId and the "first" directory, which the takeover, the "user ID taken" row and
// accountAlreadyHereKeepsItsFiles then need.
class TestRegistrationService : public QObject
{
    Q_OBJECT

private:
    // Declared before the server, so it is destroyed after it: the server's files are removed only
    // once the server object is gone.
    QTemporaryDir dir;
    std::unique_ptr<PeltoTestServerProcess> server;
    QString userId;

    // Runs one registration to its report; the service is released and
    // reaped before this returns, so its destructor has run.
    QString registerHere(const QString &user, const QString &pass, bool existing, bool *success = nullptr)
    {
        Completions completions;
        auto *service = new PeltoRegistrationService(user, pass, PeltoUtil::userSidString(),
                                                     PeltoUtil::deviceName(), existing);
        // Watched before it is submitted, so that even a report that comes at once is counted.
        completions.watch(service);
        PeltoService::submit(service);
        // Without a report in 30 seconds, *success keeps the caller's value. Callers therefore
        // preset it to the opposite of what they expect, and a missing report cannot pass for the
        // right outcome.
        if (!QTest::qWaitFor([&] { return completions.done.size() == 1; }, 30000))
            return QStringLiteral("no report");
        // The text and the success flag are copied before the release, because the service may be
        // deleted at any moment after it.
        const QString text = service->errorText;
        if (success)
            *success = service->success;
        PeltoService::release(service);
        QTest::qWaitFor([] { return liveCount(0) == 0; }, 5000);
        return text;
    }

    // The address holds for the whole process, so a test that points it elsewhere has to set the
    // main server again before it ends.
    void useServer(const QString &baseUrl)
    {
        PeltoUtil::useServer(baseUrl, serverCredential);
    }

private slots:
    void initTestCase()
    {
        startServiceManager();
        QVERIFY(dir.isValid());
        server = std::make_unique<PeltoTestServerProcess>(dir.filePath(QStringLiteral("server")));
        QVERIFY(server->start());
        PeltoUtil::useServer(server->baseUrl(), server->credential().toUtf8());
        userId = QStringLiteral("reg") + UsersTest::randomHex(4);
    }

    void cleanupTestCase()
    {
        stopServiceReaper();
    }

    void newAccountRegistered()
    {
        useDataDirectory(QStringLiteral("first"), true);
        bool success = false;
        const QString text = registerHere(userId, password, false, &success);
        QVERIFY2(success, qPrintable(text));
        QVERIFY(databaseFileExists());
        QVERIFY(QFile::exists(keyFilePath()));
        const StoredAccount stored = readStoredAccount(password);
        QVERIFY(stored.opened);
        QVERIFY(stored.isNewUser);
        QVERIFY(!stored.wasSynced);
        QVERIFY(!stored.userName.isEmpty());
        QCOMPARE(stored.keyPairs, 1);
        QCOMPARE(stored.fallbackKeyPairs, 1);
    }

    // A second installation of the same account: a new device, not a new user.
    void existingAccountTakenOver()
    {
        useDataDirectory(QStringLiteral("second"), true);
        bool success = false;
        // The ID goes in upper case although it was registered with a lower-case prefix: the
        // takeover must find the account whatever the case.
        const QString text = registerHere(userId.toUpper(), password, true, &success);
        QVERIFY2(success, qPrintable(text));
        const StoredAccount stored = readStoredAccount(password);
        QVERIFY(stored.opened);
        QVERIFY(!stored.isNewUser);
        QVERIFY(stored.wasSynced);
        QCOMPARE(stored.fallbackKeyPairs, 1);
    }

    // An empty user column stands for userId, the account already registered. The expected texts
    // come from PeltoStatus with no detail, so the rows check which code is reported and not a
    // copied wording.
    void refusalsGiveTheirTextAndLeaveNothing_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("expected");
        const QString noDetail;
        QTest::newRow("user ID taken") << QString() << password << false
                                       << PeltoStatus(PeltoWire::Code::UsernameInUse).apiCodeText(noDetail);
        QTest::newRow("unknown account taken over") << QStringLiteral("nobody") + UsersTest::randomHex(3) << password
                                                    << true << PeltoStatus(PeltoWire::Code::InvalidId).apiCodeText(noDetail);
        QTest::newRow("account taken over with a wrong password")
            << QString() << QStringLiteral("not the password") << true
            << PeltoStatus(PeltoWire::Code::InvalidLogin).apiCodeText(noDetail);
        QTest::newRow("user ID too short") << QStringLiteral("ab") << password << false
                                           << PeltoStatus(PeltoWire::Code::ValidationError).apiCodeText(noDetail);
        // The user ID is new and long enough here, so that the password of three characters is
        // what gets refused.
        QTest::newRow("password too short") << QStringLiteral("shortpw") + UsersTest::randomHex(2) << QStringLiteral("abc")
                                            << false << PeltoStatus(PeltoWire::Code::ValidationError).apiCodeText(noDetail);
    }

    void refusalsGiveTheirTextAndLeaveNothing()
    {
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(bool, existing);
        QFETCH(QString, expected);
        useDataDirectory(QStringLiteral("refused"), true);
        bool success = true;
        QCOMPARE(registerHere(user.isEmpty() ? userId : user, pass, existing, &success), expected);
        QVERIFY(!success);
        QVERIFY(!QFile::exists(keyFilePath()));
        QVERIFY(!databaseFileExists());
        QVERIFY(databaseKeyText.isEmpty());
    }

    // A failed registration where an account already lives never touches
    // that account's key file or database.
    void accountAlreadyHereKeepsItsFiles()
    {
        useDataDirectory(QStringLiteral("first"), false);
        const QByteArray keyFile = fileHash(keyFilePath());
        const QByteArray database = fileHash(databaseFilePath());
        // Without this check, a missing key file would give two empty hashes that compare equal
        // below.
        QVERIFY(!keyFile.isEmpty());
        bool success = true;
        QCOMPARE(registerHere(QStringLiteral("other") + UsersTest::randomHex(3), password, false, &success),
                 QStringLiteral("cannot register if there is an existing account"));
        QVERIFY(!success);
        QCOMPARE(fileHash(keyFilePath()), keyFile);
        QCOMPARE(fileHash(databaseFilePath()), database);
        // Opened only after both hashes are compared, so that opening the database cannot affect
        // them.
        QVERIFY(readStoredAccount(password).opened);
    }

    // The check step posts only "json_secure": there is no app ID yet.
    void checkCarriesOnlyTheRequestText()
    {
        useDataDirectory(QStringLiteral("silent"), true);
        SilentServer silent(true);
        useServer(silent.baseUrl());
        Completions completions;
        auto *service = new PeltoRegistrationService(QStringLiteral("silent") + UsersTest::randomHex(3), password,
                                                     PeltoUtil::userSidString(), PeltoUtil::deviceName(), false);
        completions.watch(service);
        PeltoService::submit(service);
        // The closing boundary of a multipart body ends in "--\r\n". Waiting for it means the
        // whole post has arrived, without which the checks below for absent fields would prove
        // nothing.
        QTRY_VERIFY(silent.received.contains("--\r\n") && silent.received.contains("name=\"json_secure\""));
        // The silent server gives no answer, so cutting the connection is what brings the service
        // to its report.
        silent.dropConnections();
        QTRY_COMPARE(completions.done.size(), 1);
        // Set back before the checks, since a failed check returns at once and would leave the
        // later tests on the silent server.
        useServer(server->baseUrl());
        QVERIFY(silent.received.startsWith("POST /service/110/src/registerUserCheck.php "));
        QVERIFY(!silent.received.contains("json_id"));
        QVERIFY(!silent.received.contains("name=\"blob\""));
        QVERIFY(!service->success);
        QVERIFY2(service->errorText.startsWith(QStringLiteral("Network Connectivity Error")), qPrintable(service->errorText));
        // Released only after the last look at its fields; the wait that follows lets its
        // destructor run before the key file is looked for.
        PeltoService::release(service);
        QTRY_COMPARE(liveCount(0), 0);
        QVERIFY(!QFile::exists(keyFilePath()));
    }

    // No server: the network text, and nothing left behind.
    void serverUnreachable()
    {
        useDataDirectory(QStringLiteral("offline"), true);
        // A server that was started and stopped again leaves a well-formed address where nothing
        // answers any more.
        PeltoTestServerProcess gone(dir.filePath(QStringLiteral("gone")));
        QVERIFY(gone.start());
        const QString url = gone.baseUrl();
        gone.stop();
        useServer(url);
        bool success = true;
        const QString text = registerHere(QStringLiteral("offline") + UsersTest::randomHex(3), password, false, &success);
        useServer(server->baseUrl());
        QVERIFY(!success);
        QCOMPARE(text, QStringLiteral("Network Connectivity Error : Please check your Internet access"));
        QVERIFY(!QFile::exists(keyFilePath()));
        QVERIFY(!databaseFileExists());
    }
};

// Runs on a QCoreApplication: the waits get their event loop, and no display is needed.
QTEST_GUILESS_MAIN(TestRegistrationService)
#include "tst_registrationservice.moc"
