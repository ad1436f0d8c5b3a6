/*
 * Prints the user IDs collected so far in the pending find, one line each, without changing or
 * submitting it.
 */
#include "script/PeltoConvoFindShowuser.h"

#include "script/PeltoScriptRun.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoConvofindService.h"

PeltoConvoFindShowuser::PeltoConvoFindShowuser()
    : PeltoScriptCommand(QStringLiteral("showuser"), PeltoScriptCommand::NeedsConvoFind, 0, QString())
{
}

QString PeltoConvoFindShowuser::help()
{
    return QStringLiteral("show the users in the convo we're going to search for");
}

bool PeltoConvoFindShowuser::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    const QMap<QString, int> ids = scriptConsoleState.convoFind()->userIds;
    // QMap iterates in key order, so lines come out sorted by user ID. An entry "ann" with value 2
    // prints "ann x2"; an empty map prints nothing and the command still succeeds.
    for (auto it = ids.cbegin(); it != ids.cend(); ++it)
        scriptRun.print(QStringLiteral("%1 x%2").arg(it.key()).arg(it.value()));
    return true;
}
