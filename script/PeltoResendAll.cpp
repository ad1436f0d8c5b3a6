#include "script/PeltoResendAll.h"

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
    // Keys, not pointers: a message deleted during an earlier re-send is
    // no longer found and is skipped.
    const QStringList keys = unsentMessageKeys();
    for (const QString &key : keys) {
        resendMessage(key);
        // The next re-send waits for this one (as the next command would).
        waitWhilePending();
    }
    return true;
}
