/*
 * Asks the server to end an account by one of two routes, chosen in the constructor by whether a
 * user ID was given. The external route builds its request from the ID and password, the other
 * from the open session and the password; both then share the form, the reply slots and the
 * completion signal. The reply is read by the same route, and code 0 alone counts as success. In a
 * session, success also marks the account information as not loaded.
 */
#include "services/PeltoTerminateService.h"

#include "app/PeltoAccountInfo.h"
#include "app/PeltoCoreBridge.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "services/PeltoAccountRequest.h"
#include "services/PeltoServiceGlobals.h"

#include <QSemaphore>

namespace {
constexpr int terminateType = 7;
}

PeltoTerminateService::PeltoTerminateService(const QString &userId, const QString &password)
    : PeltoService(requestTimeoutMs), external(!userId.isEmpty()), userId(userId), password(password)
{
    type = terminateType;
    // This can block the thread that constructs the service, before anything is submitted. Type 7
    // has a limit, so the semaphore is used without a null test.
    serviceLimit(type)->acquire();
}

PeltoTerminateService::~PeltoTerminateService()
{
    password.fill(QChar(0));
}

void PeltoTerminateService::fail(const QString &text)
{
    errorText = text;
    emit serviceExecuted(this);
}

QString PeltoTerminateService::externalRequest()
{
    CFStringRef userCF = cfStringFromString(userId);
    CFStringRef passwordCF = cfStringFromString(password);
    CFStringRef sidCF = cfStringFromString(PeltoUtil::userSidString());
    int32_t status = 0;
    CFStringRef text = suspendAccountStringExternal(userCF, passwordCF, sidCF, &status);
    // The three input strings are released once the core has built its text, whether or not it
    // succeeded.
    releaseCFValues({userCF, passwordCF, sidCF});
    const QString request = stringFromCFString(text, true);
    // An empty result is how a failure reaches serviceExecute, which tests the text and not a
    // status.
    return status == 1 ? request : QString();
}

void PeltoTerminateService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    // The endpoint text itself: initRequest reads it under its guard.
    const QString *url = nullptr;
    QString request;
    QString appId;
    if (external) {
        url = &PeltoUtil::doKillxUrl;
        request = externalRequest();
    } else {
        url = &PeltoUtil::doKillUrl;
        // The hold lasts to the end of this branch, so the context stays usable while the app ID
        // is read and the request is built. Nothing from the context is needed after that.
        const PeltoSessionContext::Hold hold;
        PeltoSessionContext *context = hold.context();
        if (!context || !context->accountInfo) {
            fail(tr("active session required"));
            return;
        }
        appId = PeltoAccountRequest::sessionAppId(context);
        int status = 1;
        request = suspendAccountRequest(password, &status);
        if (status != 1)
            request.clear();
    }
    if (request.isEmpty()) {
        fail(tr("Failed to make key for terminate"));
        return;
    }
    // The external route arrives here with appId still empty, as it has no session to take one
    // from.
    PeltoAccountRequest::prepareForm(this, *url, request, appId);
    connect(this, &PeltoService::sendReply, this, &PeltoTerminateService::killResponse);
    connect(this, &PeltoService::sendError, this, &PeltoTerminateService::killError);
    sendRequest();
}

void PeltoTerminateService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoTerminateService::killResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoTerminateService::killError);
}

int PeltoTerminateService::externalCode(const QByteArray &bytes)
{
    bool isNumber = false;
    // White space around the number is allowed, other text is not: "0" followed by a line break
    // gives 0, "12" gives 12, while "0 ok" and an empty body give -1.
    const int code = bytes.trimmed().toInt(&isNumber);
    return isNumber ? code : -1;
}

void PeltoTerminateService::killResponse(QNetworkReply *reply, QByteArray bytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    int code = -1;
    PeltoAccountInfo *info = nullptr;
    // Declared outside the branches so that the session context is still held when info->loaded is
    // written further down.
    const PeltoSessionContext::Hold hold;
    if (external) {
        // Only a body that reads wholly as the number 0 means the account is
        // gone; anything else (an error page, an empty body) is no success.
        code = externalCode(bytes);
    } else {
        PeltoSessionContext *context = hold.context();
        info = context ? context->accountInfo : nullptr;
        int holder = 1;
        code = suspendDeviceResult(bytes, &holder);
    }
    if (code != 0) {
        errorText = PeltoStatus(code).apiCodeText(QStringLiteral("on terminate"));
    } else {
        // info is null on the external route, and also when the session has gone before the answer
        // came. The termination counts as a success in either case.
        if (info)
            info->loaded = false;
        errorText = tr("success!");
        success = true;
    }
    emit serviceExecuted(this);
}

void PeltoTerminateService::killError(QNetworkReply *reply, QByteArray bytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    errorText = errorBytesText(bytes);
    emit serviceExecuted(this);
}
