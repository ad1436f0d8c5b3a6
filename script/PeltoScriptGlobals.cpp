#include "script/PeltoScriptGlobals.h"

// Built before main(); destroyed at exit in reverse order.

PeltoScriptVariables scriptVariables;
QString scriptMessageIndexName = QStringLiteral("$message.index");
QMap<QString, PeltoScriptCommand *> scriptCommandTable;
QList<QVariant> scriptContactList;
QStringList scriptMessageAttachments;
QString scriptMessageText;
