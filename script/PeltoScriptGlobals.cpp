#include "script/PeltoScriptGlobals.h"

#include "script/PeltoScriptCommand.h"

#include <QSet>

// Built before main(); destroyed at exit in reverse order.

PeltoScriptVariables scriptVariables;
QString scriptMessageIndexName = QStringLiteral("$message.index");
QMap<QString, PeltoScriptCommand *> scriptCommandTable;

namespace {

// The commands last as long as the process and go just before their table
// ("?" names the same command as "help"). Programs that never register a
// command do not link the commands' type information, so the sanitizers'
// type check stays off here.
struct CommandTableOwner
{
#if defined(__GNUC__)
    __attribute__((no_sanitize("vptr")))
#endif
    ~CommandTableOwner()
    {
        const QList<PeltoScriptCommand *> listed = scriptCommandTable.values();
        for (PeltoScriptCommand *command : QSet<PeltoScriptCommand *>(listed.cbegin(), listed.cend()))
            delete command;
        scriptCommandTable.clear();
    }
} commandTableOwner;

} // namespace
QList<QVariant> scriptContactList;
QStringList scriptMessageAttachments;
QString scriptMessageText;
