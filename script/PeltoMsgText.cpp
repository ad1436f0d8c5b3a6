/*
 * Stores the words after the command name, joined by single spaces, as the text for the next
 * newmsg. With no words the text becomes empty, and newmsg then refuses to build a message.
 */
#include "script/PeltoMsgText.h"

#include "script/ScriptConsoleState.h"

PeltoMsgText::PeltoMsgText()
    : PeltoScriptCommand(QStringLiteral("msgtext"), PeltoScriptCommand::NeedsOpenConvo,
                         PeltoScriptCommand::anyArguments, QString())
{
}

QString PeltoMsgText::help()
{
    return QStringLiteral("set the text of the message to be sent");
}

bool PeltoMsgText::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    scriptConsoleState.composeText = words.mid(1).join(QLatin1Char(' '));
    return true;
}
