#ifndef SCRIPTTESTSUPPORT_H
#define SCRIPTTESTSUPPORT_H

// What the console tests share: a run whose reports and standard input are
// in memory, a fresh console state and variable store, and running script
// text through the interpreter as a file named "test.script".

#include "script/PeltoScriptCommands.h"
#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptInterpreter.h"
#include "script/PeltoScriptRun.h"
#include "script/PeltoScriptVariable.h"
#include "script/ScriptConsoleState.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace ScriptTest {

// The store as the process starts it: only the two clocks, at the outermost level.
inline void resetVariables()
{
    while (scriptVariables.popScope()) {
    }
    qDeleteAll(scriptVariables.global);
    scriptVariables.global.clear();
    for (auto it = scriptVariables.current.begin(); it != scriptVariables.current.end();) {
        if (it.value()->isClock()) {
            ++it;
        } else {
            delete it.value();
            it = scriptVariables.current.erase(it);
        }
    }
}

// Reports and standard input in memory for the life of the object.
class Capture
{
public:
    explicit Capture(const QString &input = QString()) : in(input)
    {
        scriptRun.reset();
        scriptRun.setStreams(&outStream, &errStream, &inStream);
        scriptConsoleState.reset();
        resetVariables();
        registerScriptCommands();
    }
    ~Capture() { scriptRun.reset(); }

    QStringList outLines() const { return lines(out); }
    QStringList errLines() const { return lines(err); }

    QString out;
    QString err;

private:
    static QStringList lines(const QString &text)
    {
        QStringList result = text.split(QLatin1Char('\n'));
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

    QString in;
    QTextStream outStream{&out, QIODevice::WriteOnly};
    QTextStream errStream{&err, QIODevice::WriteOnly};
    QTextStream inStream{&in, QIODevice::ReadOnly};
};

inline bool runText(const QString &text, const QStringList &arguments = QStringList(), bool lastResult = false)
{
    QString copy = text;
    QTextStream stream(&copy, QIODevice::ReadOnly);
    return interpretScript(false, stream, lastResult, arguments, QStringLiteral("test.script"));
}

} // namespace ScriptTest

#endif
