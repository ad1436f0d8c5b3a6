#include "services/PeltoChangePasswordService.h"

#include "PeltoWire.h"
#include "app/PeltoAccountInfo.h"
#include "app/PeltoCoreBridge.h"
#include "app/PeltoLinkedId.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoUser.h"
#include "services/PeltoAccountRequest.h"
#include "services/PeltoServiceGlobals.h"

std::function<bool(PeltoChangePasswordService::Step)> PeltoChangePasswordService::stopAfter;

namespace {
constexpr int invalidPasswordCode = 13;
}

PeltoChangePasswordService::PeltoChangePasswordService(const QString &oldPassword, const QString &newPassword)
    : PeltoService(requestTimeoutMs), oldPassword(oldPassword), newPassword(newPassword)
{
}

PeltoChangePasswordService *PeltoChangePasswordService::PeltoChangePasswordServiceFromOtherDevice(
    const QString &newPassword)
{
    auto *service = new PeltoChangePasswordService(QString(), newPassword);
    service->updateMode = true;
    return service;
}

PeltoChangePasswordService::~PeltoChangePasswordService()
{
    oldPassword.fill(QChar(0));
    newPassword.fill(QChar(0));
}

void PeltoChangePasswordService::fail(const QString &text)
{
    errorText = text;
    emit serviceExecuted(this);
}

void PeltoChangePasswordService::abandonAndFail(const QString &text)
{
    activeSessionAbandonPasswordChange();
    fail(text);
}

QList<PeltoLinkedId> PeltoChangePasswordService::linkedIds()
{
    const PeltoSessionContext::Hold hold;
    PeltoSessionContext *context = hold.context();
    if (!context || !context->accountInfo)
        return {};
    return context->accountInfo->linkedIds();
}

void PeltoChangePasswordService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    const PeltoSessionContext::Hold hold;
    PeltoSessionContext *context = hold.context();
    if (!context || !context->account) {
        abandonAndFail(tr("Could not change password."));
        return;
    }
    const QString appId = PeltoAccountRequest::sessionAppId(context);
    QString request;
    QByteArray blob;
    if (updateMode) {
        request = PeltoSessionContext::passwordChangeFromOtherDeviceRequest(newPassword);
    } else {
        // The contact backup is sealed under a key of the account's own
        // seed, not of the password: the change carries none, and the
        // backup and its version stay as the server holds them.
        request = PeltoSessionContext::initPasswordChangeRequest(oldPassword, newPassword, linkedIds(),
                                                                 QList<PeltoCore::PeltoUser *>(),
                                                                 context->account->bVersion, &blob);
    }
    if (request.isEmpty()) {
        abandonAndFail(tr("Could not change password."));
        return;
    }
    PeltoAccountRequest::prepareForm(this, PeltoUtil::doChangePwUrl, request, appId);
    if (!updateMode)
        addFilePart(QString::fromLatin1(PeltoWire::Field::blob), blob);
    connect(this, &PeltoService::sendReply, this, &PeltoChangePasswordService::changeResponse);
    connect(this, &PeltoService::sendError, this, &PeltoChangePasswordService::changeError);
    sendRequest();
}

void PeltoChangePasswordService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoChangePasswordService::changeResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoChangePasswordService::changeError);
}

bool PeltoChangePasswordService::stoppedAfter(Step step)
{
    if (!stopAfter || !stopAfter(step))
        return false;
    emit serviceExecuted(this);
    return true;
}

void PeltoChangePasswordService::changeResponse(QNetworkReply *thereply, QByteArray bytes)
{
    if (thereply != currentReply)
        return;
    disconnectPair();
    CFDataRef replyCF = cfDataFromByteArray(bytes);
    const int code = peltoProcessResultZeroType(replyCF);
    releaseCFValues({replyCF});
    if (code == 0) {
        completeAcceptedChange();
        return;
    }
    resultCode = code;
    abandonAndFail(code == invalidPasswordCode ? tr("Invalid password") : PeltoStatus(code).apiCodeText(QString()));
}

// The server holds the new password. The key file goes first: until it is
// re-wrapped the old password still opens this device, and a login with it
// learns from the server that the password changed elsewhere, so the update
// mode can take the new one over.
void PeltoChangePasswordService::completeAcceptedChange()
{
    if (stoppedAfter(Step::ServerAccepted))
        return;
    if (!rewrapDatabaseKey(newPassword, PeltoUtil::userSidString())) {
        abandonAndFail(tr("The new password could not be stored on this device."));
        return;
    }
    // The contact backup's version is left alone: the server's does not
    // move either, and a version raised here alone would make the other
    // devices' next backups look old, and their new contacts be hidden.
    if (stoppedAfter(Step::KeyRewrapped))
        return;
    activeSessionCommitPasswordChange(activeSessionHandle());
    success = true;
    emit serviceExecuted(this);
}

void PeltoChangePasswordService::changeError(QNetworkReply *thereply, QByteArray bytes)
{
    if (thereply != currentReply)
        return;
    disconnectPair();
    abandonAndFail(errorBytesText(bytes));
}
