/*
 * Takes a snapshot of the console's user list and prints one numbered line for each entry,
 * starting at 0.
 */
#include "script/PeltoListUsers.h"

#include "db/PeltoNotifyList.h"
#include "db/PeltoUser.h"
#include "script/PeltoScriptRun.h"
#include "script/ScriptConsoleState.h"

PeltoListUsers::PeltoListUsers()
    : PeltoScriptCommand(QStringLiteral("users"), PeltoScriptCommand::NeedsUserList, 0, QString())
{
}

QString PeltoListUsers::help()
{
    return QStringLiteral("display all the known users");
}

bool PeltoListUsers::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    PeltoNotifyList *list = scriptConsoleState.userList();
    // The list is used without a null check, so the command depends on its NeedsUserList flag
    // being enforced before execute() runs.
    QList<PeltoCore::PeltoUser *> users;
    // Only the copying of the pointers happens under the semaphore; printing comes after the
    // release, so output does not keep the list locked.
    list->semaphore.acquire();
    for (PeltoDBObject *item : qAsConst(list->items))
        users.append(static_cast<PeltoCore::PeltoUser *>(item));
    list->semaphore.release();
    for (int i = 0; i < users.size(); ++i) {
        PeltoCore::PeltoUser *user = users.at(i);
        // A verified user gives a line such as: 0: U1 alias "Ann" verified. For others the last
        // part is empty.
        scriptRun.print(QStringLiteral("%1: %2 alias \"%3\"%4")
                            .arg(i)
                            .arg(user->userId(), user->alias())
                            .arg(user->isVerified() ? QStringLiteral(" verified") : QString()));
    }
    return true;
}
