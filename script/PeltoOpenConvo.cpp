/*
 * Makes the conversation at the given list position the open one and routes changes in its message
 * list to the console. Commands flagged NeedsOpenConvo, such as newmsg and attach, build on this
 * state.
 */
#include "script/PeltoOpenConvo.h"

#include "db/PeltoConvo.h"
#include "db/PeltoNotifyList.h"
#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "script/ScriptConsoleState.h"

PeltoOpenConvo::PeltoOpenConvo()
    : PeltoScriptCommand(QStringLiteral("openconvo"), PeltoScriptCommand::NeedsConvoList, 1, QStringLiteral("C"))
{
}

QString PeltoOpenConvo::help()
{
    return QStringLiteral("open convo C in the convo list");
}

bool PeltoOpenConvo::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    ScriptConsoleState &state = scriptConsoleState;
    // The earlier conversation is closed before the position is looked up, so a position without a
    // conversation makes the command fail with the earlier one already closed.
    if (state.openConvo())
        runCommandAction(QStringLiteral("closeconvo"));
    PeltoCore::PeltoConvo *convo = convoAtPosition(words.at(1).toInt());
    if (!convo)
        return false;
    state.setOpenConvo(convo);
    PeltoNotifyList *messages = convo->messages();
    PeltoCommandLine *console = state.consoleObject();
    // Without a console the conversation still opens and the command succeeds, but no message list
    // changes are reported.
    if (console) {
        QObject::connect(messages, &PeltoNotifyList::addedItem, console, &PeltoCommandLine::msglistAdd);
        QObject::connect(messages, &PeltoNotifyList::deletedItem, console, &PeltoCommandLine::msglistDel);
        QObject::connect(messages, &PeltoNotifyList::changedItem, console, &PeltoCommandLine::msglistChg);
    }
    return true;
}
