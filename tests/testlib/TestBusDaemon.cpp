/*
 * Runs a private D-Bus session daemon as a child process, with its socket in the object's
 * temporary folder. start() takes the program from PELTO_DBUS_DAEMON and returns true once the
 * daemon has printed its address. The destructor stops it, first by request and then by force.
 */
#include "testlib/TestBusDaemon.h"

TestBusDaemon::~TestBusDaemon()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
}

bool TestBusDaemon::start()
{
    const QString daemon = QString::fromLocal8Bit(qgetenv("PELTO_DBUS_DAEMON"));
    if (!dir.isValid() || daemon.isEmpty())
        return false;
    process.setProgram(daemon);
    // Without forking, the daemon stays the process that QProcess started, so the destructor can
    // end it. Its address goes to standard output, which is read below.
    process.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                          QStringLiteral("--address=unix:path=") + dir.filePath(QStringLiteral("bus"))});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(5000))
        return false;
    // The 10 seconds apply to each wait for more output, not to the whole loop. If the daemon
    // exits early, the wait fails and so does start().
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(10000))
            return false;
    }
    busAddress = QString::fromLocal8Bit(process.readLine()).trimmed();
    return !busAddress.isEmpty();
}
