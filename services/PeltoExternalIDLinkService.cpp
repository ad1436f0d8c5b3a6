/*
 * Adds or removes an external ID of the account with one posted form, then brings the session's
 * own record into line. An add is validated first, while a removal is looked up among the linked
 * IDs already known, and both then share the same sending path. The reply slots disconnect
 * themselves as a pair before finishing. The fields kind, id and remove must stay unchanged while
 * the request is out, because idResponse uses them to update the account info.
 */
#include "services/PeltoExternalIDLinkService.h"

#include "app/PeltoAccountInfo.h"
#include "app/PeltoCoreBridge.h"
#include "app/PeltoLinkedId.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "services/PeltoAccountRequest.h"
#include "services/PeltoServiceGlobals.h"

#include <QSemaphore>

#include <phonenumbers/phonenumber.pb.h>

namespace {

constexpr int idLinkType = 5;

} // namespace

PeltoExternalIDLinkService::PeltoExternalIDLinkService(int kind, const QString &id, bool remove)
    : PeltoService(requestTimeoutMs), kind(kind), id(id), remove(remove)
{
    type = idLinkType;
    serviceLimit(type)->acquire();
}

// Emits serviceExecuted itself, so a caller must return right after it and not finish the service
// again.
void PeltoExternalIDLinkService::fail(const QString &text)
{
    errorText = text;
    emit serviceExecuted(this);
}

bool PeltoExternalIDLinkService::checkIdToAdd()
{
    if (kind == 1) {
        if (!PeltoUtil::isValidEmail(id)) {
            fail(tr("email failed validation"));
            return false;
        }
    } else if (kind == 2) {
        PeltoUtil::PhoneNumber number;
        if (!PeltoUtil::isValidPhoneNumber(id, &number)) {
            fail(QStringLiteral("phone failed validation"));
            return false;
        }
        // The member itself is replaced, so the request and the later linkChanged call carry the
        // same text.
        id = PeltoUtil::formatPhoneE164(number);
    }
    return true;
}

void PeltoExternalIDLinkService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    const PeltoSessionContext::Hold hold;
    PeltoSessionContext *context = hold.context();
    if (!context || !context->accountInfo) {
        fail(tr("active session required"));
        return;
    }
    PeltoAccountInfo *info = context->accountInfo;
    QString request;
    int status = 1;
    // A removal compares id with the listed text exactly and does not reformat it, so the caller
    // must pass the ID just as the account info lists it.
    if (remove) {
        bool listed = false;
        PeltoLinkedId entry;
        for (const PeltoLinkedId &slot : info->linkedIds(kind == 1 ? 1 : 2)) {
            // The first match is kept; a later slot with the same text does not replace it.
            if (!listed && slot.text == id) {
                entry = slot;
                listed = true;
            }
        }
        // An ID that is not listed already has the state the caller asked for, so this ends as a
        // success with no request sent.
        if (!listed) {
            errorText = tr("it's already removed!");
            success = true;
            emit serviceExecuted(this);
            return;
        }
        // The kind sent is that of the listed entry, not the constructor's argument. The third
        // argument tells the two requests apart: 1 removes, 0 adds.
        request = idConnectRequest(entry.text, entry.kind, 1, &status);
    } else {
        if (!checkIdToAdd())
            return;
        request = idConnectRequest(id, kind, 0, &status);
    }
    if (status != 1 || request.isEmpty()) {
        fail(tr("Failed to make key for ID Connection"));
        return;
    }
    const QString appId = PeltoAccountRequest::sessionAppId(context);
    PeltoAccountRequest::prepareForm(this, PeltoUtil::linkExternalIDUrl, request, appId);
    connect(this, &PeltoService::sendReply, this, &PeltoExternalIDLinkService::idResponse);
    connect(this, &PeltoService::sendError, this, &PeltoExternalIDLinkService::idError);
    sendRequest();
}

void PeltoExternalIDLinkService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoExternalIDLinkService::idResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoExternalIDLinkService::idError);
}

void PeltoExternalIDLinkService::idResponse(QNetworkReply *reply, QByteArray bytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    const PeltoSessionContext::Hold hold;
    PeltoSessionContext *context = hold.context();
    PeltoAccountInfo *info = context ? context->accountInfo : nullptr;
    int holder = 1;
    const int code = idConnectResult(bytes, &holder);
    if (code != 0) {
        errorText = PeltoStatus(code).apiCodeText(QStringLiteral("on ID connection"));
    } else {
        // The last argument is true after an add and false after a removal. If the session has
        // gone meanwhile there is no record to update, and the answer still counts as a success.
        if (info)
            info->linkChanged(kind, id, !remove);
        errorText = tr("success!");
        success = true;
    }
    emit serviceExecuted(this);
}

void PeltoExternalIDLinkService::idError(QNetworkReply *reply, QByteArray bytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    errorText = errorBytesText(bytes);
    emit serviceExecuted(this);
}
