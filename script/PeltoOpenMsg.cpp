/*
 * Selects a message by storing its position in the message index variable and refreshing the
 * dynamic variables.
 */
#include "script/PeltoOpenMsg.h"

#include "script/PeltoScriptDynamic.h"
#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptVariable.h"
#include "script/PeltoScriptVariables.h"
#include "script/PeltoScriptServices.h"

PeltoOpenMsg::PeltoOpenMsg()
    : PeltoScriptCommand(QStringLiteral("openmsg"), PeltoScriptCommand::NeedsConvoList, 1, QStringLiteral("M"))
{
}

QString PeltoOpenMsg::help()
{
    return QStringLiteral("open message M in the current convo");
}

bool PeltoOpenMsg::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    const int position = words.at(1).toInt();
    const int count = openConvoMessages().size();
    PeltoScriptVariable *index = scriptVariables.find(scriptMessageIndexName, true);
    // Positions outside the list fall back to 0: with 5 messages, 4 is kept, while 5 and -1 become
    // 0. An empty list gives 0 too.
    index->setNumber(position >= 0 && position < count ? position : 0);
    // The refresh has to follow the index update to reflect the new selection.
    refreshDynamicVariables();
    return true;
}
