/*
 * Hands a new privacy list service to submitAndWait(), with privacyDone as the completion handler,
 * and returns what that call reports. Each call makes a new request, even right after another.
 */
#include "script/PeltoGetPrivacy.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "services/PeltoPrivacyGetlistService.h"

PeltoGetPrivacy::PeltoGetPrivacy()
    : PeltoScriptCommand(QStringLiteral("getprivacy"), 0, 0, QString())
{
}

QString PeltoGetPrivacy::help()
{
    return QStringLiteral("get privacy list from server");
}

bool PeltoGetPrivacy::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    return submitAndWait(new PeltoPrivacyGetlistService, &PeltoCommandLine::privacyDone);
}
