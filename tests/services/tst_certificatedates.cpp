// Certificate dates and this computer's clock: the certificates made for the
// loopback server and the test stand-ins start well before they are made, so
// a client whose clock runs behind still accepts them; a handshake refused
// because a certificate is not yet valid or has expired fails, and tells the
// user the computer's clock may be wrong. A client a few minutes off a
// freshly started server's clock (faketime) registers.

#include "ServiceTestSupport.h"

#include "app/PeltoUtil.h"
#include "db/PeltoDatabase.h"
#include "services/PeltoRegistrationService.h"
#include "testlib/OAuthStandIn.h"
#include "testlib/PeltoTestServerProcess.h"
#include "testlib/TestCertificates.h"
#include "testlib/TestWallClock.h"
#include "testlib/UsersTestEnvironment.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace ServiceTest;

namespace {

const QString password = QStringLiteral("correct horse 42");
// The furthest a client's clock may run behind the server's.
constexpr qint64 behindSeconds = 25 * 3600;

// Anything but exactly one certificate gives a null one, so a missing file, an unreadable one and
// a bundle of several all look the same to the caller.
QSslCertificate certificateAt(const QString &path)
{
    const QList<QSslCertificate> found = QSslCertificate::fromPath(path, QSsl::Pem);
    return found.size() == 1 ? found.first() : QSslCertificate();
}

// PELTO_SOURCE_DIR must be set in the environment of the test; without it the path would start at
// the root directory.
QString makeCertsScript()
{
    return qEnvironmentVariable("PELTO_SOURCE_DIR") + QStringLiteral("/scripts/make-certs.sh");
}

// The script's output goes straight to the test's own, where its errors can be read. The exit
// status is looked at before the exit code, since the code means nothing after a crash. A script
// that cannot be started, or takes more than 60 seconds, counts as failed.
bool runMakeCerts(const QString &dir)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral("bash"), {makeCertsScript(), dir});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The files are hashed in a fixed order, so equal results mean that all three are unchanged. A
// file that cannot be opened gives an empty array, which cannot be mistaken for a real result, as
// SHA-256 yields 32 bytes.
QByteArray folderHash(const QString &dir)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &name : {QStringLiteral("ca.pem"), QStringLiteral("server.pem"), QStringLiteral("server-key.pem")}) {
        QFile file(dir + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        hash.addData(file.readAll());
    }
    return hash.result();
}

} // namespace

// The first slot builds a folder for each authority with its server certificates, and the data
// rows refer to them by folder and file name, so both places must change together. A row picks a
// certificate, registerAt() starts a server that shows it and registers a new account there, and
// the test compares the text that comes back.
class TestCertificateDates : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    // Folders of authorities the client trusts (their ca.pem files make the
    // trusted file the deployment names) and of two it does not, one of
    // them named as the expired trusted one.
    QString trusted, notYetValidAuthority, expiredAuthority, untrusted, impostor;

    QString path(const QString &name) const { return dir.filePath(name); }

    // The trusted authorities, in the file the deployment names; read with
    // the first request.
    bool writeTrustedFile()
    {
        QByteArray pem;
        // The other two authorities are left out on purpose: tests rely on the client not trusting
        // them. PEM blocks can simply be put one after the other in a single file.
        for (const QString &folder : {trusted, notYetValidAuthority, expiredAuthority}) {
            QFile ca(folder + QStringLiteral("/ca.pem"));
            if (!ca.open(QIODevice::ReadOnly))
                return false;
            pem += ca.readAll();
        }
        QFile file(qEnvironmentVariable("PELTO_TEST_HOME") + QStringLiteral("/trusted-authorities.pem"));
        // A short write counts as a failure too; a truncated file would drop an authority and
        // change which refusal the client reports.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(pem) == pem.size();
    }

    // Registers a new account at a server that shows the given certificate;
    // the service's text, empty on success.
    QString registerAt(const QString &certificate, const QString &key, bool *success)
    {
        // Each call gets a new server directory, a new data directory and a new user ID, so no
        // account or database of an earlier call can influence the result.
        PeltoTestServerProcess server(path(QStringLiteral("server-") + UsersTest::randomHex(4)));
        // On this and the other early returns *success may keep the value the caller gave it.
        // Callers therefore preset it to the opposite of what they expect.
        if (!server.start({QStringLiteral("--cert"), certificate, QStringLiteral("--key"), key}))
            return QStringLiteral("the server did not start");
        PeltoUtil::useServer(server.baseUrl(), server.credential().toUtf8());
        UsersTest::setUpDataDirectory(QStringLiteral("data-") + UsersTest::randomHex(4));
        Completions completions;
        auto *service = new PeltoRegistrationService(QStringLiteral("clock") + UsersTest::randomHex(4), password,
                                                     PeltoUtil::userSidString(), PeltoUtil::deviceName(), false);
        // Watching starts before the request is submitted; otherwise a quick report could arrive
        // unseen and the wait below would run out.
        completions.watch(service);
        PeltoService::submit(service);
        if (!QTest::qWaitFor([&] { return completions.done.size() == 1; }, 30000))
            return QStringLiteral("no report");
        *success = service->success;
        // The flag and the text are taken before release(), after which the service may be
        // destroyed at any time.
        const QString text = service->errorText;
        PeltoService::release(service);
        // Waits until the request is gone before returning, because returning also ends the
        // server, a local of this function, and a leftover request would spill into the next call.
        if (!QTest::qWaitFor([] { return liveCount(0) == 0; }, 5000))
            return QStringLiteral("the request was never reaped");
        return text;
    }

private slots:
    void initTestCase()
    {
        startServiceManager();
        QVERIFY(dir.isValid());
        trusted = path(QStringLiteral("trusted"));
        notYetValidAuthority = path(QStringLiteral("authority-not-yet-valid"));
        expiredAuthority = path(QStringLiteral("authority-expired"));
        untrusted = path(QStringLiteral("untrusted"));
        impostor = path(QStringLiteral("impostor"));
        const QString local = QStringLiteral("IP:127.0.0.1,DNS:localhost");
        // Used for the certificates whose own dates should give no cause for refusal.
        const auto now = TestCertificates::backdated(30);
        QVERIFY(TestCertificates::makeAuthority(trusted, QStringLiteral("Trusted CA"), TestCertificates::backdated(3650)));
        QVERIFY(TestCertificates::makeServer(trusted, QStringLiteral("valid"), QStringLiteral("localhost"), local, now));
        // Valid from 10 to 40 days from now. The expired one below mirrors it, from 40 to 10 days
        // ago. Both lie well clear of the present, so neither the length of the run nor the week
        // by which one test shifts the clock changes their state.
        QVERIFY(TestCertificates::makeServer(trusted, QStringLiteral("not-yet-valid"), QStringLiteral("localhost"),
                                             local, TestCertificates::days(10, 40)));
        QVERIFY(TestCertificates::makeServer(trusted, QStringLiteral("expired"), QStringLiteral("localhost"), local,
                                             TestCertificates::days(-40, -10)));
        QVERIFY(TestCertificates::makeAuthority(notYetValidAuthority, QStringLiteral("Future CA"),
                                                TestCertificates::days(10, 3650)));
        // The server certificate under this authority has good dates itself, as has the one under
        // the expired authority, so that only the authority can be at fault.
        QVERIFY(TestCertificates::makeServer(notYetValidAuthority, QStringLiteral("valid"), QStringLiteral("localhost"),
                                             local, now));
        QVERIFY(TestCertificates::makeAuthority(expiredAuthority, QStringLiteral("Past CA"),
                                                TestCertificates::days(-3650, -10)));
        QVERIFY(TestCertificates::makeServer(expiredAuthority, QStringLiteral("valid"), QStringLiteral("localhost"),
                                             local, now));
        QVERIFY(TestCertificates::makeAuthority(untrusted, QStringLiteral("Untrusted CA"), TestCertificates::backdated(3650)));
        // Two faults at once, wrong dates and an unknown authority. It serves to check that the
        // advice about the clock is not given when a right clock would not help.
        QVERIFY(TestCertificates::makeServer(untrusted, QStringLiteral("not-yet-valid"), QStringLiteral("localhost"),
                                             local, TestCertificates::days(10, 40)));
        // Bears the same name, "Past CA", as the expired trusted authority but is made separately
        // with good dates. Matching authorities by name alone would wrongly put the blame on the
        // expired one.
        QVERIFY(TestCertificates::makeAuthority(impostor, QStringLiteral("Past CA"), TestCertificates::backdated(3650)));
        QVERIFY(TestCertificates::makeServer(impostor, QStringLiteral("valid"), QStringLiteral("localhost"), local, now));
        // Comes last, as it reads the authority files made above, and must be done before any test
        // sends a request.
        QVERIFY(writeTrustedFile());
    }

    void cleanupTestCase()
    {
        stopServiceReaper();
    }

    // An empty maker means that the folder is a finished path from the build. For the other rows
    // the folder given here is only a placeholder, replaced once the certificates have been made.
    void madeCertificatesStartWellBefore_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("serverFile");
        QTest::addColumn<QString>("maker");
        QTest::newRow("loopback server's, in the build tree") << QStringLiteral(PELTO_SERVER_CERT_DIR)
                                                              << QStringLiteral("server.pem") << QString();
        QTest::newRow("untrusted authority's, in the build tree") << QStringLiteral(PELTO_FOREIGN_CERT_DIR)
                                                                  << QStringLiteral("server.pem") << QString();
        QTest::newRow("make-certs.sh, fresh") << QStringLiteral("script") << QStringLiteral("server.pem")
                                              << QStringLiteral("script");
        QTest::newRow("OAuth stand-in's") << QStringLiteral("standin") << QStringLiteral("server.pem")
                                          << QStringLiteral("standin");
    }

    // Both the authority and the server certificate start at least 25 h
    // back (clocks up to a day behind accept them) and stay valid for
    // another day at least.
    void madeCertificatesStartWellBefore()
    {
        QFETCH(QString, folder);
        QFETCH(QString, serverFile);
        QFETCH(QString, maker);
        // QFETCH declares an ordinary local variable, so folder can be pointed at the new
        // directory here.
        if (maker == QLatin1String("script")) {
            folder = path(QStringLiteral("made-by-script"));
            QVERIFY(runMakeCerts(folder));
        } else if (maker == QLatin1String("standin")) {
            folder = path(QStringLiteral("made-for-standin"));
            QVERIFY(OAuthStandIn::makeCertificates(folder));
        }
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QString &name : {QStringLiteral("ca.pem"), serverFile}) {
            const QSslCertificate certificate = certificateAt(folder + QLatin1Char('/') + name);
            QVERIFY2(!certificate.isNull(), qPrintable(name));
            // Positive when the start lies in the past. The limit of 25 hours is 90000 seconds, an
            // hour more than the day by which a clock may be behind.
            const qint64 startsBefore = certificate.effectiveDate().secsTo(now);
            QVERIFY2(startsBefore >= behindSeconds,
                     qPrintable(name + QStringLiteral(" starts ") + certificate.effectiveDate().toString(Qt::ISODate)));
            QVERIFY2(now.secsTo(certificate.expiryDate()) > 86400, qPrintable(name));
            // The end counts from the backdated start: no server certificate
            // longer than 825 days, no authority longer than ten years.
            const qint64 longest = (name == QLatin1String("ca.pem") ? 3650 : 825) * qint64(86400);
            // Measured from start to end and not from now, so backdating cannot hide an overlong
            // certificate. For a server certificate the limit comes to 825 * 86400 = 71280000
            // seconds.
            QVERIFY2(certificate.effectiveDate().secsTo(certificate.expiryDate()) <= longest, qPrintable(name));
        }
    }

    void scriptKeepsOrRemakes_data()
    {
        QTest::addColumn<int>("startsDaysAgo"); // -1: made by the script itself
        QTest::addColumn<bool>("kept");
        QTest::newRow("made by the script: kept") << -1 << true;
        QTest::newRow("starting when made: made again") << 0 << false;
        QTest::newRow("starting two days back, valid: kept") << 2 << true;
    }

    // The script keeps certificates that still serve, and makes new ones for
    // a folder whose certificates start too late for a clock that runs behind.
    void scriptKeepsOrRemakes()
    {
        QFETCH(int, startsDaysAgo);
        QFETCH(bool, kept);
        // The number makes a separate folder for each row, so no row finds certificates made by
        // another.
        const QString folder = path(QStringLiteral("kept-") + QString::number(startsDaysAgo));
        if (startsDaysAgo < 0) {
            // The script has made the certificates once here, so the run further down finds its
            // own work and must leave it alone.
            QVERIFY(runMakeCerts(folder));
        } else {
            // With 0 the window opens at this moment, which is less than the 90000 seconds
            // required, so the script must replace the files. With 2 it opened 172800 seconds ago,
            // which is enough, so they stay.
            const TestCertificates::Window window = TestCertificates::days(-startsDaysAgo, 800);
            QVERIFY(TestCertificates::makeAuthority(folder, QStringLiteral("Pelto loopback CA"), window));
            QVERIFY(TestCertificates::makeServer(folder, QStringLiteral("server"), QStringLiteral("localhost"),
                                                 QStringLiteral("IP:127.0.0.1,IP:::1,DNS:localhost"), window));
            // makeServer() names the key server.key, while the script and folderHash() use
            // server-key.pem. Without the renaming the hash would come back empty.
            QVERIFY(QFile::rename(folder + QStringLiteral("/server.key"), folder + QStringLiteral("/server-key.pem")));
        }
        const QByteArray before = folderHash(folder);
        // An empty hash would mean a missing file, and comparing two of those would pass for
        // "kept".
        QVERIFY(!before.isEmpty());
        QVERIFY(runMakeCerts(folder));
        // Compares the result of the comparison with the expectation, so the one line covers both
        // the rows that keep the files and the row that remakes them.
        QCOMPARE(folderHash(folder) == before, kept);
        const QSslCertificate server = certificateAt(folder + QStringLiteral("/server.pem"));
        // Holds whether the files were kept or remade. If the certificate could not be read, its
        // start date is invalid, secsTo() gives 0 and the check fails.
        QVERIFY(server.effectiveDate().secsTo(QDateTime::currentDateTimeUtc()) >= behindSeconds);
    }

    void handshakeRefusedForDates_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("authorityBlamed");
        QTest::newRow("server's certificate not yet valid") << QStringLiteral("trusted") << QStringLiteral("not-yet-valid")
                                                            << false;
        QTest::newRow("server's certificate expired") << QStringLiteral("trusted") << QStringLiteral("expired") << false;
        QTest::newRow("authority not yet valid") << QStringLiteral("authority-not-yet-valid") << QStringLiteral("valid")
                                                 << true;
        QTest::newRow("authority expired") << QStringLiteral("authority-expired") << QStringLiteral("valid") << true;
    }

    // The registration fails (the TLS error is not passed over) and its text
    // names the certificate at fault, its dates, this computer's clock and
    // the time it reads, which is the program's reading of the machine's clock.
    void handshakeRefusedForDates()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, authorityBlamed);
        const QString base = path(folder) + QLatin1Char('/') + name;
        // The certificate whose dates the text must quote: the authority's own when that is at
        // fault, otherwise the one the server shows.
        const QSslCertificate blamed =
            certificateAt(authorityBlamed ? path(folder) + QStringLiteral("/ca.pem") : base + QStringLiteral(".pem"));
        QVERIFY(!blamed.isNull());
        // The machine's clock as the program reads it, a week ahead: the
        // handshake itself checks the true time.
        TestWallClock::Held held(QDateTime::currentSecsSinceEpoch() + 7 * 86400);
        // Local time to the minute with the zone's abbreviation. The expected text is put together
        // from the certificate itself, so the test does not depend on when or in which zone it
        // runs.
        const auto shown = [](const QDateTime &time) {
            return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm t"));
        };
        // The time quoted is the shifted one, seven days ahead. It fits each row: day 7 is still
        // before a start on day 10, and also after an end ten days ago, so the sentence stays true
        // with the clock moved.
        const QString expected =
            (authorityBlamed ? QStringLiteral("The certificate of the server's authority") : QStringLiteral("The server's certificate"))
            + QStringLiteral(" is not valid at this computer's time (%1): it is valid from %2 to %3. "
                             "The computer's clock may be wrong: set it right and try again.")
                  .arg(shown(QDateTime::fromSecsSinceEpoch(held.now())), shown(blamed.effectiveDate()),
                       shown(blamed.expiryDate()));
        // Preset to the wrong answer, so a call that ends early without setting it fails the check
        // below.
        bool success = true;
        const QString text = registerAt(base + QStringLiteral(".pem"), base + QStringLiteral(".key"), &success);
        QVERIFY(!success);
        QCOMPARE(text, expected);
        // A registration refused during the handshake must not leave a database behind in the new
        // data directory.
        QVERIFY(!databaseFileExists());
    }

    void clientOffFreshServerRegisters_data()
    {
        QTest::addColumn<QString>("offset"); // faketime's, in seconds
        QTest::newRow("3 min behind") << QStringLiteral("-180");
        QTest::newRow("3 min ahead") << QStringLiteral("+180");
    }

    // The loopback server as a developer starts it, on certificates made a
    // moment before. The console program registers under faketime, so its
    // handshake checks the certificates against its own clock, off the
    // server's by a few minutes either way.
    void clientOffFreshServerRegisters()
    {
        // A machine without the tool skips the test instead of failing it.
        const QString faketime = QStandardPaths::findExecutable(QStringLiteral("faketime"));
        if (faketime.isEmpty())
            QSKIP("faketime is not installed");
        QFETCH(QString, offset);
        // The row's name becomes part of file names, so its spaces go: "3 min behind" turns into
        // "3-min-behind".
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString certs = path(QStringLiteral("fresh-") + tag);
        QVERIFY(runMakeCerts(certs));
        PeltoTestServerProcess server(path(QStringLiteral("fresh-server-") + tag));
        QVERIFY(server.start({QStringLiteral("--cert"), certs + QStringLiteral("/server.pem"), QStringLiteral("--key"),
                              certs + QStringLiteral("/server-key.pem")}));

        // A complete home for the client, with its own configuration and runtime directories
        // inside the temporary one.
        const QString home = path(QStringLiteral("device-") + tag);
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.config/pelto")));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/run")));
        // The runtime directory must belong to its user alone, with mode 0700, as the XDG base
        // directory specification requires.
        QVERIFY(QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                          | QFileDevice::ExeOwner));
        QFile config(home + QStringLiteral("/.config/pelto/deployment.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The credential and the path are filled in by one call, which replaces both in a single
        // pass, so a percent sign in the first cannot be taken for a place to put the second.
        config.write(QStringLiteral("[server]\nhost=%1:%2\ncredential=%3\nca_file=%4\n")
                         .arg(server.host())
                         .arg(server.port())
                         .arg(server.credential(), certs + QStringLiteral("/ca.pem"))
                         .toUtf8());
        // Closed before the client starts, so that the buffered text is in the file when the
        // program reads it.
        config.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // HOME and the XDG variables all have to be redirected: one left at its inherited value
        // could lead the client to the configuration or data of the user running the tests.
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
        // faketime's library goes first; a sanitized program may take that.
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        // Appends to options already set, with a colon between them: "a=1" becomes
        // "a=1:verify_asan_link_order=0". A program built without the sanitizer ignores the
        // variable.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));

        QProcess client;
        client.setProcessEnvironment(environment);
        // Error output is merged in, so the message of a failed check shows all that the program
        // printed.
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(faketime, {QStringLiteral("-f"), offset,
                                qEnvironmentVariable("PELTO_BUILD_DIR") + QStringLiteral("/pelto-script"),
                                QStringLiteral("--time-limit"), QStringLiteral("100"), QStringLiteral("-")});
        QVERIFY(client.waitForStarted());
        const QString userId = QStringLiteral("clk") + UsersTest::randomHex(2);
        // The password stands in quotes because it contains spaces. The last command prints the
        // result of the registration, which is what the test looks for.
        client.write(QStringLiteral("set $userid %1\nset $password \"%2\"\nregister\nprint registered $(?)\n")
                         .arg(userId, password)
                         .toUtf8());
        // Gives the program the end of its input once the commands have been written, so it does
        // not wait for more.
        client.closeWriteChannel();
        if (!client.waitForFinished(120000)) {
            // The second wait collects the killed process before QFAIL leaves the function and
            // destroys the QProcess object.
            client.kill();
            client.waitForFinished();
            QFAIL("the console program did not end");
        }
        const QString out = QString::fromUtf8(client.readAll());
        // The line feed belongs to the text searched for, so a longer number that merely starts
        // with 1 does not match.
        QVERIFY2(out.contains(QStringLiteral("registered 1\n")), qPrintable(out));
    }

    void otherOutcomesKeepTheirTexts_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("registers");
        QTest::addColumn<QString>("expected");
        QTest::newRow("valid, trusted") << QStringLiteral("trusted") << QStringLiteral("valid") << true << QString();
        // Setting the clock right would not help.
        QTest::newRow("not yet valid, untrusted authority")
            << QStringLiteral("untrusted") << QStringLiteral("not-yet-valid") << false
            << QStringLiteral("Network Connectivity Error : Please check your Internet access");
        QTest::newRow("untrusted authority named as an expired trusted one")
            << QStringLiteral("impostor") << QStringLiteral("valid") << false
            << QStringLiteral("Network Connectivity Error : Please check your Internet access");
    }

    void otherOutcomesKeepTheirTexts()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(bool, registers);
        QFETCH(QString, expected);
        const QString base = path(folder) + QLatin1Char('/') + name;
        // Starts as the opposite of the expected value. If the server does not start or no report
        // arrives, the comparison below therefore fails for refusals as well as for the row that
        // registers.
        bool success = !registers;
        const QString text = registerAt(base + QStringLiteral(".pem"), base + QStringLiteral(".key"), &success);
        QCOMPARE(success, registers);
        // Compared for the successful row too, whose text must be empty. For the two refusals it
        // must be the general network text, with no advice about the clock.
        QCOMPARE(text, expected);
    }
};

// The requests need an event loop but no window system, which a QCoreApplication provides.
QTEST_GUILESS_MAIN(TestCertificateDates)
#include "tst_certificatedates.moc"
