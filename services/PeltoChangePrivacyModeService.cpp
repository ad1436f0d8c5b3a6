/*
 * Asks the server to switch the privacy mode and stores the new mode locally once it is accepted.
 * serviceExecute turns down a switch to the mode already in force, has the privacy manager build
 * the request and posts it. At most one of the two reply slots then acts, because each unhooks
 * both before doing its work. Success or errorText is set before serviceExecuted goes out.
 */
#include "services/PeltoChangePrivacyModeService.h"

#include "PeltoWire.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoPrivacyMan.h"
#include "db/PeltoSessionManagers.h"
#include "services/PeltoServiceGlobals.h"

PeltoChangePrivacyModeService::PeltoChangePrivacyModeService(int mode_)
    : PeltoService(requestTimeoutMs), mode(mode_)
{
    type = 12;
}

PeltoChangePrivacyModeService::~PeltoChangePrivacyModeService() = default;

void PeltoChangePrivacyModeService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    PeltoCore::PeltoPrivacyMan *man = PeltoSessionManagers::privacyMan.load();
    // Both sides are reduced to zero or non-zero, so a stored type of 1 and a requested mode of 2
    // count as equal.
    if (man && (man->type != 0) == (mode != 0)) {
        errorText = tr("privacy list is already that type");
        emit serviceExecuted(this);
        return;
    }
    int status = 1;
    // The status starts at 1, which also means success here; without a manager the request stays
    // empty, and the check below reports both cases alike.
    const QString request = man ? man->switchModeRequest(mode, &status) : QString();
    if (!man || status != 1 || request.isEmpty()) {
        errorText = tr("Error creating userstring for request");
        emit serviceExecuted(this);
        return;
    }
    initRequest(PeltoUtil::setUserPropertyUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoChangePrivacyModeService::privacyResponse);
    connect(this, &PeltoService::sendError, this, &PeltoChangePrivacyModeService::privacyError);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), request);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), PeltoSessionManagers::currentAppId());
    sendRequest();
}

void PeltoChangePrivacyModeService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoChangePrivacyModeService::privacyResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoChangePrivacyModeService::privacyError);
}

void PeltoChangePrivacyModeService::privacyResponse(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    PeltoCore::PeltoPrivacyMan *man = PeltoSessionManagers::privacyMan.load();
    int status = 1;
    // The manager is loaded again instead of being kept from serviceExecute; if it is gone by now,
    // -2 takes the place of a server code.
    const int code = man ? man->processModeResult(replyBytes, &status) : -2;
    // An out-of-date list counts as success too: the mode is stored and the list reset just as for
    // code 0.
    if (man && (code == 0 || code == PeltoWire::Code::PrivacyListOutOfDate)) {
        man->modified = true;
        man->type = mode != 0 ? 1 : 0;
        man->save();
        man->resetList();
        success = true;
    } else {
        errorText = PeltoStatus(code).apiCodeText(QString());
    }
    emit serviceExecuted(this);
}

void PeltoChangePrivacyModeService::privacyError(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    errorText = errorBytesText(replyBytes);
    emit serviceExecuted(this);
}
