/*
 * Assigns a value to a script variable in the shared table, replacing what it held. Variables of a
 * special kind are refused.
 */
#include "script/PeltoVarSet.h"

#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptVariable.h"

PeltoVarSet::PeltoVarSet()
    : PeltoScriptCommand(QStringLiteral("set"), PeltoScriptCommand::LoggedOut, 2, QStringLiteral("Vs"))
{
}

QString PeltoVarSet::help()
{
    return QStringLiteral("set variable (1st arg) to value (2nd arg)");
}

bool PeltoVarSet::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    PeltoScriptVariable *variable = scriptVariables.find(words.at(1), true);
    // Only plain variables can be set; for another kind the command fails and setValue() is not
    // called.
    if (variable->kind != PeltoScriptVariable::Plain)
        return false;
    variable->setValue(words.at(2));
    return true;
}
