/*
 * Asks the server for the account's own details and stores the answer in the session's account
 * info. serviceExecute() builds and posts the request, then deviceResponse() or deviceError()
 * finishes it; failures before posting emit the same serviceExecuted signal. The context is held
 * anew when the reply arrives, because the session may have ended during the wait.
 */
#include "services/PeltoAccountinfoService.h"

#include "app/PeltoAccountInfo.h"
#include "app/PeltoCoreBridge.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "services/PeltoAccountRequest.h"
#include "services/PeltoServiceGlobals.h"

PeltoAccountinfoService::PeltoAccountinfoService()
    : PeltoService(requestTimeoutMs)
{
}

void PeltoAccountinfoService::serviceExecute(PeltoService *svc)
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
    PeltoAccountInfo *info = context->accountInfo;
    // Cleared before the request is built, so a later failure does not leave the previous details
    // on show.
    info->clear();
    int status = 1;
    const QString request = selfQueryRequest(&status);
    // A request the core could not make is not posted: the server would
    // only refuse it, and the reply would be read as the account's state.
    if (status != 1 || request.isEmpty()) {
        errorText = PeltoStatus(status).statusText();
        emit serviceExecuted(this);
        return;
    }
    const QString appId = PeltoAccountRequest::sessionAppId(context);
    PeltoAccountRequest::prepareForm(this, PeltoUtil::getSelfInfoUrl, request, appId);
    // Connected after the early returns, since those paths never reach disconnectPair() and a
    // second run would then have each slot called twice.
    connect(this, &PeltoService::sendReply, this, &PeltoAccountinfoService::deviceResponse);
    connect(this, &PeltoService::sendError, this, &PeltoAccountinfoService::deviceError);
    sendRequest();
}

void PeltoAccountinfoService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoAccountinfoService::deviceResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoAccountinfoService::deviceError);
}

void PeltoAccountinfoService::deviceResponse(QNetworkReply *reply, QByteArray bytes)
{
    // A reply other than the current one is ignored, and the pair stays connected for the one
    // still awaited.
    if (reply != currentReply)
        return;
    disconnectPair();
    const PeltoSessionContext::Hold hold;
    PeltoSessionContext *context = hold.context();
    PeltoAccountInfo *info = context ? context->accountInfo : nullptr;
    // A session that is gone yields -1, so it takes the same failure path as a reply with a
    // non-zero code.
    const int code = info ? info->processSelfQueryResult(bytes) : -1;
    if (code != 0) {
        // The reply may have filled part of the lists before its code was read.
        if (info)
            info->clear();
        errorText = PeltoStatus(code).apiCodeText(tr("fetching account info"));
    } else {
        // Set only after a zero code, so loaded marks lists that were read in full.
        info->loaded = true;
        errorText = tr("success!");
        success = true;
    }
    emit serviceExecuted(this);
}

void PeltoAccountinfoService::deviceError(QNetworkReply *reply, QByteArray bytes)
{
    if (reply != currentReply)
        return;
    // Dropped before serviceExecuted is emitted, so a slot that starts this service again connects
    // a fresh pair.
    disconnectPair();
    errorText = errorBytesText(bytes);
    emit serviceExecuted(this);
}
