#ifndef PELTOPRIVACYGETLISTSERVICE_H
#define PELTOPRIVACYGETLISTSERVICE_H

#include <QByteArray>
#include <QNetworkReply>

#include "services/PeltoService.h"

// Fetches the whole privacy list through "/getWhitelist.php" and makes it the
// privacy manager's list (an out-of-date answer resets the list, which asks
// for the next fetch).
//
// Threads: the constructor blocks the building thread until a request of its
// type (5) may live; then the service lives in its own thread.
class PeltoPrivacyGetlistService : public PeltoService
{
    Q_OBJECT

public:
    PeltoPrivacyGetlistService();
    ~PeltoPrivacyGetlistService() override;

    void serviceExecute(PeltoService *svc) override;

public slots:
    void privacyResponse(QNetworkReply *reply, QByteArray replyBytes);
    void privacyError(QNetworkReply *reply, QByteArray replyBytes);

private:
    void disconnectPair();
};

#endif
