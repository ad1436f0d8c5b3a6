#ifndef PELTOPRIVACYLISTSERVICE_H
#define PELTOPRIVACYLISTSERVICE_H

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include "services/PeltoService.h"

namespace PeltoCore {
class PeltoUser;
}

// Blocks or unblocks one user through "/setWhitelist.php" and updates the
// user's membership of the privacy list. In a block list block adds and
// unblock removes; in an allow list the reverse.
//
// Threads: built by the requester, then lives in its own thread; the user and
// the list are changed there, announced through changedItem. Results are read
// by the requester after serviceExecuteDone.
class PeltoPrivacylistService : public PeltoService
{
    Q_OBJECT

public:
    PeltoPrivacylistService(PeltoCore::PeltoUser *user, bool block);
    // The form for a typed user ID (lower-cased); the user is found or
    // created when the reply arrives.
    static PeltoPrivacylistService *PeltoPrivacylistServiceForUserId(const QString &userId, bool block);
    ~PeltoPrivacylistService() override;

    void serviceExecute(PeltoService *svc) override;
    // The target's ID for messages.
    QString userId();

    // Not owned; null again once a user made for this request was dropped.
    PeltoCore::PeltoUser *user = nullptr;
    QString idText;
    bool block = false;
    bool byId = false;

public slots:
    void privacyResponse(QNetworkReply *reply, QByteArray replyBytes);
    void privacyError(QNetworkReply *reply, QByteArray replyBytes);

private:
    bool created = false;

    void disconnectPair();
    PeltoCore::PeltoUser *targetUser();
    void dropCreatedUser();
};

#endif
