/*
 * Closes the open conversation by cutting the three message-list signals from the console's
 * handlers and then setting the state's open conversation to null.
 */
#include "script/PeltoCloseConvo.h"

#include "db/PeltoConvo.h"
#include "db/PeltoNotifyList.h"
#include "script/PeltoCommandLine.h"
#include "script/ScriptConsoleState.h"

PeltoCloseConvo::PeltoCloseConvo()
    : PeltoScriptCommand(QStringLiteral("closeconvo"), PeltoScriptCommand::NeedsOpenConvo, 0, QString())
{
}

QString PeltoCloseConvo::help()
{
    return QStringLiteral("close open convo");
}

bool PeltoCloseConvo::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    ScriptConsoleState &state = scriptConsoleState;
    PeltoCore::PeltoConvo *convo = state.openConvo();
    PeltoCommandLine *console = state.consoleObject();
    // With no conversation or no console there is nothing to disconnect, yet the state is still
    // cleared and the command succeeds.
    if (convo && console) {
        PeltoNotifyList *messages = convo->messages();
        // Names the console as receiver, so other listeners of the list stay connected.
        QObject::disconnect(messages, &PeltoNotifyList::addedItem, console, &PeltoCommandLine::msglistAdd);
        QObject::disconnect(messages, &PeltoNotifyList::deletedItem, console, &PeltoCommandLine::msglistDel);
        QObject::disconnect(messages, &PeltoNotifyList::changedItem, console, &PeltoCommandLine::msglistChg);
    }
    state.setOpenConvo(nullptr);
    return true;
}
