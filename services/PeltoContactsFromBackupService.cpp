/*
 * Fetches the contact backup from the server and lets the contact manager apply it. The
 * constructor takes a slot of the type's limit, serviceExecute marks the manager busy and posts
 * the request, and contactsResponse decodes the answer, applies it and updates the account. A
 * reply that carries nothing to apply still counts as success when its code is 0.
 */
#include "services/PeltoContactsFromBackupService.h"

#include <QSemaphore>

#include "PeltoWire.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoContactMan.h"
#include "db/PeltoSessionManagers.h"
#include "services/PeltoServiceGlobals.h"

PeltoContactsFromBackupService::PeltoContactsFromBackupService() : PeltoService(requestTimeoutMs)
{
    // The type must be set before the limit is looked up by it. Type 5 is also the backup
    // upload's, so downloads and uploads draw on the same limit.
    type = 5;
    serviceLimit(type)->acquire();
}

PeltoContactsFromBackupService::~PeltoContactsFromBackupService() = default;

void PeltoContactsFromBackupService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    PeltoCore::PeltoContactMan *man = PeltoSessionManagers::contactMan.load();
    if (!man) {
        emit serviceExecuted(this);
        return;
    }
    // Set before the request is built and taken back at once if none can be made; otherwise it
    // stays set while the exchange runs.
    man->busy = true;
    int status = 1;
    const QString request = man->backupRequest(&status);
    if (request.isEmpty()) {
        // Nothing could be asked; no exchange runs.
        man->busy = false;
        errorText = tr("Error creating userstring for request");
        emit serviceExecuted(this);
        return;
    }
    initRequest(PeltoUtil::getContactsUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoContactsFromBackupService::contactsResponse);
    connect(this, &PeltoService::sendError, this, &PeltoContactsFromBackupService::contactsError);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), request);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), PeltoSessionManagers::currentAppId());
    sendRequest();
}

void PeltoContactsFromBackupService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoContactsFromBackupService::contactsResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoContactsFromBackupService::contactsError);
}

void PeltoContactsFromBackupService::contactsResponse(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    PeltoCore::PeltoContactMan *man = PeltoSessionManagers::contactMan.load();
    // The account is needed below to clear needsBackup, so without it the service ends here, with
    // neither success nor an error text.
    if (!man || !man->account()) {
        emit serviceExecuted(this);
        return;
    }
    int code = 0;
    // Yields both an object and a code, and the backup is applied only if the object exists and
    // the code is 0. With code 0 and no object, applied stays false: needsBackup is kept, yet the
    // service succeeds.
    PeltoCore::PeltoBackupResult *backup = man->processBackupResult(replyBytes, &code);
    bool applied = false;
    if (backup && code == 0)
        applied = man->applyBackup(backup);
    // This slot owns the decoded backup and frees it whatever the code; deleting null is harmless.
    delete backup;
    if (code != 0) {
        errorText = PeltoStatus(code).apiCodeText(QString());
    } else {
        // Pending local changes are dropped only when the server's backup
        // replaced the local users; otherwise they still wait for an upload.
        if (applied) {
            man->account()->needsBackup = false;
            man->account()->modified = true;
            man->account()->save();
        }
        success = true;
    }
    man->busy = false;
    emit serviceExecuted(this);
}

void PeltoContactsFromBackupService::contactsError(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    errorText = errorBytesText(replyBytes);
    emit serviceExecuted(this);
}
