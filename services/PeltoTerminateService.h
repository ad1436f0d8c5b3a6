#ifndef PELTOTERMINATESERVICE_H
#define PELTOTERMINATESERVICE_H

#include "services/PeltoService.h"

#include <QNetworkReply>

// Terminates the account: inside a session with its password
// ("/doKill.php"), or from the login screen without a session with the user
// ID and password ("/doKillx.php", no "json_id"). Removing the local data is
// the requester's work once this reports success. Type 7, the login's type:
// the constructor takes its one permit, so it waits while a login or another
// termination is alive.
//
// Threads: built in the requester's thread (which may block for the permit);
// serviceExecute and the reply slots run in the service's own thread.
class PeltoTerminateService : public PeltoService
{
    Q_OBJECT
public:
    // Without a user ID: the termination of the logged-in account.
    PeltoTerminateService(const QString &userId, const QString &password);
    ~PeltoTerminateService() override;

    void serviceExecute(PeltoService *svc) override;

    bool external = false;
    QString userId;
    QString password;

private slots:
    void killResponse(QNetworkReply *reply, QByteArray bytes);
    void killError(QNetworkReply *reply, QByteArray bytes);

private:
    void disconnectPair();
    void fail(const QString &text);
    QString externalRequest();
    // The plain decimal body of "/doKillx.php"; -1 when it is not one.
    static int externalCode(const QByteArray &bytes);
};

#endif
