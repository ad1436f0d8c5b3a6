/*
 * Unblocks a user by ID: wraps the first argument in a privacy-list request, submits it with
 * blockDone as its completion slot and returns what submitAndWait reports.
 */
#include "script/PeltoUnblockuser.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "services/PeltoPrivacylistService.h"

PeltoUnblockuser::PeltoUnblockuser()
    : PeltoScriptCommand(QStringLiteral("unblockid"), 0, 1, QStringLiteral("s"))
{
}

QString PeltoUnblockuser::help()
{
    return QStringLiteral("unblock user s");
}

// Needs at least two words, since words.at(1) is read without a size check here.
bool PeltoUnblockuser::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    return submitAndWait(PeltoPrivacylistService::PeltoPrivacylistServiceForUserId(words.at(1), false),
                         &PeltoCommandLine::blockDone);
}
