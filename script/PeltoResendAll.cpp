#include "script/PeltoResendAll.h"

#include "db/PeltoMessage.h"
#include "script/PeltoScriptResend.h"
#include "script/PeltoScriptServices.h"
#include "script/ScriptConsoleState.h"

PeltoResendAll::PeltoResendAll()
    : PeltoScriptCommand(QStringLiteral("resendall"), PeltoScriptCommand::NeedsOpenConvo, 0, QString())
{
}

QString PeltoResendAll::help()
{
    return QStringLiteral("resend all unsent messages in the convo");
}

bool PeltoResendAll::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    if (scriptConsoleState.composing())
        runCommandAction(QStringLiteral("unsend"));
    for (PeltoCore::PeltoMessage *message : openConvoMessages()) {
        if (!isUnsentMessage(message))
            continue;
        resendMessage(message);
        // The next re-send waits for this one (as the next command would).
        waitWhilePending();
    }
    return true;
}
