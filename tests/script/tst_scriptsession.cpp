// pelto-script as the end-to-end driver: the scripts in scripts/session run
// against the real pelto-server with real encrypted databases, in one process
// and as two processes with data folders of their own. Each "device" is a
// HOME and XDG folder set of its own whose deployment configuration points at
// the server started here.

#include "testlib/PeltoTestServerProcess.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const char *const password = "Script-pass-1";

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
    int passed = -1;
    int failed = -1;
};

} // namespace

class TestScriptSession : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir work;
    std::unique_ptr<PeltoTestServerProcess> server;

    QString scriptsDir() const { return qEnvironmentVariable("PELTO_SOURCE_DIR") + "/tests/script/scripts/session"; }
    QString deviceDir(const QString &device) const { return work.path() + "/" + device; }

    // A HOME and XDG folders of its own, configured for the server.
    QProcessEnvironment environment(const QString &device) const
    {
        const QString home = deviceDir(device);
        QDir().mkpath(home + "/.config/pelto");
        QFile config(home + "/.config/pelto/deployment.conf");
        if (config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            config.write(QStringLiteral("[server]\nhost=%1:%2\ncredential=%3\nca_file=%4\n")
                             .arg(server->host())
                             .arg(server->port())
                             .arg(server->credential(), server->caFile())
                             .toUtf8());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("XDG_CACHE_HOME", home + "/.cache");
        env.insert("XDG_STATE_HOME", home + "/.local/state");
        return env;
    }

    // The variables every session script reads, exported from standard input.
    QByteArray preamble(const QString &sender, const QString &receiver, bool edges) const
    {
        const qint64 later = QDateTime::currentSecsSinceEpoch() + 10 * 24 * 3600;
        QString text;
        const QList<QPair<QString, QString>> values = {
            {"$pw", password}, {"$sender", sender}, {"$receiver", receiver}, {"$edges", edges ? "1" : "0"},
            {"$src", scriptsDir()}, {"$out", work.path()}, {"$later", QString::number(later)}};
        for (const auto &value : values)
            text += QStringLiteral("set %1 \"%2\"\nexport %1\n").arg(value.first, value.second);
        return text.toUtf8();
    }

    Run run(const QString &device, const QByteArray &input, int timeoutMs = 120000) const
    {
        QProcess process;
        process.setProcessEnvironment(environment(device));
        process.setWorkingDirectory(scriptsDir());
        process.start(qEnvironmentVariable("PELTO_BUILD_DIR") + "/pelto-script", {"--time-limit", "100", "-"});
        Run result;
        if (!process.waitForStarted())
            return result;
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        const QRegularExpressionMatch summary =
            QRegularExpression("^(\\d+) passed, (\\d+) failed$", QRegularExpression::MultilineOption).match(result.out);
        if (summary.hasMatch()) {
            result.passed = summary.captured(1).toInt();
            result.failed = summary.captured(2).toInt();
        }
        return result;
    }

    static QByteArray scriptLine(const QString &script, const QString &arguments = QString())
    {
        return QStringLiteral("script %1 %2\n").arg(script, arguments).toUtf8();
    }

    // Every TEST passed, at least `expected` of them, and nothing went wrong.
    static bool allPassed(const Run &result, int expected)
    {
        return result.exitCode == 0 && result.failed == 0 && result.passed >= expected;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        server = std::make_unique<PeltoTestServerProcess>(work.path() + "/server");
        QVERIFY(server->start());
    }

    void cleanupTestCase()
    {
        if (server)
            server->stop();
    }

    // Logged out, a missing or path-like user ID and a logout are refused
    // before any request or file is made.
    void refusedLoggedOut()
    {
        const Run result = run("refusals", preamble("", "", false) + scriptLine("loggedout.script", "nobody1"));
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(result.out.contains("login without a user ID 0\n"), qPrintable(result.out));
        QVERIFY(result.out.contains("login with a path for a user ID 0\n"));
        QVERIFY(result.out.contains("register with a path for a user ID 0\n"));
        QVERIFY(result.out.contains("logout while logged out 0\n"));
        // Nothing named after the user ID left the data folder.
        const QStringList outside = QDir(deviceDir("refusals") + "/.local/share").entryList(QDir::Files);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(' ')));
    }

    // A and B in one process and one data folder: the whole round trip, with
    // the account's edge cases on the way.
    void roundTripInOneProcess()
    {
        const Run result = run("shared", preamble("alice01", "bob0001", true)
                                             + scriptLine("register.script", "bob0001")
                                             + scriptLine("register.script", "alice01")
                                             + scriptLine("send.script") + scriptLine("receive.script"));
        QVERIFY2(result.out.contains("registered bob0001 1\n"), qPrintable(result.out + result.err));
        QVERIFY(result.out.contains("registered alice01 1\n"));
        QVERIFY2(allPassed(result, 40), qPrintable(result.out + result.err));
    }

    // The same round trip as two programs with data folders of their own.
    void roundTripInTwoProcesses()
    {
        const QByteArray values = preamble("carol01", "dave001", false);
        Run result = run("dave", values + scriptLine("register.script", "dave001"));
        QVERIFY2(result.out.contains("registered dave001 1\n"), qPrintable(result.out + result.err));
        result = run("carol", values + scriptLine("register.script", "carol01") + scriptLine("send.script"));
        QVERIFY2(result.out.contains("registered carol01 1\n"), qPrintable(result.out + result.err));
        QVERIFY2(allPassed(result, 6), qPrintable(result.out + result.err));
        result = run("dave", values + scriptLine("receive.script"));
        QVERIFY2(allPassed(result, 14), qPrintable(result.out + result.err));
    }

    // A registration of a taken ID fails and cleans up after itself; an
    // existing account logging in at once afterwards keeps its key file, so
    // its data still opens at the next login.
    void failedRegistrationLeavesAnotherAccountsKey()
    {
        Run result = run("taker", preamble("", "", false) + scriptLine("register.script", "taken01"));
        QVERIFY2(result.out.contains("registered taken01 1\n"), qPrintable(result.out + result.err));

        const QByteArray steps = "set $password $(pw)\nset $userid taken01\nregister\nprint taken register $(?)\n"
                                 "set $userid keyown1\nlogin\nprint first login $(?)\n"
                                 "pause 1\nlogout\nlogin\nprint second login $(?)\nlogout\n";
        result = run("keys", preamble("", "", false) + scriptLine("register.script", "keyown1") + steps);
        const QString all = result.out + result.err;
        QVERIFY2(result.out.contains("registered keyown1 1\n"), qPrintable(all));
        QVERIFY2(result.out.contains("taken register 0\n"), qPrintable(all));
        QVERIFY2(result.out.contains("first login 1\n"), qPrintable(all));
        QVERIFY2(result.out.contains("second login 1\n"), qPrintable(all));
        QStringList keyFiles;
        QDirIterator files(deviceDir("keys"), {"*.pel"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            keyFiles << QFileInfo(files.next()).fileName();
        QVERIFY2(keyFiles.contains("pelto_db.sqlite.keyown1.pel"), qPrintable(keyFiles.join(' ')));
        QVERIFY2(!keyFiles.contains("pelto_db.sqlite.taken01.pel"), qPrintable(keyFiles.join(' ')));
    }

    // A send while the server is down fails and leaves the message unsent;
    // once the server is back on its port, "resend" delivers it. Uses the
    // accounts of roundTripInOneProcess, which runs first.
    void resendAfterServerRestart()
    {
        QProcess process;
        process.setProcessEnvironment(environment("shared"));
        process.setWorkingDirectory(scriptsDir());
        process.start(qEnvironmentVariable("PELTO_BUILD_DIR") + "/pelto-script", {"--time-limit", "100", "-"});
        QVERIFY(process.waitForStarted());
        QString out;
        auto waitFor = [&](const QString &line) {
            return QTest::qWaitFor([&] {
                out += QString::fromUtf8(process.readAllStandardOutput());
                return out.contains(line + "\n") || process.state() == QProcess::NotRunning;
            }, 60000) && out.contains(line + "\n");
        };
        process.write(preamble("alice01", "bob0001", false) + scriptLine("compose.script"));
        QVERIFY2(waitFor("composed"), qPrintable(out + process.readAllStandardError()));
        const int port = server->port();
        server->stop();
        process.write("send\nprint sent $(?)\n");
        QVERIFY2(waitFor("sent 0"), qPrintable(out));
        QVERIFY(server->start({"--port", QString::number(port)}));
        QCOMPARE(server->port(), port);
        process.write(scriptLine("resend.script"));
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        out += QString::fromUtf8(process.readAllStandardOutput());
        QVERIFY2(out.contains("found unsent\n"), qPrintable(out));
        QVERIFY2(out.contains("state after OPENED\n"), qPrintable(out + process.readAllStandardError()));
        QVERIFY2(out.contains(" 0 failed\n"), qPrintable(out));
        QCOMPARE(process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestScriptSession)
#include "tst_scriptsession.moc"
