/*
 * Runs the registration routine shared with reregister, passing false where that command passes
 * true. Its flags allow it while logged out and refuse it while logged in.
 */
#include "script/PeltoRegister.h"

#include "script/PeltoScriptRegistration.h"

PeltoRegister::PeltoRegister()
    : PeltoScriptCommand(QStringLiteral("register"), PeltoScriptCommand::LoggedOut | PeltoScriptCommand::RefusedLoggedIn,
                         0, QString())
{
}

QString PeltoRegister::help()
{
    return QStringLiteral("register $userid with $password");
}

bool PeltoRegister::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    return runScriptRegistration(false);
}
