/*
 * Discards the find that "findconvo" created and that was not submitted. "findconvo" also runs
 * this command to clear an older find before it stores a new one.
 */
#include "script/PeltoConvoUnfind.h"

#include "script/ScriptConsoleState.h"
#include "services/PeltoConvofindService.h"

PeltoConvoUnfind::PeltoConvoUnfind()
    : PeltoScriptCommand(QStringLiteral("unfind"), PeltoScriptCommand::NeedsConvoFind, 0, QString())
{
}

QString PeltoConvoUnfind::help()
{
    return QStringLiteral("abandon the convo that you were trying to find");
}

bool PeltoConvoUnfind::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    ScriptConsoleState &state = scriptConsoleState;
    PeltoConvofindService *find = state.convoFind();
    // Cleared before the delete, so the shared state does not point at a destroyed find.
    state.setConvoFind(nullptr);
    // Never submitted: still the console thread's own object.
    delete find;
    return true;
}
