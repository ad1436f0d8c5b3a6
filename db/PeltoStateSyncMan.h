#ifndef PELTOSTATESYNCMAN_H
#define PELTOSTATESYNCMAN_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

#include "db/PeltoManager.h"

class PeltoService;

namespace PeltoCore {

class PeltoMessage;

// Tells the server which messages were opened here (one sync-state request
// per message), offers the messages still flagged "needsSync" again after a
// re-login, and deletes the messages that the login reply names as gone.
// One per logged-in session: made and deleted by the session context.
//
// Threads: lives in its own thread. syncMessage, syncPending, deleteMessages,
// processOpenAckResult and waitForRequests run in the caller's thread (the
// threads that open messages, the login request's, the closing one), several
// at once. Its members are immutable once made (appId) or atomic (the
// counters); it keeps nothing else. syncPending holds each conversation and
// message it looks up while it uses them, so a removal or the cleaner
// meanwhile frees none under it. The requests it starts are handed back in
// the request framework's manager thread, which outlives every session. The
// destructor, called from the closing thread, quits and waits for the thread.
class PeltoStateSyncMan : public QObject, public PeltoManager
{
    Q_OBJECT

public:
    // appId: this installation's app ID, sent with every request.
    explicit PeltoStateSyncMan(const QString &appId);
    ~PeltoStateSyncMan() override;

    // Starts one sync-state request for the message.
    void syncMessage(PeltoMessage *message);
    // One syncMessage for every stored message flagged "needsSync" that can
    // be found in its conversation, yielding between them.
    void syncPending();
    // PeltoMessage::deleteByMsgId for each ID, in order.
    static void deleteMessages(const QStringList &msgIds);
    // The destruct time the server holds for an acknowledged opening (0 when
    // none); the server code and the core status go to the out-words.
    static int processOpenAckResult(const QByteArray &reply, int *serverCode, int *status);

    // Waits, processing the calling thread's events, until no request that
    // this manager started is still running (each ends within its time-out).
    // The session close calls it before the caches go: a request's answer
    // changes the message it names.
    void waitForRequests();

    const QString appId;
    // Requests started so far, and those not done yet (any thread).
    std::atomic<int> requestsStarted{0};
    std::atomic<int> requestsRunning{0};

public slots:
    // Hands a finished request back (PeltoService::release).
    void syncDone(PeltoService *s);

private:
    QThread thread;
};

} // namespace PeltoCore

#endif
