/*
 * Takes one user ID, the command's first argument, out of the conversation find held in the shared
 * scriptConsoleState. It only edits the pending find, which "find" submits later.
 */
#include "script/PeltoConvoFindDeluser.h"

#include "script/ScriptConsoleState.h"
#include "services/PeltoConvofindService.h"

PeltoConvoFindDeluser::PeltoConvoFindDeluser()
    : PeltoScriptCommand(QStringLiteral("deluser"), PeltoScriptCommand::NeedsConvoFind, 1, QStringLiteral("s"))
{
}

QString PeltoConvoFindDeluser::help()
{
    return QStringLiteral("delete user from the convo we will try to find");
}

// The find is used without a null check, so this relies on the NeedsConvoFind condition given to
// the base class.
bool PeltoConvoFindDeluser::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    scriptConsoleState.convoFind()->removeUser(words.at(1));
    return true;
}
