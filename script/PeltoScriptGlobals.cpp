#include "script/PeltoScriptGlobals.h"

#include "script/PeltoScriptCommand.h"

#include <QSet>

// Built before main(); destroyed at exit in reverse order.

PeltoScriptVariables scriptVariables;
QString scriptMessageIndexName = QStringLiteral("$message.index");
QMap<QString, PeltoScriptCommand *> scriptCommandTable;

namespace {

// The commands last as long as the process and go just before their table
// ("?" names the same command as "help").
struct CommandTableOwner
{
    ~CommandTableOwner()
    {
        const QList<PeltoScriptCommand *> listed = scriptCommandTable.values();
        qDeleteAll(QSet<PeltoScriptCommand *>(listed.cbegin(), listed.cend()));
        scriptCommandTable.clear();
    }
} commandTableOwner;

} // namespace
QList<QVariant> scriptContactList;
QStringList scriptMessageAttachments;
QString scriptMessageText;
