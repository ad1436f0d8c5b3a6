/*
 * Runs the "resend" command: the position M is turned into a message key, and the result is that
 * of the re-send, or false when no key is found.
 */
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
    const QString key = unsentMessageKeyAt(words.at(1).toInt());
    return !key.isEmpty() && resendMessage(key);
}
