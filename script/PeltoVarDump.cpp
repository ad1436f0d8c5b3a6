/*
 * Prints the script variables through the run's output, one line per entry of the dump. The
 * dynamic variables are refreshed first, so the order of the two calls matters.
 */
#include "script/PeltoVarDump.h"

#include "script/PeltoScriptDynamic.h"
#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptRun.h"

PeltoVarDump::PeltoVarDump()
    : PeltoScriptCommand(QStringLiteral("vars"), PeltoScriptCommand::LoggedOut, 0, QStringLiteral(""))
{
}

QString PeltoVarDump::help()
{
    return QStringLiteral("dump the value of all script variables");
}

bool PeltoVarDump::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    Q_UNUSED(words)
    refreshDynamicVariables();
    // Taken after the refresh; dumping earlier would show outdated dynamic values.
    const QStringList lines = scriptVariables.dump();
    for (const QString &line : lines)
        scriptRun.print(line);
    return true;
}
