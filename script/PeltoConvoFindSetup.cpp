/*
 * Creates an empty conversation find and stores it in scriptConsoleState, where "adduser",
 * "deluser" and "showuser" work on it until "find" submits it or "unfind" drops it.
 */
#include "script/PeltoConvoFindSetup.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoConvofindService.h"

PeltoConvoFindSetup::PeltoConvoFindSetup()
    : PeltoScriptCommand(QStringLiteral("findconvo"), 0, 0, QString())
{
}

QString PeltoConvoFindSetup::help()
{
    return QStringLiteral("set up to find a convo/create a new convo");
}

bool PeltoConvoFindSetup::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    ScriptConsoleState &state = scriptConsoleState;
    // Only one find can be pending: the old one is deleted through "unfind" first, or setConvoFind
    // below would lose the pointer to it.
    if (state.convoFind())
        runCommandAction(QStringLiteral("unfind"));
    auto *find = new PeltoConvofindService;
    // Connected before any submit, so the completion cannot be missed. Without a console object
    // the find can still be edited, but "find" then refuses to submit it.
    if (PeltoCommandLine *console = state.consoleObject())
        QObject::connect(find, &PeltoService::serviceExecuteDone, console, &PeltoCommandLine::convofindDone);
    state.setConvoFind(find);
    return true;
}
