/*
 * Adds one user ID, taken from the command's first argument, to the conversation find that
 * "findconvo" placed in the shared scriptConsoleState. The find itself runs later, with "find".
 */
#include "script/PeltoConvoFindAdduser.h"

#include "script/ScriptConsoleState.h"
#include "services/PeltoConvofindService.h"

PeltoConvoFindAdduser::PeltoConvoFindAdduser()
    : PeltoScriptCommand(QStringLiteral("adduser"), PeltoScriptCommand::NeedsConvoFind, 1, QStringLiteral("s"))
{
}

QString PeltoConvoFindAdduser::help()
{
    return QStringLiteral("add user to the convo we will try to find");
}

// The find is used without a null check, so this relies on the NeedsConvoFind condition given to
// the base class.
bool PeltoConvoFindAdduser::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    scriptConsoleState.convoFind()->addUser(words.at(1));
    return true;
}
