/*
 * Blocks a user by ID: the typed word goes as it stands to a privacy-list service factory, without
 * a list lookup, and blockDone handles the finished service.
 */
#include "script/PeltoBlockuser.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "services/PeltoPrivacylistService.h"

PeltoBlockuser::PeltoBlockuser()
    : PeltoScriptCommand(QStringLiteral("blockid"), 0, 1, QStringLiteral("s"))
{
}

QString PeltoBlockuser::help()
{
    return QStringLiteral("block user s");
}

bool PeltoBlockuser::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    return submitAndWait(PeltoPrivacylistService::PeltoPrivacylistServiceForUserId(words.at(1), true),
                         &PeltoCommandLine::blockDone);
}
