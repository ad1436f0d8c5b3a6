// Decoding received messages: unlocking, reading and verifying them.
#include "ApiMessageHelpers.h"

#include <cstdio>
#include <cstring>

using namespace pcore;

extern "C" {

/* ---- decoding ---- */

int32_t activeSessionOpenDecodeCtx(PeltoSessionHandle h, void *meta, int32_t incoming, CFDataRef body)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        if (!meta)
            return PELTO_ERR_VALIDATION;
        // An empty body gets a different code from a missing meta or ID, so the caller can tell
        // that there is nothing to decode yet.
        if (!body || CFDataGetLength(body) == 0)
            return PELTO_ERR_UNKNOWN;
        // The incoming flag alone decides which struct meta is read as. It has to match what the
        // caller passes, because the void pointer carries no type to check.
        const std::string id = incoming ? cfText(static_cast<PeltoInboxMetaStorage *>(meta)->msgID)
                                         : cfText(static_cast<PeltoOutboxMeta *>(meta)->msgId);
        if (id.empty())
            return PELTO_ERR_VALIDATION;
        if (s.decodes.count(id))
            return PELTO_OK; // already open: nothing is duplicated
        DecodeCtx d;
        d.incoming = incoming != 0;
        if (!parseBlob(body, d))
            return PELTO_ERR_CORRUPT_MESSAGE;
        // An outgoing message holds its own key sealed in bodyText, so it is decrypted right here
        // and needs no unlock call. An incoming one is stored locked until
        // activeSessionDecodeCtxUnlock succeeds.
        if (!incoming) {
            const auto *om = static_cast<PeltoOutboxMeta *>(meta);
            if (!openOutboxKey(s, dataBytes(om->bodyText), d.key))
                return PELTO_ERR_KEY_MISSING;
            const int32_t r = decryptBody(d);
            if (r != PELTO_OK)
                return r;
        }
        // Bounded as well; a context dropped here is simply opened again by its caller.
        while (s.decodes.size() >= 256)
            s.decodes.erase(s.decodes.begin());
        // The context is stored after parsing, and for outgoing messages decryption, has
        // succeeded, so a failed open leaves nothing behind and can be tried again.
        s.decodes.emplace(id, std::move(d));
        return PELTO_OK;
    });
}

// Works on a locked context, since the group ID and the header hash come from the header, which is
// readable without the message key.
int32_t activeSessionDecodeGetMeta(PeltoSessionHandle h, PeltoInboxMetaStorage *meta)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        // findDecode returns null for a null meta as well, so meta can be written to after this
        // check.
        DecodeCtx *d = findDecode(s, meta);
        if (!d)
            return PELTO_ERR_NO_DECODE_CTX;
        replaceString(meta->groupId, newString(jstr(d->header, "g")));
        replaceData(meta->ch, newData(hash(32, Bytes(), d->headerText)));
        return PELTO_OK;
    });
}

// Tells the caller which private key unlocks the message. A positive number is the ID of a
// one-time key to pass to activeSessionSetDecodeCtxKey, -1 means the session's own key will do,
// and 0 means there is no wrap for this device. A wrap with k 17 gives 17, and one with k 0 gives
// -1.
CFNumberRef activeSessionDecodeCtxGetKeyID(PeltoSessionHandle h, CFStringRef msgId, int32_t *status)
{
    return locked(h, status, CFNumberRef(nullptr), [&](Session &s) -> CFNumberRef {
        DecodeCtx *d = findDecode(s, msgId);
        if (!d) {
            setStatus(status, PELTO_ERR_NO_DECODE_CTX);
            return nullptr;
        }
        const json *w = myWrap(s, *d);
        if (!w)
            return newLong(0);
        const int64_t k = jint(*w, "k", 0);
        return newLong(k > 0 ? k : -1);
    });
}

// Unwraps the message key with a one-time key pair and leaves it in the context. The body stays
// encrypted until activeSessionDecodeCtxUnlock is called.
int32_t activeSessionSetDecodeCtxKey(PeltoSessionHandle h, CFStringRef msgId, CFDataRef privateKey,
                                     CFDataRef publicKey)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        DecodeCtx *d = findDecode(s, msgId);
        if (!d)
            return PELTO_ERR_NO_DECODE_CTX;
        const Bytes sk = dataBytes(privateKey), pk = dataBytes(publicKey);
        if (sk.size() != 32 || pk.size() != 32)
            return PELTO_ERR_VALIDATION;
        // The public key is recomputed from the private one and compared, so a mismatched pair is
        // refused before any unwrapping. The public key has no other use here.
        Bytes derived(32);
        crypto_scalarmult_base(derived.data(), sk.data());
        if (sodium_memcmp(derived.data(), pk.data(), 32) != 0)
            return PELTO_ERR_DECRYPT;
        return unwrapWith(s, *d, sk) ? PELTO_OK : PELTO_ERR_DECRYPT;
    });
}

int32_t activeSessionDecodeCtxUnlock(PeltoSessionHandle h, CFStringRef msgId, PeltoInboxMetaStorage *meta)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        DecodeCtx *d = findDecode(s, msgId);
        if (!d)
            return PELTO_ERR_NO_DECODE_CTX;
        // A second unlock succeeds without repeating the label comparison or the decryption.
        if (d->unlocked)
            return PELTO_OK;
        if (meta) {
            // The server's labels must match what the sender signed.
            if ((cfPresent(meta->senderUserID) && cfText(meta->senderUserID) != jstr(d->header, "from")) ||
                (cfPresent(meta->senderAppID) && cfText(meta->senderAppID) != jstr(d->header, "fromApp")) ||
                (cfPresent(meta->type) && cfText(meta->type) != jstr(d->header, "type")))
                return PELTO_ERR_CORRUPT_MESSAGE;
        }
        // A key of 32 bytes is already present when activeSessionSetDecodeCtxKey ran first; the
        // other sources are then skipped.
        if (d->key.size() != 32) {
            // bEnc is the message key that activeSessionDecodeGetUnlockMeta sealed after an
            // earlier unlock. It comes before the wraps, so a message can be reopened without its
            // one-time private key.
            if (meta && meta->bEnc && CFDataGetLength(meta->bEnc) > 0) {
                if (!localOpen(s, 'K', dataBytes(meta->bEnc), d->key) || d->key.size() != 32)
                    return PELTO_ERR_DECRYPT;
            } else {
                const json *w = myWrap(s, *d);
                if (!w)
                    return PELTO_ERR_DECRYPT;
                // A positive k means that the key was wrapped to a one-time key, which the
                // session's own key cannot open. This error asks the caller to supply that key and
                // unlock again.
                if (jint(*w, "k", 0) > 0)
                    return PELTO_ERR_KEY_MISSING;
                if (!unwrapWith(s, *d, s.boxSk))
                    return PELTO_ERR_DECRYPT;
            }
        }
        return decryptBody(*d);
    });
}

// Saves the results of an unlock in the meta record, sealed for local storage: the key under 'K',
// the text under 'S' and the countdown under 'T'. Opening uses the same letters, so they must stay
// in step with the readers.
int32_t activeSessionDecodeGetUnlockMeta(PeltoSessionHandle h, PeltoInboxMetaStorage *meta, CFNumberRef now)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        DecodeCtx *d = findDecode(s, meta);
        if (!d)
            return PELTO_ERR_NO_DECODE_CTX;
        if (!d->unlocked)
            return PELTO_ERR_NOT_UNLOCKED;
        replaceData(meta->bEnc, newData(localSeal(s, 'K', d->key)));
        // A message without text clears the field instead of storing a sealed empty text.
        replaceData(meta->bodyText, d->payload.hasText ? newData(localSeal(s, 'S', bytesOf(d->payload.text.data(),
                                                                                           d->payload.text.size())))
                                                       : nullptr);
        // The countdown starts once, with the time to live the sender signed (not the server's copy).
        int64_t ttl = jint(d->header, "ttl", 86400);
        // A signed value outside 1 to 604800 falls back to one day.
        if (ttl < 1 || ttl > 7 * 86400)
            ttl = 86400;
        int64_t state = lockedState(ttl);
        // A stored state takes the place of the initial one, so calling this again does not
        // restart a running countdown.
        if (meta->ttl)
            localOpenNumber(s, 'T', dataBytes(meta->ttl), state);
        // -1 and values below -3 stand for a countdown that has not begun. It becomes an end time:
        // now 1000000 with ttl 3600 gives 1003600. Without a positive now the state becomes -2,
        // which later calls leave alone, like 0, -3 and positive times.
        if (state == -1 || state < -3) {
            const int64_t t = cfLong(now, -1);
            state = t > 0 ? t + ttl : -2;
            replaceData(meta->ttl, newData(localSealNumber(s, 'T', state)));
        }
        return PELTO_OK;
    });
}

// Reads the sealed number straight from the meta record and needs no open context. The result can
// be one of the negative states as well as an end time.
CFNumberRef activeSessionDecodeDestructTime(PeltoSessionHandle h, PeltoInboxMetaStorage *meta, int32_t *status)
{
    return locked(h, status, CFNumberRef(nullptr), [&](Session &s) -> CFNumberRef {
        int64_t v = 0;
        if (!meta || !meta->ttl || !localOpenNumber(s, 'T', dataBytes(meta->ttl), v)) {
            setStatus(status, PELTO_ERR_DECRYPT);
            return nullptr;
        }
        return newLong(v);
    });
}

int32_t activeSessionUpdateDestructTime(PeltoSessionHandle h, PeltoInboxMetaStorage *meta, CFNumberRef time)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        if (!meta || !time)
            return PELTO_ERR_VALIDATION;
        // The number is stored without a range check. Storing -1 makes the next
        // activeSessionDecodeGetUnlockMeta start the countdown afresh.
        replaceData(meta->ttl, newData(localSealNumber(s, 'T', cfLong(time))));
        return PELTO_OK;
    });
}

// The verdict goes into meta->verifiedSender, 1 for verified and 2 otherwise. The call returns
// PELTO_OK for both, so callers have to read the field. The context need not be unlocked, since
// the signature covers the header text.
int32_t activeSessionDecodeVerifySender(PeltoSessionHandle h, PeltoInboxMetaStorage *meta, PeltoAppStorage *app)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        DecodeCtx *d = findDecode(s, meta);
        if (!d)
            return PELTO_ERR_NO_DECODE_CTX;
        int32_t state = 2; // the sender's keys must be fetched again
        if (app) {
            const std::string appId = appIdOf(s, app);
            const Bytes dsk = dataBytes(app->pubKey2), dbk = dataBytes(app->pubKey);
            const Bytes upk = dataBytes(app->key4);
            // The device must be the one the header names, and its signing key must have signed
            // this header.
            bool ok = appId == jstr(d->header, "fromApp") &&
                      verifyDetached(dsk, headerSignedText(d->headerText), d->signature);
            // When the record holds a 32-byte user key, the device must also be certified by it
            // for the user named in the header. Without such a key the device signature decides
            // alone.
            if (ok && upk.size() == 32)
                ok = verifyDetached(upk, certText(jstr(d->header, "from"), appId, dbk, dsk),
                                    dataBytes(app->ecSigningKeySig));
            if (ok)
                state = 1;
        }
        // The old number is released first, or each repeated check would leak one.
        releaseField(meta->verifiedSender);
        meta->verifiedSender = newInt(state);
        return PELTO_OK;
    });
}

CFStringRef activeSessionDecodeCachedText(PeltoSessionHandle h, CFDataRef cached, int32_t withId, CFStringRef msgId,
                                          int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        // A cached blob wins over msgId. It is tried as sealed text first and then as an outbox's
        // meta, because the two are sealed under different letters.
        if (cached && CFDataGetLength(cached) > 0) {
            Bytes plain;
            if (!localOpen(s, 'S', dataBytes(cached), plain)) {
                // An outbox's meta blob: its text follows the message key.
                Bytes meta;
                if (!localOpen(s, 'K', dataBytes(cached), meta) || meta.size() < 32) {
                    setStatus(status, PELTO_ERR_DECRYPT);
                    return nullptr;
                }
                // The first 32 bytes are the message key and must not reach the text: a 40-byte
                // blob yields 8 bytes of text.
                plain.assign(meta.begin() + 32, meta.end());
            }
            // An empty text returns null with no error set here, so null alone does not mean
            // failure. Bytes that are not valid UTF-8 also give null.
            return plain.empty() ? nullptr
                                 : CFStringCreateWithBytes(kCFAllocatorDefault, plain.data(),
                                                           static_cast<CFIndex>(plain.size()), kCFStringEncodingUTF8, 0);
        }
        // Without a cached blob the text comes from an open, unlocked context. With withId 0 the
        // result is null and no error is set.
        if (withId) {
            DecodeCtx *d = findDecode(s, msgId);
            if (!d) {
                setStatus(status, PELTO_ERR_NO_DECODE_CTX);
                return nullptr;
            }
            if (!d->unlocked) {
                setStatus(status, PELTO_ERR_NOT_UNLOCKED);
                return nullptr;
            }
            return d->payload.hasText ? secretString(d->payload.text) : nullptr;
        }
        return nullptr;
    });
}

CFDataRef activeSessionDecodeCtxGetAudioBody(PeltoSessionHandle h, CFStringRef msgId, int32_t *status)
{
    return locked(h, status, CFDataRef(nullptr), [&](Session &s) -> CFDataRef {
        DecodeCtx *d = findDecode(s, msgId);
        if (!d || !d->unlocked) {
            // d tells the two failures apart: a context that exists is merely locked, while a null
            // one was never opened or has been dropped.
            setStatus(status, d ? PELTO_ERR_NOT_UNLOCKED : PELTO_ERR_NO_DECODE_CTX);
            return nullptr;
        }
        if (!d->payload.hasAudio) {
            setStatus(status, PELTO_ERR_WRONG_CONTENT_KIND);
            return nullptr;
        }
        // viewData copies the bytes, so the audio stays valid after the context is closed.
        return viewData(*d, d->payload.audio);
    });
}

// 0 is returned for a message without attachments as well as on failure; status tells them apart.
int32_t activeSessionDecodeCtxGetNumAttach(PeltoSessionHandle h, CFStringRef msgId, int32_t *status)
{
    return locked(h, status, 0, [&](Session &s) -> int32_t {
        DecodeCtx *d = findDecode(s, msgId);
        if (!d || !d->unlocked) {
            setStatus(status, d ? PELTO_ERR_NOT_UNLOCKED : PELTO_ERR_NO_DECODE_CTX);
            return 0;
        }
        return static_cast<int32_t>(d->payload.attachments.size());
    });
}

PeltoAttachment *activeSessionDecodeCtxGetAttach(PeltoSessionHandle h, CFStringRef msgId, CFNumberRef index,
                                                 int32_t *status)
{
    return locked(h, status, static_cast<PeltoAttachment *>(nullptr), [&](Session &s) -> PeltoAttachment * {
        DecodeCtx *d = findDecode(s, msgId);
        if (!d || !d->unlocked) {
            setStatus(status, d ? PELTO_ERR_NOT_UNLOCKED : PELTO_ERR_NO_DECODE_CTX);
            return nullptr;
        }
        // index is the zero-based position in the decoded list, below the number from
        // activeSessionDecodeCtxGetNumAttach. The negative test comes first because the cast to
        // size_t would turn -1 into a huge value.
        const int32_t n = intFromNumber(index);
        if (n < 0 || static_cast<size_t>(n) >= d->payload.attachments.size()) {
            setStatus(status, PELTO_ERR_NO_ATTACHMENT);
            return nullptr;
        }
        auto *a = new PeltoAttachment{};
        // The bytes are a copy owned by the new record; peltoAttachmentFree releases both.
        a->bytes = viewData(*d, d->payload.attachments[n].second);
        return a;
    });
}

void peltoAttachmentFree(PeltoAttachment **attachment)
{
    if (!attachment || !*attachment)
        return;
    releaseField((*attachment)->bytes);
    delete *attachment;
    *attachment = nullptr;
}

// Drops the decrypted payload and the key with the context. Data and strings already handed out
// are separate copies and stay valid.
int32_t activeSessionCloseDecodeCtx(PeltoSessionHandle h, CFStringRef msgId)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        return s.decodes.erase(cfText(msgId)) ? PELTO_OK : PELTO_ERR_NO_DECODE_CTX;
    });
}

// The error code passed to locked shares the return value with the count, so callers must rule it
// out before using the number.
int32_t activeSessionOpenDecodeCtxCount(PeltoSessionHandle h)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION),
                  [&](Session &s) -> int32_t { return static_cast<int32_t>(s.decodes.size()); });
}

// The session itself is not read, but the call still goes through locked and so needs a valid
// handle.
CFStringRef activeSessionGetObscureMsgID(PeltoSessionHandle h, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &) -> CFStringRef { return newString(newId('o')); });
}

CFMutableArrayRef activeSessionDecodeGetUsers(PeltoSessionHandle h, CFStringRef msgId, PeltoInboxMetaStorage *meta,
                                              int32_t *status)
{
    (void)meta;
    return locked(h, status, static_cast<CFMutableArrayRef>(nullptr), [&](Session &s) -> CFMutableArrayRef {
        DecodeCtx *d = findDecode(s, msgId);
        if (!d || !d->unlocked) {
            setStatus(status, d ? PELTO_ERR_NOT_UNLOCKED : PELTO_ERR_NO_DECODE_CTX);
            return nullptr;
        }
        CFMutableArrayRef out = newRecordArray();
        // A member whose normalized ID is not valid is left out, apart from the special ID
        // "pelto". The array can therefore be shorter than the sender's member list, and positions
        // in the two do not correspond.
        for (const auto &m : d->payload.members) {
            const std::string uid = normalizeUserId(m.first);
            if (!validUserId(uid) && uid != "pelto")
                continue;
            // Keys come from validation only, never from what one member says of another.
            CFArrayAppendValue(out, newUserStorage(s, uid, Bytes()));
        }
        return out;
    });
}

// Computes no HMAC. It ties three statements of the sender together: the hash in the given user
// record, the signed header's "from", and the hash of the sender ID inside the encrypted payload.
// The last one is why the context has to be unlocked.
int32_t activeSessionDecodeCheckHMAC(PeltoSessionHandle h, CFStringRef msgId, PeltoUserStorage *sender)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        DecodeCtx *d = findDecode(s, msgId);
        if (!d)
            return PELTO_ERR_NO_DECODE_CTX;
        if (!d->unlocked)
            return PELTO_ERR_NOT_UNLOCKED;
        if (!sender)
            return PELTO_ERR_VALIDATION;
        const std::string from = jstr(d->header, "from");
        if (cfText(sender->userIDHash) != from || userHash(d->payload.senderId) != from)
            return PELTO_ERR_CORRUPT_MESSAGE;
        return PELTO_OK;
    });
}

// Turns a decoded message into an outbox around the same blob and key, without encrypting the body
// again. The key and text are sealed anew into its meta.
PeltoOutbox *activeSessionDecodeConvertOutbox(PeltoSessionHandle h, CFStringRef msgId, CFNumberRef timestamp,
                                              CFStringRef type, int32_t *status)
{
    return locked(h, status, static_cast<PeltoOutbox *>(nullptr), [&](Session &s) -> PeltoOutbox * {
        DecodeCtx *d = findDecode(s, msgId);
        if (!d || !d->unlocked) {
            setStatus(status, d ? PELTO_ERR_NOT_UNLOCKED : PELTO_ERR_NO_DECODE_CTX);
            return nullptr;
        }
        // A type given by the caller replaces the one in the header for this outbox; the signed
        // header inside the blob stays as it was.
        const std::string t = cfPresent(type) ? cfText(type) : jstr(d->header, "type");
        return newOutbox(s, d->blob.data(), d->key, cfLong(timestamp), t, jint(d->header, "ttl", 86400),
                         d->payload.hasText ? d->payload.text : SecureString());
    });
}

} // extern "C"
