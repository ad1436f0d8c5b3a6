/*
 * Looks up one contact's accounts on the server and saves the users that come back. serviceExecute
 * gets the query from the contact manager and posts it; validatorResponse lets the same manager
 * decode the answer, while validatorError only records the failure. The outcome is left in
 * resultCode, success and foundUsers, which are filled before serviceExecuted is emitted.
 */
#include "services/PeltoContactValidatorService.h"

#include <memory>

#include "PeltoWire.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoSessionManagers.h"
#include "db/PeltoUser.h"
#include "services/PeltoServiceGlobals.h"

PeltoContactValidatorService::PeltoContactValidatorService(const PeltoCore::PeltoContactIds &contact_)
    : PeltoService(requestTimeoutMs), contact(contact_)
{
}

PeltoContactValidatorService::~PeltoContactValidatorService() = default;

void PeltoContactValidatorService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    PeltoCore::PeltoContactMan *man = PeltoSessionManagers::contactMan.load();
    int status = 1;
    // Without a contact manager the query stays empty, so one check covers both a missing manager
    // and a query that could not be built.
    const QString query = man ? man->contactQueryRequest(contact, contact.id, &status) : QString();
    if (query.isEmpty()) {
        errorText = tr("Unable to construct a query");
        resultCode = -9;
        emit serviceExecuted(this);
        return;
    }
    initRequest(PeltoUtil::getXUsersUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoContactValidatorService::validatorResponse);
    connect(this, &PeltoService::sendError, this, &PeltoContactValidatorService::validatorError);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), query);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), PeltoSessionManagers::currentAppId());
    sendRequest();
}

void PeltoContactValidatorService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoContactValidatorService::validatorResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoContactValidatorService::validatorError);
}

void PeltoContactValidatorService::validatorResponse(QNetworkReply *reply, QByteArray replyBytes)
{
    // Replies other than the current one are dropped before anything is disconnected, so the slots
    // stay hooked up for the right one.
    if (reply != currentReply)
        return;
    disconnectPair();
    PeltoCore::PeltoContactMan *man = PeltoSessionManagers::contactMan.load();
    if (!man) {
        // A contact manager that is gone when the reply arrives is reported with the same -100 as
        // a transport error.
        resultCode = -100;
        emit serviceExecuted(this);
        return;
    }
    // The result object is freed on return; the user pointers are copied out of it into foundUsers
    // first.
    std::unique_ptr<PeltoCore::PeltoContactQueryResult> result(
        man->processContactQueryResult(replyBytes, contact.id, false));
    resultCode = result->status;
    success = resultCode == 0;
    if (!success)
        errorText = PeltoStatus(resultCode).apiCodeText(QString());
    else
        foundUsers = result->users;
    // After a failure foundUsers is still empty and the loop does nothing. qAsConst keeps the
    // range loop from detaching the shared list.
    for (PeltoCore::PeltoUser *user : qAsConst(foundUsers)) {
        user->userId();
        user->modified = true;
        user->save();
    }
    emit serviceExecuted(this);
}

void PeltoContactValidatorService::validatorError(QNetworkReply *reply, QByteArray)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    errorText = tr("Validator error from HTML");
    resultCode = -100;
    emit serviceExecuted(this);
}
