#include "script/PeltoScriptResend.h"

#include "db/PeltoOutbox.h"
#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoMsgsendService.h"

bool isUnsentMessage(PeltoCore::PeltoMessage *message)
{
    auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(message);
    // An outbox reads its temporary ID as its message ID until the server
    // accepted it; the server's IDs are what it lacks.
    return outbox && !outbox->isIncoming() && outbox->msgIDs.isEmpty() && !outbox->tMsgID.isEmpty();
}

bool resendMessage(PeltoCore::PeltoMessage *message)
{
    auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(message);
    if (!outbox)
        return false;
    ScriptConsoleState &state = scriptConsoleState;
    if (state.composing())
        runCommandAction(QStringLiteral("unsend"));
    sendBackOff();
    return submitAndWait(PeltoMsgsendService::PeltoMsgsendServiceForResend(outbox, true), &PeltoCommandLine::sendDone);
}
