/*
 * Lowers a script variable by one, so 5 becomes 4, but only if it exists, holds a number and is of
 * the Plain kind. In the other cases nothing changes and the command still returns true.
 */
#include "script/PeltoDecr.h"

#include "script/PeltoScriptArithmetic.h"
#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptVariable.h"

PeltoDecr::PeltoDecr()
    : PeltoScriptCommand(QStringLiteral("decr"), PeltoScriptCommand::LoggedOut, 1, QStringLiteral("V"))
{
}

QString PeltoDecr::help()
{
    return QStringLiteral("decrement variable");
}

bool PeltoDecr::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    PeltoScriptVariable *variable = scriptVariables.find(words.at(1), false);
    if (variable && variable->type == PeltoScriptVariable::Number && variable->kind == PeltoScriptVariable::Plain)
        variable->setNumber(PeltoScriptArithmetic::subtract(variable->value.toInt(), 1));
    return true;
}
