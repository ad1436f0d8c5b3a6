/*
 * Discards the message built by newmsg; newmsg and logout also run this command by name.
 */
#include "script/PeltoMsgunsend.h"

#include "script/ScriptConsoleState.h"
#include "services/PeltoMsgsendService.h"

PeltoMsgunsend::PeltoMsgunsend()
    : PeltoScriptCommand(QStringLiteral("unsend"), PeltoScriptCommand::NeedsComposing, 0, QString())
{
}

QString PeltoMsgunsend::help()
{
    return QStringLiteral("abandon the newmsg you were working on");
}

bool PeltoMsgunsend::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    ScriptConsoleState &state = scriptConsoleState;
    PeltoMsgsendService *send = state.composing();
    // The state forgets the message before it is deleted, so no dangling pointer stays there. The
    // text, attachments and destruct time are kept, so newmsg can build it again.
    state.setComposing(nullptr);
    // Never submitted: still the console thread's own object.
    delete send;
    return true;
}
