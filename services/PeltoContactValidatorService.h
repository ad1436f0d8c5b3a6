#ifndef PELTOCONTACTVALIDATORSERVICE_H
#define PELTOCONTACTVALIDATORSERVICE_H

#include <QByteArray>
#include <QNetworkReply>
#include <QList>

#include "db/PeltoContactMan.h"
#include "services/PeltoService.h"

namespace PeltoCore {
class PeltoUser;
}

// Asks the server through "/getXUsers.php" which accounts one imported
// contact has, and stores the users found.
//
// Threads: built by the requester, then lives in its own thread; results are
// read by the requester after serviceExecuteDone.
class PeltoContactValidatorService : public PeltoService
{
    Q_OBJECT

public:
    explicit PeltoContactValidatorService(const PeltoCore::PeltoContactIds &contact);
    ~PeltoContactValidatorService() override;

    void serviceExecute(PeltoService *svc) override;

    PeltoCore::PeltoContactIds contact;
    QList<PeltoCore::PeltoUser *> foundUsers; // owned by the user cache
    // 0 on success, the server's code, -9 without a query, -100 after a
    // transport error.
    int resultCode = 0;

public slots:
    void validatorResponse(QNetworkReply *reply, QByteArray replyBytes);
    void validatorError(QNetworkReply *reply, QByteArray replyBytes);

private:
    void disconnectPair();
};

#endif
