#ifndef PELTOSCRIPTVARIABLES_H
#define PELTOSCRIPTVARIABLES_H

#include <QList>
#include <QMap>
#include <QString>

class PeltoScriptVariable;

// The script console's variable store: the current scope, the global map and
// the scopes saved while script files run.
class PeltoScriptVariables
{
public:
    using Scope = QMap<QString, PeltoScriptVariable *>;

    PeltoScriptVariables();
    ~PeltoScriptVariables();

    PeltoScriptVariables(const PeltoScriptVariables &) = delete;
    PeltoScriptVariables &operator=(const PeltoScriptVariables &) = delete;

    Scope current;
    Scope global;
    QList<Scope> savedScopes;
};

#endif
