#ifndef PELTOUSERKEYUPDATESERVICE_H
#define PELTOUSERKEYUPDATESERVICE_H

#include <QList>
#include <QString>

#include "services/PeltoService.h"

namespace PeltoCore {
class PeltoInbox;
class PeltoUser;
class PeltoUserKeyUpdateMan;
}

// Refreshes one sender's devices and keys with a user validation, then checks
// the sender of every message that waited for them again. Type 0; queued and
// run one at a time by the user key update manager.
//
// Threads: made in the caller of the manager and moved to the manager's
// thread; the manager appends to `waitingMessages` only while the service
// waits in its queue (not yet submitted). After submission the service runs
// in its own thread.
class PeltoUserKeyUpdateService : public PeltoService
{
    Q_OBJECT

public:
    PeltoUserKeyUpdateService(PeltoCore::PeltoUser *user, PeltoCore::PeltoInbox *message, const QString &appId);
    ~PeltoUserKeyUpdateService() override;

    PeltoCore::PeltoUser *user;                    // not owned
    QList<PeltoCore::PeltoInbox *> waitingMessages; // not owned: their conversations'
    QString appId;
    // The manager that queued it: a message still listed here may have gone
    // meanwhile, and only the manager knows (null: every message is used).
    PeltoCore::PeltoUserKeyUpdateMan *manager = nullptr;

public slots:
    void serviceExecute(PeltoService *svc) override;
    void keyupdateResponse(PeltoService *svc);
};

#endif
