/*
 * Sets the console's trace level, kept in the shared console state, from a numeric argument.
 */
#include "script/PeltoVerbose.h"

#include "script/ScriptConsoleState.h"

PeltoVerbose::PeltoVerbose()
    : PeltoScriptCommand(QStringLiteral("verbose"), PeltoScriptCommand::LoggedOut, 1, QStringLiteral("i"))
{
}

QString PeltoVerbose::help()
{
    return QStringLiteral("set cmd line trace level: 0 off, 1 cmds only, 2 list changes");
}

bool PeltoVerbose::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    const int level = words.at(1).toInt();
    // Only 0, 1 and 2 pass; 3 or -1 fails and the earlier level stays in force.
    if (level < 0 || level > 2)
        return false;
    scriptConsoleState.traceLevel = level;
    return true;
}
