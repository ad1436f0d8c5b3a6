/*
 * Switches the shared flag that waitForCompletion() consults before it polls for a command's own
 * request. It does not affect waitWhilePending().
 */
#include "script/PeltoWaitCmd.h"

#include "script/ScriptConsoleState.h"

PeltoWaitCmd::PeltoWaitCmd()
    : PeltoScriptCommand(QStringLiteral("wait"), PeltoScriptCommand::LoggedOut, 1, QStringLiteral("s"))
{
}

QString PeltoWaitCmd::help()
{
    return QStringLiteral("turn on or off the wait for command completion");
}

bool PeltoWaitCmd::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    const QString word = words.at(1).toLower();
    // The word was lowered above, so "ON" works like "on"; other words fail and leave the switch
    // as it was.
    if (word == QLatin1String("on"))
        scriptConsoleState.waitEnabled = true;
    else if (word == QLatin1String("off"))
        scriptConsoleState.waitEnabled = false;
    else
        return false;
    return true;
}
