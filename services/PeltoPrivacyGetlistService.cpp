/*
 * Asks the server for the privacy list in one request and leaves the unpacking of the answer to
 * the privacy manager. serviceExecute builds the request text and posts it; the outcome arrives in
 * privacyResponse or privacyError. A failed build, an answer and a failed request each end with
 * serviceExecuted, and only code 0 from the manager sets success.
 */
#include "services/PeltoPrivacyGetlistService.h"

#include "PeltoWire.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoPrivacyMan.h"
#include "db/PeltoSessionManagers.h"
#include "services/PeltoServiceGlobals.h"

#include <QSemaphore>


namespace {
constexpr int getlistType = 5;
}

PeltoPrivacyGetlistService::PeltoPrivacyGetlistService() : PeltoService(requestTimeoutMs)
{
    type = getlistType;
    // The semaphore is picked by type, so type has to be set first.
    serviceLimit(type)->acquire();
}

PeltoPrivacyGetlistService::~PeltoPrivacyGetlistService() = default;

void PeltoPrivacyGetlistService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    PeltoCore::PeltoPrivacyMan *man = PeltoSessionManagers::privacyMan.load();
    int status = 1;
    QString request;
    if (man) {
        man->resetTimestamp();
        request = man->updateListRequest(&status);
    }
    // No manager, a status other than 1 or an empty text ends the request here, before anything is
    // connected or posted.
    if (!man || status != 1 || request.isEmpty()) {
        errorText = tr("Error creating userstring for privacy list request");
        emit serviceExecuted(this);
        return;
    }
    initRequest(PeltoUtil::getWhitelistUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoPrivacyGetlistService::privacyResponse);
    connect(this, &PeltoService::sendError, this, &PeltoPrivacyGetlistService::privacyError);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), request);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), PeltoSessionManagers::currentAppId());
    sendRequest();
}

void PeltoPrivacyGetlistService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoPrivacyGetlistService::privacyResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoPrivacyGetlistService::privacyError);
}

void PeltoPrivacyGetlistService::privacyResponse(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    // Both connections go, so a later signal cannot report this request a second time.
    disconnectPair();
    PeltoCore::PeltoPrivacyMan *man = PeltoSessionManagers::privacyMan.load();
    int status = 1;
    // Without a manager the code is -2: not 0, so the request fails with that code's text and
    // success stays unset.
    const int code = man ? man->processListResult(replyBytes, &status) : -2;
    if (man && code == PeltoWire::Code::PrivacyListOutOfDate)
        man->resetList();
    if (code != 0)
        errorText = PeltoStatus(code).apiCodeText(QString());
    else
        success = true;
    emit serviceExecuted(this);
}

void PeltoPrivacyGetlistService::privacyError(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    errorText = errorBytesText(replyBytes);
    emit serviceExecuted(this);
}
