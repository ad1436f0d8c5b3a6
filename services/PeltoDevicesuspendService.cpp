/*
 * Posts a form that suspends one device of the account and reports the outcome through
 * serviceExecuted. serviceExecute builds the request while it holds the session context, connects
 * the two reply slots and sends. Whichever slot first runs for the current reply disconnects both
 * and finishes the service, so the requester hears of one outcome. A missing session or a failed
 * request build ends the service before anything is sent.
 */
#include "services/PeltoDevicesuspendService.h"

#include "app/PeltoAccountInfo.h"
#include "app/PeltoCoreBridge.h"
#include "app/PeltoDevice.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "services/PeltoAccountRequest.h"
#include "services/PeltoServiceGlobals.h"

PeltoDevicesuspendService::PeltoDevicesuspendService(const PeltoCore::PeltoDevice *device)
    : PeltoService(requestTimeoutMs)
    , hasDevice(device != nullptr)
    , deviceAppId(device ? device->appId : QString())
{
}

void PeltoDevicesuspendService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    const PeltoSessionContext::Hold hold;
    PeltoSessionContext *context = hold.context();
    if (!context || !context->accountInfo) {
        errorText = tr("active session required");
        emit serviceExecuted(this);
        return;
    }
    QString request;
    // Starts at a failing value, so a service built from a null device takes the error path below
    // without a request being built.
    int status = -1;
    if (hasDevice)
        request = suspendDeviceRequest(deviceAppId, &status);
    if (status != 1 || request.isEmpty()) {
        errorText = tr("Failed to make key for suspend");
        emit serviceExecuted(this);
        return;
    }
    const QString appId = PeltoAccountRequest::sessionAppId(context);
    PeltoAccountRequest::prepareForm(this, PeltoUtil::doSuspendUrl, request, appId);
    connect(this, &PeltoService::sendReply, this, &PeltoDevicesuspendService::suspResponse);
    connect(this, &PeltoService::sendError, this, &PeltoDevicesuspendService::suspError);
    sendRequest();
}

void PeltoDevicesuspendService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoDevicesuspendService::suspResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoDevicesuspendService::suspError);
}

void PeltoDevicesuspendService::suspResponse(QNetworkReply *reply, QByteArray bytes)
{
    if (reply != currentReply)
        return;
    // Both slots go before the service finishes; a later signal for the same reply would otherwise
    // emit serviceExecuted a second time.
    disconnectPair();
    const PeltoSessionContext::Hold hold;
    PeltoSessionContext *context = hold.context();
    // The session may have closed while the request was out. A suspend the server accepted still
    // counts as a success then; there is just no account info to mark.
    PeltoAccountInfo *info = context ? context->accountInfo : nullptr;
    int holder = 1;
    const int code = suspendDeviceResult(bytes, &holder);
    if (code != 0) {
        errorText = PeltoStatus(code).apiCodeText(QStringLiteral("on suspend"));
    } else {
        if (info)
            info->loaded = false;
        errorText = tr("success!");
        success = true;
    }
    emit serviceExecuted(this);
}

void PeltoDevicesuspendService::suspError(QNetworkReply *reply, QByteArray bytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    errorText = errorBytesText(bytes);
    emit serviceExecuted(this);
}
