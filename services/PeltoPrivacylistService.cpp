/*
 * Sends one block or unblock to the server and repeats the change locally only once the server has
 * accepted it. serviceExecute has the privacy manager build the request, either from a user object
 * or from a typed ID; privacyResponse then settles which user is meant, lets the manager judge the
 * answer and updates the user, the contacts and the manager's members. A user created just for
 * this request is removed again when the answer is a refusal. Both handlers end with
 * serviceExecuted, after success and errorText are set.
 */
#include "services/PeltoPrivacylistService.h"

#include <QSqlQuery>

#include "PeltoWire.h"
#include "app/PeltoStatus.h"
#include "app/PeltoUtil.h"
#include "db/PeltoContactMan.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoPrivacyMan.h"
#include "db/PeltoSessionManagers.h"
#include "db/PeltoUser.h"
#include "services/PeltoServiceGlobals.h"

using PeltoCore::PeltoPrivacyMan;
using PeltoCore::PeltoUser;

PeltoPrivacylistService::PeltoPrivacylistService(PeltoUser *user_, bool block_)
    : PeltoService(requestTimeoutMs), user(user_), block(block_)
{
    // The privacy requests' type, which the session close waits for: the
    // reply changes the user and the privacy manager that the close deletes.
    type = 12;
}

PeltoPrivacylistService *PeltoPrivacylistService::PeltoPrivacylistServiceForUserId(const QString &userId, bool block)
{
    auto *service = new PeltoPrivacylistService(nullptr, block);
    // Lower-cased once here, so "ABC" and "abc" give the same request and find the same stored
    // user.
    service->idText = userId.toLower();
    service->byId = true;
    return service;
}

PeltoPrivacylistService::~PeltoPrivacylistService() = default;

QString PeltoPrivacylistService::userId()
{
    // The typed text answers even while user is still null, which it is until the reply arrives.
    if (byId)
        return idText;
    return user ? user->userId() : QString();
}

void PeltoPrivacylistService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    PeltoPrivacyMan *man = PeltoSessionManagers::privacyMan.load();
    int status = 1;
    QString request;
    if (man) {
        // A typed ID has no user object yet, so the manager gets the text itself; the other form
        // passes the user.
        if (byId)
            request = block ? man->blockUserIdRequest(idText, &status) : man->unblockUserIdRequest(idText, &status);
        else
            request = block ? man->blockUserRequest(user, &status) : man->unblockUserRequest(user, &status);
    }
    if (!man || status != 1 || request.isEmpty()) {
        errorText = tr("Error creating userstring for request");
        emit serviceExecuted(this);
        return;
    }
    initRequest(PeltoUtil::setWhitelistUrl);
    // Connected before the send so that the outcome finds its handler; the handler that runs cuts
    // both connections.
    connect(this, &PeltoService::sendReply, this, &PeltoPrivacylistService::privacyResponse);
    connect(this, &PeltoService::sendError, this, &PeltoPrivacylistService::privacyError);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), request);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), PeltoSessionManagers::currentAppId());
    sendRequest();
}

void PeltoPrivacylistService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoPrivacylistService::privacyResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoPrivacylistService::privacyError);
}

// The stored user of the typed ID (found through its alias hash), or a new
// one, which then counts as created.
PeltoUser *PeltoPrivacylistService::targetUser()
{
    if (!byId)
        return user;
    if (idText.isEmpty())
        return nullptr;
    int status = 1;
    const QString alias = PeltoUser::secureAlias(idText, &status);
    // A failed hash only skips this lookup; the search by plain ID below still runs.
    if (status == 1 && !alias.isEmpty()) {
        QSqlQuery q = execQuery(QStringLiteral("SELECT userIDHash FROM Pelto_User WHERE userAliasHash=?"), {alias});
        const QString hash = q.next() ? q.value(0).toString() : QString();
        q.finish();
        if (!hash.isEmpty())
            if (PeltoUser *found = PeltoUser::findByUserIdHash(hash))
                return found;
    }
    // Reached when the alias gave no hash, no row matched or the hash led to no user; creating one
    // is the last resort, so that a stored user is not duplicated.
    if (PeltoUser *found = PeltoUser::findByUserId(idText))
        return found;
    status = 1;
    PeltoUser *made = PeltoUser::createWithUserName(idText, &status);
    // Set only for a user made here, which is what later allows dropCreatedUser to remove it.
    created = made && status == 1;
    return created ? made : nullptr;
}

void PeltoPrivacylistService::dropCreatedUser()
{
    // A user that was passed in or found in the store never sets created, so it is left alone;
    // clearing the flag below makes a second call do nothing.
    if (!created || !user)
        return;
    // The cache lets it go behind what is queued for it; this request no
    // longer points at it (its ID for messages is the typed text).
    PeltoUser *made = user;
    user = nullptr;
    created = false;
    made->remove();
}

void PeltoPrivacylistService::privacyResponse(QNetworkReply *reply, QByteArray replyBytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    PeltoPrivacyMan *man = PeltoSessionManagers::privacyMan.load();
    if (!man) {
        emit serviceExecuted(this);
        return;
    }
    success = true;
    const bool allowList = man->type != 0;
    // With type 0 (a block list), block = true gives remove = false, so the user is added; with
    // any other type the same block gives remove = true.
    const bool remove = allowList ? block : !block;
    // Must come before the manager processes the answer, which needs the user object, and before
    // alreadyListed, which reads created.
    user = targetUser();
    if (!user) {
        // An ID that gives no user: nothing can change locally.
        success = false;
        errorText = tr("Error creating userstring for request");
        emit serviceExecuted(this);
        return;
    }
    // Applies only when adding a user that existed before and is flagged as listed; removing, or
    // adding a user made just now, goes on normally.
    const bool alreadyListed = !created && !remove && user->onPrivacyList;
    if (alreadyListed) {
        success = false;
        errorText = tr("The username you entered is already on your privacy list");
    }
    int status = 1;
    const int code = man->processAddRemoveResult(replyBytes, !remove, user, &status);
    // The manager has still been given the answer, but the user, the contacts and the member list
    // stay as they are, and the message set above is the result.
    if (alreadyListed) {
        emit serviceExecuted(this);
        return;
    }
    if (code == PeltoWire::Code::PrivacyListOutOfDate) {
        // The local list no longer matches the server's, so it is reset and the change counts as
        // failed; the requester has to ask again after a new fetch.
        man->resetList();
        dropCreatedUser();
        errorText = PeltoStatus(code).apiCodeText(QString());
        success = false;
    } else if (code != 0) {
        // Only a user made for this request goes again; a stored friend stays.
        dropCreatedUser();
        errorText = PeltoStatus(code).apiCodeText(idText);
        success = false;
    } else {
        if (PeltoCore::PeltoContactMan *contacts = PeltoSessionManagers::contactMan.load()) {
            contacts->noteChange();
            contacts->sendBackup();
        }
        user->modified = true;
        // Set before changedItem goes out, so a receiver that reads the user sees the new
        // membership.
        user->onPrivacyList = !remove;
        emit userCache.changedItem(user);
        user->save();
        if (remove)
            man->removeMember(user);
        else
            man->addMember(user);
    }
    emit serviceExecuted(this);
}

void PeltoPrivacylistService::privacyError(QNetworkReply *reply, QByteArray replyBytes)
{
    // A signal for another reply is ignored and leaves the connections in place for the current
    // one.
    if (reply != currentReply)
        return;
    disconnectPair();
    // Nothing local has changed by now: a typed ID is turned into a user only in privacyResponse,
    // so there is no created user to drop.
    errorText = errorBytesText(replyBytes);
    emit serviceExecuted(this);
}
