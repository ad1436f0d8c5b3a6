/*
 * Submits the message that newmsg built and returns the outcome of waiting for it.
 */
#include "script/PeltoMsgSend.h"

#include "script/ScriptConsoleState.h"
#include "services/PeltoMsgsendService.h"

PeltoMsgSend::PeltoMsgSend()
    : PeltoScriptCommand(QStringLiteral("send"), PeltoScriptCommand::NeedsComposing, 0, QString())
{
}

QString PeltoMsgSend::help()
{
    return QStringLiteral("send the message");
}

bool PeltoMsgSend::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    ScriptConsoleState &state = scriptConsoleState;
    // Without a console object the command fails early and the message stays in composition.
    if (!state.consoleObject())
        return false;
    sendBackOff();
    PeltoMsgsendService *send = state.composing();
    // Ownership leaves the console state before the submission, so a later unsend cannot delete a
    // message already handed over.
    state.setComposing(nullptr);
    // Pending is set before submit(), so that it cannot overwrite the outcome of a request that
    // finishes quickly.
    state.requestState = ScriptConsoleState::Pending;
    PeltoService::submit(send);
    return waitForCompletion(true);
}
