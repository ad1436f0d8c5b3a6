// The variable store: types and mistyped reads, clocks, scopes, export, the
// dump with "$password" masked, and variable names.

#include "ScriptTestSupport.h"

#include "script/PeltoScriptVariables.h"
#include "testlib/TestWallClock.h"

#include <QtTest>

// Checks the script variable store through the one shared object scriptVariables, so the slots
// depend on init emptying it before they run. Values go in through setValue, setText or setNumber
// and come out through typed reads, a display read that ignores the type, or the dump. A name is
// looked up in the global map and then in the current scope alone. A typed read can itself change
// a variable's type, which makes the order of reads within a test matter. Slots ending in _data
// supply the rows for the slot of the same name.
class TestScriptVariables : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // variables left by the one before.
    void init() { ScriptTest::resetVariables(); }

    void setValueTypes_data();
    void setValueTypes();
    void mistypedReads();
    void clockVariables();
    void clockVariablesFollowTheWallClock();
    void findSearchesGlobalThenCurrent();
    void exportMovesOrCreates();
    void scopes();
    void removeDynamicKeepsPlain();
    void dumpMasksPassword_data();
    void dumpMasksPassword();
    void variableNames_data();
    void variableNames();
};

void TestScriptVariables::setValueTypes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");

    QTest::newRow("number") << "12" << int(PeltoScriptVariable::Number);
    // The lowest 32-bit value still counts as a number. The highest is 2147483647, so the next
    // row, one above it, stays text.
    QTest::newRow("negative") << "-2147483648" << int(PeltoScriptVariable::Number);
    QTest::newRow("past 32 bits") << "2147483648" << int(PeltoScriptVariable::Text);
    QTest::newRow("text") << "12a" << int(PeltoScriptVariable::Text);
    QTest::newRow("empty") << "" << int(PeltoScriptVariable::Text);
    QTest::newRow("hex is text") << "0x10" << int(PeltoScriptVariable::Text);
}

void TestScriptVariables::setValueTypes()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    // With true, find creates a missing variable, so the pointer can be used without a null check;
    // with false a missing name gives null.
    PeltoScriptVariable *variable = scriptVariables.find("$v", true);
    variable->setValue(text);
    QCOMPARE(int(variable->type), type);
    QCOMPARE(variable->value, text);
    // Only a number replaces the value through setNumberText.
    variable->setText("before");
    variable->setNumberText(text);
    QCOMPARE(variable->value, type == PeltoScriptVariable::Number ? text : QStringLiteral("before"));
}

void TestScriptVariables::mistypedReads()
{
    PeltoScriptVariable *number = scriptVariables.find("$n", true);
    number->setValue("12");
    // The first text read of a number fails with an empty string and marks the variable mistyped.
    // From then on the text read returns "12", while the number read gives -1 although the text is
    // all digits.
    QCOMPARE(scriptVariables.textValue("$n"), QString());
    QCOMPARE(number->type, PeltoScriptVariable::Mistyped);
    QCOMPARE(scriptVariables.textValue("$n"), QStringLiteral("12"));
    QCOMPARE(scriptVariables.numberValue("$n"), -1);

    scriptVariables.setText("$t", "abc");
    QCOMPARE(scriptVariables.numberValue("$t"), -1);
    QCOMPARE(scriptVariables.find("$t", false)->type, PeltoScriptVariable::Mistyped);
    QCOMPARE(scriptVariables.displayValue("$t"), QStringLiteral("abc"));

    // Storing again sets the type anew.
    scriptVariables.setNumber("$t", 5);
    QCOMPARE(scriptVariables.numberValue("$t"), 5);

    // An unknown name reads as 0, not the -1 of a mistyped one, and reading it does not create it.
    QCOMPARE(scriptVariables.numberValue("$unknown"), 0);
    QCOMPARE(scriptVariables.textValue("$unknown"), QString());
    QVERIFY(!scriptVariables.find("$unknown", false));
}

void TestScriptVariables::clockVariables()
{
    // The two clock samples bracket the reads. With 5999 before and 6001 after, $secs may be 5 or
    // 6, which is why its bounds are divided by 1000 too.
    const qint32 before = PeltoScriptVariables::clockMilliseconds();
    const qint32 ms = scriptVariables.numberValue("$msecs");
    const qint32 s = scriptVariables.numberValue("$secs");
    const qint32 after = PeltoScriptVariables::clockMilliseconds();
    // Across midnight the clock starts over; otherwise it lies in between.
    if (after >= before) {
        QVERIFY(ms >= before && ms <= after);
        QVERIFY(s >= before / 1000 && s <= after / 1000);
    }
    QVERIFY(scriptVariables.displayValue("$secs").toInt() >= 0);
    // A text read turns a clock mistyped; it then displays -1.
    QCOMPARE(scriptVariables.textValue("$secs"), QString());
    QCOMPARE(scriptVariables.displayValue("$secs"), QStringLiteral("-1"));
    // The failed text read above left the clock mistyped, so its type is put back by hand.
    scriptVariables.find("$secs", false)->type = PeltoScriptVariable::Number;
}

// The clocks are the program's wall clock in local time: a test's clock moves
// them, the seconds whole and the milliseconds within the same second.
void TestScriptVariables::clockVariablesFollowTheWallClock()
{
    const QDateTime early(QDate(2021, 6, 15), QTime(3, 4, 5));
    TestWallClock::Held clock(early.toSecsSinceEpoch());
    // 03:04:05 is 10800 + 240 + 5 = 11045 seconds after midnight. The advance of 36030 seconds
    // gives 47075, or 13:04:35, still the same day, so the count does not start over.
    const qint32 earlySeconds = 3 * 3600 + 4 * 60 + 5;
    QCOMPARE(scriptVariables.numberValue("$secs"), earlySeconds);
    QCOMPARE(scriptVariables.numberValue("$msecs") / 1000, earlySeconds);
    clock.advance(10 * 3600 + 30);
    QCOMPARE(scriptVariables.numberValue("$secs"), earlySeconds + 10 * 3600 + 30);
    QCOMPARE(scriptVariables.numberValue("$msecs") / 1000, earlySeconds + 10 * 3600 + 30);
}

void TestScriptVariables::findSearchesGlobalThenCurrent()
{
    scriptVariables.setText("$x", "local");
    scriptVariables.exportVariable("$x");
    scriptVariables.pushScope();
    QCOMPARE(scriptVariables.displayValue("$x"), QStringLiteral("local"));
    scriptVariables.setText("$x", "changed");
    // The write found the global $x first and changed it there. An empty map also shows that a
    // pushed scope starts without the clocks.
    QVERIFY(scriptVariables.current.isEmpty());
    QVERIFY(scriptVariables.popScope());
    QCOMPARE(scriptVariables.global.value("$x")->value, QStringLiteral("changed"));
}

void TestScriptVariables::exportMovesOrCreates()
{
    scriptVariables.setText("$a", "1");
    scriptVariables.exportVariable("$a");
    QVERIFY(!scriptVariables.current.contains("$a"));
    QCOMPARE(scriptVariables.global.value("$a")->value, QStringLiteral("1"));
    // Exporting a name that is already global changes nothing: there is still one entry.
    scriptVariables.exportVariable("$a");
    QCOMPARE(scriptVariables.global.size(), 1);
    scriptVariables.exportVariable("$new");
    QCOMPARE(scriptVariables.global.value("$new")->value, QString());
    QCOMPARE(scriptVariables.global.value("$new")->kind, PeltoScriptVariable::Plain);
}

void TestScriptVariables::scopes()
{
    // The outermost scope cannot be popped: the call returns false and the clocks in it remain.
    QVERIFY(!scriptVariables.popScope());
    QVERIFY(scriptVariables.current.contains("$secs"));
    scriptVariables.pushScope();
    // Scopes below the current one are not searched, so the clocks are out of reach until the pop.
    QVERIFY(!scriptVariables.find("$secs", false));
    QCOMPARE(scriptVariables.displayValue("$secs"), QString());
    scriptVariables.setText("$inner", "x");
    QVERIFY(scriptVariables.popScope());
    QVERIFY(!scriptVariables.find("$inner", false));
    QVERIFY(scriptVariables.current.contains("$secs"));
}

void TestScriptVariables::removeDynamicKeepsPlain()
{
    scriptVariables.setText("$plain", "p");
    // Removal goes by kind, so marking the variable is enough; the clocks survive it as well.
    scriptVariables.find("$dyn", true)->kind = PeltoScriptVariable::Dynamic;
    scriptVariables.removeDynamic();
    QVERIFY(scriptVariables.find("$plain", false));
    QVERIFY(!scriptVariables.find("$dyn", false));
    QVERIFY(scriptVariables.find("$secs", false));
}

void TestScriptVariables::dumpMasksPassword_data()
{
    QTest::addColumn<bool>("exported");
    QTest::addColumn<QString>("value");
    QTest::newRow("current") << false << "hunter2";
    QTest::newRow("global") << true << "hunter2";
    // setValue stores this password as a number, so the mask has to cover both types.
    QTest::newRow("number") << false << "1234";
}

void TestScriptVariables::dumpMasksPassword()
{
    QFETCH(bool, exported);
    QFETCH(QString, value);
    scriptVariables.find("$password", true)->setValue(value);
    scriptVariables.setText("$user", "alice");
    if (exported)
        scriptVariables.exportVariable("$password");
    const QStringList lines = scriptVariables.dump();
    QVERIFY(!lines.join('\n').contains(value));
    // The mask is eight asterisks whatever the length: "hunter2" has seven characters and "1234"
    // four.
    QVERIFY(lines.contains(QStringLiteral("$password = ********") + (exported ? " (global)" : "")));
    QVERIFY(lines.contains(QStringLiteral("$user = alice")));

    scriptVariables.find("$password", false)->setText(QString());
    // An empty password is shown as empty, not masked. When exported, the line has two spaces
    // before "(global)", one from each part.
    QVERIFY(scriptVariables.dump().contains(QStringLiteral("$password = ") + (exported ? " (global)" : "")));
}

void TestScriptVariables::variableNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("letter") << "$a" << true;
    QTest::newRow("dotted") << "$message.index" << true;
    QTest::newRow("unicode letter") << QString::fromUtf8("$\xc3\xa9t\xc3\xa9") << true;
    // This letter takes two QChars in a QString, so a check of single QChars would not recognise
    // it as a letter.
    QTest::newRow("astral letter") << QString::fromUtf8("$\xf0\x90\x90\x80") << true; // DESERET CAPITAL LONG I
    QTest::newRow("digit") << "$1" << false;
    QTest::newRow("no dollar") << "a" << false;
    QTest::newRow("dollar only") << "$" << false;
    QTest::newRow("reference") << "$(a)" << false;
}

void TestScriptVariables::variableNames()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(isVariableName(text), valid);
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestScriptVariables)
#include "tst_scriptvariables.moc"
