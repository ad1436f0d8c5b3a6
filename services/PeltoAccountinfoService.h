#ifndef PELTOACCOUNTINFOSERVICE_H
#define PELTOACCOUNTINFOSERVICE_H

#include "services/PeltoService.h"

#include <QNetworkReply>

// Fetches the account's own record ("/getSelfInfo.php") into the session's
// PeltoAccountInfo: linked e-mail addresses and phone numbers, and devices.
// The lists are emptied first, so a failed fetch leaves them empty. Type 0.
//
// Threads: built in the requester's thread; serviceExecute and the reply
// slots run in the service's own thread and write the session's account
// info, which the requester reads after the queued serviceExecuteDone.
class PeltoAccountinfoService : public PeltoService
{
    Q_OBJECT
public:
    PeltoAccountinfoService();

    void serviceExecute(PeltoService *svc) override;

private slots:
    void deviceResponse(QNetworkReply *reply, QByteArray bytes);
    void deviceError(QNetworkReply *reply, QByteArray bytes);

private:
    void disconnectPair();
};

#endif
