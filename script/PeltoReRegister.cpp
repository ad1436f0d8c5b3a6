/*
 * Runs the registration routine shared with register, passing true where that command passes
 * false. Its flags allow it while logged out and refuse it while logged in.
 */
#include "script/PeltoReRegister.h"

#include "script/PeltoScriptRegistration.h"

PeltoReRegister::PeltoReRegister()
    : PeltoScriptCommand(QStringLiteral("reregister"), PeltoScriptCommand::LoggedOut | PeltoScriptCommand::RefusedLoggedIn,
                         0, QString())
{
}

QString PeltoReRegister::help()
{
    return QStringLiteral("reregister $userid with $password");
}

bool PeltoReRegister::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    return runScriptRegistration(true);
}
