#pragma once

// The other side of a conversation: `pelto-script` as a second program with a
// HOME and XDG folders of its own, configured for the test's server. Each
// run feeds it script lines on standard input and reads back its printed
// lines and the closing "N passed, N failed" of its TEST lines.

#include "testlib/PeltoTestServerProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

class ScriptPeer
{
public:
    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
        int passed = -1;
        int failed = -1;
        bool allPassed(int atLeast) const { return exitCode == 0 && failed == 0 && passed >= atLeast; }
        QString report() const { return out + err; }
    };

    ScriptPeer(const QString &home, PeltoTestServerProcess *server) : home(home), server(server) {}

    // Runs the lines, logged in or not as they say; waits at most timeoutMs.
    Run run(const QString &lines, int timeoutMs = 90000) const
    {
        return runProgram(QStringLiteral("pelto-script"),
                          {QStringLiteral("--time-limit"), QString::number(timeoutMs / 1000), QStringLiteral("-")},
                          lines, timeoutMs);
    }

    // Runs another program of the build folder in the peer's HOME, with the
    // same server, feeding it `input`.
    Run runProgram(const QString &program, const QStringList &arguments, const QString &input = QString(),
                   int timeoutMs = 90000) const
    {
        writeDeployment();
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(home);
        process.start(qEnvironmentVariable("PELTO_BUILD_DIR") + QLatin1Char('/') + program, arguments);
        Run result;
        if (!process.waitForStarted())
            return result;
        process.write(input.toUtf8());
        process.closeWriteChannel();
        if (!process.waitForFinished(timeoutMs + 5000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        const QRegularExpressionMatch summary =
            QRegularExpression(QStringLiteral("^(\\d+) passed, (\\d+) failed$"), QRegularExpression::MultilineOption)
                .match(result.out);
        if (summary.hasMatch()) {
            result.passed = summary.captured(1).toInt();
            result.failed = summary.captured(2).toInt();
        }
        return result;
    }

    QString home;

private:
    void writeDeployment() const
    {
        QDir().mkpath(home + QStringLiteral("/.config/pelto"));
        QFile config(home + QStringLiteral("/.config/pelto/deployment.conf"));
        if (config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            config.write(QStringLiteral("[server]\nhost=%1:%2\ncredential=%3\nca_file=%4\n")
                             .arg(server->host())
                             .arg(server->port())
                             .arg(server->credential(), server->caFile())
                             .toUtf8());
        }
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
        return env;
    }

    PeltoTestServerProcess *server;

public:
    // Starts the peer for many turns: the caller writes script lines to the
    // process as it goes and reads its printed lines as they come (each one
    // is flushed); the run ends at the end of its input or at the limit.
    bool startInteractive(QProcess &process, int timeLimitSeconds) const
    {
        writeDeployment();
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(home);
        process.start(qEnvironmentVariable("PELTO_BUILD_DIR") + QStringLiteral("/pelto-script"),
                      {QStringLiteral("--time-limit"), QString::number(timeLimitSeconds), QStringLiteral("-")});
        return process.waitForStarted();
    }

    // Script lines that log in as the account (one TEST line).
    static QString loginLines(const QString &userId, const QString &password)
    {
        return QStringLiteral("set $userid %1\nset $password \"%2\"\nlogin\nTEST login of A\n").arg(userId, password);
    }

    // Registers the account on the server; `registered` tells whether it was.
    Run registerAccount(const QString &userId, const QString &password) const
    {
        return run(QStringLiteral("set $userid %1\nset $password \"%2\"\nregister\nprint registered $(?)\n")
                       .arg(userId, password));
    }
    static bool registered(const Run &run) { return run.out.contains(QStringLiteral("registered 1")); }
};
