/*
 * Finds a user by position, submits a privacy list change that unblocks them and waits for the
 * outcome.
 */
#include "script/PeltoUnblockContact.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "services/PeltoPrivacylistService.h"

PeltoUnblockContact::PeltoUnblockContact()
    : PeltoScriptCommand(QStringLiteral("unblock"), PeltoScriptCommand::NeedsUserList, 1, QStringLiteral("U"))
{
}

QString PeltoUnblockContact::help()
{
    return QStringLiteral("unblock user from list");
}

bool PeltoUnblockContact::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    PeltoCore::PeltoUser *user = userAtPosition(words.at(1).toInt());
    // Without a user at that position the command fails here, so the service is not built with a
    // null user.
    if (!user)
        return false;
    return submitAndWait(new PeltoPrivacylistService(user, false), &PeltoCommandLine::blockDone);
}
