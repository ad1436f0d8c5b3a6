#include "script/PeltoScriptVariables.h"

#include "script/PeltoScriptVariable.h"

PeltoScriptVariables::PeltoScriptVariables()
{
    // The two clock variables read the time of day whenever they are read.
    current.insert(QStringLiteral("$secs"),
                   new PeltoScriptVariable(QString(), PeltoScriptVariable::Number,
                                           PeltoScriptVariable::ClockSeconds));
    current.insert(QStringLiteral("$msecs"),
                   new PeltoScriptVariable(QString(), PeltoScriptVariable::Number,
                                           PeltoScriptVariable::ClockMilliseconds));
}

PeltoScriptVariables::~PeltoScriptVariables()
{
    qDeleteAll(current);
    qDeleteAll(global);
    for (const Scope &scope : qAsConst(savedScopes))
        qDeleteAll(scope);
}
