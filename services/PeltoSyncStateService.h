#ifndef PELTOSYNCSTATESERVICE_H
#define PELTOSYNCSTATESERVICE_H

#include <QByteArray>
#include <QString>

#include "services/PeltoService.h"

class QNetworkReply;

namespace PeltoCore {
class PeltoMessage;
}

// Acknowledges to the server that one message was opened here, with the
// destruct time it got here, and applies the time the server answers (an
// earlier opening on another device destroys it as early here). A failure at
// the transport flags the message "needsSync", so it is offered again after a
// re-login. Type 0; started by the state sync manager.
//
// Threads: built in the thread that asks for it (copies what it needs of the
// message there: the message itself is found again by its ID when the answer
// comes); runs in its own thread like every request.
class PeltoSyncStateService : public PeltoService
{
    Q_OBJECT

public:
    PeltoSyncStateService(PeltoCore::PeltoMessage *message, const QString &appId);
    ~PeltoSyncStateService() override;

    QString messageId;
    QString vGroupId;
    QString ackRequest; // empty when the core could not build it
    QString appId;

public slots:
    void serviceExecute(PeltoService *svc) override;
    void stateSyncResponse(QNetworkReply *reply, QByteArray bytes);
    void stateSyncError(QNetworkReply *theReply, QByteArray bytes);

private:
    void disconnectPair();
    // Runs `change` on the message, found in its conversation, when it is
    // still stored; a conversation loaded for this goes again afterwards.
    template <typename Change>
    void withMessage(Change change);
};

#endif
