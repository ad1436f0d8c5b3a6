#ifndef PELTODEVICESUSPENDSERVICE_H
#define PELTODEVICESUSPENDSERVICE_H

#include "services/PeltoService.h"

#include <QNetworkReply>

namespace PeltoCore {
class PeltoDevice;
}

// Suspends one device of the account ("/doSuspend.php"). On success the
// account info is marked not loaded: its device list is out of date. Type 0.
//
// Threads: built in the requester's thread; serviceExecute and the reply
// slots run in the service's own thread. The device belongs to the session's
// account info and must stay there until serviceExecuteDone.
class PeltoDevicesuspendService : public PeltoService
{
    Q_OBJECT
public:
    explicit PeltoDevicesuspendService(PeltoCore::PeltoDevice *device);

    void serviceExecute(PeltoService *svc) override;

    PeltoCore::PeltoDevice *device = nullptr; // not owned

private slots:
    void suspResponse(QNetworkReply *reply, QByteArray bytes);
    void suspError(QNetworkReply *reply, QByteArray bytes);

private:
    void disconnectPair();
};

#endif
