/*
 * Builds an acknowledgement for one opened message while the message is at hand, posts it from the
 * service's own thread, and applies the answer to the stored message. Between those steps it keeps
 * just the message and conversation IDs, so both reply slots go through withMessage to find the
 * message again. A reply may shorten the destruct time and clear needsSync; a transport error sets
 * needsSync.
 */
#include "services/PeltoSyncStateService.h"

#include <QNetworkReply>

#include "PeltoWire.h"
#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "db/PeltoInbox.h"
#include "db/PeltoMessage.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoStateSyncMan.h"
#include "services/PeltoServiceGlobals.h"

namespace {

// The destruct time the message got here: -2 when it has none (or holds no
// sealed destruct state, as an outgoing message).
int localDestructTime(PeltoCore::PeltoMessage *message)
{
    // The cast to an inbox message is made for incoming messages alone; others give null and so
    // -2.
    auto *inbox = message->isIncoming() ? static_cast<PeltoCore::PeltoInbox *>(message) : nullptr;
    if (!inbox || inbox->sealedTtl().isEmpty())
        return -2;
    int status = 1;
    const int time = inbox->destructTime(&status);
    // A time the core could not read counts as none: a result of 30 with status 1 is sent as 30,
    // with another status as -2.
    return status == 1 ? time : -2;
}

} // namespace

PeltoSyncStateService::PeltoSyncStateService(PeltoCore::PeltoMessage *message, const QString &appId_)
    : PeltoService(requestTimeoutMs)
    , messageId(message->msgId())
    , vGroupId(message->convo ? message->convo->vGroupID : message->groupId)
    , appId(appId_)
{
    type = 0;
    // Status starts at 0, so ackRequest stays empty unless the core reports 1. serviceExecute
    // takes an empty ackRequest as the sign of that failure.
    int status = 0;
    const QString request = PeltoCore::PeltoInbox::ackOpenRequest(messageId, localDestructTime(message), &status);
    if (status == 1)
        ackRequest = request;
}

PeltoSyncStateService::~PeltoSyncStateService() = default;

void PeltoSyncStateService::serviceExecute(PeltoService *svc)
{
    if (svc != this)
        return;
    if (ackRequest.isEmpty()) {
        // Nothing the server could read is posted.
        errorText = tr("Error creating the request for the message state");
        emit serviceExecuted(this);
        return;
    }
    initRequest(PeltoUtil::newMessageCheckUrl);
    connect(this, &PeltoService::sendReply, this, &PeltoSyncStateService::stateSyncResponse);
    connect(this, &PeltoService::sendError, this, &PeltoSyncStateService::stateSyncError);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonSecure), ackRequest);
    addTextPart(QString::fromLatin1(PeltoWire::Field::jsonId), appId);
    sendRequest();
}

void PeltoSyncStateService::disconnectPair()
{
    disconnect(this, &PeltoService::sendReply, this, &PeltoSyncStateService::stateSyncResponse);
    disconnect(this, &PeltoService::sendError, this, &PeltoSyncStateService::stateSyncError);
}

template <typename Change>
void PeltoSyncStateService::withMessage(Change change)
{
    // Both held while the answer changes the message: the GUI may take the
    // conversation out of the cache, and the cleaner the message out of its
    // list and let it go, meanwhile.
    PeltoCore::PeltoConvo *convo = PeltoCore::PeltoConvo::holdByVGroupId(vGroupId);
    // Without the conversation the change is skipped silently; the calling slot still finishes the
    // request.
    if (!convo)
        return;
    PeltoNotifyList *list = convo->messages();
    // The list's semaphore covers the lookup and the hold together, so the message cannot leave
    // the list between them. It is released before the change runs, which keeps saving and other
    // message work outside the list's lock.
    list->semaphore.acquire();
    auto *message = static_cast<PeltoCore::PeltoMessage *>(list->items.value(messageId, nullptr));
    if (message)
        message->hold();
    list->semaphore.release();
    // The hold keeps the object in memory but does not stop its deletion from being marked, so the
    // mark is tested before the change.
    if (message && !message->deleted)
        change(message);
    PeltoDBObject::drop(message);
    PeltoDBObject::drop(convo);
}

void PeltoSyncStateService::stateSyncResponse(QNetworkReply *reply, QByteArray bytes)
{
    if (reply != currentReply)
        return;
    disconnectPair();
    int serverCode = 0, status = 0;
    const int destruct = PeltoCore::PeltoStateSyncMan::processOpenAckResult(bytes, &serverCode, &status);
    // A destruct time of zero or less changes nothing, not even needsSync, and neither does an
    // answer with a failed status or a server code other than 0.
    if (destruct > 0 && status == 1 && serverCode == 0) {
        withMessage([destruct](PeltoCore::PeltoMessage *message) {
            if (message->needsSync) {
                message->needsSync = false;
                message->modified = true;
                message->save();
            }
            // The time can be shortened but not extended: with an expiry time of 60, an answer of
            // 20 sets 20 and an answer of 90 leaves 60.
            if (destruct < message->expiryTime())
                message->setDestructTime(destruct);
        });
    }
    success = true;
    emit serviceExecuted(this);
}

void PeltoSyncStateService::stateSyncError(QNetworkReply *theReply, QByteArray bytes)
{
    if (theReply != currentReply)
        return;
    disconnectPair();
    errorText = errorBytesText(bytes);
    withMessage([](PeltoCore::PeltoMessage *message) {
        message->needsSync = true;
        message->modified = true;
        message->save();
    });
    emit serviceExecuted(this);
}
