/*
 * Exports script variables by name, handing each argument in turn to the shared variable table. At
 * least one name is required.
 */
#include "script/PeltoVarExport.h"

#include "script/PeltoScriptGlobals.h"

PeltoVarExport::PeltoVarExport()
    : PeltoScriptCommand(QStringLiteral("export"), PeltoScriptCommand::LoggedOut, PeltoScriptCommand::anyArguments, QStringLiteral(""))
{
}

QString PeltoVarExport::help()
{
    return QStringLiteral("export the variables to the global environment");
}

bool PeltoVarExport::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    if (words.size() < 2)
        return false;
    // Starts at 1 because word 0 is the command itself.
    for (int i = 1; i < words.size(); ++i)
        scriptVariables.exportVariable(words.at(i));
    return true;
}
