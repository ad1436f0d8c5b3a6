#ifndef PELTOCHANGEPRIVACYMODESERVICE_H
#define PELTOCHANGEPRIVACYMODESERVICE_H

#include <QByteArray>
#include <QNetworkReply>

#include "services/PeltoService.h"

// Switches the privacy list between block list (0) and allow list (1)
// through "/setUserProperty.php"; the list is then empty until the fetch
// that the reset asks for has run.
//
// Threads: built by the requester, then lives in its own thread.
class PeltoChangePrivacyModeService : public PeltoService
{
    Q_OBJECT

public:
    explicit PeltoChangePrivacyModeService(int mode);
    ~PeltoChangePrivacyModeService() override;

    void serviceExecute(PeltoService *svc) override;

    int mode = 0;

public slots:
    void privacyResponse(QNetworkReply *reply, QByteArray replyBytes);
    void privacyError(QNetworkReply *reply, QByteArray replyBytes);

private:
    void disconnectPair();
};

#endif
