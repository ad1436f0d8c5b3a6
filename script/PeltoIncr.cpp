/*
 * Adds one to a plain number variable, using the same arithmetic class as expr.
 */
#include "script/PeltoIncr.h"

#include "script/PeltoScriptArithmetic.h"
#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptVariable.h"

PeltoIncr::PeltoIncr()
    : PeltoScriptCommand(QStringLiteral("incr"), PeltoScriptCommand::LoggedOut, 1, QStringLiteral("V"))
{
}

QString PeltoIncr::help()
{
    return QStringLiteral("increment variable");
}

bool PeltoIncr::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    PeltoScriptVariable *variable = scriptVariables.find(words.at(1), false);
    // A missing variable, or one that is not a plain number, is left as it is, and the command
    // still returns true, so the result does not tell whether anything changed.
    if (variable && variable->type == PeltoScriptVariable::Number && variable->kind == PeltoScriptVariable::Plain)
        variable->setNumber(PeltoScriptArithmetic::add(variable->value.toInt(), 1));
    return true;
}
