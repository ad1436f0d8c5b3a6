/*
 * Takes a login service from the factory function for relogins and hands it to submitAndWait(),
 * with loginDone as the completion handler. Unlike login, it carries neither the LoggedOut nor the
 * RefusedLoggedIn flag.
 */
#include "script/PeltoRelogin.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "services/PeltoLoginService.h"

PeltoRelogin::PeltoRelogin()
    : PeltoScriptCommand(QStringLiteral("relogin"), 0, 0, QString())
{
}

QString PeltoRelogin::help()
{
    return QStringLiteral("refresh the server connection");
}

bool PeltoRelogin::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    return submitAndWait(PeltoLoginService::PeltoLoginServiceForRelogin(), &PeltoCommandLine::loginDone);
}
