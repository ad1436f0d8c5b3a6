/*
 * Blocks a user chosen by position: the typed number is looked up, and the user found goes into a
 * privacy-list service with blockDone as its handler.
 */
#include "script/PeltoBlockContact.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "services/PeltoPrivacylistService.h"

PeltoBlockContact::PeltoBlockContact()
    : PeltoScriptCommand(QStringLiteral("block"), PeltoScriptCommand::NeedsUserList, 1, QStringLiteral("U"))
{
}

QString PeltoBlockContact::help()
{
    return QStringLiteral("block user from list");
}

bool PeltoBlockContact::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    PeltoCore::PeltoUser *user = userAtPosition(words.at(1).toInt());
    // No user at that position fails the command before a service is created.
    if (!user)
        return false;
    return submitAndWait(new PeltoPrivacylistService(user, true), &PeltoCommandLine::blockDone);
}
