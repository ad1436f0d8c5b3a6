#include "script/PeltoLogin.h"

#include "app/PeltoUtil.h"
#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoRegistrationService.h"

PeltoLogin::PeltoLogin()
    : PeltoScriptCommand(QStringLiteral("login"), PeltoScriptCommand::LoggedOut | PeltoScriptCommand::RefusedLoggedIn,
                         0, QString())
{
}

QString PeltoLogin::help()
{
    const QString mask = scriptPassword().isEmpty() ? QString() : QStringLiteral("********");
    return QStringLiteral("log in to $userid (") + scriptUserId() + QStringLiteral(") using $password (") + mask
        + QStringLiteral(")");
}

// Every console login first registers this device for the existing account;
// on a device that is registered already that registration is refused and
// the login simply follows (PeltoCommandLine::preLoginRegistrationDone).
bool PeltoLogin::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    const QString userId = scriptUserId();
    const QString password = scriptPassword();
    if (userId.isEmpty() || password.isEmpty())
        return false;
    // One database per user ID, named after it.
    if (!useUserFiles(userId))
        return false;
    PeltoCommandLine *console = scriptConsoleState.consoleObject();
    if (console)
        console->setPendingLogin(userId, password);
    auto *registration = new PeltoRegistrationService(userId, password, PeltoUtil::userSidString(),
                                                      PeltoUtil::deviceName(), true);
    return submitAndWait(registration, &PeltoCommandLine::preLoginRegistrationDone);
}
