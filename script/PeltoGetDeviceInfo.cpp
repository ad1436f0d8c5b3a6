/*
 * Hands a new account information service to submitAndWait(), with accountinfoDone as the
 * completion handler, and returns what that call reports. Nothing is cached here, so each call
 * makes a new request.
 */
#include "script/PeltoGetDeviceInfo.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "services/PeltoAccountinfoService.h"

PeltoGetDeviceInfo::PeltoGetDeviceInfo()
    : PeltoScriptCommand(QStringLiteral("getdevinfo"), 0, 0, QString())
{
}

QString PeltoGetDeviceInfo::help()
{
    return QStringLiteral("get device info from the server");
}

bool PeltoGetDeviceInfo::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    return submitAndWait(new PeltoAccountinfoService, &PeltoCommandLine::accountinfoDone);
}
