#ifndef MESSAGESENDQUEUE_H
#define MESSAGESENDQUEUE_H

#include <QList>
#include <QMutex>

class QWaitCondition;

// Orders message sends strictly one after another, in the order they were
// submitted. One process-wide instance exists from before main() to exit.
class MessageSendQueue
{
public:
    MessageSendQueue();
    ~MessageSendQueue();

    MessageSendQueue(const MessageSendQueue &) = delete;
    MessageSendQueue &operator=(const MessageSendQueue &) = delete;

    // Protects waiting; free when the queue is built.
    QMutex guard;
    // One wait condition per sender that entered the queue, owned by the
    // queue; the head holds the turn.
    QList<QWaitCondition *> waiting;
};

// The process-wide send queue, built before main().
extern MessageSendQueue messageSendQueue;

#endif
