#ifndef PELTOUSERKEYUPDATEMAN_H
#define PELTOUSERKEYUPDATEMAN_H

#include <QMap>
#include <QMutex>
#include <QSet>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

#include "db/PeltoManager.h"

class PeltoService;
class PeltoUserKeyUpdateService;

namespace PeltoCore {

class PeltoInbox;
class PeltoUser;

// Keeps the messages whose sender could not be verified with the keys held
// for the sender: one pending key update per sender (keyed by userIDHash,
// served in key order), run in turn; each refreshes the sender's keys and
// checks its waiting messages again. One per logged-in session: made by the
// session context at login, cleared and deleted at logout.
//
// Threads: lives in its own thread, where doRunNextItem runs (queued from
// addItem and from the finished requests). addItem runs in the caller's
// thread (the inbox's sender check, on the GUI or the console thread),
// checkWaiting in the update request's, forget in whichever thread drops a
// waiting message, clear and waitForRequests in the closing thread. The
// queue is under queueLock, never held while a request is submitted or
// released; the waiting set under waitLock, which a check also holds so the
// message cannot go meanwhile; the count is atomic, appId immutable.
class PeltoUserKeyUpdateMan : public QObject, public PeltoManager
{
    Q_OBJECT

public:
    // appId: this installation's app ID, sent with every request.
    explicit PeltoUserKeyUpdateMan(const QString &appId);
    ~PeltoUserKeyUpdateMan() override;

    // Sets the message's waiting flag and queues it for its sender; a sender
    // already queued takes it into its pending update.
    void addItem(PeltoUser *user, PeltoInbox *message);
    // Deletes every queued update (the running ones finish on their own).
    void clear();
    // Senders waiting in the queue (any thread).
    int queuedCount();
    // After clear: waits, processing the calling thread's events, until the
    // update already running is done and handed back. The session close
    // calls it before the caches go: an update checks its messages again.
    void waitForRequests();

    std::atomic<int> requestsRunning{0};

    // A waiting message that goes away (its destructor): no update touches it.
    void forget(PeltoInbox *message);
    // Runs check on the message while it still waits (under the wait lock,
    // so it cannot go away meanwhile) and ends its wait; false when it went.
    bool checkWaiting(PeltoInbox *message, const std::function<void(PeltoInbox *)> &check);

    const QString appId;

signals:
    void runNextItem(PeltoService *finished);

public slots:
    void doRunNextItem(PeltoService *finished);

private:
    QThread thread;
    QMutex queueLock;
    QMap<QString, PeltoUserKeyUpdateService *> queue;
    QMutex waitLock;
    QSet<PeltoInbox *> waiting;
};

} // namespace PeltoCore

#endif
