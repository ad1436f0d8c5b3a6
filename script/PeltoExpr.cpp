/*
 * Evaluates one operation on two integers and stores the result in a plain number variable.
 */
#include "script/PeltoExpr.h"

#include "script/PeltoScriptArithmetic.h"
#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptVariable.h"

PeltoExpr::PeltoExpr()
    : PeltoScriptCommand(QStringLiteral("expr"), PeltoScriptCommand::LoggedOut, 4, QStringLiteral("Visi"))
{
}

QString PeltoExpr::help()
{
    return QStringLiteral("perform mathematical expression and put result into variable");
}

bool PeltoExpr::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    PeltoScriptVariable *variable = scriptVariables.find(words.at(1), false);
    // A missing target, or one that is not a plain number, fails the command before anything is
    // evaluated.
    if (!variable || variable->type != PeltoScriptVariable::Number || variable->kind != PeltoScriptVariable::Plain)
        return false;
    qint32 value = 0;
    // In "expr n 7 op 2" the operands are 7 and 2, with op at index 3. The result goes to a local
    // first, so a failed evaluation leaves the variable untouched.
    if (!PeltoScriptArithmetic::evaluate(words.at(2).toInt(), words.at(3), words.at(4).toInt(), &value))
        return false;
    variable->setNumber(value);
    return true;
}
