#include "script/PeltoLogout.h"

#include "app/PeltoSessionContext.h"
#include "script/ScriptConsoleState.h"
#include "script/PeltoScriptServices.h"

PeltoLogout::PeltoLogout()
    : PeltoScriptCommand(QStringLiteral("logout"), 0, 0, QString())
{
}

QString PeltoLogout::help()
{
    return QStringLiteral("log out!");
}

bool PeltoLogout::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    ScriptConsoleState &state = scriptConsoleState;
    if (state.openConvo())
        runCommandAction(QStringLiteral("closeconvo"));
    // A message being composed belongs to a conversation that the logout
    // deletes; sending it afterwards would reach freed objects.
    if (state.composing())
        runCommandAction(QStringLiteral("unsend"));
    state.setConvoList(nullptr);
    // The user list shows the logged-out account's users: the next login
    // fetches its own.
    state.setUserList(nullptr);
    if (state.loggedIn) {
        PeltoSessionContext::closeSession();
        state.loggedIn = false;
    }
    return true;
}
