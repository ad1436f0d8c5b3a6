#ifndef MESSAGESENDQUEUE_H
#define MESSAGESENDQUEUE_H

#include <QList>
#include <QMutex>
#include <QWaitCondition>

// Orders message sends strictly one after another, in the order in which
// their senders enter the queue (a send request enters when it is submitted,
// so sends go in the order their requesters started them, whichever of their
// threads runs first, and one that is never submitted holds no one up). One
// process-wide instance exists from before main() to exit.
//
// Threads: every send request's thread enters and leaves it; `guard`
// protects everything below it. A waiting sender's thread is blocked and
// processes no events until it is woken.
class MessageSendQueue
{
public:
    MessageSendQueue();
    // Wakes every waiting sender, which then leaves without a turn, and
    // returns once none of them is still blocked in the queue.
    ~MessageSendQueue();

    MessageSendQueue(const MessageSendQueue &) = delete;
    MessageSendQueue &operator=(const MessageSendQueue &) = delete;

    // Takes the sender's place at the end of the line without waiting.
    void enter(const void *sender);
    // Enters the queue for `sender` unless it entered already, and blocks
    // until the sender holds the turn. False when the queue was closed meanwhile: the sender then holds
    // no turn and must not call finishTurn.
    bool waitForTurn(const void *sender);
    // Leaves the queue (from wherever the sender stands) and, when it held
    // the turn, hands the turn on.
    void finishTurn(const void *sender);
    // Number of senders in the queue, the one holding the turn included.
    int size();

    // One sender in the queue; the head holds the turn. Each entry belongs to
    // its sender: the sender's own thread takes it out and frees it, so no
    // entry is freed while its sender still waits on it.
    struct Entry
    {
        const void *sender;
        QWaitCondition wake;
    };

    // Protects waiting, blocked and closed; free when the queue is built.
    QMutex guard;
    QList<Entry *> waiting;

private:
    // Senders blocked in waitForTurn right now.
    int blocked = 0;
    bool closed = false;
    QWaitCondition drained;
};

// The process-wide send queue, built before main().
extern MessageSendQueue messageSendQueue;

#endif
