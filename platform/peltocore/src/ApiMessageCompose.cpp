// Composing and sending messages.
#include "ApiMessageHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace pcore;

extern "C" {

/* ---- encoding ---- */

CFStringRef activeSessionBeginEncode(PeltoSessionHandle h, int32_t kind, CFStringRef groupId, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        // kind later indexes the six-entry major and minor tables in typeText, so a value outside
        // 0 to 5 has to stop here or it would read past their ends.
        if (kind < 0 || kind > 5) {
            setStatus(status, PELTO_ERR_WRONG_COMPOSE_TYPE);
            return nullptr;
        }
        // Contexts that callers never end are bounded: IDs sort by age, so the oldest go first.
        while (s.encodes.size() >= 64)
            s.encodes.erase(s.encodes.begin());
        // The counter is shared by all sessions and starts the ID as eight zero-padded hex digits,
        // so that string order follows creation order: 10 gives 0000000a, which sorts before
        // 00000010 for 16. The random tail keeps the ID from being guessed from the counter alone.
        static uint32_t counter = 0;
        char serial[9];
        std::snprintf(serial, sizeof serial, "%08x", ++counter);
        const std::string id = "c" + std::string(serial) + randomHex(12);
        // The context is created in place and the caller gets just its ID, which the other encode
        // calls take as ctxId until activeSessionEndEncode drops it.
        EncodeCtx &e = s.encodes[id];
        e.kind = kind;
        e.groupId = cfText(groupId);
        return newString(id);
    });
}

// Setting an empty text is accepted and clears hasText; compose then refuses the message unless it
// has audio or an attachment.
int32_t activeSessionEncodeSetText(PeltoSessionHandle h, CFStringRef text, CFStringRef ctxId)
{
    return withEncode(h, ctxId, [&](Session &, EncodeCtx &e) {
        e.text = cfSecret(text);
        e.hasText = !e.text.empty();
        // compose returns at once when a composed result exists, so each change to the context has
        // to drop it; otherwise the old text would still be handed out and posted.
        e.composed.reset();
        return PELTO_OK;
    });
}

int32_t activeSessionEncodeSetAudio(PeltoSessionHandle h, CFDataRef audio, CFStringRef ctxId)
{
    return withEncode(h, ctxId, [&](Session &, EncodeCtx &e) {
        e.audio = dataBytes(audio);
        e.hasAudio = !e.audio.empty();
        e.composed.reset();
        return PELTO_OK;
    });
}

int32_t activeSessionEncodeSetTTL(PeltoSessionHandle h, CFNumberRef ttl, CFStringRef ctxId)
{
    return withEncode(h, ctxId, [&](Session &, EncodeCtx &e) {
        // The fallback of -1 lies outside the accepted range of 1 to 604800 (seven days of 86400
        // seconds), so a missing number is refused instead of becoming a real time to live.
        const int64_t v = cfLong(ttl, -1);
        if (v < 1 || v > 7 * 86400)
            return PELTO_ERR_BAD_TTL;
        e.ttl = v;
        e.composed.reset();
        return PELTO_OK;
    });
}

// Attachments are keyed by slot, and typeText walks them in slot order. A used slot is refused,
// not overwritten: to replace an attachment, remove it first. A failed call leaves the context and
// its composed result as they were.
int32_t activeSessionEncodeAddAttachment(PeltoSessionHandle h, CFDataRef bytes, int32_t kind, CFNumberRef slot,
                                         CFStringRef ctxId)
{
    return withEncode(h, ctxId, [&](Session &, EncodeCtx &e) {
        if (!bytes || CFDataGetLength(bytes) == 0)
            return PELTO_ERR_VALIDATION;
        const int32_t sl = intFromNumber(slot);
        if (e.attachments.count(sl))
            return PELTO_ERR_SLOT_USED;
        if (e.attachments.size() >= kMaxAttachments)
            return PELTO_ERR_TOO_MANY_ATTACHMENTS;
        Attachment a;
        a.kind = kind;
        a.bytes = CFHold(bytes);
        e.attachments[sl] = std::move(a);
        e.composed.reset();
        return PELTO_OK;
    });
}

// The other attachments keep their slot numbers, and the freed slot can be filled again. An empty
// slot is an error and leaves the composed result in place.
int32_t activeSessionEncodeRemoveAttachment(PeltoSessionHandle h, CFNumberRef slot, CFStringRef ctxId)
{
    return withEncode(h, ctxId, [&](Session &, EncodeCtx &e) {
        if (e.attachments.erase(intFromNumber(slot)) == 0)
            return PELTO_ERR_NO_ATTACHMENT;
        e.composed.reset();
        return PELTO_OK;
    });
}

// The recipient is built completely in a local value and joins the context at the very end, so an
// error on any device leaves the recipient list unchanged.
int32_t activeSessionEncodeAddRecipient(PeltoSessionHandle h, PeltoUserStorage *user, CFStringRef ctxId)
{
    return withEncode(h, ctxId, [&](Session &s, EncodeCtx &e) {
        if (!user || !cfPresent(user->userIDHash))
            return PELTO_ERR_NO_RECIPIENT;
        Recipient r;
        r.uh = cfText(user->userIDHash);
        Bytes plain;
        // If the sealed ID is missing or does not open, uid stays empty and the recipient is known
        // by its hash alone.
        if (user->userIDSec && localOpen(s, 'S', dataBytes(user->userIDSec), plain))
            r.uid = stringOf(plain);
        r.upk = dataBytes(user->userSigningKey);
        if (user->apps) {
            for (CFIndex i = 0; i < CFArrayGetCount(user->apps); ++i) {
                const auto *a = static_cast<const PeltoAppStorage *>(CFArrayGetValueAtIndex(user->apps, i));
                if (!a)
                    continue;
                DeviceKeys d;
                d.appId = appIdOf(s, a);
                d.dbk = dataBytes(a->pubKey);
                d.dsk = dataBytes(a->pubKey2);
                // A device with a missing ID or keys of the wrong size is skipped and the others
                // still count, whereas a bad signature below rejects the whole recipient.
                if (d.appId.empty() || d.dbk.size() != 32 || d.dsk.size() != 32)
                    continue;
                // The device must be certified by the user's key.
                if (!verifyDetached(r.upk, certText(r.uh, d.appId, d.dbk, d.dsk), dataBytes(a->ecSigningKeySig)))
                    return PELTO_ERR_BAD_KEY_SIGNATURE;
                // The one-time key is optional. key1 holds its ID as decimal text, key2 the public
                // key and key3 the device's signature over both. Text such as "abc" parses to 0,
                // which is not a valid ID; the device is then kept without a one-time key and
                // compose wraps to dbk instead.
                const std::string idText = stringOf(dataBytes(a->key1));
                const Bytes pub = dataBytes(a->key2);
                if (!idText.empty() && pub.size() == 32) {
                    const int64_t id = std::strtoll(idText.c_str(), nullptr, 10);
                    if (id > 0) {
                        if (!verifyDetached(d.dsk, otkText(d.appId, id, pub), dataBytes(a->key3)))
                            return PELTO_ERR_BAD_KEY_SIGNATURE;
                        d.otkId = id;
                        d.otkPub = pub;
                    }
                }
                r.devices.push_back(std::move(d));
            }
        }
        // Adding the same user again replaces the earlier entry at its position, so refreshed keys
        // take effect and no device receives two wraps through a duplicate recipient.
        for (auto &old : e.recipients) {
            if (old.uh == r.uh) {
                old = std::move(r);
                e.composed.reset();
                return PELTO_OK;
            }
        }
        e.recipients.push_back(std::move(r));
        e.composed.reset();
        return PELTO_OK;
    });
}

// With the mode on, compose leaves the other recipients out of the encrypted member list; their
// devices still get a wrapped key.
int32_t activeSessionEncodeSetBccMode(PeltoSessionHandle h, int32_t bcc, CFStringRef ctxId)
{
    return withEncode(h, ctxId, [&](Session &, EncodeCtx &e) {
        e.bcc = bcc != 0;
        e.composed.reset();
        return PELTO_OK;
    });
}

// Call this before composing to resend an outbox under its old post ID: "t" plus 32 hex digits
// becomes "p" plus the same digits, and compose keeps a post ID that is already set. Text of
// another shape is refused.
int32_t activeSessionEncodeSetOutboxId(PeltoSessionHandle h, CFStringRef tempMsgId, CFStringRef ctxId)
{
    return withEncode(h, ctxId, [&](Session &, EncodeCtx &e) {
        const std::string postId = postIdForTemp(cfText(tempMsgId));
        if (postId.empty())
            return PELTO_ERR_VALIDATION;
        e.postId = postId;
        e.composed.reset();
        return PELTO_OK;
    });
}

int32_t activeSessionEndEncode(PeltoSessionHandle h, CFStringRef ctxId)
{
    // st just satisfies locked; callers see the returned value, not st.
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        // erase returns the number of entries removed, so ending a context twice reports
        // PELTO_ERR_NO_ENCODE_CTX the second time.
        return s.encodes.erase(cfText(ctxId)) ? PELTO_OK : PELTO_ERR_NO_ENCODE_CTX;
    });
}

PeltoOutbox *activeSessionEncodeGetOutbox(PeltoSessionHandle h, int32_t *status, CFNumberRef time, CFStringRef ctxId)
{
    return locked(h, status, static_cast<PeltoOutbox *>(nullptr), [&](Session &s) -> PeltoOutbox * {
        auto it = s.encodes.find(cfText(ctxId));
        if (it == s.encodes.end()) {
            setStatus(status, PELTO_ERR_NO_ENCODE_CTX);
            return nullptr;
        }
        // The outbox and the receipt share one composed result. Whichever is asked for first does
        // the encryption, and the other reuses the same blob, key and post ID as long as no setter
        // runs in between.
        const int32_t st = compose(s, it->second);
        if (st != PELTO_OK) {
            setStatus(status, st);
            return nullptr;
        }
        const Composed &c = *it->second.composed;
        // The temporary ID is derived from the post ID, so giving it to
        // activeSessionEncodeSetOutboxId later leads back to the same post ID.
        return newOutbox(s, c.blob.data(), c.key, cfLong(time), c.type, c.ttl, it->second.text,
                         tempIdForPost(c.postId));
    });
}

PeltoComposeReceipt *activeSessionEncodeGetReceipt(PeltoSessionHandle h, int32_t *status, CFNumberRef time,
                                                   CFStringRef ctxId)
{
    (void)time;
    return locked(h, status, static_cast<PeltoComposeReceipt *>(nullptr), [&](Session &s) -> PeltoComposeReceipt * {
        auto it = s.encodes.find(cfText(ctxId));
        if (it == s.encodes.end()) {
            setStatus(status, PELTO_ERR_NO_ENCODE_CTX);
            return nullptr;
        }
        const int32_t st = compose(s, it->second);
        if (st != PELTO_OK) {
            setStatus(status, st);
            return nullptr;
        }
        auto *r = new PeltoComposeReceipt{};
        // The receipt holds its own reference, so the blob outlives the encode context.
        // freePeltoComposeReceipt gives it back.
        r->blob = retained(it->second.composed->blob.data());
        r->request = newString(it->second.composed->request);
        return r;
    });
}

CFStringRef peltoPostMessageResult(PeltoSessionHandle h, CFDataRef reply, int32_t *status, int32_t *serverCode)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &) -> CFStringRef {
        json j;
        if (!parseJson(reply, j)) {
            setStatus(status, PELTO_ERR_VALIDATION);
            // -2 tells the caller that the reply could not be parsed at all, as opposed to a code
            // that the server sent.
            setStatus(serverCode, -2);
            return nullptr;
        }
        const int32_t code = replyCode(j);
        setStatus(serverCode, code);
        // A nonzero server code returns null without setting status here, so callers have to look
        // at serverCode as well.
        return code == 0 ? newString(jstr(j, "sid")) : nullptr;
    });
}

// Needs no session. It returns 1 when the reply carries both time fields as integers; otherwise it
// returns 0 and leaves the outputs untouched. Either output may be null.
int32_t peltoPostMessageStamp(CFDataRef reply, int64_t *second, int32_t *msec)
{
    json j;
    if (!parseJson(reply, j) || replyCode(j) != 0)
        return 0;
    const auto t = j.find("t");
    const auto ms = j.find("ms");
    if (t == j.end() || ms == j.end() || !t->is_number_integer() || !ms->is_number_integer())
        return 0;
    if (second)
        *second = t->get<int64_t>();
    if (msec)
        *msec = static_cast<int32_t>(std::clamp<int64_t>(ms->get<int64_t>(), 0, 999));
    return 1;
}

// Each field is retained, so the caller keeps its own references and frees the record with
// freePeltoOutboxMeta. A record that *out already points to is overwritten, not released.
void initPeltoOutboxMeta(CFStringRef msgId, CFStringRef groupId, CFStringRef type, CFNumberRef timestamp,
                         CFDataRef bodyText, CFNumberRef ttl, PeltoOutboxMeta **out)
{
    if (!out)
        return;
    auto *m = new PeltoOutboxMeta{};
    m->msgId = retained(msgId);
    m->groupId = retained(groupId);
    m->type = retained(type);
    m->timestamp = retained(timestamp);
    m->bodyText = retained(bodyText);
    m->ttl = retained(ttl);
    *out = m;
}

// The caller's pointer is set to null at the end, so a second call does nothing.
void freePeltoOutboxMeta(PeltoOutboxMeta **meta)
{
    if (!meta || !*meta)
        return;
    PeltoOutboxMeta *m = *meta;
    releaseField(m->msgId);
    releaseField(m->groupId);
    releaseField(m->type);
    releaseField(m->timestamp);
    releaseField(m->bodyText);
    releaseField(m->ttl);
    delete m;
    *meta = nullptr;
}

// Releases what newOutbox created or retained, including the fields of the embedded meta.
void freePeltoOutbox(PeltoOutbox **outbox)
{
    if (!outbox || !*outbox)
        return;
    PeltoOutbox *o = *outbox;
    releaseField(o->body);
    releaseField(o->meta.timestamp);
    releaseField(o->meta.type);
    releaseField(o->meta.blob);
    releaseField(o->meta.tempMsgId);
    releaseField(o->meta.ttl);
    delete o;
    *outbox = nullptr;
}

void freePeltoComposeReceipt(PeltoComposeReceipt **receipt)
{
    if (!receipt || !*receipt)
        return;
    releaseField((*receipt)->blob);
    releaseField((*receipt)->request);
    delete *receipt;
    *receipt = nullptr;
}

} // extern "C"
