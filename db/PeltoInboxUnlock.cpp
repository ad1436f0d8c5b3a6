// Opening an incoming message: its key pair, the core's unlock, recipients,
// the destruct countdown, the integrity check and the sender check.

#include "db/PeltoInbox.h"

#include <QMutexLocker>

#include <memory>

#include "app/PeltoCoreBridge.h"
#include "db/PeltoApp.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoError.h"
#include "db/PeltoKeyPair.h"
#include "db/PeltoSessionLinks.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserWrappers.h"

namespace PeltoCore {

namespace {

const char integrityErrorText[] =
    "Automatic message integrity check failed. If the problem persists, please contact support";

// Owns the core's meta record for the length of one call, so each return path frees it. The
// pointer can be null, which is why results are read only after a check. Copying one of these
// would free the record twice.
struct MetaRecord
{
    explicit MetaRecord(const PeltoInbox *inbox) : meta(inbox->metaStorage()) {}
    ~MetaRecord()
    {
        if (meta)
            freeInboxMetaStorage(&meta);
    }
    PeltoInboxMetaStorage *meta;
};

} // namespace

// --- Core calls -----------------------------------------------------------------------

int PeltoInbox::decodeMeta()
{
    // The same record carries the message's values to the core and brings the results back, so
    // they are copied out before it goes out of scope.
    MetaRecord record(this);
    const int status = activeSessionDecodeGetMeta(activeSessionHandle(), record.meta);
    if (status == 1 && record.meta) {
        const QByteArray sealedCh = byteArrayFromCFData(record.meta->ch, false);
        {
            QMutexLocker guard(&fieldGuard);
            ch = sealedCh;
        }
        // Read by the download before the message is listed.
        groupId = stringFromCFString(record.meta->groupId, false);
    }
    return status;
}

// Stores what the core hands over at an unlock: the body text, the sealed body key and the sealed
// time to live. A status that is not an error is enough here, while decodeMeta insists on 1. After
// an error the previous values stay as they were.
int PeltoInbox::unlockMeta(qint64 now)
{
    MetaRecord record(this);
    CFNumberRef nowCF = cfNumberFromLong(now);
    const int status = activeSessionDecodeGetUnlockMeta(activeSessionHandle(), record.meta, nowCF);
    releaseCFValues({nowCF});
    if (!peltoIsError(status) && record.meta) {
        const QByteArray key = byteArrayFromCFData(record.meta->bEnc, false);
        const QByteArray sealedTtlValue = byteArrayFromCFData(record.meta->ttl, false);
        setUnlockedBodyText(byteArrayFromCFData(record.meta->bodyText, false));
        // Both values change under one lock, so a reader that copies them together cannot pair a
        // new key with an old time to live.
        QMutexLocker guard(&fieldGuard);
        bEnc = key;
        ttl = sealedTtlValue;
    }
    return status;
}

// The result counts only when *status is 1; unlockOpened returns before looking at it otherwise.
qint64 PeltoInbox::decodeCtxKeyId(const QString &id_, int *status)
{
    CFStringRef idCF = cfStringFromString(id_);
    int32_t st = 0;
    CFNumberRef key = activeSessionDecodeCtxGetKeyID(activeSessionHandle(), idCF, &st);
    releaseCFValues({idCF});
    *status = st;
    return cfNumberToLong(key, true);
}

// The status decides what takeFittingKeyPair does with the pair: 1 keeps it, -19 or -2 deletes its
// row, and another value ends the search. The key must not be null.
int PeltoInbox::setDecodeCtxKey(const QString &id_, PeltoKeyPair *key)
{
    CFStringRef idCF = cfStringFromString(id_);
    CFDataRef privateCF = cfDataFromByteArray(key->privateKey);
    CFDataRef publicCF = cfDataFromByteArray(key->publicKey);
    const int status = activeSessionSetDecodeCtxKey(activeSessionHandle(), idCF, privateCF, publicCF);
    releaseCFValues({idCF, privateCF, publicCF});
    return status;
}

int PeltoInbox::unlockDecodeCtx(const QString &id_)
{
    MetaRecord record(this);
    CFStringRef idCF = cfStringFromString(id_);
    const int status = activeSessionDecodeCtxUnlock(activeSessionHandle(), idCF, record.meta);
    releaseCFValues({idCF});
    return status;
}

QList<PeltoUser *> PeltoInbox::recipientsFromCore(const QString &id_, int *status)
{
    MetaRecord record(this);
    CFStringRef idCF = cfStringFromString(id_);
    int32_t st = 0;
    CFMutableArrayRef storages = activeSessionDecodeGetUsers(activeSessionHandle(), idCF, record.meta, &st);
    releaseCFValues({idCF});
    *status = st;
    QList<PeltoUser *> users;
    if (storages) {
        // Users are built unless the status is an error, but the core's array is freed either way.
        if (!peltoIsError(st))
            users = PeltoUser::fromStorageArray(storages, false, false);
        PeltoUserStorageFreeArray(storages);
    }
    return users;
}

// Without a known sender the core gets a null user, so the sender should be resolved first;
// unlockOpened does that while it walks the recipients.
int PeltoInbox::checkHmac(const QString &id_)
{
    PeltoUser *from = sender();
    PeltoUserStorage *storage = from ? PeltoUser::toUserStorage(from) : nullptr;
    CFStringRef idCF = cfStringFromString(id_);
    const int status = activeSessionDecodeCheckHMAC(activeSessionHandle(), idCF, storage);
    releaseCFValues({idCF});
    if (storage)
        PeltoUserStorageFree(&storage);
    return status;
}

// Gives two results: the returned status says whether the core could do the check, and
// verifiedSender holds its finding. The change is only marked as modified here; checkSender saves
// it.
int PeltoInbox::verifySender(PeltoApp *app)
{
    int32_t contextStatus = 0;
    PeltoActiveContext *context = activeSessionGetActiveContext(activeSessionHandle(), &contextStatus);
    PeltoAppStorage *appStorage = coreAppStorage(app, peltoIsError(contextStatus) ? nullptr : context);
    MetaRecord record(this);
    const int status = activeSessionDecodeVerifySender(activeSessionHandle(), record.meta, appStorage);
    if (appStorage)
        freePeltoAppStorage(&appStorage);
    if (!peltoIsError(status) && record.meta) {
        verifiedSender = cfNumberToInt(record.meta->verifiedSender, false);
        modified = true;
    }
    return status;
}

// --- Unlocking ------------------------------------------------------------------------

std::unique_ptr<PeltoKeyPair> PeltoInbox::takeFittingKeyPair(qint64 keyId)
{
    // The pairs come ordered by timestamp, oldest first, and belong to this method. With pairs of
    // times 10, 20 and 30 and core answers -19 and then 1, the row of 10 is deleted, 20 is
    // returned, and 30 is freed from memory with its row left in place.
    QList<PeltoKeyPair *> pairs = PeltoKeyPair::keyPairsByIdentifier(keyId);
    std::unique_ptr<PeltoKeyPair> fitting;
    while (!pairs.isEmpty() && !fitting) {
        std::unique_ptr<PeltoKeyPair> pair(pairs.takeFirst());
        const int status = setDecodeCtxKey(msgId(), pair.get());
        if (status == 1) {
            fitting = std::move(pair);
        } else if (status == -19 || status == -2) {
            // A pair the core proved wrong for this message, or refused as
            // malformed, goes; the younger ones of the identifier are tried.
            PeltoKeyPair::deleteByIdentifierAndTimestamp(keyId, pair->timestamp);
        } else {
            break; // no context or no session: no pair is to blame
        }
    }
    qDeleteAll(pairs);
    return fitting;
}

int PeltoInbox::unlock(bool startCountdown, int unused)
{
    Q_UNUSED(unused);
    // Declared before the context is opened, so that this use spans the opening, the unlock steps
    // and the closing request after a refusal.
    DecodeUse use(this);
    const int status = openDecodeCtx(encryptedBody());
    if (status != 1)
        return status;
    const int unlocked = unlockOpened(use, startCountdown);
    // A refused opening (no fitting key pair, a core refusal) leaves nothing
    // in the core: the context opened above closes once this decode ends,
    // unless another opening keeps it.
    if (unlocked != 1)
        closeUnopened(false);
    return unlocked;
}

// Runs the core steps in their fixed order: key identifier, key pair, context unlock, recipients,
// and then the destruct time and checks if the countdown starts. A result other than 1 makes
// unlock() ask for the context to be closed.
int PeltoInbox::unlockOpened(const DecodeUse &use, bool startCountdown)
{
    int status = 1;
    const QString id_ = msgId();
    const qint64 keyId = decodeCtxKeyId(id_, &status);
    if (status != 1)
        return status;
    // Both values mean that no key is named. Another negative identifier passes on, but the test
    // for keyId > 0 below then skips the key pair search.
    if (keyId == 0 || keyId == -2)
        return -19;

    std::unique_ptr<PeltoKeyPair> key;
    // A sealed body key is already there when an earlier unlockMeta stored one. The pair's row is
    // then not looked up, and `key` stays null.
    if (keyId > 0 && sealedBodyKey().isEmpty()) {
        key = takeFittingKeyPair(keyId);
        if (!key)
            return -16;
    }

    status = unlockDecodeCtx(id_);
    if (status != 1)
        return status;
    const QList<PeltoUser *> named = recipientsFromCore(id_, &status);
    {
        QMutexLocker guard(&fieldGuard);
        recipients = named;
    }
    if (status != 1)
        return status;
    if (named.isEmpty())
        return -26;
    for (PeltoUser *recipient : named) {
        recipient->save();
        PeltoUser *none = nullptr;
        // The exchange succeeds only while no sender is set, so one thread fills in the sender and
        // its app, and an existing sender is not replaced.
        if (recipient->userIDHash == senderUserID && senderUser.compare_exchange_strong(none, recipient)) {
            senderAppObject = recipient->appByHash(senderAppID);
            modified = true;
            save();
        }
    }
    // The download takes this path when it needs just the members of a conversation: the
    // recipients are known now, and the message stays unread with no countdown.
    if (!startCountdown) {
        modified = true;
        save();
        return status;
    }

    unlockMeta(PeltoClockLink::currentTime());
    // The cache may still hold the locked state that the download read. Back at 0, it lets
    // keepDecodedDestructTime store the new time instead of taking the old value for a newer one
    // from another thread.
    destructTimeCache = 0;
    int time = decodeDestructTime(&status);
    if (status == 1)
        time = keepDecodedDestructTime(time);
    const int hmac = checkHmac(id_);
    if (hmac != 1) {
        PeltoError error;
        error.setAndSave(hmac, QString::fromLatin1(integrityErrorText), this, nullptr);
    }
    if (status != 1)
        return status;

    // Placed after the status check, so a failed time decode does not start the key's expiry.
    // `key` is null when the body key was already stored.
    if (key && keyId > 0)
        key->startExpiryOnUse();
    if (convo) {
        convo->decrementUnread();
        convo->lowerNextExpiry(time);
        emit convo->messages()->changedItem(this);
    }
    keepOpened(use);
    if (PeltoSessionLinks::syncMessage)
        PeltoSessionLinks::syncMessage(this);
    else
        needsSync = true; // told to the server by the state sync at the next login
    modified = true;
    save();
    checkSender(false);
    return status;
}

PeltoApp *PeltoInbox::senderApp()
{
    PeltoUser *from = sender();
    PeltoApp *app = senderAppObject.load();
    if (!from || app)
        return app;
    app = from->appByHash(senderAppID);
    PeltoApp *none = nullptr;
    // If another thread was first, the failed exchange puts that thread's app into `none`, and
    // both callers get the same object. Saving is then left to the winner.
    if (app && !senderAppObject.compare_exchange_strong(none, app))
        return none;
    save();
    return app;
}

int PeltoInbox::checkSender(bool drop)
{
    DecodeUse use(this);
    // A context that cannot be opened ends the check with state 5, as a refusal by the core does
    // below; the caller gets 1, since there is nothing to wait for.
    if (openForDecode(use) != 1) {
        modified = true;
        verifiedSender = 5;
        return 1;
    }
    if (verifySender(senderApp()) != 1) {
        modified = true;
        verifiedSender = 5;
    }
    save();
    // State 2 means the sender's keys are needed first. Without drop the message is queued for a
    // key update and 0 is returned; with drop the waiting ends, and the state moves from 2 to 4.
    if (verifiedSender == 2) {
        if (!drop) {
            if (PeltoSessionLinks::queueKeyUpdate)
                PeltoSessionLinks::queueKeyUpdate(sender(), this);
            return 0;
        }
        modified = true;
        verifiedSender = 4;
        save();
        return 1;
    }
    if (drop)
        dropContent();
    return 1;
}

} // namespace PeltoCore
