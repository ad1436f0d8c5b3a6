// scripts/start-loopback-server.sh: one command gives a running server and a
// client configuration that reaches it, keeping the rest of the file.

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

class TestStartLoopbackServer : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home;
    qint64 serverPid = 0;

    QString runScript(int *exitCode)
    {
        QProcess script;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QStringLiteral("bash"), {QStringLiteral(PELTO_SOURCE_DIR "/scripts/start-loopback-server.sh"),
                                              QStringLiteral(PELTO_BUILD_DIR)});
        if (!script.waitForFinished(60000))
            script.kill();
        *exitCode = script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
        return QString::fromUtf8(script.readAll());
    }

    // The pid the script wrote for the server it keeps.
    qint64 writtenPid() const
    {
        QFile pidFile(stateDir() + QStringLiteral("/server.pid"));
        return pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toLongLong() : 0;
    }

    // Ends the running server as a crash or a reboot would, and waits until
    // it is gone (its port free again).
    bool stopServer()
    {
        if (serverPid <= 0 || ::kill(static_cast<pid_t>(serverPid), SIGTERM) != 0)
            return false;
        const bool gone = QTest::qWaitFor([this] { return ::kill(static_cast<pid_t>(serverPid), 0) != 0; }, 10000);
        serverPid = 0;
        return gone;
    }

    // A [server] value as the file holds it now (QSettings keeps a cache of
    // the file per process, which a rewrite within one second can outwit).
    QString serverValue(const QString &key) const
    {
        QFile file(configFile());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        bool inServer = false;
        for (const QByteArray &raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.startsWith(QLatin1Char('[')))
                inServer = line == QStringLiteral("[server]");
            else if (inServer && line.startsWith(key + QLatin1Char('=')))
                return line.mid(key.size() + 1).remove(QLatin1Char('"'));
        }
        return QString();
    }

    QString configFile() const { return home.path() + QStringLiteral("/.config/pelto/deployment.conf"); }
    QString stateDir() const { return home.path() + QStringLiteral("/.local/state/pelto-server"); }

private slots:
    void cleanupTestCase()
    {
        if (serverPid > 0)
            ::kill(static_cast<pid_t>(serverPid), SIGTERM);
    }

    void startsServerAndWritesConfiguration()
    {
        QVERIFY(home.isValid());
        QDir().mkpath(home.path() + QStringLiteral("/.config/pelto"));
        {
            QFile existing(configFile());
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write("[crash]\nurl=https://crash.example\n\n[server]\nhost=old.example:1\n");
        }
        int exitCode = 0;
        const QString output = runScript(&exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("To stop the server: kill ")));

        QFile pidFile(stateDir() + QStringLiteral("/server.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        serverPid = pidFile.readAll().trimmed().toLongLong();
        QVERIFY(serverPid > 0);

        QCOMPARE(QFile::permissions(configFile()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
        QSettings settings(configFile(), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("crash/url")).toString(), QStringLiteral("https://crash.example"));
        const QString host = settings.value(QStringLiteral("server/host")).toString();
        const QString credential = settings.value(QStringLiteral("server/credential")).toString();
        const QString ca = settings.value(QStringLiteral("server/ca_file")).toString();
        QVERIFY(host.startsWith(QStringLiteral("127.0.0.1:")));
        QCOMPARE(credential.size(), 23);
        QCOMPARE(credential.indexOf(QLatin1Char(':')), 10);
        QVERIFY(QFile::exists(ca));

        // The configuration reaches the server, with TLS verified against the CA.
        httplib::SSLClient client("127.0.0.1", host.section(QLatin1Char(':'), 1).toInt());
        client.set_ca_cert_path(ca.toStdString());
        client.enable_server_certificate_verification(true);
        client.set_basic_auth(credential.section(QLatin1Char(':'), 0, 0).toStdString(),
                              credential.section(QLatin1Char(':'), 1).toStdString());
        auto res = client.Post("/service/110/src/doLogin.php",
                               httplib::MultipartFormDataItems{{"json_secure", "{}", "", "text/plain"}});
        QVERIFY(res);
        QCOMPARE(res->status, 200);

        // A second run keeps the running server and its credential.
        const QString second = runScript(&exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY(second.contains(QStringLiteral("already running")));
        QSettings again(configFile(), QSettings::IniFormat);
        QCOMPARE(again.value(QStringLiteral("server/credential")).toString(), credential);
        QCOMPARE(again.value(QStringLiteral("server/host")).toString(), host);
    }

    // A server started again after it stopped keeps the port (when free) and
    // the credential, so clients that read them at their start still reach
    // it; on a taken port it gets another one, with the same credential.
    void restartKeepsPortAndCredential()
    {
        const QString host = serverValue(QStringLiteral("host"));
        const QString credential = serverValue(QStringLiteral("credential"));
        QVERIFY(host.startsWith(QStringLiteral("127.0.0.1:")));

        QVERIFY(stopServer());
        int exitCode = 0;
        QString output = runScript(&exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("server started")));
        serverPid = writtenPid();
        QVERIFY(serverPid > 0);
        QCOMPARE(serverValue(QStringLiteral("host")), host);
        QCOMPARE(serverValue(QStringLiteral("credential")), credential);

        QVERIFY(stopServer());
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress(QStringLiteral("127.0.0.1")), quint16(host.section(QLatin1Char(':'), 1).toInt())));
        output = runScript(&exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        serverPid = writtenPid();
        const QString newHost = serverValue(QStringLiteral("host"));
        QVERIFY(newHost.startsWith(QStringLiteral("127.0.0.1:")));
        QVERIFY(newHost != host);
        QCOMPARE(serverValue(QStringLiteral("credential")), credential);
    }
};

QTEST_GUILESS_MAIN(TestStartLoopbackServer)
#include "tst_startloopbackserver.moc"
