#ifndef PELTOCHANGEPASSWORDSERVICE_H
#define PELTOCHANGEPASSWORDSERVICE_H

#include "services/PeltoService.h"

#include <QNetworkReply>

#include <functional>

// Changes the account password with the server ("/doChangePw.php"). Change
// mode: the user gave the old and the new password here. Update mode: the
// password was changed on another device and the user enters the new one
// here, to take it over. When the server accepts, the database key file is
// re-wrapped under the new password and the core's pending change committed;
// on any failure the core abandons it. The contact backup does not depend on
// the password: neither mode touches it or its version.
//
// The key file is replaced in one rename, so wherever the process stops the
// file opens with exactly one of the two passwords: the old one up to the
// re-wrap, the new one from then on.
//
// Type 0. Threads: built in the requester's thread; serviceExecute and the
// reply slots run in the service's own thread, which reads the session
// context.
class PeltoChangePasswordService : public PeltoService
{
    Q_OBJECT
public:
    PeltoChangePasswordService(const QString &oldPassword, const QString &newPassword);
    static PeltoChangePasswordService *PeltoChangePasswordServiceFromOtherDevice(const QString &newPassword);
    ~PeltoChangePasswordService() override;

    void serviceExecute(PeltoService *svc) override;

    QString oldPassword;
    QString newPassword;
    qint32 resultCode = 0;  // the server code of a refused change
    bool updateMode = false;

    // The local steps after the server accepted the change.
    enum class Step { ServerAccepted, KeyRewrapped };
    // Test seam: asked after each step; answering true stops the service
    // right there, as a process killed at that point would stop: nothing
    // more is written and the core's pending change is left as it is. The
    // service then reports without success. Unset outside tests.
    static std::function<bool(Step)> stopAfter;

private slots:
    void changeResponse(QNetworkReply *thereply, QByteArray bytes);
    void changeError(QNetworkReply *thereply, QByteArray bytes);

private:
    void disconnectPair();
    void fail(const QString &text);
    void abandonAndFail(const QString &text);
    bool stoppedAfter(Step step);
    // Copies of the account info's linked IDs, phone slots then e-mail slots.
    static QList<struct PeltoLinkedId> linkedIds();
    void completeAcceptedChange();
};

#endif
