// The console thread: the start-up script, the script file and standard
// input, each in its own interpreter, in the console thread, while the
// thread that owns the console object keeps processing events.

#include "ScriptTestSupport.h"

#include "script/PeltoCommandLine.h"
#include "services/PeltoService.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using ScriptTest::Capture;

// Each test creates its Capture before it calls runConsole, because the Capture constructor resets
// the run, the console state and the variables and puts the streams in memory. runConsole then
// starts a console as its own thread and waits in an event loop until that thread has ended, and
// the test compares the captured lines and the shared state afterwards. Anything a test puts into
// scriptConsoleState, such as a pending request or a sleep hook, therefore has to come between
// those two steps.
class TestCommandLine : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // A failed QVERIFY returns from this helper only, so the test is marked failed but its caller
    // goes on. Truncating matters because several rows write the same file name.
    static void writeFile(const QString &path, const QString &text)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    // Runs the console as an owner does; true when it ended.
    static bool runConsole(const QString &scriptPath, bool commandsFromInput = true)
    {
        PeltoCommandLine console(scriptPath);
        console.setCommandsFromStandardInput(commandsFromInput);
        scriptConsoleState.setConsoleObject(&console);
        QThread *consoleThread = nullptr;
        // The console object belongs to the starting thread, so only a direct connection makes
        // this run in the new thread. It is connected before runConsole because direct slots run
        // in the order of connection, and runConsole returns only when the sources are done.
        connect(&console, &QThread::started, &console, [&consoleThread] { consoleThread = QThread::currentThread(); },
                Qt::DirectConnection);
        connect(&console, &QThread::started, &console, &PeltoCommandLine::runConsole, Qt::DirectConnection);
        // The spy exists before start(), so a thread that finishes at once is still counted.
        QSignalSpy finished(&console, &QThread::finished);
        console.start();
        // The spy's wait runs an event loop for up to 30 seconds, which delivers calls queued to
        // the console object. Blocking in QThread::wait() here would hold them back.
        const bool ended = finished.count() == 1 || finished.wait(30000);
        // finished is emitted shortly before the thread is really gone, and destroying a QThread
        // that still runs aborts the process.
        console.wait();
        scriptConsoleState.setConsoleObject(nullptr);
        return ended && consoleThread == &console;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    // Runs after each data row, so a start-up script written for one row is not run by the next.
    void cleanup() { QFile::remove(PeltoCommandLine::startupScriptPath()); }

    void sources_data();
    void sources();
    void inputSharesStandardInput();
    void inputOnlyAfterAFile();
    void completionsRunInTheOwnersThread();
};

void TestCommandLine::sources_data()
{
    QTest::addColumn<QString>("startup"); // empty: none
    QTest::addColumn<QString>("file");    // empty: no path; "missing": a path that does not exist
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");
    QTest::addColumn<bool>("ended");

    const QStringList none;
    QTest::newRow("nothing at all") << "" << "" << "" << none << none << false;
    // The false result of the last test command neither ends the run nor reaches the error output,
    // and the exported variable is still set when standard input is read.
    QTest::newRow("start-up failing last does not stop")
        << "print startup\nexport $shared\nset $shared from-startup\ntest 1 == 2" << "" << "print $(shared)"
        << QStringList{"startup", "from-startup"} << none << false;
    // $local was not exported, so it is unknown to the next source and expands to nothing between
    // the two spaces.
    QTest::newRow("start-up, file, then standard input")
        << "print one" << "print two\nset $local x" << "print three [ $(local) ]"
        << QStringList{"one", "two", "three [  ]"} << none << false;
    QTest::newRow("missing file, standard input still read")
        << "" << "missing" << "print read"
        << QStringList{"read"} << QStringList{"missing.script: no such script file: missing.script"} << false;
    QTest::newRow("interactive return ends the run")
        << "" << "" << "print a\nreturn false\nprint b" << QStringList{"a"} << none << true;
    QTest::newRow("return inside a loop ends standard input only")
        << "" << "" << "test 0 == 0\nwhiletrue\nreturn\nendwhile\nprint b" << none << none << false;
    QTest::newRow("bye in the file skips standard input")
        << "" << "print f\nbye" << "print never" << QStringList{"f"} << none << true;
    QTest::newRow("history is per source")
        << "print s" << "print f" << "history" << QStringList{"s", "f"} << none << false;
}

void TestCommandLine::sources()
{
    QFETCH(QString, startup);
    QFETCH(QString, file);
    QFETCH(QString, input);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QFETCH(bool, ended);

    if (!startup.isEmpty())
        writeFile(PeltoCommandLine::startupScriptPath(), startup);
    QString path;
    if (file == QLatin1String("missing")) {
        path = QStringLiteral("missing.script");
    } else if (!file.isEmpty()) {
        path = dir.filePath("run.script");
        writeFile(path, file);
    }
    Capture capture(input);
    QVERIFY(runConsole(path));
    QCOMPARE(capture.outLines(), out);
    QCOMPARE(capture.errLines(), err);
    QCOMPARE(scriptRun.endRequested(), ended);
    // Each source has given back its variable scope, also when it was left early by bye or by a
    // return inside a loop.
    QCOMPARE(scriptVariables.savedScopes.size(), 0);
}

// "input" and the interpreter read one stream: the line that "input" takes
// is never run as a command, and no later line is lost.
void TestCommandLine::inputSharesStandardInput()
{
    // $x is set first because "input" refuses an unknown variable. Run as a command, the third
    // line would leave an error.
    Capture capture("set $x 0\ninput $x\nnosuch command line\nprint got $(x)\nprint last\n");
    QVERIFY(runConsole(QString()));
    QCOMPARE(capture.outLines(), (QStringList{"got nosuch command line", "last"}));
    QCOMPARE(capture.errLines(), QStringList());
}

// An owner that runs only the file leaves standard input to "input".
void TestCommandLine::inputOnlyAfterAFile()
{
    const QString path = dir.filePath("input.script");
    writeFile(path, "set $x 0\ninput $x\nprint $(x)\n");
    Capture capture("data line\nprint never\n");
    QVERIFY(runConsole(path, false));
    QCOMPARE(capture.outLines(), QStringList{"data line"});
}

// A request's completion arrives in the owner's thread while the console
// thread waits for it in the next command line.
void TestCommandLine::completionsRunInTheOwnersThread()
{
    Capture capture("print first\nprint second\n");
    PeltoService service(0);
    service.success = true;
    int sleeps = 0;
    QThread *completedIn = nullptr;
    PeltoCommandLine *consoleObject = nullptr;
    scriptConsoleState.requestState = ScriptConsoleState::Pending;
    // This hook runs in the console thread. Only its first call posts the completion; later calls
    // just yield until the owner's event loop has delivered it.
    scriptConsoleState.sleep = [&](int) {
        if (++sleeps == 1) {
            consoleObject = scriptConsoleState.consoleObject();
            QMetaObject::invokeMethod(
                consoleObject,
                [&] {
                    completedIn = QThread::currentThread();
                    consoleObject->recvDone(&service);
                },
                Qt::QueuedConnection);
        }
        QThread::yieldCurrentThread();
    };
    QVERIFY(runConsole(QString()));
    QCOMPARE(completedIn, thread());
    QCOMPARE(capture.outLines(), (QStringList{"first", "second"}));
    QCOMPARE(scriptConsoleState.requestState.load(), int(ScriptConsoleState::Idle));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
