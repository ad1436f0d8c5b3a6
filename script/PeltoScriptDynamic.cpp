/*
 * Rebuilds the script variables that mirror the console: the conversation count, the open
 * conversation and the message chosen by the index variable. The refresh drops the old values
 * first, then works from the outside in and stops at the first level that is missing, so values of
 * an earlier selection do not linger. The interpreter runs it before it looks up a variable, which
 * keeps the values current without any notification from the lists.
 */
#include "app/PeltoMessageClass.h"
#include "script/PeltoScriptDynamic.h"

#include "app/PeltoUtil.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoMessage.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoOutbox.h"
#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptVariable.h"
#include "script/ScriptConsoleState.h"

#include <QDateTime>
#include <QMutexLocker>

namespace {

void setDynamic(const QString &name, const QString &value)
{
    // Found or created in the current scope, whatever the global map holds.
    PeltoScriptVariable *variable = scriptVariables.current.value(name);
    if (!variable) {
        variable = new PeltoScriptVariable(QString(), PeltoScriptVariable::Text, PeltoScriptVariable::Plain);
        scriptVariables.current.insert(name, variable);
    }
    variable->setValue(value);
    // Set on a variable that was already there too, so a script's own variable of this name turns
    // into a dynamic one.
    variable->kind = PeltoScriptVariable::Dynamic;
}

void setDynamic(const QString &name, qint64 value)
{
    setDynamic(name, QString::number(value));
}

// The list must not be null here, unlike in the count used for the argument checks.
int countItems(PeltoNotifyList *list)
{
    list->semaphore.acquire();
    const int count = list->items.size();
    list->semaphore.release();
    return count;
}

QString stateText(PeltoCore::PeltoMessage *message)
{
    // Incoming messages use their open state as an index into the names, and a state outside 0 to
    // 4 gives an empty text. Outgoing ones are "UNSENT" while their outbox entry waits for a
    // server id, and "OPENED" otherwise.
    if (message->isIncoming()) {
        static const char *const states[] = {"NEEDS_DOWNLOAD", "UNOPENED", "OPENED", "EXPIRED", "DELETED"};
        const int state = message->openState();
        return state >= 0 && state <= 4 ? QString::fromLatin1(states[state]) : QString();
    }
    auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(message);
    if (outbox && outbox->awaitsServerId())
        return QStringLiteral("UNSENT");
    return QStringLiteral("OPENED");
}

// The selected index, put back to 0 when it is no number or out of range.
int selectedIndex(int messageCount)
{
    PeltoScriptVariable *index = scriptVariables.find(scriptMessageIndexName, true);
    // The correction is written back into the variable, so scripts see the index that is really
    // used: with 3 messages, an index of 3 becomes 0.
    if (index->type != PeltoScriptVariable::Number)
        index->setNumber(0);
    const int n = index->value.toInt();
    if (n < 0 || n >= messageCount) {
        index->setNumber(0);
        return 0;
    }
    return n;
}

void setMessageClassVariables(PeltoCore::PeltoMessage *message)
{
    // Kinds other than 0 and 1 set no class variable at all, so a script finds "$message.class"
    // missing for them.
    const PeltoMessageClass entry = messageClassOf(message->shownType());
    if (entry.kind == 0) {
        setDynamic(QStringLiteral("$message.class"), QStringLiteral("text"));
        setDynamic(QStringLiteral("$message.text"), message->bodyText());
        // No attachments when the class code says so: nothing after its first
        // character, or only "0"s.
        bool none = true;
        // A type of "x" or "x00" gives 0 without asking the message for its attachments; "x01"
        // gives the real count.
        for (int i = 1; i < message->type.size(); ++i)
            none = none && message->type.at(i) == QLatin1Char('0');
        setDynamic(QStringLiteral("$message.attachments"), none ? 0 : message->attachments().size());
    } else if (entry.kind == 1) {
        setDynamic(QStringLiteral("$message.class"), QStringLiteral("audio"));
        setDynamic(QStringLiteral("$message.size"), message->audioBody().size());
    }
}

void setMessageVariables(PeltoNotifyList *list, int messageCount)
{
    const int index = selectedIndex(messageCount);
    setDynamic(QStringLiteral("$message.valid"), QStringLiteral("true"));
    const QList<QString> keys = list->keys();
    // The list may have become shorter since it was counted.
    if (index >= keys.size())
        return;
    list->semaphore.acquire();
    auto *message = static_cast<PeltoCore::PeltoMessage *>(list->items.value(keys.at(index)));
    list->semaphore.release();
    if (!message)
        return;
    setDynamic(QStringLiteral("$message.id"), message->id);
    setDynamic(QStringLiteral("$message.servermsgid"), message->msgId());
    setDynamic(QStringLiteral("$message.inboxstate"), stateText(message));
    // A server time: its day is the application clock's.
    setDynamic(QStringLiteral("$message.cleanuptime"),
               PeltoUtil::timestampText(message->expiryTime(),
                                        QDateTime::fromSecsSinceEpoch(PeltoClockLink::stampTime())));
    // Its place in the conversation's list: by second, then msec, then row.
    setDynamic(QStringLiteral("$message.timestamp"), qint64(message->timestamp));
    setDynamic(QStringLiteral("$message.msec"), qint64(message->msec));
    // The content is offered for outgoing messages and for incoming ones in state 2, "OPENED". For
    // an unopened message a script sees the id, state and times, but no text or size.
    if (!message->isIncoming() || message->openState() == 2)
        setMessageClassVariables(message);
}

} // namespace

void refreshDynamicVariables()
{
    // Expiry cleanups delete messages under this lock: the selected message
    // cannot go while its values are read.
    QMutexLocker messagesKept(&PeltoCore::PeltoConvo::cleanupLock());
    // Must come before anything is set: the early returns below rely on the old values being gone.
    scriptVariables.removeDynamic();
    if (PeltoNotifyList *convos = scriptConsoleState.convoList())
        setDynamic(QStringLiteral("$user.convos"), countItems(convos));
    PeltoCore::PeltoConvo *convo = scriptConsoleState.openConvo();
    if (!convo) {
        setDynamic(QStringLiteral("$convo.open"), QStringLiteral("false"));
        return;
    }
    setDynamic(QStringLiteral("$convo.open"), QStringLiteral("true"));
    setDynamic(QStringLiteral("$convo.id"), convo->id);
    setDynamic(QStringLiteral("$convo.vgrouptag"), convo->vGroupTag());
    setDynamic(QStringLiteral("$convo.allusers"), convo->memberNamesText());
    PeltoNotifyList *messages = convo->messages();
    const int messageCount = countItems(messages);
    setDynamic(QStringLiteral("$convo.msgs"), messageCount);
    setDynamic(QStringLiteral("$convo.unread"), convo->unreadMessages);
    // An empty conversation ends here, before the index variable is looked at, so the index keeps
    // its value.
    if (messageCount == 0) {
        setDynamic(QStringLiteral("$message.valid"), QStringLiteral("false"));
        return;
    }
    setMessageVariables(messages, messageCount);
}
