#ifndef PELTOSCRIPTVARIABLES_H
#define PELTOSCRIPTVARIABLES_H

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class PeltoScriptVariable;

// The script console's variable store: the current scope, the global map and
// the scopes saved while script files run. Names carry their leading "$" and
// compare exactly. The store owns its variables.
//
// Threads: the console thread alone (no lock; the completion slots do not
// touch it). The one instance is scriptVariables (PeltoScriptGlobals.h).
class PeltoScriptVariables
{
public:
    using Scope = QMap<QString, PeltoScriptVariable *>;

    PeltoScriptVariables();
    ~PeltoScriptVariables();

    PeltoScriptVariables(const PeltoScriptVariables &) = delete;
    PeltoScriptVariables &operator=(const PeltoScriptVariables &) = delete;

    // The global map first, then the current scope. With create, an unknown
    // name becomes a new plain, empty text variable of the current scope.
    PeltoScriptVariable *find(const QString &name, bool create);

    void setNumber(const QString &name, qint32 n);
    void setText(const QString &name, const QString &text);

    // Unknown: 0. Not a number: turns mistyped, -1. Clocks read the time.
    qint32 numberValue(const QString &name);
    // Unknown: empty. A number: turns mistyped, empty. Else the value.
    QString textValue(const QString &name);
    // What expansion, the "$path" search and the shell command see.
    QString displayValue(const QString &name);

    void exportVariable(const QString &name);
    void pushScope();
    bool popScope();
    void removeDynamic();

    // One line per variable, "NAME = VALUE", the global map then the current
    // scope, each in name order. "$password" never shows in the clear.
    QStringList dump();

    // The local time of day in milliseconds since midnight.
    static qint32 clockMilliseconds();
    static const char *const passwordMask;

    Scope current;
    Scope global;
    QList<Scope> savedScopes;

private:
    qint32 clockValue(const PeltoScriptVariable *variable) const;
    QString dumpLine(const QString &name, PeltoScriptVariable *variable);
};

// "$" followed by a letter (ASCII or any Unicode letter).
bool isVariableName(const QString &text);

#endif
