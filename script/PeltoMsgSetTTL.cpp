/*
 * Stores the destruct time in the console state, where newmsg reads it while building a message,
 * so it has to be set before newmsg runs.
 */
#include "script/PeltoMsgSetTTL.h"

#include "script/ScriptConsoleState.h"

PeltoMsgSetTTL::PeltoMsgSetTTL()
    : PeltoScriptCommand(QStringLiteral("msgttl"), PeltoScriptCommand::NeedsOpenConvo, 1, QStringLiteral("i"))
{
}

QString PeltoMsgSetTTL::help()
{
    return QStringLiteral("set the ttl for the message to be sent");
}

bool PeltoMsgSetTTL::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    scriptConsoleState.composeTtl = words.at(1).toInt();
    return true;
}
