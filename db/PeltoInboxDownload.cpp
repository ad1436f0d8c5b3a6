// Storing a downloaded incoming message, and the core calls of the download
// and acknowledgement requests.

#include "db/PeltoInbox.h"

#include <QFile>

#include <algorithm>

#include "app/PeltoCoreBridge.h"
#include "app/PeltoMessageClass.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoMessageWrappers.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoUser.h"

namespace PeltoCore {

namespace {

bool isDiscardedOwnClass(const QString &type)
{
    const PeltoMessageClass c = messageClassOf(type);
    return c == *messageClassTable().at(MessageClassKeyResponse) || c == *messageClassTable().at(MessageClassKeyRequest);
}

} // namespace

QString PeltoInbox::downloadRequest(const QString &id_, int *status)
{
    CFStringRef idCF = cfStringFromString(id_);
    int32_t st = 0;
    CFStringRef text = activeSessionDownloadMsgString(activeSessionHandle(), &st, idCF);
    releaseCFValues({idCF});
    *status = st;
    return stringFromCFString(text, true);
}

int PeltoInbox::checkDownloadReply(const QByteArray &reply)
{
    CFDataRef replyCF = cfDataFromByteArray(reply);
    int32_t unused = 0;
    const int result = peltoMsgDownloadErrorCheck(activeSessionHandle(), replyCF, &unused);
    releaseCFValues({replyCF});
    return result;
}

QString PeltoInbox::ackOpenRequest(const QString &id_, int destructTime, int *status)
{
    CFStringRef idCF = cfStringFromString(id_);
    CFNumberRef timeCF = cfNumberFromLong(destructTime);
    int32_t st = 0;
    CFStringRef text = activeSessionAckMsgOpenString(activeSessionHandle(), idCF, timeCF, &st);
    releaseCFValues({idCF, timeCF});
    *status = st;
    return stringFromCFString(text, true);
}

PeltoOutbox *PeltoInbox::convertToOutbox(const QString &id_, qint32 time, const QString &typeText, int *status)
{
    CFStringRef idCF = cfStringFromString(id_);
    CFNumberRef timeCF = cfNumberFromLong(time);
    CFStringRef typeCF = cfStringFromString(typeText);
    int32_t st = 0;
    ::PeltoOutbox *record = activeSessionDecodeConvertOutbox(activeSessionHandle(), idCF, timeCF, typeCF, &st);
    releaseCFValues({idCF, timeCF, typeCF});
    *status = st;
    PeltoCore::PeltoOutbox *outbox = nullptr;
    if (record && !peltoIsError(st)) {
        outbox = outboxFromCore(record);
        // Written on another device: its place in its second is the server's.
        outbox->msec = msec.load();
    }
    if (record)
        freePeltoOutbox(&record);
    return outbox;
}

int PeltoInbox::processDownload(const QByteArray &body, int unused)
{
    const int status = storeDownload(body, unused);
    // A message left locked keeps no decode context in the core and no body
    // in memory: opening it reads the file and opens it again.
    closeUnopened(storedInConvo() && QFile::exists(bodyFilePath()));
    return status;
}

int PeltoInbox::storeDownload(const QByteArray &body, int unused)
{
    setEncryptedBody(body);
    int status = openDecodeCtx(body);
    if (status != 1)
        return status;
    status = decodeMeta();
    if (status != 1)
        return status;

    PeltoUser *self = PeltoUser::selfUser();
    const bool own = self && senderUserID == self->userIDHash;
    PeltoConvo *found = PeltoConvo::findByVGroupId(groupId);
    const bool needsMembers = !found || found->needsInfo;
    // The core seals a locked message's time to live as a state below -3,
    // so that state says "unopened" and never starts the countdown here: a
    // message is opened only by its reader (or is the user's own).
    if (!sealedTtl().isEmpty()) {
        int timeStatus = 1;
        destructTime(&timeStatus);
    }
    if (own || needsMembers) {
        status = unlock(own, unused);
        if (status != 1)
            return status;
    }
    // The core names everyone the message went to, the user among them;
    // a conversation's members are the others, as on the sender's side.
    QList<PeltoUser *> members;
    if (needsMembers) {
        members = recipientList();
        if (self && members.size() > 1)
            members.erase(std::remove_if(members.begin(), members.end(),
                                         [self](PeltoUser *user) { return user->userIDHash == self->userIDHash; }),
                          members.end());
        if (found)
            found->setMembers(members);
        else
            found = PeltoConvo::findByVGroupId(groupId);
    }

    if (own) {
        const QString serverId = serverMsgId();
        PeltoOutbox *outbox = convertToOutbox(serverId, timestamp, type, &status);
        if (outbox) {
            // The post's time is the server's: its end is measured on the
            // application clock (a machine clock ahead would drop a copy that
            // still has time left). Without a clock nothing is due here; the
            // cleaner removes it at its time.
            const qint64 expiresAt = qint64(outbox->timestamp) + outbox->ottl;
            if (isDiscardedOwnClass(outbox->type) || expiresAt <= PeltoClockLink::currentTime()) {
                outbox->remove();
                delete outbox;
                // Any row of its incoming form goes too.
                remove();
                return status;
            }
            // An incoming form listed before leaves the list before the
            // outgoing message is held there under the same ID; the list's
            // reference goes with it (the download holds this).
            if (convo) {
                if (PeltoMessage *listed = convo->takeMessage(serverId))
                    PeltoConvo::retireMessages({listed});
            }
            // A conversation that is new opens with the outgoing message:
            // were the incoming form its first, its row would be loaded
            // again under the same ID when the outgoing one is added.
            outbox->groupId = groupId;
            // Listed with its end: a row or a cleanup may look at it as soon
            // as it is in the list.
            outbox->cleanup = qint32(expiresAt);
            if (found)
                found->addMessage(outbox);
            else
                found = PeltoConvo::PeltoConvoFromMessage(outbox, members);
            outbox->setCopyServerId(serverId);
            // Its cleanup is due at that end: the incoming form's countdown
            // began at this download, as late as the check came.
            found->lowerNextExpiry(expiresAt);
            outbox->writeBodyFile();
            outbox->modified = true;
            outbox->save();
            // The incoming form's row, file and decode context go; the list
            // keeps the outgoing message.
            dropContent();
            deleteMessage();
            return status;
        }
    }

    if (!found && needsMembers)
        found = PeltoConvo::PeltoConvoFromMessage(this, members);

    modified = true;
    writeBodyFile();
    // The conversation writes a new row once, with the conversation in it,
    // rather than an insert followed by an update.
    if (!found || convo)
        save();
    if (found)
        found->addMessage(this);
    return status;
}

} // namespace PeltoCore
