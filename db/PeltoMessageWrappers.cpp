/*
 * Turns core records into the program's own message and key objects, and program values into the
 * CF objects the core takes. A call that asks the core for something converts its arguments,
 * passes them with the active session handle and releases them as soon as the core returns. The
 * result is then copied field by field into new objects that the caller owns, and only after that
 * is the core's record array or receipt freed. The conversions keep no state between calls.
 */
#include "db/PeltoMessageWrappers.h"

#include "app/PeltoCoreBridge.h"
#include "app/SubSecondCounter.h"
#include "db/PeltoInbox.h"
#include "db/PeltoKeyPair.h"
#include "db/PeltoOutbox.h"

using PeltoCore::PeltoInbox;

namespace {

PeltoInbox *inboxFromRecord(const PeltoInboxMetaStorage *r)
{
    // The check flag counts by presence alone: a non-null pointer gives true, whatever it holds.
    // The sub-second part passes through SubSecondCounter::fromWire, while the seconds are only
    // narrowed to 32 bits.
    return PeltoInbox::PeltoInboxFromCheck(
        stringFromCFString(r->msgID, false), stringFromCFString(r->msgIDs, false),
        stringFromCFString(r->groupId, false), stringFromCFString(r->type, false),
        qint32(cfNumberToLong(r->timestamp, false)), SubSecondCounter::fromWire(cfNumberToLong(r->msec, false)),
        stringFromCFString(r->senderAppID, false), stringFromCFString(r->senderUserID, false),
        byteArrayFromCFData(r->ttl, false), byteArrayFromCFData(r->ul, false), r->checkFlag != nullptr,
        cfNumberToInt(r->verifiedSender, false));
}

} // namespace

QList<PeltoInbox *> messageCheckResults(const QByteArray &reply, int *status, int *serverCode)
{
    QList<PeltoInbox *> inboxes;
    if (reply.isEmpty()) {
        *status = -1;
        *serverCode = -2;
        return inboxes;
    }
    CFDataRef replyCF = cfDataFromByteArray(reply);
    int32_t st = 0;
    int32_t code = 0;
    CFMutableArrayRef records = peltoMessageCheckResults(activeSessionHandle(), replyCF, &st, &code);
    releaseCFValues({replyCF});
    *status = st;
    *serverCode = code;
    // Either a core error or a nonzero server code discards the whole reply. Records may exist
    // even then, so they are freed before the empty list goes back; both out-words are already
    // set.
    if (peltoIsError(st) || code != 0) {
        if (records)
            freeInboxMetaStorageArray(&records);
        return inboxes;
    }
    // Each message raises its conversation's order once it is listed there.
    for (CFIndex i = 0; records && i < CFArrayGetCount(records); ++i) {
        const auto *r = static_cast<const PeltoInboxMetaStorage *>(CFArrayGetValueAtIndex(records, i));
        if (r)
            inboxes.append(inboxFromRecord(r));
    }
    if (records)
        freeInboxMetaStorageArray(&records);
    return inboxes;
}

// The status is dropped here; a caller that needs it uses ackDownloadRequestWithStatus.
QString ackDownloadRequest(const QStringList &msgIds)
{
    int status = 1;
    return ackDownloadRequestWithStatus(msgIds, &status);
}

PeltoCore::PeltoKeyPair *keyPairFromCoreKey(const PeltoKeyRecord *record, bool fallback)
{
    if (!record)
        return nullptr;
    return PeltoCore::PeltoKeyPair::PeltoKeyPairFromValues(
        fallback, cfNumberToLong(record->expireTime, false), cfNumberToLong(record->identifier, false),
        byteArrayFromCFData(record->privateKey, false), byteArrayFromCFData(record->publicKey, false), 0);
}

PeltoKeygenResult *generateEcKeys(int count, bool fallback, bool secondFlag, int number, qint64 clockTime,
                                  int *status)
{
    // Status -2 marks refused arguments, while -1 below means the core gave no receipt.
    if (count < 1 || clockTime < 1) {
        *status = -2;
        return nullptr;
    }
    CFNumberRef countCF = cfNumberFromInt(count);
    CFNumberRef numberCF = cfNumberFromInt(number);
    CFNumberRef timeCF = cfNumberFromLong(clockTime);
    PeltoKeygenReceipt *receipt = activeSessionGenerateEcKeys(activeSessionHandle(), countCF, fallback ? 1 : 0,
                                                              secondFlag ? 1 : 0, numberCF, timeCF);
    releaseCFValues({countCF, numberCF, timeCF});
    *status = receipt ? 1 : -1;
    if (!receipt)
        return nullptr;
    auto *result = new PeltoKeygenResult;
    result->fallback = receipt->fallback != 0;
    for (CFIndex i = 0; receipt->keys && i < CFArrayGetCount(receipt->keys); ++i) {
        const auto *key = static_cast<const PeltoKeyRecord *>(CFArrayGetValueAtIndex(receipt->keys, i));
        // Only the record at index 0 can be the fallback key: three records with the receipt's
        // flag set give true, false, false. Null records add no pair.
        if (PeltoCore::PeltoKeyPair *pair = keyPairFromCoreKey(key, i == 0 && result->fallback))
            result->keyPairs.append(pair);
    }
    result->uploadText = stringFromCFString(receipt->upload, false);
    result->number = qint32(cfNumberToLong(receipt->number, false));
    freeKeygenReceipt(&receipt);
    return result;
}

// The unqualified PeltoOutbox is the core's record, the qualified one the stored message.
PeltoCore::PeltoOutbox *outboxFromCore(const PeltoOutbox *record)
{
    auto *outbox = new PeltoCore::PeltoOutbox;
    // This keeps the body in memory only; the file needs a later writeBodyFile.
    outbox->setEncryptedBody(byteArrayFromCFData(record->body, false));
    outbox->timestamp = qint32(cfNumberToLong(record->meta.timestamp, false));
    // The stamp is the caller's to set: the one taken when the message was
    // written here, or the server's for one of another device.
    outbox->type = stringFromCFString(record->meta.type, false);
    // Direct assignment is allowed because no other thread has this object yet.
    outbox->bodyTextData = byteArrayFromCFData(record->meta.blob, false);
    outbox->setTempMsgId(stringFromCFString(record->meta.tempMsgId, false));
    outbox->ottl = qint32(cfNumberToLong(record->meta.ttl, false));
    outbox->cleanup = 0;
    outbox->sending = false;
    outbox->id = -1;
    return outbox;
}
