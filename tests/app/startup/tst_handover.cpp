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

#include <memory>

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
    // Programs that a launcher started, killed when a test fails.
    QList<pid_t> strays;
    // Why the last instance did not answer a second start.
    QString startFailure;

    // How long a start-up or an end may take on a busy machine, sanitized:
    // every wait for one ends as soon as it is there.
    static constexpr int startUpBoundMs = 120000;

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

    // The program, or a launcher that runs it with these arguments.
    QProcess *start(const QString &program, const QString &runtimeDir, const QString &dataHome,
                    const QStringList &arguments = QStringList())
    {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        env.insert("XDG_DATA_HOME", dataHome);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program, arguments);
        processes << p;
        // Its state reads Starting until this thread sees the start, in an
        // event loop or here: a thread held up meanwhile would find the
        // program well started (its socket there) and not yet "running".
        p->waitForStarted(startUpBoundMs);
        return p;
    }

    // The pid that the instance of this runtime folder wrote into its lock
    // file (0 while none).
    static qint64 lockOwner(const QString &runtimeDir)
    {
        QFile f(lockIn(runtimeDir));
        return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed().toLongLong() : 0;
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
        for (QDeadlineTimer t(startUpBoundMs); !up() && !t.hasExpired() && first->state() != QProcess::NotRunning;)
            QTest::qWait(20);
        if (!up() || first->state() != QProcess::Running)
            return nullptr;
        return first;
    }

    // The program's data directory under the data home.
    static QString dataDirectoryIn(const QString &dataHome) { return dataHome + "/Pelto, LLC/Pelto"; }

    // Whether the instance of this runtime folder answers a second start, as
    // it does from its event loop once its login window shows. A second
    // start gives up after a few seconds without an answer (exit code 1),
    // which a start-up on a busy machine can outlast: one that gave up is
    // followed by another until the instance answers, within the bound.
    // When it does not, startFailure says why.
    bool answersSecondStart(const QString &runtimeDir, QProcess *instance)
    {
        QElapsedTimer waited;
        waited.start();
        auto fail = [&](const QString &why) {
            startFailure = QStringLiteral("%1, %2 ms after the start (its socket %3); the instance %4")
                               .arg(why)
                               .arg(waited.elapsed())
                               .arg(QFileInfo::exists(socketIn(runtimeDir)) ? QStringLiteral("there")
                                                                            : QStringLiteral("missing"))
                               .arg(describe(instance));
            return false;
        };
        QDeadlineTimer deadline(startUpBoundMs);
        for (QDeadlineTimer t = deadline; !QFileInfo::exists(socketIn(runtimeDir)) && !t.hasExpired()
                                          && instance->state() != QProcess::NotRunning;)
            QTest::qWait(20);
        int tries = 0;
        while (instance->state() == QProcess::Running && !deadline.hasExpired()) {
            QProcess *second = start(PELTO_EXE, runtimeDir, newDir() + "/data");
            ++tries;
            if (!finished(second, startUpBoundMs) || second->exitStatus() != QProcess::NormalExit
                || (second->exitCode() != 0 && second->exitCode() != 1))
                return fail(QStringLiteral("second start %1 %2").arg(tries).arg(describe(second)));
            if (second->exitCode() == 0)
                return instance->state() == QProcess::Running
                       || fail(QStringLiteral("answered by second start %1").arg(tries));
        }
        return fail(QStringLiteral("%1 second starts not answered").arg(tries));
    }

    // A started program's state, or how it ended.
    static QString describe(QProcess *p)
    {
        if (p->state() == QProcess::Starting)
            return QStringLiteral("is starting (pid %1)").arg(p->processId());
        if (p->state() == QProcess::Running)
            return QStringLiteral("runs (pid %1)").arg(p->processId());
        if (p->error() == QProcess::FailedToStart)
            return QStringLiteral("did not start (%1)").arg(p->errorString());
        if (p->exitStatus() == QProcess::CrashExit)
            return QStringLiteral("crashed (%1)").arg(p->errorString());
        return QStringLiteral("ended with exit code %1").arg(p->exitCode());
    }

    // A first instance whose login window shows: a second start is answered
    // only from the first's event loop, which runs once that window is shown.
    QProcess *startToLoginWindow(const QString &runtimeDir, const QString &dataHome,
                                 const QString &launcher = PELTO_EXE, const QStringList &arguments = QStringList())
    {
        QProcess *first = start(launcher, runtimeDir, dataHome, arguments);
        return answersSecondStart(runtimeDir, first) ? first : nullptr;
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

    // This test process's own actions for the handled signals, put back
    // when it goes, so that what one test leaves in place cannot end the
    // process in a later one.
    struct Dispositions {
        static constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};
        struct sigaction saved[3] = {};
        Dispositions()
        {
            for (int i = 0; i < 3; ++i)
                ::sigaction(handled[i], nullptr, &saved[i]);
        }
        ~Dispositions()
        {
            for (int i = 0; i < 3; ++i)
                ::sigaction(handled[i], &saved[i], nullptr);
        }
    };
    static bool setDisposition(int signo, void (*action)(int))
    {
        struct sigaction a = {};
        a.sa_handler = action;
        sigemptyset(&a.sa_mask);
        return ::sigaction(signo, &a, nullptr) == 0;
    }
    static void (*disposition(int signo))(int)
    {
        struct sigaction current = {};
        ::sigaction(signo, nullptr, &current);
        return current.sa_handler;
    }

    // The grace of the in-process tests: longer than any pause of a loaded
    // machine between a signal and its repeat.
    static constexpr int repeatGraceForTests = 1000;

    // The wait status of a child of this process that raises the signal
    // and then exits with 0.
    static int statusAfterRaising(int signo)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            ::raise(signo);
            ::_exit(0);
        }
        int status = -1;
        if (child < 0 || ::waitpid(child, &status, 0) != child)
            return -1;
        return status;
    }

    // The process's run state as the kernel reports it ('T' while stopped);
    // empty once it is gone.
    static QChar runState(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return QChar();
        // "pid (name) state ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const int close = line.lastIndexOf(')');
        return close >= 0 && close + 2 < line.size() ? QChar(line.at(close + 2)) : QChar();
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
    // The programs started here inherit the suite's dispositions, and a
    // suite run under nohup or as a background job ignores SIGHUP or SIGINT:
    // they start as from a user's terminal instead, with all three at their
    // defaults. Rows that want one ignored set it themselves.
    void initTestCase()
    {
        for (int signo : Dispositions::handled)
            QVERIFY(setDisposition(signo, SIG_DFL));
    }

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
        if (QTest::currentTestFailed()) {
            for (pid_t pid : qAsConst(strays)) {
                ::kill(pid, SIGCONT);
                ::kill(pid, SIGKILL);
            }
        }
        strays.clear();
        qDeleteAll(dirs);
        dirs.clear();
    }

    void secondStartHandsOverAndEnds()
    {
        const QString runtime = newDir();
        QProcess *first = startToLoginWindow(runtime, newDir());
        QVERIFY2(first, qPrintable(startFailure));

        const QString secondData = newDir() + "/data";
        QProcess *second = start(PELTO_EXE, runtime, secondData);
        QVERIFY(finished(second, startUpBoundMs));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // The second start did nothing of its own start-up.
        QVERIFY(!QFileInfo::exists(secondData));
        QCOMPARE(first->state(), QProcess::Running);

        // The first keeps answering later starts too.
        QProcess *third = start(PELTO_EXE, runtime, secondData);
        QVERIFY(finished(third, startUpBoundMs));
        QCOMPARE(third->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);
    }

    void runningInstanceReceivesStarting()
    {
        // This test process is the first instance of its own session.
        QVERIFY(!app->isRunning());
        QSignalSpy received(app, &PeltoSingleApplication::messageReceived);
        QProcess *second = start(PELTO_EXE, qEnvironmentVariable("XDG_RUNTIME_DIR"), newDir() + "/data");
        QVERIFY(finished(second, startUpBoundMs));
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
        const qint64 firstPid = first->processId();
        QCOMPARE(::kill(pid_t(firstPid), SIGSTOP), 0);
        // The stop is delivered when the kernel next schedules it.
        QTRY_COMPARE_WITH_TIMEOUT(runState(firstPid), QChar('T'), startUpBoundMs);

        QElapsedTimer clock;
        clock.start();
        QProcess *second = start(PELTO_EXE, runtime, newDir() + "/data");
        QVERIFY(finished(second, startUpBoundMs));
        const qint64 elapsed = clock.elapsed();
        // Something outside that resumed or ended the first instance makes
        // a row of its own; say so rather than blame the wait.
        QVERIFY2(runState(firstPid) == QChar('T'),
                 qPrintable(QStringLiteral("the first instance did not stay stopped: state '%1' (empty once it "
                                           "ended, exit code %2), the second ended after %3 ms with code %4")
                                .arg(runState(firstPid))
                                .arg(first->exitCode())
                                .arg(elapsed)
                                .arg(second->exitCode())));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 1);
        QVERIFY2(elapsed >= 4900, qPrintable(QStringLiteral("the second start gave up after %1 ms").arg(elapsed)));
    }

    void instanceThatDiedIsReplaced()
    {
        const QString runtime = newDir();
        QProcess *first = startFirst(runtime);
        QVERIFY(first);
        first->kill(); // leaves its lock and socket files behind
        QVERIFY(finished(first, startUpBoundMs));
        QVERIFY(QFileInfo::exists(socketIn(runtime)));

        // The next start takes the lock over (its pid appears in the lock
        // file), stays up and answers a further start.
        QProcess *next = start(PELTO_EXE, runtime, newDir());
        for (QDeadlineTimer t(startUpBoundMs); lockOwner(runtime) != next->processId() && !t.hasExpired();)
            QTest::qWait(20);
        QCOMPARE(lockOwner(runtime), next->processId());
        QVERIFY2(answersSecondStart(runtime, next), qPrintable(startFailure));
    }

    void missingStyleSheetEndsWithOne()
    {
        const QString runtime = newDir();
        const QString data = newDir();
        QProcess *p = start(PELTO_NOSTYLE_EXE, runtime, data);
        QVERIFY(finished(p, startUpBoundMs));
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
        for (QDeadlineTimer t(startUpBoundMs); !QFileInfo(renamed).isDir() && !t.hasExpired()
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
        QVERIFY2(p, qPrintable(startFailure));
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
        QVERIFY2(other, qPrintable(startFailure));
        QVERIFY(plant(data, leftovers()));
        QProcess *p = startToLoginWindow(newDir(), dataHome);
        QVERIFY2(p, qPrintable(startFailure));
        QCOMPARE(existing(data, leftovers()), leftovers());
        QCOMPARE(other->state(), QProcess::Running);
    }

    // A desktop session's logout (SIGTERM), a terminal's Ctrl+C (SIGINT) or
    // hang-up (SIGHUP) ends the program as Quit does, with exit code 0. An
    // impatient sender repeats the signal: at once, while the quit runs or
    // the process ends, or again and again until it has ended; no repeat
    // cuts the end short.
    void terminationSignalQuits_data()
    {
        QTest::addColumn<int>("signo");
        // -1: repeated every few milliseconds until the process has ended.
        QTest::addColumn<int>("repeatAfterMs");
        const QList<QPair<int, const char *>> handled = {
            {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
        for (const auto &sig : handled)
            QTest::addRow("%s, repeated at once", sig.second) << sig.first << 0;
        for (const auto &sig : handled.mid(0, 2)) {
            for (int ms : {1, 5, 20, 50, 100})
                QTest::addRow("%s, repeated after %d ms", sig.second, ms) << sig.first << ms;
            QTest::addRow("%s, repeated until it has ended", sig.second) << sig.first << -1;
        }
    }
    void terminationSignalQuits()
    {
        QFETCH(int, signo);
        QFETCH(int, repeatAfterMs);
        QProcess *p = startToLoginWindow(newDir(), newDir());
        QVERIFY2(p, qPrintable(startFailure));
        const pid_t pid = pid_t(p->processId());
        QCOMPARE(::kill(pid, signo), 0);
        if (repeatAfterMs >= 0) {
            ::usleep(useconds_t(repeatAfterMs) * 1000);
            ::kill(pid, signo);
        } else {
            for (QDeadlineTimer t(startUpBoundMs); p->state() != QProcess::NotRunning && !t.hasExpired();) {
                ::kill(pid, signo);
                QTest::qWait(2);
            }
        }
        QVERIFY(finished(p, startUpBoundMs));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }

    // A signal that comes during the start-up waits for it; the grace for a
    // repeat runs from the quit, not from that signal, so a start-up longer
    // than the grace (here: stopped for that long) does not let the repeat
    // end the process at once.
    void repeatAfterALongStartUpDoesNotCutTheQuitShort()
    {
        const QString data = newDir();
        QProcess *p = start(PELTO_EXE, newDir(), data);
        // Its data directory is made well before its login window: the
        // handlers are in place, the event loop does not run yet.
        for (QDeadlineTimer t(startUpBoundMs); !QFileInfo(dataDirectoryIn(data)).isDir() && !t.hasExpired()
                                      && p->state() != QProcess::NotRunning;)
            QTest::qWait(5);
        QCOMPARE(p->state(), QProcess::Running);
        const pid_t pid = pid_t(p->processId());
        QCOMPARE(::kill(pid, SIGTERM), 0);
        ::usleep(20000);
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        QTest::qWait(PeltoTermSignals::defaultRepeatGraceMs + 500);
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QCOMPARE(::kill(pid, SIGTERM), 0);
        QVERIFY(finished(p, startUpBoundMs));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }

    // Started with a signal ignored, as by nohup (SIGHUP) or as a background
    // job of a shell without job control (SIGINT), the program keeps
    // ignoring it; the others still end it as Quit does.
    void signalIgnoredAtStartStaysIgnored_data()
    {
        QTest::addColumn<QString>("launcher");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("ignored");
        QTest::addColumn<int>("ender");
        QTest::newRow("nohup") << "nohup" << QStringList{PELTO_EXE} << int(SIGHUP) << int(SIGTERM);
        QTest::newRow("background job of a shell")
            << "sh" << QStringList{"-c", "\"$0\" & wait $!", PELTO_EXE} << int(SIGINT) << int(SIGHUP);
        QTest::newRow("SIGTERM ignored")
            << "sh" << QStringList{"-c", "trap '' TERM; exec \"$0\"", PELTO_EXE} << int(SIGTERM) << int(SIGINT);
    }
    void signalIgnoredAtStartStaysIgnored()
    {
        QFETCH(QString, launcher);
        QFETCH(QStringList, arguments);
        QFETCH(int, ignored);
        QFETCH(int, ender);
        const QString runtime = newDir();
        QProcess *p = startToLoginWindow(runtime, newDir(), launcher, arguments);
        QVERIFY2(p, qPrintable(startFailure));
        // The program itself, also where the launcher waits for it.
        const pid_t pid = pid_t(lockOwner(runtime));
        QVERIFY(pid > 0);
        if (pid != pid_t(p->processId()))
            strays << pid;
        QCOMPARE(::kill(pid, ignored), 0);
        QTest::qWait(1000);
        QCOMPARE(p->state(), QProcess::Running);
        // Still up: it answers a further start.
        QProcess *next = start(PELTO_EXE, runtime, newDir() + "/data");
        QVERIFY(finished(next, startUpBoundMs));
        QCOMPARE(next->exitCode(), 0);
        QCOMPARE(p->state(), QProcess::Running);

        QCOMPARE(::kill(pid, ender), 0);
        QVERIFY(finished(p, startUpBoundMs));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }

    // Only the first signal is reported, and further ones within the grace
    // are ignored.
    void termSignalsReportTheFirstOnce()
    {
        const Dispositions saved;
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

    // A signal ignored when the program started stays ignored; the others
    // are reported.
    void termSignalIgnoredAtStartStaysIgnored_data()
    {
        QTest::addColumn<int>("ignored");
        QTest::addColumn<int>("other");
        QTest::newRow("SIGHUP") << int(SIGHUP) << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT) << int(SIGHUP);
        QTest::newRow("SIGTERM") << int(SIGTERM) << int(SIGINT);
    }
    void termSignalIgnoredAtStartStaysIgnored()
    {
        QFETCH(int, ignored);
        QFETCH(int, other);
        const Dispositions saved;
        QVERIFY(setDisposition(ignored, SIG_IGN));
        PeltoTermSignals termSignals;
        QVERIFY(termSignals.isInstalled());
        QSignalSpy requested(&termSignals, &PeltoTermSignals::terminationRequested);
        termSignals.listen();
        QVERIFY(disposition(ignored) == SIG_IGN);
        QCOMPARE(::raise(ignored), 0);
        QTest::qWait(100);
        QCOMPARE(requested.count(), 0);

        QVERIFY(disposition(other) != SIG_IGN && disposition(other) != SIG_DFL);
        QCOMPARE(::raise(other), 0);
        QTRY_COMPARE(requested.count(), 1);
        QCOMPARE(requested.at(0).at(0).toInt(), other);
    }

    // A repeat is ignored until the quit has run for the whole grace: one
    // that came during the start-up does not count it, and the end of the
    // object is no end of it (the rest of main and the static destructors
    // still run). The repeat comes in a child process, which survives it.
    void repeatWithinTheGraceIsIgnored_data()
    {
        QTest::addColumn<int>("startUpMs");       // -1: the first signal comes after listen()
        QTest::addColumn<bool>("firstSignal");
        QTest::addColumn<bool>("objectGone");
        QTest::newRow("quit running") << -1 << true << false;
        QTest::newRow("start-up longer than the grace") << 2 * repeatGraceForTests << true << false;
        QTest::newRow("object gone after the signal") << -1 << true << true;
        QTest::newRow("object gone without a signal") << -1 << false << true;
        QTest::newRow("object gone after a long start-up") << 2 * repeatGraceForTests << true << true;
    }
    void repeatWithinTheGraceIsIgnored()
    {
        QFETCH(int, startUpMs);
        QFETCH(bool, firstSignal);
        QFETCH(bool, objectGone);
        const Dispositions saved;
        auto termSignals = std::make_unique<PeltoTermSignals>(repeatGraceForTests);
        QVERIFY(termSignals->isInstalled());
        QSignalSpy requested(termSignals.get(), &PeltoTermSignals::terminationRequested);
        if (startUpMs >= 0) {
            QCOMPARE(::raise(SIGTERM), 0);
            QTest::qWait(startUpMs);
        }
        termSignals->listen();
        if (firstSignal && startUpMs < 0)
            QCOMPARE(::raise(SIGTERM), 0);
        if (firstSignal)
            QTRY_COMPARE(requested.count(), 1);
        if (objectGone)
            termSignals.reset();
        for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
            QVERIFY(disposition(signo) != SIG_DFL);
            const int status = statusAfterRaising(signo);
            QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                     qPrintable(QString("ended by signal %1").arg(WIFSIGNALED(status) ? WTERMSIG(status) : 0)));
        }
    }

    // A signal that comes after the grace ends the process with that signal,
    // for a quit that hangs (in a child process, with no grace).
    void termSignalAfterTheGraceEndsAtOnce()
    {
        const Dispositions saved;
        auto termSignals = std::make_unique<PeltoTermSignals>(0);
        QVERIFY(termSignals->isInstalled());
        termSignals->listen();
        int marks[2];
        QCOMPARE(::pipe(marks), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(marks[0]);
            // The first one only asks to quit.
            ::raise(SIGTERM);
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

    // Once the object is gone the process ends; a signal after the grace
    // still ends it at once, should the rest of its end hang.
    void termSignalAfterTheGraceEndsAtOnceWhenTheObjectIsGone()
    {
        const Dispositions saved;
        auto termSignals = std::make_unique<PeltoTermSignals>(0);
        QVERIFY(termSignals->isInstalled());
        termSignals->listen();
        termSignals.reset();
        const int status = statusAfterRaising(SIGTERM);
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
