#include "script/PeltoPauseCmd.h"

#include "script/PeltoScriptRun.h"
#include "script/ScriptConsoleState.h"

PeltoPauseCmd::PeltoPauseCmd()
    : PeltoScriptCommand(QStringLiteral("pause"), PeltoScriptCommand::LoggedOut, 1, QStringLiteral("i"))
{
}

QString PeltoPauseCmd::help()
{
    return QStringLiteral("pauses some amount of seconds");
}

bool PeltoPauseCmd::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    const int seconds = words.at(1).toInt();
    if (seconds < 0)
        return false;
    // In steps, so that the end of the run (the time limit) cuts a pause short.
    for (qint64 left = qint64(seconds) * 1000; left > 0 && !scriptRun.shouldStop(); left -= 100)
        scriptConsoleState.sleep(int(qMin<qint64>(left, 100)));
    return true;
}
