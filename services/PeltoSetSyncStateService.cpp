/*
 * Posts the wanted sync mode for the account and, once the server accepts it, writes that mode
 * into the shared account information. serviceExecute either reports a failure at once or connects
 * the two reply slots and sends the form. Whichever slot gets the current reply first disconnects
 * both, then reports completion through serviceExecuted.
 */
#include "services/PeltoSetSyncStateService.h"

#include <QNetworkReply>

#include "PeltoWire.h"
#include "app/PeltoAccountInfo.h"
#include "app/PeltoCoreBridge.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "services/PeltoServiceGlobals.h"

PeltoSetSyncStateService::PeltoSetSyncStateService(bool syncMode_, PeltoAccountInfo *accountInfo_,
                                                   const QString &appId_)
    : PeltoService(requestTimeoutMs)
    , syncMode(syncMode_ ? 1 : 0)
    , accountInfo(accountInfo_)
    , appId(appId_)
{
    type = 0;
}

void PeltoSetSyncStateService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    if (!accountInfo) {
        errorText = tr("Error creating mode string for request");
        emit serviceExecuted(this);
        return;
    }
    // A switch to the present mode posts nothing: with syncMode 1 and flag true both sides are
    // true and the request ends as an error, while with flag false it goes on.
    if ((syncMode != 0) == accountInfo->flag) {
        errorText = tr("sync state is already that type");
        emit serviceExecuted(this);
        return;
    }
    int status = 1;
    const QString request = syncStatusRequest(syncMode != 0, &status);
    if (status != 1) {
        errorText = tr("Error creating mode string for request");
        emit serviceExecuted(this);
        return;
    }
    initRequest(PeltoUtil::setUserPropertyUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoSetSyncStateService::setsyncResponse);
    connect(this, &PeltoService::sendError, this, &PeltoSetSyncStateService::setsyncError);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), request);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), appId);
    sendRequest();
}

void PeltoSetSyncStateService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoSetSyncStateService::setsyncResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoSetSyncStateService::setsyncError);
}

void PeltoSetSyncStateService::setsyncResponse(QNetworkReply *reply, QByteArray bytes)
{
    // An answer to a different reply is ignored with the connections left in place, so the current
    // one can still finish the request.
    if (reply != currentReply)
        return;
    disconnectPair();
    int status = 1;
    const int result = syncStatusResult(bytes, &status);
    if (result == 0) {
        // accountInfo cannot be null here, as serviceExecute returns before connecting this slot
        // when it is. The flag follows the mode this request asked for, and changes on result 0
        // alone.
        accountInfo->flag = syncMode != 0;
        success = true;
    } else {
        // A refused switch is a failure: the mode stays as it was.
        errorText = PeltoStatus(result).apiCodeText(QString());
    }
    emit serviceExecuted(this);
}

void PeltoSetSyncStateService::setsyncError(QNetworkReply *reply, QByteArray bytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    errorText = errorBytesText(bytes);
    emit serviceExecuted(this);
}
