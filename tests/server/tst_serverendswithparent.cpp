// A test process that dies without stopping its loopback server (killed,
// crashed, or gone without running its destructors) leaves no pelto-server
// behind: an orphaned server would keep the test runner's output pipe open.
//
// The dying parent is this program started again with --start-server-and-end.

#include "testlib/PeltoTestServerProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

const char kHelperFlag[] = "--start-server-and-end";

// Starts a server, writes its process id, then ends as `how` says, without
// stopping the server.
int startServerAndEnd(const QString &workDir, const QString &pidFile, const QString &how)
{
    PeltoTestServerProcess server(workDir);
    if (!server.start())
        return 2;
    QFile file(pidFile);
    if (!file.open(QIODevice::WriteOnly))
        return 3;
    file.write(QByteArray::number(server.pid()));
    file.close();
    if (how == QLatin1String("kill"))
        raise(SIGKILL);
    if (how == QLatin1String("segv")) {
        // Dies by the signal itself, not by a sanitizer's handler of it.
        std::signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
    }
    _exit(0);
}

// Gone, or dead and waiting for whichever process adopted it to reap it.
bool ended(qint64 pid)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return errno == ESRCH;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

} // namespace

class TestServerEndsWithParent : public QObject {
    Q_OBJECT

private:
    qint64 serverPid = 0;

private slots:
    void cleanup()
    {
        // A server the fault left behind must not outlive this test either.
        if (serverPid > 0 && !ended(serverPid))
            ::kill(static_cast<pid_t>(serverPid), SIGKILL);
        serverPid = 0;
    }

    void serverEndsWithItsParent_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("crashes");
        QTest::newRow("killed") << QStringLiteral("kill") << true;
        QTest::newRow("crashed") << QStringLiteral("segv") << true;
        QTest::newRow("ended without cleanup") << QStringLiteral("exit") << false;
    }

    void serverEndsWithItsParent()
    {
        QFETCH(QString, how);
        QFETCH(bool, crashes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pidFile = dir.filePath(QStringLiteral("server.pid"));

        QProcess parent;
        parent.setProcessChannelMode(QProcess::ForwardedChannels);
        parent.start(QCoreApplication::applicationFilePath(),
                     {QLatin1String(kHelperFlag), dir.filePath(QStringLiteral("server")), pidFile, how});
        QVERIFY(parent.waitForFinished(120000));
        QCOMPARE(parent.exitStatus() == QProcess::CrashExit, crashes);
        if (!crashes)
            QCOMPARE(parent.exitCode(), 0);

        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        bool ok = false;
        serverPid = file.readAll().toLongLong(&ok);
        QVERIFY(ok && serverPid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(ended(serverPid), 10000);
    }
};

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], kHelperFlag) == 0) {
        QCoreApplication app(argc, argv);
        return startServerAndEnd(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                 QString::fromLocal8Bit(argv[4]));
    }
    QCoreApplication app(argc, argv);
    TestServerEndsWithParent test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_serverendswithparent.moc"
