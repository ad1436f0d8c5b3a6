// The pelto-script program end to end: it runs the scripts in scripts/ (or
// standard input) and ends with "N passed, N failed" and its exit status.

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// Starts the built program and compares its two output streams and exit code with expected values.
// scripts_data() fills a table, and scripts() takes one row at a time and passes its arguments and
// input to run(), which launches a process and returns a Result whose output lines() has already
// split. passwordNeverShown() goes through the same run() with a script of its own.
// PELTO_SOURCE_DIR and PELTO_BUILD_DIR must be set, because the scripts and the program are found
// through them.
class TestScriptDriver : public QObject
{
    Q_OBJECT

private:
    struct Result
    {
        // Stays -1 when the process does not start, does not finish in time or crashes, so such a
        // run cannot match the 0, 1 or 2 the tests expect.
        int exitCode = -1;
        QStringList out;
        QStringList err;
    };

    // Drops only the one empty piece that split() leaves after a final newline: "a\nb\n" gives a
    // and b, and empty output gives an empty list. A blank last line in the output would still be
    // kept.
    static QStringList lines(const QByteArray &bytes)
    {
        QStringList result = QString::fromUtf8(bytes).split('\n');
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

    static Result run(const QStringList &arguments, const QByteArray &input)
    {
        QProcess process;
        // Script names in the rows are relative to this folder, which also lets the expected error
        // lines start with the bare file name.
        process.setWorkingDirectory(qEnvironmentVariable("PELTO_SOURCE_DIR") + "/tests/script/scripts");
        process.start(qEnvironmentVariable("PELTO_BUILD_DIR") + "/pelto-script", arguments);
        Result result;
        if (!process.waitForStarted())
            return result;
        process.write(input);
        // Signals end of input; without it a program reading standard input to its end would wait
        // until the timeout below.
        process.closeWriteChannel();
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return result;
        result.exitCode = process.exitCode();
        result.out = lines(process.readAllStandardOutput());
        result.err = lines(process.readAllStandardError());
        return result;
    }

private slots:
    void scripts_data();
    void scripts();
    void passwordNeverShown();
};

void TestScriptDriver::scripts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err"); // regular expressions, one per line

    // The input looks like a command but is expected back as data, since the commands come from
    // the named file here.
    QTest::newRow("passing") << QStringList{"passing.script"} << QByteArray("print not run\n") << 0
                             << QStringList{"count 3", "helper said yes", "sum 5", "input [ print not run ]",
                                            "0 passed, 0 failed"}
                             << QStringList();
    QTest::newRow("failing") << QStringList{"failing.script"} << QByteArray() << 1
                             << QStringList{"FAIL one is one", "still running", "0 passed, 1 failed"}
                             << QStringList{"^failing\\.script:3: TEST refused: needs a login$"};
    QTest::newRow("broken") << QStringList{"broken.script"} << QByteArray() << 1
                            << QStringList{"start", "0 passed, 0 failed"}
                            << QStringList{"^broken\\.script:2: unknown command or script: nosuchcommand$",
                                           "^broken\\.script:3: set refused: argument 1 is not a variable name$",
                                           "^broken\\.script:4: whiletrue without endwhile$"};
    QTest::newRow("missing file") << QStringList{"nosuch.script"} << QByteArray() << 1
                                  << QStringList{"0 passed, 0 failed"}
                                  << QStringList{"^nosuch\\.script: no such script file: nosuch\\.script$"};
    QTest::newRow("endless loop under a limit") << QStringList{"--time-limit", "0.3", "endless.script"} << QByteArray()
                                                << 1 << QStringList{"0 passed, 0 failed"}
                                                << QStringList{"^endless\\.script:[1-5]: time limit of 0\\.3 s reached$"};
    QTest::newRow("bye ends with the summary") << QStringList{"bye.script"} << QByteArray() << 0
                                               << QStringList{"before", "0 passed, 0 failed"} << QStringList();
    QTest::newRow("standard input") << QStringList() << QByteArray("print a\nset $x 0\ninput $x\nline two\nprint $(x)\n")
                                    << 0 << QStringList{"a", "line two", "0 passed, 0 failed"} << QStringList();
    QTest::newRow("dash is standard input") << QStringList{"-"} << QByteArray("print a\nreturn\nprint b\n") << 0
                                            << QStringList{"a", "0 passed, 0 failed"} << QStringList();
    QTest::newRow("errors on standard input")
        << QStringList{"-"} << QByteArray("test 1 == 1\niftrue\nprint in\n") << 1
        << QStringList{"in", "0 passed, 0 failed"} << QStringList{"^<stdin>:2: iftrue without endif$"};
    // Wrong usage has an exit code of its own, 2, and prints no summary line, so standard output
    // must be empty.
    QTest::newRow("usage") << QStringList{"a.script", "b.script"} << QByteArray() << 2 << QStringList()
                           << QStringList{"^pelto-script: unexpected argument: b\\.script$", "^usage: "};
}

void TestScriptDriver::scripts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);

    const Result result = run(arguments, input);
    QCOMPARE(result.out, out);
    // The sizes must agree before the loop, which indexes the actual lines by the expected ones.
    // On a mismatch the whole error output is shown.
    QVERIFY2(result.err.size() == err.size(), qPrintable(result.err.join('\n')));
    // contains() finds a match anywhere in the line, so each pattern carries its own anchors;
    // "^usage: " fixes only the start.
    for (int i = 0; i < err.size(); ++i)
        QVERIFY2(result.err.at(i).contains(QRegularExpression(err.at(i))), qPrintable(result.err.at(i)));
    QCOMPARE(result.exitCode, exitCode);
}

void TestScriptDriver::passwordNeverShown()
{
    const Result result = run({"password.script"}, QByteArray());
    // Both streams are searched together, because the password could show up in an echoed value as
    // well as in an error message.
    const QString all = result.out.join('\n') + result.err.join('\n');
    QVERIFY(!all.contains("hunter2"));
    QVERIFY(result.out.contains("$password = ********"));
    QCOMPARE(result.err.size(), 2); // the two refusals, without the value
    QCOMPARE(result.exitCode, 0);
}

QTEST_GUILESS_MAIN(TestScriptDriver)
#include "tst_scriptdriver.moc"
