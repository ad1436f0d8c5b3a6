/*
 * Appends text to a script variable. The words after the variable's name are joined without a
 * separator and added to its current value.
 */
#include "script/PeltoVarConcat.h"

#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptVariable.h"

PeltoVarConcat::PeltoVarConcat()
    : PeltoScriptCommand(QStringLiteral("concat"), PeltoScriptCommand::LoggedOut, PeltoScriptCommand::anyArguments, QStringLiteral(""))
{
}

QString PeltoVarConcat::help()
{
    return QStringLiteral("concat variable (1st arg) with remaining strings");
}

bool PeltoVarConcat::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    if (words.size() < 2)
        return false;
    // With a name but nothing to append, this succeeds before the variable is even looked up.
    if (words.size() == 2)
        return true;
    PeltoScriptVariable *variable = scriptVariables.find(words.at(1), true);
    if (variable->kind != PeltoScriptVariable::Plain)
        return false;
    // A value of "ab" with the words "c" and "d" becomes "abcd".
    variable->setValue(variable->value + words.mid(2).join(QString()));
    return true;
}
