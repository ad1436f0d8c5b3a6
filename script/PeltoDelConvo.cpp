/*
 * Closes the open conversation, then removes the one at the given list position.
 */
#include "script/PeltoDelConvo.h"

#include "db/PeltoConvo.h"
#include "script/PeltoScriptServices.h"

PeltoDelConvo::PeltoDelConvo()
    : PeltoScriptCommand(QStringLiteral("delconvo"), PeltoScriptCommand::NeedsConvoList, 1, QStringLiteral("C"))
{
}

QString PeltoDelConvo::help()
{
    return QStringLiteral("delete convo C");
}

bool PeltoDelConvo::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    runCommandAction(QStringLiteral("closeconvo"));
    // Looked up after the close, so the open conversation is closed even when the position has no
    // match. That case returns true; otherwise remove() decides the result.
    if (PeltoCore::PeltoConvo *convo = convoAtPosition(words.at(1).toInt()))
        return convo->remove();
    return true;
}
