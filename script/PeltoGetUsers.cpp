/*
 * Requests the user list only when the console state holds none; a list already there makes the
 * command succeed at once.
 */
#include "script/PeltoGetUsers.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoUserlistService.h"

PeltoGetUsers::PeltoGetUsers()
    : PeltoScriptCommand(QStringLiteral("getusers"), 0, 0, QString())
{
}

QString PeltoGetUsers::help()
{
    return QStringLiteral("connect up to the list of users");
}

bool PeltoGetUsers::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    if (scriptConsoleState.userList())
        return true;
    // Logout clears the stored list, so a different account does not get the previous one's users.
    return submitAndWait(new PeltoUserlistService, &PeltoCommandLine::userListDone);
}
