/*
 * Starts the server as a child process and learns its address through files in the work directory:
 * the credential goes in by one, the port comes back by another. The credential is drawn once per
 * object and the store path is fixed, so a stop or kill followed by a new start meets the same
 * data. The port may change with each start.
 */
#include "testlib/PeltoTestServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <sodium.h>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>


PeltoTestServerProcess::PeltoTestServerProcess(const QString &workDir)
    : workDir(workDir)
    , basicCredential(randomCredential())
{
    QDir().mkpath(workDir);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

PeltoTestServerProcess::~PeltoTestServerProcess()
{
    stop();
}

QString PeltoTestServerProcess::randomCredential()
{
    // A user name of 10 and a password of 12 characters, as the client expects.
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    if (sodium_init() < 0)
        return QString();
    auto pick = [](int count) {
        QString out;
        // sizeof counts the closing NUL, so 63 - 1 gives indexes 0 to 61, the 62 letters and
        // digits. None is a colon, so user() and password() split at the only one.
        for (int i = 0; i < count; ++i)
            out += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
        return out;
    };
    return pick(10) + QLatin1Char(':') + pick(12);
}

QString PeltoTestServerProcess::caFile() const
{
    return QStringLiteral(PELTO_SERVER_CERT_DIR "/ca.pem");
}

QString PeltoTestServerProcess::storeFile() const
{
    return workDir + QStringLiteral("/server.sqlite");
}

// Meaningful once start() has returned true; ask again after a restart, since the port may differ.
QString PeltoTestServerProcess::baseUrl() const
{
    return QStringLiteral("https://%1:%2/service/110/src").arg(host()).arg(boundPort);
}

bool PeltoTestServerProcess::start(const QStringList &extraArguments)
{
    stop();
    const QString credentialFile = workDir + QStringLiteral("/credential");
    const QString portFile = workDir + QStringLiteral("/port");
    // A port file left by an earlier run would be taken for the new server's and give a stale
    // port.
    QFile::remove(portFile);
    QFile file(credentialFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Narrowed to the owner while the file is still empty, so the credential is not written under
    // wider permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(basicCredential.toUtf8() + '\n');
    file.close();

    QStringList arguments = {QStringLiteral("--cert"), QStringLiteral(PELTO_SERVER_CERT_DIR "/server.pem"),
                             QStringLiteral("--key"), QStringLiteral(PELTO_SERVER_CERT_DIR "/server-key.pem"),
                             QStringLiteral("--db"), storeFile(),
                             QStringLiteral("--credential-file"), credentialFile,
                             QStringLiteral("--host"), host(),
                             QStringLiteral("--port"), QStringLiteral("0"),
                             QStringLiteral("--port-file"), portFile};
    arguments += extraArguments;
    process.setStandardOutputFile(QProcess::nullDevice());
    // Taken before the fork, so the child can compare it with its actual parent.
    process.parentPid = getpid();
    process.start(QStringLiteral(PELTO_SERVER_BINARY), arguments);
    // Bounds that hold for a sanitized server on a busy machine; the waits
    // end as soon as it listens.
    if (!process.waitForStarted(60000))
        return false;
    // The port file appears once the socket listens.
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        QFile port(portFile);
        if (port.open(QIODevice::ReadOnly)) {
            bool ok = false;
            boundPort = QString::fromLatin1(port.readAll()).trimmed().toInt(&ok);
            // A file that exists but is still empty fails the conversion, and the loop tries
            // again.
            if (ok && boundPort > 0)
                return true;
        }
        // A server that exits early, for example over a refused argument, ends the wait without
        // using up the deadline.
        if (process.state() != QProcess::Running)
            return false;
        // Serves as the pause between tries and also lets QProcess notice an exit, as no event
        // loop runs here to update its state.
        process.waitForFinished(10);
    }
    return false;
}

void PeltoTestServerProcess::killHard()
{
    if (process.state() == QProcess::NotRunning)
        return;
    // The wait reaps the child, so that state() is NotRunning before the next start.
    process.kill();
    process.waitForFinished(10000);
}

void PeltoTestServerProcess::stop()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // A server that ignores SIGTERM for ten seconds is killed, so a hung one cannot block the test
    // for good.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

void PeltoTestServerProcess::ServerChild::setupChildProcess()
{
    // In the child between fork and exec: async-signal-safe calls only. The
    // signal follows the forking thread, which is the test's main thread.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before the request took effect.
    if (getppid() != parentPid)
        _exit(1);
}
