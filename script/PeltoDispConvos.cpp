/*
 * Prints one numbered line per conversation with its members, message count, unread count and last
 * user. The conversation pointers are copied under the list's semaphore, and each conversation's
 * message list is then locked briefly just to read its size.
 */
#include "script/PeltoDispConvos.h"

#include "db/PeltoConvo.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUser.h"
#include "script/PeltoScriptRun.h"
#include "script/ScriptConsoleState.h"

PeltoDispConvos::PeltoDispConvos()
    : PeltoScriptCommand(QStringLiteral("convos"), PeltoScriptCommand::NeedsConvoList, 0, QString())
{
}

QString PeltoDispConvos::help()
{
    return QStringLiteral("display the list of convos");
}

bool PeltoDispConvos::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    PeltoNotifyList *list = scriptConsoleState.convoList();
    list->semaphore.acquire();
    QList<PeltoCore::PeltoConvo *> convos;
    // The cast is unchecked, so it holds only while this list contains nothing but PeltoConvo
    // objects.
    for (PeltoDBObject *item : qAsConst(list->items))
        convos.append(static_cast<PeltoCore::PeltoConvo *>(item));
    // Released before the loop below, so this method never holds the conversation list and a
    // message list at the same time.
    list->semaphore.release();
    // An empty list makes the command fail, which a script can tell from a printed list.
    if (convos.isEmpty())
        return false;
    for (int i = 0; i < convos.size(); ++i) {
        PeltoCore::PeltoConvo *convo = convos.at(i);
        PeltoNotifyList *messages = convo->messages();
        messages->semaphore.acquire();
        const int count = messages->items.size();
        messages->semaphore.release();
        PeltoCore::PeltoUser *last = convo->lastUser(true);
        scriptRun.print(QStringLiteral("%1: %2 messages %3 unread %4 last user %5")
                            .arg(i)
                            .arg(convo->memberNamesText())
                            .arg(count)
                            .arg(convo->unreadMessages)
                            .arg(last ? last->displayName() : QStringLiteral("-")));
    }
    return true;
}
