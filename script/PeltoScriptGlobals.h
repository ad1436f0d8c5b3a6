#ifndef PELTOSCRIPTGLOBALS_H
#define PELTOSCRIPTGLOBALS_H

// Process-wide values of the script console, built before main() runs. The
// console thread is their only user once it runs.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "script/PeltoScriptVariables.h"

class PeltoScriptCommand;

extern PeltoScriptVariables scriptVariables;
extern QString scriptMessageIndexName;
extern QMap<QString, PeltoScriptCommand *> scriptCommandTable;
extern QList<QVariant> scriptContactList;
extern QStringList scriptMessageAttachments;
extern QString scriptMessageText;

#endif
