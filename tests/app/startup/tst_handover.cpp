// One instance per desktop session: a second start hands over to the first
// and ends; checked with real `pelto` processes. With them too: the end on
// SIGTERM, SIGINT and SIGHUP, and the removal at start of what a killed run
// left in the data directory.

#include "app/PeltoApplication.h"
#include "app/PeltoTermSignals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

class TestHandover : public QObject
{
    Q_OBJECT

public:
    explicit TestHandover(PeltoApplication *app) : app(app) {}

private:
    PeltoApplication *app;
    QList<QProcess *> processes;
    QList<QTemporaryDir *> dirs;

    // A private runtime directory: its own desktop session as far as the
    // instance check goes.
    QString newDir()
    {
        auto *dir = new QTemporaryDir;
        dirs << dir;
        return dir->isValid() ? dir->path() : QString();
    }

    // The path pathOf gives when the runtime folder is runtimeDir.
    static QString pathIn(const QString &runtimeDir, QString (*pathOf)())
    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtimeDir.toLocal8Bit());
        const QString path = pathOf();
        qputenv("XDG_RUNTIME_DIR", saved);
        return path;
    }

    static QString socketIn(const QString &runtimeDir)
    {
        return pathIn(runtimeDir, &PeltoSingleApplication::socketPath);
    }

    static QString lockIn(const QString &runtimeDir)
    {
        return pathIn(runtimeDir, &PeltoSingleApplication::lockPath);
    }

    QProcess *start(const QString &program, const QString &runtimeDir, const QString &dataHome)
    {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        env.insert("XDG_DATA_HOME", dataHome);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program, QStringList());
        processes << p;
        return p;
    }

    // A first instance that is up and listening.
    QProcess *startFirst(const QString &runtimeDir)
    {
        const QString data = newDir();
        QProcess *first = start(PELTO_EXE, runtimeDir, data);
        const QString socket = socketIn(runtimeDir);
        // Bounded wait until it listens and is well into its start-up (its
        // data directory exists), so that it answers soon.
        auto up = [&]() {
            return QFileInfo(socket).exists() && QFileInfo(data + "/Pelto, LLC/Pelto").isDir();
        };
        for (QDeadlineTimer t(20000); !up() && !t.hasExpired() && first->state() != QProcess::NotRunning;)
            QTest::qWait(20);
        if (!up() || first->state() != QProcess::Running)
            return nullptr;
        return first;
    }

    // The program's data directory under the data home.
    static QString dataDirectoryIn(const QString &dataHome) { return dataHome + "/Pelto, LLC/Pelto"; }

    // A first instance whose login window shows: a second start is answered
    // only from the first's event loop, which runs once that window is shown.
    QProcess *startToLoginWindow(const QString &runtimeDir, const QString &dataHome)
    {
        QProcess *first = start(PELTO_EXE, runtimeDir, dataHome);
        const QString socket = socketIn(runtimeDir);
        for (QDeadlineTimer t(20000); !QFileInfo::exists(socket) && !t.hasExpired()
                                      && first->state() != QProcess::NotRunning;)
            QTest::qWait(20);
        QProcess *second = start(PELTO_EXE, runtimeDir, newDir() + "/data");
        if (!finished(second, 30000) || second->exitCode() != 0 || first->state() != QProcess::Running)
            return nullptr;
        return first;
    }

    // Files as a killed run leaves them: the shredder's fill files and the
    // temporary media and document, beside what must stay (the database,
    // its key, message files and a file of the user's).
    static const QStringList &leftovers()
    {
        static const QStringList names = {"sfs/aftemp0",    "sfs/aftemp1",  "sfs/aftemp7",   "peltoVideo.mp4",
                                          "myVideo1.mp4",   "myVideo3.mp4", "keyVideo.mp4",  "attachment.mp4",
                                          "pdfdoc.pdf"};
        return names;
    }
    static const QStringList &keepers()
    {
        static const QStringList names = {"pelto_db.sqlite", "pelto_db.sqlite.pel", "M4a5b6c.pel",
                                          "holiday.mp4"};
        return names;
    }
    static bool plant(const QString &dir, const QStringList &names)
    {
        for (const QString &name : names) {
            QFile f(dir + "/" + name);
            if (!QDir().mkpath(QFileInfo(f).absolutePath()) || !f.open(QIODevice::WriteOnly)
                || f.write(QByteArray(4096, '\0')) != 4096)
                return false;
        }
        return true;
    }
    static QStringList existing(const QString &dir, const QStringList &names)
    {
        QStringList found;
        for (const QString &name : names) {
            if (QFileInfo::exists(dir + "/" + name))
                found << name;
        }
        return found;
    }

    // Waits for the process to end while this process keeps serving events.
    static bool finished(QProcess *p, int timeoutMs)
    {
        if (p->state() == QProcess::NotRunning)
            return true;
        QSignalSpy done(p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        return done.wait(timeoutMs) || p->state() == QProcess::NotRunning;
    }

private slots:
    void cleanup()
    {
        for (QProcess *p : qAsConst(processes)) {
            if (p->state() != QProcess::NotRunning) {
                ::kill(pid_t(p->processId()), SIGCONT);
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
        processes.clear();
        qDeleteAll(dirs);
        dirs.clear();
    }

    void secondStartHandsOverAndEnds()
    {
        const QString runtime = newDir();
        QProcess *first = startFirst(runtime);
        QVERIFY(first);

        const QString secondData = newDir() + "/data";
        QProcess *second = start(PELTO_EXE, runtime, secondData);
        QVERIFY(finished(second, 15000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // The second start did nothing of its own start-up.
        QVERIFY(!QFileInfo::exists(secondData));
        QCOMPARE(first->state(), QProcess::Running);

        // The first keeps answering later starts too.
        QProcess *third = start(PELTO_EXE, runtime, secondData);
        QVERIFY(finished(third, 15000));
        QCOMPARE(third->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
    }

    void runningInstanceReceivesStarting()
    {
        // This test process is the first instance of its own session.
        QVERIFY(!app->isRunning());
        QSignalSpy received(app, &PeltoSingleApplication::messageReceived);
        QProcess *second = start(PELTO_EXE, qEnvironmentVariable("XDG_RUNTIME_DIR"), newDir() + "/data");
        QVERIFY(finished(second, 15000));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QString("Starting..."));
    }

    void unacknowledgedHandOverFails()
    {
        const QString runtime = newDir();
        QProcess *first = startFirst(runtime);
        QVERIFY(first);
        // A stopped first instance accepts the connection but never answers.
        QCOMPARE(::kill(pid_t(first->processId()), SIGSTOP), 0);

        QElapsedTimer clock;
        clock.start();
        QProcess *second = start(PELTO_EXE, runtime, newDir() + "/data");
        QVERIFY(finished(second, 20000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 1);
        QVERIFY2(clock.elapsed() >= 4900, qPrintable(QString::number(clock.elapsed())));
    }

    void instanceThatDiedIsReplaced()
    {
        const QString runtime = newDir();
        QProcess *first = startFirst(runtime);
        QVERIFY(first);
        first->kill(); // leaves its lock and socket files behind
        QVERIFY(finished(first, 10000));
        QVERIFY(QFileInfo::exists(socketIn(runtime)));

        // The next start takes the lock over (its pid appears in the lock
        // file), stays up and answers a further start.
        QProcess *next = start(PELTO_EXE, runtime, newDir());
        const QString lockFile = lockIn(runtime);
        auto lockOwner = [&lockFile]() {
            QFile f(lockFile);
            return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed().toLongLong() : 0;
        };
        for (QDeadlineTimer t(20000); lockOwner() != next->processId() && !t.hasExpired();)
            QTest::qWait(20);
        QCOMPARE(lockOwner(), next->processId());
        for (QDeadlineTimer t(20000); !QFileInfo::exists(socketIn(runtime)) && !t.hasExpired();)
            QTest::qWait(20);
        QProcess *after = start(PELTO_EXE, runtime, newDir() + "/data");
        QVERIFY(finished(after, 15000));
        QCOMPARE(after->exitCode(), 0);
        QCOMPARE(next->state(), QProcess::Running);
    }

    void missingStyleSheetEndsWithOne()
    {
        const QString runtime = newDir();
        const QString data = newDir();
        QProcess *p = start(PELTO_NOSTYLE_EXE, runtime, data);
        QVERIFY(finished(p, 15000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 1);
        // It got as far as making its data directory, which comes before the
        // style sheet.
        QVERIFY(QFileInfo(data + "/Pelto, LLC/Pelto").isDir());
    }

    void corePluginRenamesApplication()
    {
        const QString data = newDir();
        QProcess *p = start(PELTO_WITHPLUGIN_EXE, newDir(), data);
        const QString renamed = data + "/Kettu Oy/Kettu";
        for (QDeadlineTimer t(20000); !QFileInfo(renamed).isDir() && !t.hasExpired()
                                      && p->state() != QProcess::NotRunning;)
            QTest::qWait(20);
        QVERIFY(QFileInfo(renamed).isDir());
        QVERIFY(!QFileInfo::exists(data + "/Pelto, LLC"));
        QCOMPARE(p->state(), QProcess::Running);
    }

    // A run killed with SIGKILL can clean nothing: the next start removes
    // its fill files and temporary media before the login window, and
    // nothing else.
    void leftoversOfAKilledRunGoAtStart()
    {
        const QString dataHome = newDir();
        const QString data = dataDirectoryIn(dataHome);
        QVERIFY(plant(data, leftovers() + keepers()));
        QProcess *p = startToLoginWindow(newDir(), dataHome);
        QVERIFY(p);
        QCOMPARE(existing(data, leftovers()), QStringList());
        QCOMPARE(existing(data, keepers()), keepers());
    }

    // The data directory of an instance of another desktop session of this
    // user is left alone: a recording or the shredder may be writing there.
    void leftoversStayWhileAnotherInstanceUsesTheDataDirectory()
    {
        const QString dataHome = newDir();
        const QString data = dataDirectoryIn(dataHome);
        QProcess *other = startToLoginWindow(newDir(), dataHome);
        QVERIFY(other);
        QVERIFY(plant(data, leftovers()));
        QProcess *p = startToLoginWindow(newDir(), dataHome);
        QVERIFY(p);
        QCOMPARE(existing(data, leftovers()), leftovers());
        QCOMPARE(other->state(), QProcess::Running);
    }

    // A desktop session's logout (SIGTERM), a terminal's Ctrl+C (SIGINT) or
    // hang-up (SIGHUP) ends the program as Quit does, with exit code 0.
    void terminationSignalQuits_data()
    {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSignalQuits()
    {
        QFETCH(int, signo);
        QProcess *p = startToLoginWindow(newDir(), newDir());
        QVERIFY(p);
        // Sent twice, as an impatient sender may: the repeat does not cut
        // the quit short.
        QCOMPARE(::kill(pid_t(p->processId()), signo), 0);
        ::kill(pid_t(p->processId()), signo);
        QVERIFY(finished(p, 30000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }

    // Only the first signal is reported, and further ones within the grace
    // are ignored; the destructor puts the default handlers back.
    void termSignalsReportTheFirstOnce()
    {
        struct sigaction current = {};
        {
            PeltoTermSignals termSignals;
            QVERIFY(termSignals.isInstalled());
            QSignalSpy requested(&termSignals, &PeltoTermSignals::terminationRequested);
            QCOMPARE(::raise(SIGHUP), 0);
            // Nothing is reported before listen(); the signal waits.
            QTest::qWait(50);
            QCOMPARE(requested.count(), 0);
            termSignals.listen();
            QTRY_COMPARE(requested.count(), 1);
            QCOMPARE(requested.at(0).at(0).toInt(), int(SIGHUP));

            QCOMPARE(::raise(SIGHUP), 0);
            QCOMPARE(::raise(SIGTERM), 0);
            QTest::qWait(100);
            QCOMPARE(requested.count(), 1);
        }
        for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
            QCOMPARE(::sigaction(signo, nullptr, &current), 0);
            QVERIFY(current.sa_handler == SIG_DFL);
        }
    }

    // A signal that comes after the grace ends the process with that signal,
    // for a quit that hangs (in a child process, with no grace).
    void termSignalAfterTheGraceEndsAtOnce()
    {
        PeltoTermSignals termSignals(0);
        QVERIFY(termSignals.isInstalled());
        int marks[2];
        QCOMPARE(::pipe(marks), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(marks[0]);
            ::raise(SIGTERM);
            // The first one only asked to quit.
            const char survived = 's';
            if (::write(marks[1], &survived, 1) != 1)
                ::_exit(2);
            ::raise(SIGTERM);
            ::_exit(0);
        }
        ::close(marks[1]);
        char mark = 0;
        const ssize_t got = ::read(marks[0], &mark, 1);
        ::close(marks[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QCOMPARE(got, ssize_t(1));
        QCOMPARE(mark, 's');
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), int(SIGTERM));
    }

    void sendWithoutRunningInstance()
    {
        QVERIFY(!app->isRunning());
        QVERIFY(!app->sendMessage("Starting...", 100));
    }
};

int main(int argc, char *argv[])
{
    // A session of this run's own, even when several runs share a home.
    QTemporaryDir session;
    if (!session.isValid())
        return 1;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(session.path()));
    QCoreApplication::setApplicationName("Pelto");
    QCoreApplication::setOrganizationName("Pelto, LLC");
    PeltoApplication app(argc, argv, true);
    qRegisterMetaType<QProcess::ExitStatus>();
    TestHandover test(&app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_handover.moc"
