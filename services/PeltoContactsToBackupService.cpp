/*
 * Uploads the local contacts as a backup and settles the version with the server's answer.
 * serviceExecute takes the sealed data from the contact manager, builds a request for it and posts
 * both. backupResponse then either applies the backup that came back or moves the account's
 * version on by one. Only code 0 leads to success.
 */
#include "services/PeltoContactsToBackupService.h"

#include <QSemaphore>

#include "PeltoWire.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoContactMan.h"
#include "db/PeltoSessionManagers.h"
#include "services/PeltoServiceGlobals.h"

PeltoContactsToBackupService::PeltoContactsToBackupService() : PeltoService(requestTimeoutMs)
{
    // Set first because the limit is looked up by type; the backup download takes its slot from
    // the same limit.
    type = 5;
    serviceLimit(type)->acquire();
}

PeltoContactsToBackupService::~PeltoContactsToBackupService() = default;

void PeltoContactsToBackupService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    PeltoCore::PeltoContactMan *man = PeltoSessionManagers::contactMan.load();
    if (!man) {
        emit serviceExecuted(this);
        return;
    }
    man->busy = true;
    // The data is produced once and used twice, for the request and for the file part, so both
    // refer to the same bytes. Empty data skips the request, and the check below ends the service.
    const QByteArray data = man->backupUploadData();
    const QString request = data.isEmpty() ? QString() : man->setBackupRequest(data);
    if (request.isEmpty()) {
        man->busy = false;
        errorText = tr("Error creating userstring for request");
        emit serviceExecuted(this);
        return;
    }
    initRequest(PeltoUtil::setContactsUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoContactsToBackupService::backupResponse);
    connect(this, &PeltoService::sendError, this, &PeltoContactsToBackupService::backupError);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), request);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), PeltoSessionManagers::currentAppId());
    addFilePart(QString::fromLatin1(PeltoWire::Field::blob), data);
    sendRequest();
}

void PeltoContactsToBackupService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoContactsToBackupService::backupResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoContactsToBackupService::backupError);
}

void PeltoContactsToBackupService::backupResponse(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    PeltoCore::PeltoContactMan *man = PeltoSessionManagers::contactMan.load();
    // A missing manager and a manager without an account are folded into one null check.
    PeltoCore::PeltoAccount *account = man ? man->account() : nullptr;
    if (!account) {
        emit serviceExecuted(this);
        return;
    }
    int code = 0;
    PeltoCore::PeltoBackupResult *backup = man->processBackupResult(replyBytes, &code);
    // A returned backup is applied before the code is looked at, so it takes effect even if the
    // code then makes the service report an error.
    if (backup) {
        // The server holds a newer backup: it wins.
        man->applyBackup(backup);
    } else if (code == 0) {
        // The upload was taken as it is, so the local version follows it: 7 becomes 8. When a
        // backup came back, this step is skipped.
        account->bVersion += 1;
        account->modified = true;
        account->save();
    }
    delete backup;
    if (code != 0) {
        errorText = PeltoStatus(code).apiCodeText(QString());
        emit serviceExecuted(this);
        return;
    }
    // Reached with code 0 only, both after a plain upload and after a newer backup was applied.
    man->backupUploaded(true);
    man->busy = false;
    success = true;
    emit serviceExecuted(this);
}

void PeltoContactsToBackupService::backupError(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    errorText = errorBytesText(replyBytes);
    emit serviceExecuted(this);
}
