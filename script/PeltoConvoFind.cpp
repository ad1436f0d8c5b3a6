#include "script/PeltoConvoFind.h"

#include "script/PeltoScriptServices.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoConvofindService.h"

PeltoConvoFind::PeltoConvoFind()
    : PeltoScriptCommand(QStringLiteral("find"), PeltoScriptCommand::NeedsConvoFind, 0, QString())
{
}

QString PeltoConvoFind::help()
{
    return QStringLiteral("find a convo/create a new convo");
}

// A submitted find belongs to its service thread: it is no longer the one
// being set up (convofindDone says so again), and a new find needs a new
// "findconvo".
bool PeltoConvoFind::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    ScriptConsoleState &state = scriptConsoleState;
    if (state.openConvo())
        runCommandAction(QStringLiteral("closeconvo"));
    PeltoConvofindService *find = state.convoFind();
    if (!state.consoleObject())
        return false;
    state.setConvoFind(nullptr);
    state.requestState = ScriptConsoleState::Pending;
    PeltoService::submit(find);
    return waitForCompletion(true);
}
