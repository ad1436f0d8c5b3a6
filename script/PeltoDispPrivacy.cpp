/*
 * Prints the kind and size of the session's privacy list, then the user ID of each member on a
 * line of its own.
 */
#include "script/PeltoDispPrivacy.h"

#include "app/PeltoSessionContext.h"
#include "db/PeltoPrivacyMan.h"
#include "db/PeltoUser.h"
#include "script/PeltoScriptRun.h"
#include "script/PeltoScriptServices.h"

PeltoDispPrivacy::PeltoDispPrivacy()
    : PeltoScriptCommand(QStringLiteral("dispprivacy"), 0, 0, QString())
{
}

QString PeltoDispPrivacy::help()
{
    return QStringLiteral("display current privacy");
}

bool PeltoDispPrivacy::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    PeltoSessionContext *context = liveSessionContext();
    // Having no session or no privacy list is a failure; an empty list is not, and prints just the
    // heading with 0 users.
    if (!context || !context->privacyMan)
        return false;
    const QList<PeltoCore::PeltoUser *> users = context->privacyMan->userList();
    // The type decides how the list is named: 0 is printed as "block" and any other value as
    // "allow".
    scriptRun.print(QStringLiteral("privacy list (%1): %2 users")
                        .arg(context->privacyMan->type != 0 ? QStringLiteral("allow") : QStringLiteral("block"))
                        .arg(users.size()));
    for (PeltoCore::PeltoUser *user : users)
        scriptRun.print(user->userId());
    return true;
}
