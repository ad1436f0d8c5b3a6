#include "script/PeltoScriptResend.h"

#include "db/PeltoConvo.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoOutbox.h"
#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoMsgsendService.h"

#include <QMutexLocker>
#include <QRecursiveMutex>

namespace {

// The open conversation's unsent outbox under that key, or null. The caller
// holds the cleanup lock.
PeltoCore::PeltoOutbox *listedUnsent(const QString &key)
{
    PeltoCore::PeltoConvo *convo = scriptConsoleState.openConvo();
    if (!convo || key.isEmpty())
        return nullptr;
    PeltoNotifyList *list = convo->messages();
    list->semaphore.acquire();
    auto *message = static_cast<PeltoCore::PeltoMessage *>(list->items.value(key, nullptr));
    list->semaphore.release();
    return isUnsentMessage(message) ? static_cast<PeltoCore::PeltoOutbox *>(message) : nullptr;
}

} // namespace

bool isUnsentMessage(PeltoCore::PeltoMessage *message)
{
    auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(message);
    // An outbox reads its temporary ID as its message ID until the server
    // accepted it; the server's IDs are what it lacks.
    return outbox && !outbox->isIncoming() && outbox->awaitsServerId();
}

QStringList unsentMessageKeys()
{
    QMutexLocker messagesKept(&PeltoCore::PeltoConvo::cleanupLock());
    QStringList keys;
    for (PeltoCore::PeltoMessage *message : openConvoMessages()) {
        if (isUnsentMessage(message))
            keys.append(message->msgId());
    }
    return keys;
}

QString unsentMessageKeyAt(int position)
{
    QMutexLocker messagesKept(&PeltoCore::PeltoConvo::cleanupLock());
    PeltoCore::PeltoMessage *message = messageAtPosition(position);
    return isUnsentMessage(message) ? message->msgId() : QString();
}

bool resendMessage(const QString &key)
{
    ScriptConsoleState &state = scriptConsoleState;
    if (state.composing())
        runCommandAction(QStringLiteral("unsend"));
    sendBackOff();
    PeltoMsgsendService *service = nullptr;
    {
        // The request reads the message while it is made; the lock is not
        // held over the send itself, which waits for the server.
        QMutexLocker messagesKept(&PeltoCore::PeltoConvo::cleanupLock());
        PeltoCore::PeltoOutbox *outbox = listedUnsent(key);
        if (!outbox)
            return false;
        service = PeltoMsgsendService::PeltoMsgsendServiceForResend(outbox, true);
    }
    return submitAndWait(service, &PeltoCommandLine::sendDone);
}
