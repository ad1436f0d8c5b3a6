#ifndef PELTOCONTACTSFROMBACKUPSERVICE_H
#define PELTOCONTACTSFROMBACKUPSERVICE_H

#include <QByteArray>
#include <QNetworkReply>

#include "services/PeltoService.h"

// Downloads the account's contact backup through "/getContacts.php" and
// applies it to the local users when it is newer than the one last applied.
//
// Threads: the constructor blocks the building thread until a request of its
// type (5) may live; then the service lives in its own thread.
class PeltoContactsFromBackupService : public PeltoService
{
    Q_OBJECT

public:
    PeltoContactsFromBackupService();
    ~PeltoContactsFromBackupService() override;

    void serviceExecute(PeltoService *svc) override;

public slots:
    void contactsResponse(QNetworkReply *reply, QByteArray replyBytes);
    void contactsError(QNetworkReply *reply, QByteArray replyBytes);

private:
    void disconnectPair();
};

#endif
