// The interpreter on text: quoting, comments, recall, control flow, return
// words, references, script files along "$path", and what it reports.

#include "ScriptTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using ScriptTest::Capture;
using ScriptTest::runText;

// Feeds script text to the interpreter in process and checks the captured output, the error lines
// and the last result. Two tables drive most of it: lines() runs text on its own, and
// scriptFiles() first writes small scripts into a temporary folder that the text then reaches
// through "$path". The remaining tests cover what ends a run early: the nesting limit, the time
// limit and "bye". State lives in the globals scriptRun and scriptVariables, which the tests
// inspect after a run, while a Capture collects the output.
class TestScriptInterpreter : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // Truncates, so the same names can be written again for every data row without old text
    // staying behind.
    void writeScript(const QString &name, const QString &text)
    {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

private slots:
    // A failure here makes Qt Test skip all the tests, which is wanted because the script files
    // depend on this folder.
    void initTestCase() { QVERIFY(dir.isValid()); }

    void lines_data();
    void lines();
    void scriptFiles_data();
    void scriptFiles();
    void nestingStopsAtLimit();
    void timeLimitStopsEndlessLoop();
    void endOfRunStopsEveryLevel();
};

// The last column is the result left when the script ends, which a test, a refusal or a return
// word may have set.
void TestScriptInterpreter::lines_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");
    QTest::addColumn<bool>("result");

    const QStringList none;
    QTest::newRow("quoted blanks shrink") << "set $a \"x  y\"\nprint $(a)" << none << QStringList{"x y"} << none << true;
    QTest::newRow("quoted reference") << "set $a 7\nprint \"a=  $(a)\"" << none << QStringList{"a= 7"} << none << true;
    // A reference is replaced only when it is a whole word. In n=$(n) it is glued to other text,
    // and $n lacks the parentheses, so both print as typed.
    QTest::newRow("partial and bare names stay") << "set $n 2\nprint n=$(n) $n" << none << QStringList{"n=$(n) $n"} << none << true;
    // A first word that starts with # makes the line a comment, even when it is indented or
    // quoted.
    QTest::newRow("comment lines") << "# print no\n   # print no\n\"#x\" print no\nprint yes" << none << QStringList{"yes"} << none << true;
    QTest::newRow("comment ends a command line") << "print a # b c" << none << QStringList{"a"} << none << true;
    QTest::newRow("recall first") << "print one\nprint two\nprint three\n!1" << none
                                   << QStringList{"one", "two", "three", "one"} << none << true;
    QTest::newRow("recall last") << "print one\n!!\nprint two\n!!" << none
                                 << QStringList{"one", "one", "two", "two"} << none << true;
    // Recalls that match nothing are dropped without output or error: an empty history, no number,
    // 0, a number past the end, and words that are not numbers.
    QTest::newRow("recall dropped") << "!!\n!\nprint one\n!0\n!2\n!x\n!1x" << none << QStringList{"one"} << none << true;
    QTest::newRow("history") << "print a\nset $x 1\nhistory" << none
                             << QStringList{"a", "   1 print a", "   2 set $x 1"} << none << true;
    // The word is accepted in capitals and overrides the failed test; the line after it must not
    // run.
    QTest::newRow("return true word") << "test 1 == 2\nreturn TRUE\nprint never" << none << none << none << true;
    QTest::newRow("return 0") << "test 1 == 1\nreturn 0" << none << none << none << false;
    // A word that is neither true nor false leaves the result of the test before it, here true;
    // the next row shows the same for two words.
    QTest::newRow("return other word keeps") << "test 1 == 1\nreturn maybe" << none << none << none << true;
    QTest::newRow("return two words keeps") << "test 1 == 2\nreturn true false" << none << none << none << false;
    QTest::newRow("return reference") << "set $r false\ntest 1 == 1\nreturn $(r)" << none << none << none << false;
    // The second test is false, so the inner block is skipped up to its own endif, counting the
    // deeper pair inside it. Printing "after" shows that execution resumes in the outer block.
    QTest::newRow("iftrue taken and skipped")
        << "test 1 == 1\niftrue\nprint in\ntest 1 == 2\niftrue\nprint skipped\niftrue\nprint deeper\nendif\nendif\nprint after\nendif"
        << none << QStringList{"in", "after"} << none << true;
    QTest::newRow("zero iterations") << "test 1 == 2\nwhiletrue\nprint body\nendwhile\nprint after" << none
                                     << QStringList{"after"} << none << true;
    // endwhile repeats the body while the last result is true. For each $i, the inner loop prints
    // with $j at 1, passes 1 < 2, prints at 2 and fails 2 < 2; the outer test then decides in the
    // same way, and its final failure is the script's result.
    QTest::newRow("nested loops")
        << "set $i 0\nwhiletrue\nincr $i\nset $j 0\nwhiletrue\nincr $j\nprint $(i) $(j)\ntest $(j) < 2\nendwhile\ntest $(i) < 2\nendwhile"
        << none << QStringList{"1 1", "1 2", "2 1", "2 2"} << none << false;
    // The test before endwhile makes the result true again on each pass, so only break can end
    // this loop, which happens when $i is 3.
    QTest::newRow("break")
        << "set $i 0\nwhiletrue\nincr $i\ntest $(i) == 3\niftrue\nbreak\nendif\ntest 0 == 0\nendwhile\nprint $(i)"
        << none << QStringList{"3"} << none << true;
    // Passes 1, 3 and 4 append their number, pass 2 jumps past concat, and pass 5 breaks, which
    // gives x134. At continue the result is still true from the test for 2, so the loop goes on.
    QTest::newRow("continue")
        << "set $i 0\nset $s x\nwhiletrue\nincr $i\ntest $(i) > 4\niftrue\nbreak\nendif\ntest $(i) == 2\niftrue\ncontinue\nendif\nconcat $s $(i)\ntest 0 == 0\nendwhile\nprint $(s)"
        << none << QStringList{"x134"} << none << true;
    QTest::newRow("return leaves the loop and the script")
        << "test 0 == 0\nwhiletrue\nreturn false\nendwhile\nprint never" << none << none << none << false;
    QTest::newRow("break outside a loop is a command")
        << "break" << none << none << QStringList{"test.script:1: unknown command or script: break"} << false;
    // With two arguments, $(#) is 2 and the missing third prints as <null>. The second line has no
    // blank after print, so the whole word is taken as a command name and reported unexpanded.
    QTest::newRow("arguments") << "print $(#) $(1) $(2) $(3)\nprint$(*)" << QStringList{"a", "b"}
                               << QStringList{"2 a b <null>"}
                               << QStringList{"test.script:2: unknown command or script: print$(*)"} << false;
    QTest::newRow("no arguments") << "print $(1) $(#) [$(*)]" << none << QStringList{"<null> 0 [$(*)]"} << none << true;
    // Each argument is put after a blank, which is why the output starts with one.
    QTest::newRow("star joins with blanks") << "print \"$(*)\" ." << QStringList{"a", "b"}
                                            << QStringList{" a b ."} << none << true;
    // The inner reference is expanded first, turning $($(n)) into $(2), the second argument.
    QTest::newRow("nested reference") << "set $n 2\nprint $($(n))" << QStringList{"x", "y"} << QStringList{"y"}
                                      << none << true;
    // The first print shows the failed test; print itself then succeeds, so the second one shows
    // 1.
    QTest::newRow("last result reference") << "test 1 == 2\nprint $(?)\nprint $(?)" << none
                                           << QStringList{"0", "1"} << none << true;
    QTest::newRow("unknown variable is empty") << "print [$(nosuch)]" << none << QStringList{"[$(nosuch)]"} << none << true;
    QTest::newRow("refusal only sets the result")
        << "set x 1\nprint $(?)" << none << QStringList{"0"}
        << QStringList{"test.script:1: set refused: argument 1 is not a variable name"} << true;
    QTest::newRow("count refusal") << "set $x" << none << none
                                   << QStringList{"test.script:1: set refused: takes 2 argument(s), got 1"} << false;
    // The missing endwhile is reported at the line that opened the loop, and the body does not
    // run. An open iftrue, in the next row, still runs its body before the end is missed.
    QTest::newRow("open whiletrue") << "print a\nwhiletrue\nprint b" << none << QStringList{"a"}
                                    << QStringList{"test.script:2: whiletrue without endwhile"} << true;
    QTest::newRow("open iftrue") << "test 1 == 1\niftrue\nprint x" << none << QStringList{"x"}
                                 << QStringList{"test.script:2: iftrue without endif"} << true;
    // The false test ends the loop after one pass, so the error appears once, with the line number
    // inside the body.
    QTest::newRow("error line inside a loop")
        << "test 0 == 0\nwhiletrue\nnosuch\ntest 1 == 2\nendwhile" << none << none
        << QStringList{"test.script:3: unknown command or script: nosuch"} << false;
    QTest::newRow("missing script keyword file") << "script nosuch.script" << none << none
                                                 << QStringList{"test.script:1: no such script file: nosuch.script"} << false;
}

void TestScriptInterpreter::lines()
{
    QFETCH(QString, script);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QFETCH(bool, result);

    Capture capture;
    QCOMPARE(runText(script, arguments), result);
    QCOMPARE(capture.outLines(), out);
    QCOMPARE(capture.errLines(), err);
    // Refusals are no errors; everything else on stderr is.
    const bool refusalsOnly = std::all_of(err.cbegin(), err.cend(),
                                          [](const QString &line) { return line.contains(" refused: "); });
    // With no expected error lines all_of() is true, so the error count must be 0. A single line
    // that is not a refusal requires a count above 0.
    QCOMPARE(scriptRun.errorCount() == 0, refusalsOnly);
}

void TestScriptInterpreter::scriptFiles_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QStringList>("err");

    const QStringList none;
    // The search passes over a folder that does not exist and an empty entry before reaching the
    // right one. Unlike after a built-in command, # does not start a comment here and counts as
    // the third of four arguments.
    QTest::newRow("found along $path, arguments and comment words passed")
        << "set $path /nonexistent::" + dir.path() + "\nshow a \"b  c\" # d" << QStringList{"4 [ a ] [ b c ] [ # ] [ d ]"} << none;
    QTest::newRow("script keyword with arguments")
        << "set $path " + dir.path() + "\nscript show x y" << QStringList{"2 [ x ] [ y ] [ <null> ] [ <null> ]"} << none;
    // The called file tests whether its $(secs) is above -1, and its result comes back to the
    // caller in $(?). It is 0 here because the clock is not visible in the file's scope; the next
    // row exports $secs first and gets 1.
    QTest::newRow("clocks are not seen inside a file") << "set $path " + dir.path() + "\nclock\nprint $(?)"
                                                       << QStringList{"0"} << none;
    QTest::newRow("exported clocks are") << "export $secs\nset $path " + dir.path() + "\nclock\nprint $(?)"
                                         << QStringList{"1"} << none;
    // setter sets both variables but exports only $shared, so $(inner) expands to nothing once the
    // file has returned.
    QTest::newRow("a file's variables die with its scope")
        << "set $path " + dir.path() + "\nsetter\nprint [ $(inner) ] [ $(shared) ]" << QStringList{"[  ] [ yes ]"} << none;
    // returner leaves only its own file, so the caller's loop goes on to its test and stops when
    // $i is 3.
    QTest::newRow("return in a called file does not end the caller")
        << "set $path " + dir.path() + "\nset $i 0\nwhiletrue\nincr $i\nreturner\ntest $(i) < 3\nendwhile\nprint after $(i)"
        << QStringList{"after 3"} << none;
    QTest::newRow("unknown without $path")
        << "show" << none << QStringList{"test.script:1: unknown command or script: show"};
    QTest::newRow("errors inside a file name it")
        << "set $path " + dir.path() + "\nbroken" << none
        << QStringList{dir.filePath("broken") + ":2: unknown command or script: nosuch"};
}

void TestScriptInterpreter::scriptFiles()
{
    QFETCH(QString, script);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);

    writeScript("show", "print $(#) [ $(1) ] [ $(2) ] [ $(3) ] [ $(4) ]\n");
    writeScript("clock", "set $c $(secs)\ntest $(c) > -1\n");
    writeScript("setter", "set $inner 1\nset $shared yes\nexport $shared\n");
    writeScript("returner", "return true\n");
    writeScript("broken", "set $z 1\nnosuch\n");

    Capture capture;
    runText(script);
    QCOMPARE(capture.outLines(), out);
    QCOMPARE(capture.errLines(), err);
}

// Each level raises $depth, exports it so that the next level sees it, and calls itself. The call
// past the limit is refused, which leaves $depth equal to nestingLimit. One error line shows that
// the outer levels unwind quietly, and nesting must be back at 0 afterwards.
void TestScriptInterpreter::nestingStopsAtLimit()
{
    writeScript("self", "incr $depth\nexport $depth\nself\n");
    Capture capture;
    runText("set $depth 0\nexport $depth\nset $path " + dir.path() + "\nexport $path\nself\nprint $(depth)");
    QCOMPARE(capture.outLines(), QStringList{QString::number(PeltoScriptRun::nestingLimit)});
    QCOMPARE(capture.errLines().size(), 1);
    QVERIFY(capture.errLines().first().endsWith(": scripts nested deeper than 64: self"));
    QCOMPARE(scriptRun.nesting, 0);
}

void TestScriptInterpreter::timeLimitStopsEndlessLoop()
{
    Capture capture;
    qint64 now = 0;
    // The clock is simulated: each reading moves it on by 10 ms, so the limit of 500 ms is reached
    // after a fixed number of readings without real waiting.
    scriptRun.setTimeLimit(500, [&now] { return now += 10; });
    runText("set $i 0\nwhiletrue\nincr $i\nendwhile\nprint never");
    QVERIFY(scriptRun.timeLimitReached());
    QVERIFY(scriptRun.endRequested());
    QCOMPARE(capture.outLines(), QStringList());
    QCOMPARE(capture.errLines().size(), 1);
    // The limit may be noticed at either line of the loop, 3 or 4, so both are accepted.
    QVERIFY2(capture.errLines().first().contains(QRegularExpression("^test\\.script:[34]: time limit of 0\\.5 s reached$")),
             qPrintable(capture.err));
    QCOMPARE(scriptRun.exitCode(), 1);
}

// bye runs inside a loop inside a called file, so the end has to pass through the loop, the file
// and the caller; a print left at either level would show in the output. The empty savedScopes
// shows that the file's scope was still closed on the way out.
void TestScriptInterpreter::endOfRunStopsEveryLevel()
{
    writeScript("ender", "test 0 == 0\nwhiletrue\nbye\nprint never\nendwhile\n");
    Capture capture;
    runText("set $path " + dir.path() + "\nender\nprint never");
    QVERIFY(scriptRun.endRequested());
    QCOMPARE(capture.outLines(), QStringList());
    QCOMPARE(scriptVariables.savedScopes.size(), 0);
}

QTEST_GUILESS_MAIN(TestScriptInterpreter)
#include "tst_scriptinterpreter.moc"
