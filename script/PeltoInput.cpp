#include "script/PeltoInput.h"

#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptRun.h"
#include "script/PeltoScriptVariable.h"
#include <QTextStream>

PeltoInput::PeltoInput()
    : PeltoScriptCommand(QStringLiteral("input"), PeltoScriptCommand::LoggedOut, 1, QStringLiteral("s"))
{
}

QString PeltoInput::help()
{
    return QStringLiteral("get line of text from command line");
}

bool PeltoInput::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    PeltoScriptVariable *variable = scriptVariables.find(words.at(1), false);
    if (!variable)
        return false;
    // The interpreter's own reader of standard input: no line is read ahead
    // and lost between the two.
    const QString line = scriptRun.input().readLine();
    variable->setValue(line.isNull() ? QString() : line);
    return true;
}
