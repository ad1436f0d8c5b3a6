/*
 * Carries one message through the core's encoder: the constructor begins a context and takes the
 * writing stamp, the set and add methods feed the context named by encodeContextId, outbox() turns
 * the result into a stored message once, and processPostResponse() applies the server's answer to
 * that message. fromOutbox() joins the same path with an existing message already in outboxObject.
 * Inputs are converted to Core Foundation values for a call and released after it. A status of 1
 * means success; -2 is what this class itself gives when a needed conversation, user or receipt is
 * missing.
 */
#include "app/PeltoMessageContext.h"

#include "app/PeltoCoreBridge.h"
#include "app/SubSecondCounter.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoMessageWrappers.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoUser.h"

#include <algorithm>
#include <utility>

namespace {

// Lets callers pass null when they don't want the status: the core then writes into the scratch
// variable instead.
int32_t *holderOrScratch(int *holder, int32_t *scratch)
{
    return holder ? holder : scratch;
}

} // namespace

PeltoMessageContext::PeltoMessageContext(const PeltoMessageClass &messageClass, PeltoCore::PeltoConvo *convo_,
                                         qint32 ttl_)
    : kind(messageClass.kind)
    , ttl(ttl_)
{
    classCode[0] = messageClass.major;
    classCode[1] = messageClass.minor;
    if (!convo_) {
        // The encode context is named after the conversation's group.
        status = -2;
        // encodeContextId stays empty and writtenAt stays 0 here; outbox() reads that 0 as "no
        // writing stamp taken".
        return;
    }
    encodeContextId = beginEncode(&status, kind, convo_->vGroupID);
    convo = convo_;
    // After every message the conversation shows, its stored ones included.
    convo->messages();
    // Taken now rather than in outbox(), which may run much later; second and order together
    // decide the message's place in the conversation.
    const SubSecondCounter::Stamp stamp = convo->stampOrder.stamp(&PeltoClockLink::stampTime);
    writtenAt = stamp.second;
    writtenOrder = stamp.value;
}

PeltoMessageContext::~PeltoMessageContext()
{
    for (PeltoCore::PeltoAttachmentRecord &record : attachments)
        record.bytes.fill('\0');
    text.fill(QChar(0));
    audio.fill('\0');
    // Gives back the hold taken in outbox() or fromOutbox(), or the making reference if no
    // conversation ever listed the message.
    PeltoDBObject::drop(outboxObject);
}

QString PeltoMessageContext::beginEncode(int *holder, qint32 kind_, const QString &groupId)
{
    int32_t scratch = 1;
    CFStringRef groupCF = cfStringFromString(groupId);
    CFStringRef id = activeSessionBeginEncode(activeSessionHandle(), kind_, groupCF, holderOrScratch(holder, &scratch));
    releaseCFValues({groupCF});
    // The flag is true for a string the core hands over directly; encodeReceipt() passes false for
    // strings inside a record that it frees as a whole.
    return stringFromCFString(id, true);
}

// Like the other set and add methods, returns the core's status without storing it in the status
// member or keeping the value in the text member; fromOutbox() does both itself.
int PeltoMessageContext::setText(const QString &value)
{
    CFStringRef textCF = cfStringFromString(value);
    CFStringRef idCF = cfStringFromString(encodeContextId);
    const int st = activeSessionEncodeSetText(activeSessionHandle(), textCF, idCF);
    releaseCFValues({textCF, idCF});
    return st;
}

int PeltoMessageContext::setAudio(const QByteArray &value)
{
    CFDataRef audioCF = cfDataFromByteArray(value);
    CFStringRef idCF = cfStringFromString(encodeContextId);
    const int st = activeSessionEncodeSetAudio(activeSessionHandle(), audioCF, idCF);
    releaseCFValues({audioCF, idCF});
    return st;
}

int PeltoMessageContext::setTTL(qint32 seconds)
{
    CFNumberRef ttlCF = cfNumberFromLong(seconds);
    CFStringRef idCF = cfStringFromString(encodeContextId);
    const int st = activeSessionEncodeSetTTL(activeSessionHandle(), ttlCF, idCF);
    releaseCFValues({ttlCF, idCF});
    return st;
}

int PeltoMessageContext::addAttachment(const QByteArray &bytes, qint32 attachmentKind, qint32 slot)
{
    CFDataRef bytesCF = cfDataFromByteArray(bytes);
    CFNumberRef slotCF = numberFromInt(slot);
    CFStringRef idCF = cfStringFromString(encodeContextId);
    const int st = activeSessionEncodeAddAttachment(activeSessionHandle(), bytesCF, attachmentKind, slotCF, idCF);
    releaseCFValues({bytesCF, slotCF, idCF});
    return st;
}

int PeltoMessageContext::addRecipientToEncoder(PeltoCore::PeltoUser *user)
{
    if (!user)
        return -2;
    // The storage is built from the devices that validatedDevices() returns, lent to the core for
    // the one call and freed below whatever the status.
    PeltoUserStorage *storage = PeltoCore::PeltoUser::toUserStorageWithApps(user, user->validatedDevices());
    if (!storage)
        return -2;
    CFStringRef idCF = cfStringFromString(encodeContextId);
    const int st = activeSessionEncodeAddRecipient(activeSessionHandle(), storage, idCF);
    releaseCFValues({idCF});
    PeltoUserStorageFree(&storage);
    return st;
}

int PeltoMessageContext::addRecipient(PeltoCore::PeltoUser *user)
{
    const int st = addRecipientToEncoder(user);
    // A refused user is left out of recipients, so the list matches what the encoder accepted.
    if (st == 1) {
        recipients.append(user);
        user->clearAppKeyCache();
    }
    return st;
}

// addRecipient() has already cleared each cache once; this clears whatever was filled in since.
void PeltoMessageContext::clearRecipientAppKeys()
{
    for (PeltoCore::PeltoUser *user : recipients)
        user->clearAppKeyCache();
}

int PeltoMessageContext::setOutboxId(const QString &tempMsgId)
{
    CFStringRef tempCF = cfStringFromString(tempMsgId);
    CFStringRef idCF = cfStringFromString(encodeContextId);
    const int st = activeSessionEncodeSetOutboxId(activeSessionHandle(), tempCF, idCF);
    releaseCFValues({tempCF, idCF});
    return st;
}

PeltoCore::PeltoOutbox *PeltoMessageContext::encodeGetOutbox(int *holder, qint64 unixTime)
{
    int32_t scratch = 1;
    int32_t *st = holderOrScratch(holder, &scratch);
    CFNumberRef timeCF = numberFromLong(unixTime);
    CFStringRef idCF = cfStringFromString(encodeContextId);
    ::PeltoOutbox *record = activeSessionEncodeGetOutbox(activeSessionHandle(), st, timeCF, idCF);
    releaseCFValues({timeCF, idCF});
    PeltoCore::PeltoOutbox *made = nullptr;
    // A record that comes with an error status is not turned into a message, but it is still freed
    // below.
    if (record && !peltoIsError(*st))
        made = outboxFromCore(record);
    if (record)
        freePeltoOutbox(&record);
    return made;
}

PeltoCore::PeltoOutbox *PeltoMessageContext::outbox()
{
    // Once made, the same message is returned by every later call, which also covers a context
    // from fromOutbox(). A failed attempt leaves null, so the next call tries again.
    if (outboxObject)
        return outboxObject;
    outboxObject = encodeGetOutbox(&status, writtenAt > 0 ? writtenAt : PeltoClockLink::stampTime());
    // Puts the writing stamp over whatever the encoder set; msec carries the order within the
    // second.
    if (outboxObject && writtenAt > 0) {
        outboxObject->timestamp = qint32(writtenAt);
        outboxObject->msec = writtenOrder;
    }
    // The body file is written before the conversation lists the message, so whoever finds it in
    // the list can already find its body.
    if (outboxObject && status == 1) {
        outboxObject->writeBodyFile();
        if (convo) {
            // Held before its conversation lists it (the made reference
            // becomes the list's): from then on a removal on another thread
            // may retire it while the send still works on it. One never
            // listed stays this context's by the reference it was made with.
            outboxObject->hold();
            convo->addMessage(outboxObject);
        }
    }
    return outboxObject;
}

// The returned object belongs to the caller and is null on an error status; the receipt member is
// not set here.
PeltoComposeReceiptData *PeltoMessageContext::encodeReceipt(int *holder, qint64 unixTime)
{
    int32_t scratch = 1;
    int32_t *st = holderOrScratch(holder, &scratch);
    CFNumberRef timeCF = numberFromLong(unixTime);
    CFStringRef idCF = cfStringFromString(encodeContextId);
    PeltoComposeReceipt *record = activeSessionEncodeGetReceipt(activeSessionHandle(), st, timeCF, idCF);
    releaseCFValues({timeCF, idCF});
    PeltoComposeReceiptData *data = nullptr;
    if (record && !peltoIsError(*st)) {
        data = new PeltoComposeReceiptData;
        data->blob = byteArrayFromCFData(record->blob, false);
        data->request = stringFromCFString(record->request, false);
    }
    if (record)
        freePeltoComposeReceipt(&record);
    return data;
}

QString PeltoMessageContext::postMessageResult(const QByteArray &reply, int *serverCode, int *holder)
{
    int32_t scratch = 1;
    // Starts at 0, the same value as an accepted post, so a caller must check the status along
    // with the code.
    int32_t code = 0;
    CFDataRef replyCF = cfDataFromByteArray(reply);
    CFStringRef id = peltoPostMessageResult(activeSessionHandle(), replyCF, holderOrScratch(holder, &scratch), &code);
    releaseCFValues({replyCF});
    if (serverCode)
        *serverCode = code;
    return stringFromCFString(id, true);
}

bool PeltoMessageContext::postMessageStamp(const QByteArray &reply, qint64 *second, qint32 *msec)
{
    CFDataRef replyCF = cfDataFromByteArray(reply);
    int64_t t = 0;
    int32_t ms = 0;
    const bool found = peltoPostMessageStamp(replyCF, &t, &ms) == 1;
    releaseCFValues({replyCF});
    // Both outputs keep their old values when the reply has no stamp.
    if (found) {
        *second = t;
        *msec = ms;
    }
    return found;
}

// Moves the sent message to the server's stamp, then shifts later unsent ones so that the order of
// writing survives. The steps are: collect the waiting messages by their old keys, let stampOrder
// place them after the accepted stamp, then save the ones that moved.
void PeltoMessageContext::takeServerStamp(const QByteArray &reply)
{
    using Stamp = SubSecondCounter::Stamp;
    Stamp accepted;
    const qint64 now = PeltoClockLink::stampTime();
    // One beyond the lead (a glitch, a hostile server) changes nothing.
    if (!postMessageStamp(reply, &accepted.second, &accepted.value) || !SubSecondCounter::withinLead(accepted.second, now))
        return;
    PeltoCore::PeltoOutbox *const sent = outboxObject;
    // Without a conversation there are no neighbours to keep in order.
    if (!convo) {
        sent->timestamp = qint32(accepted.second);
        sent->msec = accepted.value;
        return;
    }
    const auto keyOf = [](const PeltoCore::PeltoMessage *m) {
        return SubSecondCounter::keyOf({m->timestamp, m->msec});
    };
    // Ours written after it and not accepted yet, in writing order.
    const qint64 writtenKey = keyOf(sent);
    // Chosen by the key the sent message had when written, so this must come before its timestamp
    // is overwritten. With that key at 10, waiting messages at 8, 12 and 15 yield 12 and 15.
    QList<PeltoCore::PeltoOutbox *> waiting;
    convo->messageList.semaphore.acquire();
    for (PeltoDBObject *item : qAsConst(convo->messageList.items)) {
        auto *other = dynamic_cast<PeltoCore::PeltoOutbox *>(item);
        if (other && other != sent && keyOf(other) > writtenKey && other->awaitsServerId()) {
            // Taken while the list's semaphore is held, so a message removed by another thread
            // after the release still exists for the loop below.
            other->hold();
            waiting.append(other);
        }
    }
    convo->messageList.semaphore.release();
    // Equal keys fall back to the id: keys 12, 12 with ids 7 and 5 sort as 5, then 7.
    std::sort(waiting.begin(), waiting.end(), [&keyOf](const PeltoCore::PeltoOutbox *a, const PeltoCore::PeltoOutbox *b) {
        return std::make_pair(keyOf(a), int(a->id)) < std::make_pair(keyOf(b), int(b->id));
    });
    QVector<Stamp> stamps;
    stamps.reserve(waiting.size());
    for (const PeltoCore::PeltoOutbox *other : qAsConst(waiting))
        stamps.append({other->timestamp, other->msec});
    // The result is read by the same index as waiting and stamps, one placed stamp per message.
    const QVector<Stamp> placed = convo->stampOrder.placeAfter(accepted, stamps, now);
    // Saved and announced by setMsgId.
    sent->timestamp = qint32(accepted.second);
    sent->msec = accepted.value;
    for (int i = 0; i < waiting.size(); ++i) {
        PeltoCore::PeltoOutbox *other = waiting.at(i);
        // A message that kept its stamp is neither saved nor announced.
        if (placed.at(i).second != stamps.at(i).second || placed.at(i).value != stamps.at(i).value) {
            other->timestamp = qint32(placed.at(i).second);
            other->msec = placed.at(i).value;
            other->modified = true;
            other->save();
            emit convo->messageList.changedItem(other);
        }
        // Ends the hold from the scan, for moved and unmoved messages alike.
        PeltoDBObject::drop(other);
    }
}

int PeltoMessageContext::processPostResponse(const QByteArray &reply)
{
    if (!receipt)
        return -2;
    int serverCode = 0;
    const QString serverId = postMessageResult(reply, &serverCode, &status);
    // An accepted post without a message ID to take is not an acceptance.
    if (status == 1 && serverCode == 0 && outboxObject && !serverId.isEmpty()) {
        // Asked before setMsgId() hands over the ID: a message that already has its server ID
        // keeps its present stamp.
        if (outboxObject->awaitsServerId())
            takeServerStamp(reply);
        // Stores the server's ID, the renamed body and the countdown itself.
        outboxObject->setMsgId(serverId);
        // Follows setMsgId() because the expiry time depends on the countdown started there.
        if (convo)
            convo->lowerNextExpiry(outboxObject->expiryTime());
    }
    // May be 0 although nothing was stored, for instance with an empty server ID, so callers read
    // status as well.
    return serverCode;
}

int PeltoMessageContext::setBccMode(int mode)
{
    CFStringRef idCF = cfStringFromString(encodeContextId);
    const int st = activeSessionEncodeSetBccMode(activeSessionHandle(), mode, idCF);
    releaseCFValues({idCF});
    return st;
}

// Works on the core's context only; the attachments list is left as it is.
int PeltoMessageContext::removeAttachment(qint32 slot)
{
    CFNumberRef slotCF = numberFromInt(slot);
    CFStringRef idCF = cfStringFromString(encodeContextId);
    const int st = activeSessionEncodeRemoveAttachment(activeSessionHandle(), slotCF, idCF);
    releaseCFValues({slotCF, idCF});
    return st;
}

int PeltoMessageContext::endEncode()
{
    CFStringRef idCF = cfStringFromString(encodeContextId);
    const int st = activeSessionEndEncode(activeSessionHandle(), idCF);
    releaseCFValues({idCF});
    return st;
}

// The caller owns the returned context, which holds the message until it is destroyed.
PeltoMessageContext *PeltoMessageContext::fromOutbox(PeltoCore::PeltoOutbox *message, qint32 ttl_)
{
    const QList<const PeltoMessageClass *> &classes = messageClassTable();
    PeltoMessageContext *context = nullptr;
    if (message->sending) {
        // Another request has it in hand: nothing is begun for it.
        context = new PeltoMessageContext(*classes.at(MessageClassText), nullptr, 0);
    } else {
        const QByteArray voice = message->audioBody();
        // A voice clip decides the class alone; text and attachments are then not read.
        if (!voice.isEmpty()) {
            context = new PeltoMessageContext(*classes.at(MessageClassVoice), message->convo, ttl_);
            context->status = context->setAudio(voice);
            // The member copy is kept only once the core has accepted the clip; the destructor
            // overwrites it.
            if (context->status == 1)
                context->audio = voice;
        } else {
            context = new PeltoMessageContext(*classes.at(MessageClassText), message->convo, ttl_);
            const QString body = message->bodyText();
            context->status = context->setText(body);
            if (context->status == 1)
                context->text = body;
            const QList<PeltoCore::PeltoAttachmentRecord> records = message->attachments();
            for (const PeltoCore::PeltoAttachmentRecord &record : records) {
                // Slots are the attachments' positions: each is used once.
                context->status = context->addAttachment(record.bytes, record.kind, context->attachments.size());
                if (context->status == 1)
                    context->attachments.append(record);
            }
        }
        // The same post ID as every earlier post of this message.
        const QString tempId = message->tempMsgId();
        // A message without a post ID skips this call.
        if (!tempId.isEmpty())
            context->status = context->setOutboxId(tempId);
    }
    // The message's own time to live goes to the core; the ttl_ passed in remains in the member
    // only if the core refuses it.
    context->status = context->setTTL(message->ottl);
    if (context->status == 1)
        context->ttl = message->ottl;
    // Built on the thread that lists the message, while it is listed.
    message->hold();
    // With this set, outbox() returns the stored message and neither encodes a second one nor adds
    // it to the conversation again.
    context->outboxObject = message;
    return context;
}
