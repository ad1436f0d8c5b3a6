#include "script/PeltoEndCmd.h"

#include "script/PeltoScriptRun.h"

PeltoEndCmd::PeltoEndCmd()
    : PeltoScriptCommand(QStringLiteral("bye"), PeltoScriptCommand::LoggedOut, 0, QStringLiteral(""))
{
}

QString PeltoEndCmd::help()
{
    return QStringLiteral("quit command mode");
}

bool PeltoEndCmd::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    // Every interpreter level returns at once; the owner then ends the process.
    scriptRun.requestEnd();
    return lastResult;
}
