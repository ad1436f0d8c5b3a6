#include "services/MessageSendQueue.h"

#include <QMutexLocker>

MessageSendQueue messageSendQueue;

MessageSendQueue::MessageSendQueue() = default;

MessageSendQueue::~MessageSendQueue()
{
    QMutexLocker lock(&guard);
    closed = true;
    for (Entry *entry : qAsConst(waiting))
        entry->wake.wakeAll();
    // A woken sender still needs the lock to leave; the queue stays whole
    // until every one of them is out.
    while (blocked > 0)
        drained.wait(&guard);
    // Only the holder of the turn can be left; its entry goes with the queue.
    qDeleteAll(waiting);
    waiting.clear();
}

void MessageSendQueue::enter(const void *sender)
{
    QMutexLocker lock(&guard);
    if (!closed)
        waiting.append(new Entry{sender, {}});
}

bool MessageSendQueue::waitForTurn(const void *sender)
{
    QMutexLocker lock(&guard);
    Entry *entry = nullptr;
    for (Entry *candidate : qAsConst(waiting)) {
        if (candidate->sender == sender)
            entry = candidate;
    }
    if (closed) {
        if (entry) {
            waiting.removeOne(entry);
            delete entry;
        }
        return false;
    }
    if (!entry) {
        entry = new Entry{sender, {}};
        waiting.append(entry);
    }
    // The test and the start of the wait happen under the lock, which the
    // wait gives back atomically: a hand-over cannot fall in between.
    ++blocked;
    while (waiting.first() != entry && !closed)
        entry->wake.wait(&guard);
    --blocked;
    if (waiting.first() == entry)
        return true;
    waiting.removeOne(entry);
    delete entry;
    if (blocked == 0)
        drained.wakeAll();
    return false;
}

void MessageSendQueue::finishTurn(const void *sender)
{
    QMutexLocker lock(&guard);
    for (int i = 0; i < waiting.size(); ++i) {
        if (waiting.at(i)->sender != sender)
            continue;
        delete waiting.takeAt(i);
        if (i == 0 && !waiting.isEmpty())
            waiting.first()->wake.wakeAll();
        return;
    }
}

int MessageSendQueue::size()
{
    QMutexLocker lock(&guard);
    return waiting.size();
}
