#ifndef PELTODEVICESUSPENDSERVICE_H
#define PELTODEVICESUSPENDSERVICE_H

#include "services/PeltoService.h"

#include <QNetworkReply>
#include <QString>

namespace PeltoCore {
class PeltoDevice;
}

// Suspends one device of the account ("/doSuspend.php"). On success the
// account info is marked not loaded: its device list is out of date. Type 0.
//
// Threads: built in the requester's thread; serviceExecute and the reply
// slots run in the service's own thread. The device's app ID is copied at
// construction: an account-info refresh deletes the listed devices meanwhile.
class PeltoDevicesuspendService : public PeltoService
{
    Q_OBJECT
public:
    // A null device makes a request that fails at once.
    explicit PeltoDevicesuspendService(const PeltoCore::PeltoDevice *device);

    void serviceExecute(PeltoService *svc) override;

    bool hasDevice = false;
    QString deviceAppId;

private slots:
    void suspResponse(QNetworkReply *reply, QByteArray bytes);
    void suspError(QNetworkReply *reply, QByteArray bytes);

private:
    void disconnectPair();
};

#endif
