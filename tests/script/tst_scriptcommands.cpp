// The command framework (check rules against a console state the test sets,
// the table, waiting for completions) and the utility commands.

#include "ScriptTestSupport.h"

#include "db/PeltoConvo.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoOutbox.h"
#include "services/PeltoConvolistService.h"
#include "services/PeltoService.h"
#include "services/PeltoUserlistService.h"
#include "script/PeltoCommandLine.h"
#include "script/PeltoPrint.h"
#include "script/PeltoScriptCommand.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using ScriptTest::Capture;
using ScriptTest::runText;

namespace {

// A command with the mask and arguments a row asks for; it runs nothing.
class Probe : public PeltoScriptCommand
{
public:
    Probe(qint32 mask, qint32 count, const QString &types) : PeltoScriptCommand("probe", mask, count, types) {}
    QString help() override { return QString(); }
    bool execute(QStringList, bool) override { return true; }
};

// Holds no data, since the position checks need only the number of entries in a list.
class Row : public PeltoDBObject
{
public:
    void emptyOperation() override {}
};

// The keys are "0", "1" and so on, which lets checkRules pick the second message by its key. The
// entries come from make(), and checkRules deletes those of its two local lists itself.
void fill(PeltoNotifyList *list, int count, const std::function<PeltoDBObject *()> &make)
{
    for (int i = 0; i < count; ++i)
        list->items.insert(QString::number(i), make());
}

// Lends its address to present(), which needs a pointer that is not null. That pointer must not be
// dereferenced, as no object of type T is there.
int dummy;
template<typename T>
T *present()
{
    // Only compared with null by the checks.
    return reinterpret_cast<T *>(&dummy);
}

} // namespace

// Each test starts with its own Capture, which resets the run, the console state and the variables
// and registers the commands. Most then run script text through the interpreter, while the tests
// of waiting, sending and lists call the console's completion slots and the wait functions
// directly. Time is not really spent: tests that would sleep put a lambda into
// scriptConsoleState.sleep, which counts the calls or completes the request from inside the wait.
// Such lambdas refer to locals of the test, so they have to be set again in each test after the
// Capture.
class TestScriptCommands : public QObject
{
    Q_OBJECT

private slots:
    void checkRules_data();
    void checkRules();
    void tableHoldsEveryUtilityCommandOnce();
    void utilityCommands_data();
    void utilityCommands();
    void setRefusesClockAndDynamic();
    void pauseSleepsInjectedSeconds();
    void shellRunsProgramsWithoutShell_data();
    void shellRunsProgramsWithoutShell();
    void inputReadsTheSharedReader();
    void helpListing_data();
    void helpListing();
    void varsMasksPassword();
    void testCommandRecordsAssertions();
    void byeEndsTheRun();
    void waitTimesOutWithInjectedSleep();
    void waitForLateCompletion_data();
    void waitForLateCompletion();
    void waitingOffStillWaitsBeforeNextCommand();
    void sendFailuresSlowSends();
    void listCompletionsHoldTheLists();
};

// The rows show what the mask bits ask for: 0x01 lifts the need for a login, 0x40 refuses while
// logged in, 0x02 needs the conversation list, 0x04 an open conversation, 0x08 a message being
// composed, 0x80 a conversation find and 0x100 the user list. For example, 0x18e is 0x100 + 0x80 +
// 0x08 + 0x04 + 0x02. The types string has one letter per argument.
void TestScriptCommands::checkRules_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("types");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("held"); // letters: c conversations, u users, o open, f find, m composing
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("refusal");

    const QStringList none;
    QTest::newRow("login refused while logged in") << 0x41 << 0 << "" << true << "" << none << "not while logged in";
    QTest::newRow("login logged out") << 0x41 << 0 << "" << false << "" << none << "";
    QTest::newRow("set logged out") << 0x01 << 0 << "" << false << "" << none << "";
    QTest::newRow("set logged in") << 0x01 << 0 << "" << true << "" << none << "";
    QTest::newRow("needs a login") << 0 << 0 << "" << false << "" << none << "needs a login";
    // Both lists are missing here and only one refusal is given, so this row fixes the order: the
    // user list is reported before the conversation list.
    QTest::newRow("user list first") << 0x102 << 0 << "" << true << "" << none << "needs the user list";
    QTest::newRow("conversation list") << 0x102 << 0 << "" << true << "u" << none << "needs the conversation list";
    QTest::newRow("open conversation") << 0x04 << 0 << "" << true << "c" << none << "needs an open conversation";
    QTest::newRow("find") << 0x80 << 0 << "" << true << "co" << none << "needs a conversation find being set up";
    QTest::newRow("composing") << 0x08 << 0 << "" << true << "cof" << none << "needs a message being composed";
    QTest::newRow("all held") << 0x18e << 0 << "" << true << "cuofm" << none << "";
    // A count of -1 accepts any number of arguments and leaves the types unused: "x" is no
    // integer, yet it passes under "i".
    QTest::newRow("any count skips types") << 0x01 << -1 << "i" << false << "" << QStringList{"x", "y"} << "";
    QTest::newRow("too many") << 0x01 << 1 << "s" << false << "" << QStringList{"a", "b"} << "takes 1 argument(s), got 2";
    QTest::newRow("too few") << 0x01 << 2 << "ss" << false << "" << QStringList{"a"} << "takes 2 argument(s), got 1";
    QTest::newRow("integer") << 0x01 << 1 << "i" << false << "" << QStringList{"-12"} << "";
    QTest::newRow("not an integer") << 0x01 << 1 << "i" << false << "" << QStringList{"12a"} << "argument 1 is not an integer";
    // One more than 2147483647, the largest signed 32-bit value.
    QTest::newRow("integer past 32 bits") << 0x01 << 1 << "i" << false << "" << QStringList{"2147483648"} << "argument 1 is not an integer";
    QTest::newRow("variable") << 0x01 << 2 << "Vs" << false << "" << QStringList{"$x", "1"} << "";
    QTest::newRow("expr without $") << 0x01 << 4 << "Visi" << false << "" << QStringList{"x", "1", "+", "2"}
                                    << "argument 1 is not a variable name";
    // The test holds three conversations, so positions run from 0 to 2 and 3 is the first one
    // refused.
    QTest::newRow("conversation in range") << 0x02 << 1 << "C" << true << "c" << QStringList{"2"} << "";
    QTest::newRow("conversation past end") << 0x02 << 1 << "C" << true << "c" << QStringList{"3"} << "argument 1 is no conversation position";
    QTest::newRow("conversation negative") << 0x02 << 1 << "C" << true << "c" << QStringList{"-1"} << "argument 1 is no conversation position";
    QTest::newRow("user in range") << 0x100 << 1 << "U" << true << "u" << QStringList{"1"} << "";
    QTest::newRow("user past end") << 0x100 << 1 << "U" << true << "u" << QStringList{"2"} << "argument 1 is no user position";
    // The mask asks only for the conversation list, so it is the M argument itself that finds no
    // open conversation.
    QTest::newRow("openmsg without open conversation") << 0x02 << 1 << "M" << true << "c" << QStringList{"0"}
                                                       << "argument 1 needs an open conversation";
    QTest::newRow("message in range") << 0x04 << 1 << "M" << true << "co" << QStringList{"1"} << "";
    QTest::newRow("message past end") << 0x04 << 1 << "M" << true << "co" << QStringList{"2"} << "argument 1 is no message position";
    // A position of kind A is looked up in the message chosen by the M argument before it. Message
    // 1 has two attachments, so 0 and 1 are valid and 2 is not; message 0 has none, so even 0 is
    // refused there.
    QTest::newRow("attachment in range") << 0x04 << 3 << "MAs" << true << "co" << QStringList{"1", "1", "f"} << "";
    QTest::newRow("attachment past end") << 0x04 << 3 << "MAs" << true << "co" << QStringList{"1", "2", "f"}
                                         << "argument 2 is no attachment position";
    QTest::newRow("message without attachments") << 0x04 << 3 << "MAs" << true << "co" << QStringList{"0", "0", "f"}
                                                 << "argument 2 is no attachment position";
    QTest::newRow("attachment without message") << 0x04 << 1 << "A" << true << "co" << QStringList{"0"}
                                                << "argument 1 has no message to choose from";
    QTest::newRow("unknown letter") << 0x01 << 1 << "z" << false << "" << QStringList{"0"} << "argument 1 is of an unknown kind";
}

void TestScriptCommands::checkRules()
{
    QFETCH(int, mask);
    QFETCH(int, count);
    QFETCH(QString, types);
    QFETCH(bool, loggedIn);
    QFETCH(QString, held);
    QFETCH(QStringList, arguments);
    QFETCH(QString, refusal);

    Capture capture;
    PeltoNotifyList convos;
    PeltoNotifyList users;
    fill(&convos, 3, [] { return new Row; });
    fill(&users, 2, [] { return new Row; });
    PeltoCore::PeltoConvo convo(-1);
    fill(&convo.messageList, 2, [] { return new PeltoCore::PeltoOutbox; });
    // Only message 1 gets attachments, two of them; the rows with an A argument depend on this.
    static_cast<PeltoCore::PeltoOutbox *>(convo.messageList.items.value("1"))
        ->setDecoded(QString(), {{2, "picture"}, {5, "pdf"}}, false);

    ScriptConsoleState &state = scriptConsoleState;
    state.loggedIn = loggedIn;
    state.setConvoList(held.contains('c') ? &convos : nullptr);
    state.setUserList(held.contains('u') ? &users : nullptr);
    state.setOpenConvo(held.contains('o') ? &convo : nullptr);
    state.setConvoFind(held.contains('f') ? present<PeltoConvofindService>() : nullptr);
    state.setComposing(held.contains('m') ? present<PeltoMsgsendService>() : nullptr);

    Probe probe(mask, count, types);
    // The command's own name is word 0, which is why refusals count the arguments from 1.
    const QStringList words = QStringList{"probe"} + arguments;
    QCOMPARE(probe.refusal(words), refusal);
    QCOMPARE(probe.check(words), refusal.isEmpty());

    // The shared state points at locals of this function, so it lets go of them before they are
    // deleted or go out of scope.
    state.reset();
    qDeleteAll(convos.items);
    qDeleteAll(users.items);
}

void TestScriptCommands::tableHoldsEveryUtilityCommandOnce()
{
    Capture capture;
    // Capture has already registered the commands, so this also shows that registering again
    // succeeds.
    QVERIFY(registerScriptCommands());
    const QStringList names{"help", "vars", "print", "input", "set", "export", "concat", "incr", "decr",
                            "expr", "test", "wait", "verbose", "pause", "bye", "shell", "TEST"};
    for (const QString &name : names)
        QVERIFY2(scriptCommandTable.value(name) && scriptCommandTable.value(name)->name == name, qPrintable(name));
    // "?" is a second key for the same command object, not a second command.
    QCOMPARE(scriptCommandTable.value("?"), scriptCommandTable.value("help"));
    // TEST alone has mask 0 and so needs a login; the others run in either state.
    for (const QString &name : names)
        QCOMPARE(scriptCommandTable.value(name)->stateMask, name == "TEST" ? 0 : 0x01);

    // A second command of a taken name is refused; the first stays.
    PeltoScriptCommand *print = scriptCommandTable.value("print");
    QVERIFY(!insertScriptCommand(new PeltoPrint));
    QCOMPARE(scriptCommandTable.value("print"), print);
}

// The result column is that of the last command in the script, and the value column is what $x
// displays afterwards, which is empty for an unknown variable. Rows that fail keep the earlier
// value, so they also show that a refused command changes nothing.
void TestScriptCommands::utilityCommands_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("value"); // of $x afterwards

    QTest::newRow("set number") << "set $x 12" << true << "12";
    QTest::newRow("concat name only") << "set $x abc\nconcat $x" << true << "abc";
    // The words are appended without a separator, and the quotes keep "e f" as one word: abc + d +
    // e f gives "abcde f".
    QTest::newRow("concat words") << "set $x abc\nconcat $x d \"e f\"" << true << "abcde f";
    QTest::newRow("concat nothing") << "set $x abc\nconcat" << false << "abc";
    QTest::newRow("concat creates") << "concat $x 1 2" << true << "12";
    // A value that is no number stays as it is and the command still succeeds, whereas expr fails
    // on a text variable.
    QTest::newRow("incr text does nothing") << "set $x abc\nincr $x" << true << "abc";
    QTest::newRow("incr unknown does nothing") << "incr $x" << true << "";
    QTest::newRow("incr wraps") << "set $x 2147483647\nincr $x" << true << "-2147483648";
    QTest::newRow("decr wraps") << "set $x -2147483648\ndecr $x" << true << "2147483647";
    QTest::newRow("expr divide by zero") << "set $x 5\nexpr $x 7 / 0" << false << "5";
    // The quotient 2147483648 does not fit in 32 bits. Division refuses it and keeps the old
    // value, while add, subtract and multiply wrap around.
    QTest::newRow("expr INT_MIN / -1") << "set $x 5\nexpr $x -2147483648 / -1" << false << "5";
    QTest::newRow("expr truncates toward zero") << "set $x 5\nexpr $x -7 / 2" << true << "-3";
    QTest::newRow("expr add wraps") << "set $x 5\nexpr $x 2147483647 + 1" << true << "-2147483648";
    QTest::newRow("expr subtract wraps") << "set $x 5\nexpr $x -2147483648 - 1" << true << "2147483647";
    // The product is 4295032832, which is 4294967296 + 65536, so the low 32 bits leave 65536.
    QTest::newRow("expr multiply wraps") << "set $x 5\nexpr $x 65536 * 65537" << true << "65536";
    QTest::newRow("expr compare") << "set $x 5\nexpr $x 3 <= 3" << true << "1";
    QTest::newRow("expr compare false") << "set $x 5\nexpr $x 3 != 3" << true << "0";
    QTest::newRow("expr unknown operator") << "set $x 5\nexpr $x 7 % 2" << false << "5";
    QTest::newRow("expr into unknown variable") << "expr $x 1 + 1" << false << "";
    QTest::newRow("expr into text") << "set $x abc\nexpr $x 1 + 1" << false << "abc";
    QTest::newRow("expr refuses a text operand") << "set $x 5\nexpr $x a + 1" << false << "5";
    QTest::newRow("test numeric") << "test 10 < 9" << false << "";
    QTest::newRow("test text") << "test b > a" << true << "";
    // "9a" is no number, so both sides are compared as text, where "1" sorts before "9". With two
    // numbers, as in the row "test numeric", 10 < 9 is false.
    QTest::newRow("test mixed is text") << "test 10 < 9a" << true << "";
    // Both sides are read as decimal numbers. As texts they would differ, and read as octal 010
    // would be 8.
    QTest::newRow("test numbers equal") << "test 010 == 10" << true << "";
    QTest::newRow("test texts differ") << "test a != A" << true << "";
    QTest::newRow("test unknown operator") << "test 1 =~ 1" << false << "";
    QTest::newRow("wait ON") << "wait OFF\nwait ON" << true << "";
    QTest::newRow("wait other") << "wait maybe" << false << "";
    QTest::newRow("verbose 3") << "verbose 3" << false << "";
    QTest::newRow("verbose 0") << "verbose 0" << true << "";
    QTest::newRow("pause negative") << "pause -1" << false << "";
    QTest::newRow("export nothing") << "export" << false << "";
    // Exporting $y, which is not set, does not make the command fail.
    QTest::newRow("export") << "set $x 1\nexport $x $y" << true << "1";
    QTest::newRow("print") << "print" << true << "";
    QTest::newRow("input unknown") << "input $x" << false << "";
}

void TestScriptCommands::utilityCommands()
{
    QFETCH(QString, script);
    QFETCH(bool, result);
    QFETCH(QString, value);
    Capture capture;
    QCOMPARE(runText(script), result);
    QCOMPARE(scriptVariables.displayValue("$x"), value);
    // "ON" in any case switches waiting on; another word leaves it as it was.
    if (script.startsWith("wait"))
        QVERIFY(scriptConsoleState.waitEnabled);
    // A command that returns false gives a result to the script; it does not count as an error of
    // the run.
    QCOMPARE(scriptRun.errorCount(), 0);
}

// A clock variable and a computed one such as $convo.open can be read but not assigned, whether by
// set or by concat. The print succeeds before the set fails, so the false result comes from the
// set.
void TestScriptCommands::setRefusesClockAndDynamic()
{
    Capture capture;
    QVERIFY(!runText("set $secs 5"));
    PeltoScriptVariable *secs = scriptVariables.find("$secs", false);
    QCOMPARE(secs->kind, PeltoScriptVariable::ClockSeconds);
    QCOMPARE(secs->value, QString());
    QVERIFY(!runText("print $(convo.open)\nset $convo.open true"));
    QCOMPARE(capture.outLines(), QStringList{"false"});
    QVERIFY(!runText("concat $convo.open x"));
}

// The argument is in seconds and the hook gets milliseconds, so 2 becomes 2000. The sum is
// unchanged after "pause 0".
void TestScriptCommands::pauseSleepsInjectedSeconds()
{
    Capture capture;
    int slept = 0;
    scriptConsoleState.sleep = [&slept](int ms) { slept += ms; };
    QVERIFY(runText("pause 2"));
    QCOMPARE(slept, 2000);
    QVERIFY(runText("pause 0"));
    QCOMPARE(slept, 2000);
}

// The code column is the value of $shell.result: -2 when the program could not be started, -1 when
// it crashed, otherwise its exit code. The command succeeds only with code 0.
void TestScriptCommands::shellRunsProgramsWithoutShell_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("code");

    QTest::newRow("missing program") << "shell /nonexistent/program" << false << -2;
    QTest::newRow("missing along PATH") << "shell pelto-no-such-program" << false << -2;
    QTest::newRow("true") << "shell true" << true << 0;
    QTest::newRow("false") << "shell false" << false << 1;
    QTest::newRow("found along $path") << "shell exit-three" << false << 3;
    QTest::newRow("crash") << "shell crash" << false << -1;
    // Through a shell the ";" would split the word and "=" would not match.
    QTest::newRow("arguments stay words") << "shell test \"a;b\" = \"a;b\"" << true << 0;
    QTest::newRow("no expansion by a shell") << "shell test \"$HOME\" = \"$HOME\"" << true << 0;
}

// $path names a directory that holds only the two programs written here, yet the rows also run
// true, false and test. The variable thus adds a place to search and does not replace the usual
// ones.
void TestScriptCommands::shellRunsProgramsWithoutShell()
{
    QFETCH(QString, line);
    QFETCH(bool, result);
    QFETCH(int, code);
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    auto program = [&bin](const QString &name, const QByteArray &body) {
        QFile file(bin.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        // Closed before it is run, because the content must be on disk and Linux refuses to
        // execute a file that is still open for writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    program("exit-three", "exit 3");
    // The script sends the signal to its own process, so the program ends by a crash and not with
    // an exit code.
    program("crash", "kill -SEGV $$");

    Capture capture;
    QCOMPARE(runText("set $path " + bin.path() + "\n" + line), result);
    QCOMPARE(scriptVariables.numberValue("$shell.result"), code);
    QVERIFY(!runText("shell"));
}

// Script text and standard input are separate streams here. The first "input" fails because $x is
// unknown, and it must not use up a line, since "first line" is still there for the next run. The
// inner double space survives reading and printing, and reading past the end leaves $x empty.
void TestScriptCommands::inputReadsTheSharedReader()
{
    Capture capture("first line\nsecond  line\n");
    QVERIFY(!runText("input $x"));
    QVERIFY(runText("set $x 0\ninput $x\nprint $(x)\ninput $x\nprint $(x)\ninput $x\nprint [ $(x) ]"));
    QCOMPARE(capture.outLines(), (QStringList{"first line", "second  line", "[  ]"}));
}

// The filter is matched without regard to case against the whole listed line, so it finds names,
// argument letters and help text alike. Matches come in name order. A filter with a space has to
// be quoted to stay one word.
void TestScriptCommands::helpListing_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("filter on help text, any case")
        << "help VARIABLE"
        << QStringList{"concat - concat variable (1st arg) with remaining strings",
                       "decr V - decrement variable",
                       "export - export the variables to the global environment",
                       "expr V i s i - perform mathematical expression and put result into variable",
                       "incr V - increment variable",
                       "set V s - set variable (1st arg) to value (2nd arg)",
                       "vars - dump the value of all script variables"};
    QTest::newRow("filter on name") << "? BY" << QStringList{"bye - quit command mode"};
    QTest::newRow("test help") << "help \"X {\"" << QStringList{"test s s s - test X {<|<=|>|>=|==|!=} Y"};
}

void TestScriptCommands::helpListing()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    Capture capture;
    QVERIFY(runText(line));
    QCOMPARE(capture.outLines(), expected);
}

// The last two script lines are both refused, which gives the two error lines: set has one
// argument too few, and expr gets the expanded password where an integer belongs. Neither message,
// nor the listing by vars, may contain the value, so both streams are searched as a whole.
void TestScriptCommands::varsMasksPassword()
{
    Capture capture;
    runText("set $password hunter2\nset $userid alice\nvars\nhelp\nset $password\nexpr $x $(password) + 1");
    QCOMPARE(capture.errLines().size(), 2);
    QVERIFY(capture.outLines().contains("$password = ********"));
    QVERIFY(capture.outLines().contains("$userid = alice"));
    QVERIFY(capture.outLines().contains("$convo.open = false"));
    // Every entry, "?" included, in name order.
    QVERIFY(capture.outLines().contains("? - print this help message"));
    QVERIFY(!capture.out.contains("hunter2"));
    QVERIFY(!capture.err.contains("hunter2"));
}

// TEST records the result of the command before it as PASS or FAIL, with its words joined by
// single spaces, or with file and line when it has none. A TEST refused for lack of a login is
// counted as failed too, which makes two failures in total. After the last TEST $(?) is still 0,
// so TEST passes on the result it recorded.
void TestScriptCommands::testCommandRecordsAssertions()
{
    Capture capture;
    QVERIFY(!runText("test 1 == 1\nTEST logged out"));
    scriptConsoleState.loggedIn = true;
    QVERIFY(runText("test 1 == 1\nTEST one  two\ntest 1 == 2\nTEST\nprint $(?)"));
    QCOMPARE(capture.outLines(), (QStringList{"FAIL logged out", "PASS one two", "FAIL test.script:4", "0"}));
    QCOMPARE(capture.errLines(), QStringList{"test.script:2: TEST refused: needs a login"});
    QCOMPARE(scriptRun.passedCount(), 1);
    QCOMPARE(scriptRun.failedCount(), 2);
    QCOMPARE(scriptRun.summaryLine(), QStringLiteral("1 passed, 2 failed"));
    QCOMPARE(scriptRun.exitCode(), 1);
}

// The line after bye is not run, and without failures the exit code stays 0.
void TestScriptCommands::byeEndsTheRun()
{
    Capture capture;
    runText("print before\nbye\nprint after");
    QVERIFY(scriptRun.endRequested());
    QCOMPARE(capture.outLines(), QStringList{"before"});
    QCOMPARE(scriptRun.exitCode(), 0);
}

// With no completion the wait gives up after 5999 sleeps of 10 ms, just under 60 seconds. The
// request stays Pending and is not turned into a failure.
void TestScriptCommands::waitTimesOutWithInjectedSleep()
{
    Capture capture;
    int sleeps = 0;
    scriptConsoleState.sleep = [&sleeps](int ms) {
        QCOMPARE(ms, 10);
        ++sleeps;
    };
    scriptConsoleState.requestState = ScriptConsoleState::Pending;
    QVERIFY(!waitForCompletion(true));
    QCOMPARE(sleeps, 5999);
    QCOMPARE(scriptConsoleState.requestState.load(), int(ScriptConsoleState::Pending));
}

void TestScriptCommands::waitForLateCompletion_data()
{
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<int>("late");
    QTest::newRow("success after 3 polls") << true << 3;
    QTest::newRow("failure after 1 poll") << false << 1;
    // The latest moment that still counts: a completion during the 5999th sleep is seen by the
    // look that follows it.
    QTest::newRow("success at the last poll") << true << 5999;
}

// A service completes through the console object's slot while the console
// waits; the slot records the outcome that the waiter takes.
void TestScriptCommands::waitForLateCompletion()
{
    QFETCH(bool, succeeded);
    QFETCH(int, late);
    Capture capture;
    PeltoCommandLine console{QString()};
    scriptConsoleState.setConsoleObject(&console);
    std::unique_ptr<PeltoService> service(new PeltoService(0));
    service->success = succeeded;
    int sleeps = 0;
    // The hook plays the service: it calls the slot in the middle of the wait, in the same thread,
    // so no event loop or started console is needed.
    scriptConsoleState.sleep = [&](int) {
        if (++sleeps == late)
            console.recvDone(service.get());
    };
    scriptConsoleState.requestState = ScriptConsoleState::Pending;
    QCOMPARE(waitForCompletion(true), succeeded);
    // The wait ends at the first look after the completion, with no further sleep.
    QCOMPARE(sleeps, late);
    // Taking the outcome, success or failure, sets the state back to Idle, which frees it for the
    // next request.
    QCOMPARE(scriptConsoleState.requestState.load(), int(ScriptConsoleState::Idle));
}

// With waiting off, waitForCompletion returns true at once although the request is still Pending.
// The wait is put off to the start of the next command: the hook checks that nothing has been
// printed yet and completes the request at its second call. That request fails, but "print next"
// still runs and gives its own result.
void TestScriptCommands::waitingOffStillWaitsBeforeNextCommand()
{
    Capture capture;
    int sleeps = 0;
    scriptConsoleState.sleep = [&sleeps](int) {
        QVERIFY(scriptRun.output().string()->isEmpty());
        if (++sleeps == 2)
            scriptConsoleState.completeRequest(false);
    };
    QVERIFY(runText("wait off"));
    scriptConsoleState.requestState = ScriptConsoleState::Pending;
    QVERIFY(waitForCompletion(true));
    QCOMPARE(sleeps, 0);
    QVERIFY(runText("print next"));
    QCOMPARE(sleeps, 2);
    QCOMPARE(capture.outLines(), QStringList{"next"});
    QCOMPARE(scriptConsoleState.requestState.load(), int(ScriptConsoleState::Idle));
}

// The pause grows by 100 ms with each failed send and starts over at the tenth: failure 9 gives
// 900, failure 10 gives 0 and failure 12 gives 200. A successful send sets the count to 0, and the
// back-off after it does not sleep at all, which is why 13 calls leave only 12 pauses.
void TestScriptCommands::sendFailuresSlowSends()
{
    Capture capture;
    PeltoCommandLine console{QString()};
    PeltoService failed(0);
    PeltoService sent(0);
    sent.success = true;
    QList<int> pauses;
    scriptConsoleState.sleep = [&pauses](int ms) { pauses.append(ms); };
    for (int i = 0; i < 12; ++i) {
        console.sendDone(&failed);
        sendBackOff();
    }
    console.sendDone(&sent);
    sendBackOff();
    QCOMPARE(scriptConsoleState.sendFailures.load(), 0);
    QCOMPARE(pauses, (QList<int>{100, 200, 300, 400, 500, 600, 700, 800, 900, 0, 100, 200}));
    QCOMPARE(scriptConsoleState.requestStatus.load(), int(ScriptConsoleState::Success));
}

// The list requests hand over the caches' lists, which the checks then see.
void TestScriptCommands::listCompletionsHoldTheLists()
{
    Capture capture;
    PeltoCommandLine console{QString()};
    PeltoNotifyList users;
    PeltoNotifyList convos;
    auto *userRequest = new PeltoUserlistService;
    userRequest->result = &users;
    userRequest->success = true;
    auto *convoRequest = new PeltoConvolistService;
    convoRequest->result = &convos;

    // 0x102 asks for the user list and the conversation list, so this probe is refused until both
    // completions have arrived.
    Probe needsBoth(0x102, 0, QString());
    scriptConsoleState.loggedIn = true;
    QVERIFY(!needsBoth.check({"probe"}));
    scriptConsoleState.requestState = ScriptConsoleState::Pending;
    console.userListDone(userRequest);
    QCOMPARE(scriptConsoleState.userList(), &users);
    QVERIFY(waitForCompletion(false));
    // The wait above took the first outcome and left the state Idle, so the second request has to
    // be marked Pending again.
    scriptConsoleState.requestState = ScriptConsoleState::Pending;
    console.convoListDone(convoRequest);
    QCOMPARE(scriptConsoleState.convoList(), &convos);
    // success was not set on this request, so the wait reports a failure, yet its list has been
    // handed over and satisfies the check below.
    QVERIFY(!waitForCompletion(true));
    QVERIFY(needsBoth.check({"probe"}));
    // The list is empty, so the computed variable shows a count of 0.
    QVERIFY(ScriptTest::runText("print $(user.convos)"));
    QCOMPARE(capture.outLines(), QStringList{"0"});
    // Never submitted, so no reaper takes them.
    delete userRequest;
    delete convoRequest;
}

QTEST_GUILESS_MAIN(TestScriptCommands)
#include "tst_scriptcommands.moc"
