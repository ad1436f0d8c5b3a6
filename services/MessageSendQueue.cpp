#include "services/MessageSendQueue.h"

#include <QMutexLocker>
#include <QWaitCondition>

MessageSendQueue messageSendQueue;

MessageSendQueue::MessageSendQueue() = default;

MessageSendQueue::~MessageSendQueue()
{
    // Wake anyone still waiting so no sender thread blocks past exit.
    QMutexLocker lock(&guard);
    while (!waiting.isEmpty()) {
        QWaitCondition *entry = waiting.takeFirst();
        entry->wakeAll();
        delete entry;
    }
}
