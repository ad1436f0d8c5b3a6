/*
 * Requests the conversation list only when the console state holds none; a list already there
 * makes the command succeed at once.
 */
#include "script/PeltoGetConvos.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoConvolistService.h"

PeltoGetConvos::PeltoGetConvos()
    : PeltoScriptCommand(QStringLiteral("getconvos"), 0, 0, QString())
{
}

QString PeltoGetConvos::help()
{
    return QStringLiteral("connect up to the list of convos");
}

bool PeltoGetConvos::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    if (scriptConsoleState.convoList())
        return true;
    // Logout clears the stored list, so the first call after a logout comes through here again.
    return submitAndWait(new PeltoConvolistService, &PeltoCommandLine::convoListDone);
}
