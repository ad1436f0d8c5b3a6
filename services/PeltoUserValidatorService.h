#ifndef PELTOUSERVALIDATORSERVICE_H
#define PELTOUSERVALIDATORSERVICE_H

#include <QByteArray>
#include <QList>
#include <QString>

#include "PeltoCore.h"
#include "services/PeltoService.h"

class QNetworkReply;

namespace PeltoCore {
class PeltoUser;
}

// One entry of a validation: the user made or refreshed from it (null when
// the entry carries none; the user cache owns it) and the entry's status (0
// usable, else a server code).
struct ValidatedUser
{
    PeltoCore::PeltoUser *user = nullptr;
    qint32 status = 0;
};

// Asks the server ("/getUserInfo.php") for the current devices and keys of
// users and refreshes the stored users from the answer: in update mode for a
// given list of users, in search mode for a typed ID, e-mail address or phone
// number. Type 4: the requester takes the type's permit before submitting.
//
// Threads: built by the requester; runs in its own thread, where it changes
// the stored users. The requester reads the results after serviceExecuteDone.
class PeltoUserValidatorService : public PeltoService
{
    Q_OBJECT

public:
    // Update mode over `users`.
    explicit PeltoUserValidatorService(const QList<PeltoCore::PeltoUser *> &users, const QString &appId);
    // Search mode.
    PeltoUserValidatorService(const QString &searchText, qint32 searchKind, const QString &appId);
    ~PeltoUserValidatorService() override;

    QList<PeltoCore::PeltoUser *> users; // not owned
    QList<ValidatedUser *> results;      // owned
    QString searchText;
    qint32 searchKind = 0;
    quint8 updateFlag = 0;
    bool updateMode = true;
    QString request;
    QString validationId;
    // 0; the reply's server code; -9 when the core could not begin or build
    // the validation; -100 after a transport failure.
    qint32 resultCode = 0;
    // The reply refused the request's time and no new signature mended it:
    // errorText names the computer's clock (read where the refusal was noted,
    // this request's thread).
    bool clockRefused = false;
    QString appId;

public slots:
    void serviceExecute(PeltoService *svc) override;
    void validatorResponse(QNetworkReply *reply, QByteArray bytes);
    void validatorError(QNetworkReply *reply, QByteArray data);

private:
    bool beginValidation();
    QString requestText();
    void takeResults(CFMutableArrayRef array);
    void disconnectPair();
};

#endif
