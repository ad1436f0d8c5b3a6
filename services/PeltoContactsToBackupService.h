#ifndef PELTOCONTACTSTOBACKUPSERVICE_H
#define PELTOCONTACTSTOBACKUPSERVICE_H

#include <QByteArray>
#include <QNetworkReply>

#include "services/PeltoService.h"

// Uploads the account's contacts as a new backup version through
// "/setContacts.php" (the sealed backup as the part "blob"); a newer backup
// that the server already holds comes back and is applied instead.
//
// Threads: the constructor blocks the building thread until a request of its
// type (5) may live; then the service lives in its own thread.
class PeltoContactsToBackupService : public PeltoService
{
    Q_OBJECT

public:
    PeltoContactsToBackupService();
    ~PeltoContactsToBackupService() override;

    void serviceExecute(PeltoService *svc) override;

public slots:
    void backupResponse(QNetworkReply *reply, QByteArray replyBytes);
    void backupError(QNetworkReply *reply, QByteArray replyBytes);

private:
    void disconnectPair();
};

#endif
