/*
 * Builds a message for the open conversation from the text, attachments and destruct time that
 * msgtext, attach and msgttl left in the console state. The message is only stored as the one
 * being composed: send submits it later and unsend deletes it.
 */
#include "script/PeltoNewmsg.h"

#include "app/PeltoMessageLength.h"
#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoMsgsendService.h"

PeltoNewmsg::PeltoNewmsg()
    : PeltoScriptCommand(QStringLiteral("newmsg"), PeltoScriptCommand::NeedsOpenConvo, 0, QString())
{
}

QString PeltoNewmsg::help()
{
    return QStringLiteral("compose a new message in the current convo");
}

// A text longer than a message may carry is refused here, as the compose box
// refuses it.
bool PeltoNewmsg::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    ScriptConsoleState &state = scriptConsoleState;
    // The old draft is dropped before the new text is checked, so a refused text leaves no draft
    // at all. Without this step setComposing() would replace the pointer to the old one.
    if (state.composing())
        runCommandAction(QStringLiteral("unsend"));
    if (state.composeText.isEmpty() || !PeltoMessageLength::fits(state.composeText))
        return false;
    auto *send = new PeltoMsgsendService(state.openConvo(), state.composeText, state.composeAttachments,
                                         state.composeTtl, true);
    // Connecting before send can submit the message ensures that sendDone does not miss its
    // completion.
    if (PeltoCommandLine *console = state.consoleObject())
        QObject::connect(send, &PeltoService::serviceExecuteDone, console, &PeltoCommandLine::sendDone);
    state.setComposing(send);
    return true;
}
