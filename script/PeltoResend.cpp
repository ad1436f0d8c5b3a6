#include "script/PeltoResend.h"

#include "script/PeltoScriptResend.h"
#include "script/PeltoScriptServices.h"

PeltoResend::PeltoResend()
    : PeltoScriptCommand(QStringLiteral("resend"), PeltoScriptCommand::NeedsOpenConvo, 1, QStringLiteral("M"))
{
}

QString PeltoResend::help()
{
    return QStringLiteral("resend the unsent message");
}

bool PeltoResend::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    PeltoCore::PeltoMessage *message = messageAtPosition(words.at(1).toInt());
    if (!message || !isUnsentMessage(message))
        return false;
    return resendMessage(message);
}
