#ifndef PELTOMSGRECVSERVICE_H
#define PELTOMSGRECVSERVICE_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "db/PeltoManager.h"
#include "services/PeltoService.h"

class QNetworkReply;

namespace PeltoCore {
class PeltoInbox;
}

// One receive cycle: asks the server for waiting messages
// ("/newMessageCheck.php") and stores each new one at once without body,
// downloads the body of every message still without one, one at a time,
// asks the key-pair factory for the key pairs the downloads used up, and
// acknowledges the messages that were stored or dropped on purpose
// ("/ackMessage.php"). A message whose download failed is not acknowledged:
// the server keeps it and the next cycle fetches it again.
//
// Type 1, one at a time: the constructor takes the type's permit, blocking
// the requester's thread while another cycle is alive; requestDone gives it
// back.
//
// Threads: built in the requester's thread; from submit() on everything runs
// in its own thread, which also builds the downloads and waits for their
// permits there. `downloads` and `ackIds` are touched only in that thread.
class PeltoMsgrecvService : public PeltoService, public PeltoManager
{
    Q_OBJECT

public:
    PeltoMsgrecvService();
    ~PeltoMsgrecvService() override;

    qint32 &checkStatus = managerStatus;
    bool busy = false;
    int downloadsDone = 0;
    int downloadsTotal = 0;
    qint32 keyCount = 0;
    QStringList ackIds;
    QList<PeltoCore::PeltoInbox *> downloads; // not owned once a conversation took one
    // Messages stored by this cycle with their body (read after
    // serviceExecuteDone).
    int messagesStored = 0;

signals:
    // The server no longer knows this device (suspended from the account by
    // another device, say): its session cannot go on. Emitted in the
    // service's thread; requesters connect it queued.
    void signalDeviceNotInAccount();

public slots:
    void serviceExecute(PeltoService *svc) override;
    void requestDone(PeltoService *svc) override;
    void msgrecvResponse(QNetworkReply *reply, QByteArray bytes);
    void msgrecvError(QNetworkReply *reply, QByteArray bytes);
    void msgDownloadServiceDone(PeltoService *svc);
    void processUrlAck(QNetworkReply *reply, QByteArray bytes);

private:
    void abandonCheck();
    void finishCheck();
    void disconnectCheck();
    void collectPending();
    void collectNew(const QList<PeltoCore::PeltoInbox *> &fresh);
    void startDownloads();
    void forgetUnstored(PeltoCore::PeltoInbox *message);

    QString appId;
    // Already stored messages whose earlier acknowledgement did not reach
    // the server.
    QStringList reAckIds;
};

#endif
