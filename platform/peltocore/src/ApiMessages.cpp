// Composing, sending, checking, downloading, opening and acknowledging messages.
#include "MessageCrypto.h"

#include <cstdio>
#include <cstring>

using namespace pcore;

namespace {

// Runs f on the encode context; its result is the status.
template <typename F>
int32_t withEncode(PeltoSessionHandle h, CFStringRef ctxId, F f)
{
    // st merely gives locked a place to write. Callers of withEncode see the return value, which
    // is the no-session fallback, the missing-context error or what f returned.
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        auto it = s.encodes.find(cfText(ctxId));
        if (it == s.encodes.end())
            return PELTO_ERR_NO_ENCODE_CTX;
        // f gets a reference into s.encodes, so it must not erase the context or keep the
        // reference after the lock is released.
        return f(s, it->second);
    });
}

// Both tables are indexed by the kind of the encode context and need one entry per kind, 0 to 5.
// activeSessionBeginEncode checks that range, so a new kind means changing the check and both
// tables together. A minor of "x" means that the second character depends on the attachments.
const char *kMajors[] = {"1", "2", "3", "3", "4", "5"};
const char *kMinors[] = {"x", "x", "4", "x", "x", "x"};

// Builds the four-character type. Kind 0 gives "1000" without attachments and "1100" with them;
// kind 2 has the fixed minor "4" and gives "3400" either way.
std::string typeText(int32_t kind, bool attachments)
{
    const std::string minor = kMinors[kind];
    return std::string(kMajors[kind]) + (minor != "x" ? minor : (attachments ? "1" : "0")) + "00";
}

// Prefers the locally sealed application ID and falls back to the text of appIDHash when there is
// none or it does not open. a must not be null; both callers check that first.
std::string appIdOf(Session &s, const PeltoAppStorage *a)
{
    Bytes plain;
    if (a->appIDSec && localOpen(s, 'S', dataBytes(a->appIDSec), plain))
        return stringOf(plain);
    return cfText(a->appIDHash);
}

// Builds the finished message once: it collects the devices, serializes the payload, wraps a new
// message key for each device, writes and signs the header, and prepares the post request. The
// result is kept in e.composed, so the outbox and the receipt of one context share the same blob
// and key.
int32_t compose(Session &s, EncodeCtx &e)
{
    // Each setter that changes the content, the recipients or the time to live resets composed,
    // which is why a kept result can be returned as it is. A new setter must do the same or an
    // outdated message goes out.
    if (e.composed)
        return PELTO_OK;
    if (!e.hasText && !e.hasAudio && e.attachments.empty())
        return PELTO_ERR_EMPTY_MESSAGE;
    // These pointers refer to entries inside e.recipients, so the recipients must not change until
    // the wraps are made. The sending device gets no wrap, because it reads its own copy with the
    // key sealed in the outbox; other devices of the same user do get one.
    std::vector<const DeviceKeys *> devices;
    for (const auto &r : e.recipients)
        for (const auto &d : r.devices)
            if (d.appId != s.appId)
                devices.push_back(&d);
    if (devices.empty())
        return PELTO_ERR_NO_RECIPIENTS;

    // The member list travels inside the encrypted payload. The sender comes first and is left out
    // of the loop so as not to appear twice; in bcc mode the sender is the sole entry, so the
    // other recipients are not listed there.
    std::vector<std::pair<std::string, Bytes>> members;
    members.emplace_back(s.uid, s.userPk);
    if (!e.bcc) {
        for (const auto &r : e.recipients)
            if (r.uh != s.uh)
                members.emplace_back(r.uid, r.upk);
    }
    Buffer plain = serializePayload(e, s.uid, members);
    if (!plain.data())
        return PELTO_ERR_INTERNAL;

    // The message key and the nonce prefix np are drawn anew for each composition, so a message
    // that was edited and composed again does not reuse the key of the earlier one.
    auto c = std::make_unique<Composed>();
    c->key.assign(32, 0);
    randombytes_buf(c->key.data(), 32);
    Bytes np(16);
    randombytes_buf(np.data(), 16);

    // One temporary key pair serves the wraps of this message. The public half goes into the
    // header as epk, where unwrapWith reads it; the private half stays in this function.
    Bytes epk(32), esk(32);
    crypto_box_keypair(epk.data(), esk.data());
    json wraps = json::array();
    json to = json::array();
    for (const DeviceKeys *d : devices) {
        // A one-time key is used when the recipient's record carried a verified one, otherwise the
        // device's long-term key dbk. The choice is recorded in "k": the one-time key's ID, or 0
        // for the long-term key, which activeSessionDecodeCtxGetKeyID reads on the other side.
        const bool otk = d->otkId > 0 && d->otkPub.size() == 32;
        const Bytes w = wrapKey(esk, epk, otk ? d->otkPub : d->dbk, d->appId, c->key);
        // A device whose key cannot be wrapped is left out, and the message still goes to the
        // others. It is missing from both wraps and to, so the two lists name the same devices.
        // Composition fails when no wrap at all could be made.
        if (w.empty())
            continue;
        wraps.push_back({{"a", d->appId}, {"k", otk ? d->otkId : 0}, {"w", b64(w)}});
        to.push_back(d->appId);
    }
    if (wraps.empty())
        return PELTO_ERR_NO_RECIPIENTS;
    c->type = typeText(e.kind, !e.attachments.empty());
    c->ttl = e.ttl;
    const int64_t now = static_cast<int64_t>(time(nullptr));
    // The ciphertext length must be known now, because it is written into the header before
    // anything is encrypted.
    const size_t clen = cipherLength(plain.size());
    // The chunk hash has a fixed width, so the header's length is known before sealing
    // and the body can be sealed straight into its place in the message.
    json header = {{"v", 1},        {"from", s.uh},     {"fromApp", s.appId}, {"t", now},
                   {"ttl", e.ttl},  {"type", c->type},  {"g", e.groupId},     {"np", b64(np)},
                   {"clen", clen},  {"chunk", kChunk},  {"ch", std::string(64, '0')},
                   {"epk", b64(epk)}, {"wraps", wraps}};
    const size_t hlen = dumpAscii(header).size();
    // Layout of the message: 4 bytes PEM1, 4 bytes header length, the header, a 64-byte signature,
    // then the ciphertext. With a header of 600 bytes the signature starts at 608 and the
    // ciphertext at 672.
    Buffer blob(8 + hlen + 64 + clen);
    if (!blob.data())
        return PELTO_ERR_INTERNAL;
    std::string ch;
    encryptChunks(c->key, np, plain.data(), plain.size(), blob.data() + 8 + hlen + 64, ch);
    plain.reset();
    // The real hash replaces 64 zeros, so the header text has to be produced again.
    header["ch"] = ch;
    const std::string headerText = dumpAscii(header);
    // The ciphertext already sits at an offset computed from hlen. If the final header had another
    // length, it would overlap the signature or leave a gap, so composition stops here.
    if (headerText.size() != hlen)
        return PELTO_ERR_INTERNAL;
    // Signing comes after the hash is filled in, so the signature covers the chunk hash and
    // through it ties the ciphertext to the sender's device key.
    const Bytes sig = signDetached(s.signSk, headerSignedText(headerText));
    unsigned char *b = blob.data();
    std::memcpy(b, "PEM1", 4);
    // Writes the length with its lowest byte first, whatever the byte order of the machine: 600 is
    // 0x258 and becomes 58 02 00 00.
    for (int i = 0; i < 4; ++i)
        b[4 + i] = static_cast<unsigned char>((static_cast<uint32_t>(hlen) >> (8 * i)) & 0xff);
    std::memcpy(b + 8, headerText.data(), hlen);
    std::memcpy(b + 8 + hlen, sig.data(), 64);
    const size_t total = blob.size();
    // CFData takes over the buffer without a copy and will release it with free, so the memory
    // behind Buffer must come from malloc.
    CFDataRef data = CFDataCreateWithBytesNoCopy(kCFAllocatorDefault, blob.data(), static_cast<CFIndex>(total),
                                                 kCFAllocatorMalloc);
    if (!data)
        return PELTO_ERR_INTERNAL;
    // Ownership is given up only after CFData was created. Releasing earlier would leak the buffer
    // on the failure path above, and not releasing would free it twice.
    blob.release();
    c->blob = CFHold(data, false);
    // The request describes the blob by hash and size and does not contain it; the receipt hands
    // out the two side by side.
    json body = {{"g", e.groupId}, {"type", c->type}, {"ttl", e.ttl}, {"to", to},
                 {"bh", blobHeadHash(c->blob.bytes(), total)}, {"size", total}};
    c->request = sessionRequest(s, "post", body);
    // Stored as the last step, so a failure on the way leaves no half-built result and the next
    // call starts over.
    e.composed = std::move(c);
    return PELTO_OK;
}

// Returns a pointer into s.decodes, or null if the message is not open. It is good only while the
// session is locked and the entry has not been erased.
DecodeCtx *findDecode(Session &s, CFStringRef msgId)
{
    auto it = s.decodes.find(cfText(msgId));
    return it == s.decodes.end() ? nullptr : &it->second;
}

// Looks up by msgID, the ID under which activeSessionOpenDecodeCtx files incoming messages. A null
// meta gives null, so callers report it as a missing context.
DecodeCtx *findDecode(Session &s, const PeltoInboxMetaStorage *meta)
{
    return meta ? findDecode(s, meta->msgID) : nullptr;
}

// Finds the wrap addressed to this device by its application ID. Null means that the message was
// not encrypted for this device.
const json *myWrap(Session &s, const DecodeCtx &d)
{
    for (const auto &w : d.header["wraps"])
        if (w.is_object() && jstr(w, "a") == s.appId)
            return &w;
    return nullptr;
}

// Combines the given private key with the header's epk to recover the message key into d.key. It
// does not decrypt the body or set unlocked; that is left to decryptBody.
bool unwrapWith(Session &s, DecodeCtx &d, const Bytes &sk)
{
    const json *w = myWrap(s, d);
    Bytes epk, wrapped;
    if (!w || !fromB64(jstr(d.header, "epk"), epk) || !fromB64(jstr(*w, "w"), wrapped))
        return false;
    return unwrapKey(sk, epk, s.appId, wrapped, d.key);
}

// Needs d.key to be set. A bad np or an unreadable payload counts as a corrupt message, while
// chunks that do not decrypt or do not match the header's hash give PELTO_ERR_UNLOCK_FAILED.
int32_t decryptBody(DecodeCtx &d)
{
    Bytes np;
    if (!fromB64(jstr(d.header, "np"), np) || np.size() != 16)
        return PELTO_ERR_CORRUPT_MESSAGE;
    // Works on a local payload and moves it into the context after both steps succeed, so a failed
    // attempt leaves the context locked. The views are offsets into plain, not pointers, so they
    // survive the move.
    Payload p;
    if (!decryptChunks(d.key, np, d.blob.bytes() + d.cipherOffset, d.blob.size() - d.cipherOffset,
                       jstr(d.header, "ch"), p.plain))
        return PELTO_ERR_UNLOCK_FAILED;
    if (!parsePayload(p))
        return PELTO_ERR_CORRUPT_MESSAGE;
    d.payload = std::move(p);
    d.unlocked = true;
    return PELTO_OK;
}

// Copies the part out of the decrypted payload, so the data stays valid after the context is
// closed. The caller owns it.
CFDataRef viewData(const DecodeCtx &d, const View &v)
{
    return CFDataCreate(kCFAllocatorDefault, d.payload.plain.data() + v.off, static_cast<CFIndex>(v.len));
}

// The length is passed explicitly, so zero bytes inside the text do not cut it short. The result
// is null if the bytes are not valid UTF-8; otherwise the caller owns the string.
CFStringRef secretString(const SecureString &t)
{
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(t.data()),
                                   static_cast<CFIndex>(t.size()), kCFStringEncodingUTF8, 0);
}

// Takes over the caller's reference to value without retaining it, so pass a newly created object.
// Null clears the field. Passing the object the field already holds, without an extra retain,
// would leave a released reference behind.
void replaceData(CFDataRef &field, CFDataRef value)
{
    releaseField(field);
    field = value;
}

// Follows the same ownership rule as replaceData, for strings.
void replaceString(CFStringRef &field, CFStringRef value)
{
    releaseField(field);
    field = value;
}

// Destruct state kept in the meta's ttl: -(3 + T) locked with time to live T,
// -2 opened without a time, -3 destroyed, > 0 the time of destruction.
int64_t lockedState(int64_t ttl) { return -(3 + ttl); }

// Keeps a reference to the blob and seals the message key under the label 'K'.
// activeSessionOpenDecodeCtx opens an outgoing message with that same label, so the two must
// change together. A new temporary ID is made on each call, even for the same message.
PeltoOutbox *newOutbox(Session &s, CFDataRef blob, const Bytes &key, int64_t timestamp, const std::string &type,
                       int64_t ttl)
{
    auto *o = new PeltoOutbox{};
    o->body = retained(blob);
    o->meta.timestamp = newLong(timestamp);
    o->meta.type = newString(type);
    o->meta.blob = newData(localSeal(s, 'K', key));
    o->meta.tempMsgId = newString(newId('t'));
    o->meta.ttl = newLong(ttl);
    return o;
}

} // namespace

extern "C" {

/* ---- encoding ---- */

CFStringRef activeSessionBeginEncode(PeltoSessionHandle h, int32_t kind, CFStringRef groupId, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        // The kind is used later as an index by typeText, so it has to be checked before a context
        // exists.
        if (kind < 0 || kind > 5) {
            setStatus(status, PELTO_ERR_WRONG_COMPOSE_TYPE);
            return nullptr;
        }
        // Contexts that callers never end are bounded: IDs sort by age, so the oldest go first.
        while (s.encodes.size() >= 64)
            s.encodes.erase(s.encodes.begin());
        static uint32_t counter = 0;
        // Eight hex digits and the closing zero byte. The fixed width keeps text order equal to
        // number order: "00000009" sorts before "00000010", whereas plain "10" would sort before
        // "9". The random part after it makes the ID hard to guess.
        char serial[9];
        std::snprintf(serial, sizeof serial, "%08x", ++counter);
        const std::string id = "c" + std::string(serial) + randomHex(12);
        EncodeCtx &e = s.encodes[id];
        e.kind = kind;
        e.groupId = cfText(groupId);
        return newString(id);
    });
}

// An empty text clears the flag again, so it removes text set earlier, and composing fails if
// nothing else is in the message.
int32_t activeSessionEncodeSetText(PeltoSessionHandle h, CFStringRef text, CFStringRef ctxId)
{
    return withEncode(h, ctxId, [&](Session &, EncodeCtx &e) {
        e.text = cfSecret(text);
        e.hasText = !e.text.empty();
        e.composed.reset();
        return PELTO_OK;
    });
}

// Copies the audio into the context. As with the text, empty data takes the audio out again.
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
        // A missing number reads as -1 and is refused like other values outside 1 to 604800
        // seconds. On refusal the earlier time to live and a finished composition stay as they
        // were.
        const int64_t v = cfLong(ttl, -1);
        if (v < 1 || v > 7 * 86400)
            return PELTO_ERR_BAD_TTL;
        e.ttl = v;
        e.composed.reset();
        return PELTO_OK;
    });
}

int32_t activeSessionEncodeAddAttachment(PeltoSessionHandle h, CFDataRef bytes, int32_t kind, CFNumberRef slot,
                                         CFStringRef ctxId)
{
    return withEncode(h, ctxId, [&](Session &, EncodeCtx &e) {
        if (!bytes || CFDataGetLength(bytes) == 0)
            return PELTO_ERR_VALIDATION;
        // The slot is the caller's own number for the attachment and the key for removing it. A
        // used slot is reported before the limit is checked, so adding to a taken slot of a full
        // message gives PELTO_ERR_SLOT_USED. To replace an attachment, remove it first.
        const int32_t sl = intFromNumber(slot);
        if (e.attachments.count(sl))
            return PELTO_ERR_SLOT_USED;
        if (e.attachments.size() >= kMaxAttachments)
            return PELTO_ERR_TOO_MANY_ATTACHMENTS;
        Attachment a;
        a.kind = kind;
        // Holds the caller's data object rather than copying the bytes into the context, so the
        // data should not be changed before the message is composed.
        a.bytes = CFHold(bytes);
        e.attachments[sl] = std::move(a);
        e.composed.reset();
        return PELTO_OK;
    });
}

int32_t activeSessionEncodeRemoveAttachment(PeltoSessionHandle h, CFNumberRef slot, CFStringRef ctxId)
{
    return withEncode(h, ctxId, [&](Session &, EncodeCtx &e) {
        // If the slot is empty nothing has changed, so a finished composition is kept.
        if (e.attachments.erase(intFromNumber(slot)) == 0)
            return PELTO_ERR_NO_ATTACHMENT;
        e.composed.reset();
        return PELTO_OK;
    });
}

// Checks the user's devices and adds them as message targets. The checks form a chain: the user's
// key signs the device keys, and the device's signing key signs the one-time key. The recipient is
// built apart from the context and stored at the end, so an error leaves the existing recipients
// untouched.
int32_t activeSessionEncodeAddRecipient(PeltoSessionHandle h, PeltoUserStorage *user, CFStringRef ctxId)
{
    return withEncode(h, ctxId, [&](Session &s, EncodeCtx &e) {
        if (!user || !cfPresent(user->userIDHash))
            return PELTO_ERR_NO_RECIPIENT;
        Recipient r;
        r.uh = cfText(user->userIDHash);
        Bytes plain;
        // The readable user ID is optional here. If it is absent or does not open, uid stays empty
        // and the recipient is known by its hash alone.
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
                // An incomplete device record is passed over, while a bad signature below refuses
                // the whole user. A user can therefore end up with no devices, which compose
                // reports if nobody else has one either.
                if (d.appId.empty() || d.dbk.size() != 32 || d.dsk.size() != 32)
                    continue;
                // The device must be certified by the user's key.
                if (!verifyDetached(r.upk, certText(r.uh, d.appId, d.dbk, d.dsk), dataBytes(a->ecSigningKeySig)))
                    return PELTO_ERR_BAD_KEY_SIGNATURE;
                // key1 holds the one-time key's ID as decimal text, key2 its public half and key3
                // the signature. An ID of "17" is used as 17; text such as "abc" reads as 0, and
                // the device then keeps its long-term key for wrapping.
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
        // Adding a user a second time replaces the earlier entry, so new keys take effect and no
        // device is wrapped twice through a repeated user.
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

int32_t activeSessionEncodeSetBccMode(PeltoSessionHandle h, int32_t bcc, CFStringRef ctxId)
{
    return withEncode(h, ctxId, [&](Session &, EncodeCtx &e) {
        e.bcc = bcc != 0;
        e.composed.reset();
        return PELTO_OK;
    });
}

// Drops the context with its composed message. An outbox or receipt made from it stays valid,
// because those hold their own references to the blob. Ending the same context again gives
// PELTO_ERR_NO_ENCODE_CTX.
int32_t activeSessionEndEncode(PeltoSessionHandle h, CFStringRef ctxId)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        return s.encodes.erase(cfText(ctxId)) ? PELTO_OK : PELTO_ERR_NO_ENCODE_CTX;
    });
}

// Composes if needed and returns the local copy of the message. The time argument sets the
// timestamp of the outbox; the signed header carries the clock time read in compose, so the two
// can differ.
PeltoOutbox *activeSessionEncodeGetOutbox(PeltoSessionHandle h, int32_t *status, CFNumberRef time, CFStringRef ctxId)
{
    return locked(h, status, static_cast<PeltoOutbox *>(nullptr), [&](Session &s) -> PeltoOutbox * {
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
        const Composed &c = *it->second.composed;
        return newOutbox(s, c.blob.data(), c.key, cfLong(time), c.type, c.ttl);
    });
}

// Returns what is needed for sending: the blob and the matching post request. It may be called
// before or after activeSessionEncodeGetOutbox, and both describe the same message as long as no
// setter runs in between.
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
        r->blob = retained(it->second.composed->blob.data());
        r->request = newString(it->second.composed->request);
        return r;
    });
}

// Returns the server's ID for the posted message. A refusal by the server shows up in serverCode
// with a null result, while status reports local failures such as a reply that does not parse.
CFStringRef peltoPostMessageResult(PeltoSessionHandle h, CFDataRef reply, int32_t *status, int32_t *serverCode)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &) -> CFStringRef {
        json j;
        if (!parseJson(reply, j)) {
            setStatus(status, PELTO_ERR_VALIDATION);
            setStatus(serverCode, -2);
            return nullptr;
        }
        const int32_t code = replyCode(j);
        setStatus(serverCode, code);
        return code == 0 ? newString(jstr(j, "sid")) : nullptr;
    });
}

// Builds the record that activeSessionOpenDecodeCtx expects for an outgoing message. bodyText must
// be the sealed message key, as newOutbox stores it in the outbox's meta.blob, and msgId must not
// be empty.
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

// Gives back the references taken by initPeltoOutboxMeta and clears the caller's pointer, so a
// repeated call is harmless.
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

// The meta is a part of the outbox itself, not a separate PeltoOutboxMeta, so its fields are
// released here and it must not be passed to freePeltoOutboxMeta.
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

// Releases the receipt's own references. The blob lives on if an outbox or the encode context
// still holds it.
void freePeltoComposeReceipt(PeltoComposeReceipt **receipt)
{
    if (!receipt || !*receipt)
        return;
    releaseField((*receipt)->blob);
    releaseField((*receipt)->request);
    delete *receipt;
    *receipt = nullptr;
}

/* ---- check ---- */

CFStringRef activeSessionMessageCheckString(PeltoSessionHandle h, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr),
                  [&](Session &s) -> CFStringRef { return newString(sessionRequest(s, "check", json::object())); });
}

// Takes its own references and leaves the caller's alone. Note the order of the first two
// arguments: the locally derived msgIDs, then the server's msgID.
void initPeltoInboxMetaStorage(CFStringRef msgIDs, CFStringRef msgID, CFStringRef groupId, CFNumberRef timestamp,
                               CFNumberRef msec, CFStringRef type, CFDataRef bodyText, CFDataRef ch,
                               CFStringRef senderUserID, CFStringRef senderAppID, CFDataRef ttl, CFDataRef ul,
                               PeltoActiveContext *context, CFNumberRef verifiedSender, CFDataRef bEnc,
                               PeltoInboxMetaStorage **out)
{
    (void)context;
    if (!out)
        return;
    auto *m = new PeltoInboxMetaStorage{};
    m->msgID = retained(msgID);
    m->msgIDs = retained(msgIDs);
    m->groupId = retained(groupId);
    m->type = retained(type);
    m->timestamp = retained(timestamp);
    m->bodyText = retained(bodyText);
    m->ch = retained(ch);
    m->senderUserID = retained(senderUserID);
    m->senderAppID = retained(senderAppID);
    m->ttl = retained(ttl);
    m->ul = retained(ul);
    m->verifiedSender = retained(verifiedSender);
    m->bEnc = retained(bEnc);
    m->msec = retained(msec);
    *out = m;
}

// Must cover each reference field of the record, including those that initPeltoInboxMetaStorage
// does not set, since peltoMessageCheckResults fills checkFlag.
void freeInboxMetaStorage(PeltoInboxMetaStorage **meta)
{
    if (!meta || !*meta)
        return;
    PeltoInboxMetaStorage *m = *meta;
    releaseField(m->msgID);
    releaseField(m->msgIDs);
    releaseField(m->groupId);
    releaseField(m->type);
    releaseField(m->timestamp);
    releaseField(m->bodyText);
    releaseField(m->ch);
    releaseField(m->senderUserID);
    releaseField(m->senderAppID);
    releaseField(m->ttl);
    releaseField(m->ul);
    releaseField(m->verifiedSender);
    releaseField(m->bEnc);
    releaseField(m->unused13);
    releaseField(m->checkFlag);
    releaseField(m->unused15);
    releaseField(m->msec);
    delete m;
    *meta = nullptr;
}

// The records have to be freed before CFRelease, which may destroy the array that holds the
// pointers to them.
void freeInboxMetaStorageArray(CFMutableArrayRef *array)
{
    if (!array || !*array)
        return;
    for (CFIndex i = 0; i < CFArrayGetCount(*array); ++i) {
        auto *m = static_cast<PeltoInboxMetaStorage *>(const_cast<void *>(CFArrayGetValueAtIndex(*array, i)));
        freeInboxMetaStorage(&m);
    }
    CFRelease(*array);
    *array = nullptr;
}

// Builds one record per usable entry of "msgs", in the server's order. The sender, type and time
// are the server's statements at this point; activeSessionDecodeCtxUnlock compares the sender and
// type with the signed header.
CFMutableArrayRef peltoMessageCheckResults(PeltoSessionHandle h, CFDataRef reply, int32_t *status, int32_t *serverCode)
{
    return locked(h, status, static_cast<CFMutableArrayRef>(nullptr), [&](Session &s) -> CFMutableArrayRef {
        json j;
        if (!parseJson(reply, j)) {
            setStatus(status, PELTO_ERR_VALIDATION);
            setStatus(serverCode, -2);
            return nullptr;
        }
        const int32_t code = replyCode(j);
        setStatus(serverCode, code);
        // From here on the caller gets an array even if the server reported an error or sent no
        // list, and has to free it.
        CFMutableArrayRef out = newRecordArray();
        if (code != 0)
            return out;
        auto it = j.find("msgs");
        if (it == j.end() || !it->is_array())
            return out;
        for (const auto &m : *it) {
            if (!m.is_object())
                continue;
            const std::string sid = jstr(m, "sid");
            if (sid.empty())
                continue;
            auto *rec = new PeltoInboxMetaStorage{};
            rec->msgID = newString(sid);
            // The local ID names the body file: derived here, never taken from the server.
            rec->msgIDs = newString("i" + toHex(hash(16, s.localKey, "pelto-msgid-v1:" + sid)));
            rec->groupId = newString(jstr(m, "g"));
            rec->type = newString(jstr(m, "type"));
            rec->timestamp = newLong(jint(m, "t"));
            rec->senderUserID = newString(jstr(m, "from"));
            rec->senderAppID = newString(jstr(m, "fromApp"));
            int64_t ttl = jint(m, "ttl", 86400);
            // Out-of-range values fall back to one day. The countdown itself uses the signed
            // header's time to live, in activeSessionDecodeGetUnlockMeta.
            if (ttl < 1 || ttl > 7 * 86400)
                ttl = 86400;
            // Stored as a locked state: with 3600 seconds the sealed number is -3603, meaning that
            // the countdown has not started.
            rec->ttl = newData(localSealNumber(s, 'T', lockedState(ttl)));
            rec->ul = newData(localSeal(s, 'U', bytesOf(dumpAscii(m))));
            rec->verifiedSender = newInt(0);
            rec->checkFlag = newInt(1);
            rec->msec = newInt(static_cast<int32_t>(jint(m, "ms")));
            CFArrayAppendValue(out, rec);
        }
        return out;
    });
}

/* ---- download, acks ---- */

CFStringRef activeSessionDownloadMsgString(PeltoSessionHandle h, int32_t *status, CFStringRef msgId)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        if (!cfPresent(msgId)) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        return newString(sessionRequest(s, "download", json{{"sid", cfText(msgId)}}));
    });
}

// Call this on a downloaded reply before opening it: 0 means that the data starts like a message,
// without checking the rest, which parseBlob does later.
int32_t peltoMsgDownloadErrorCheck(PeltoSessionHandle h, CFDataRef reply, int32_t *unused)
{
    (void)h;
    (void)unused;
    if (!reply || CFDataGetLength(reply) == 0)
        return -2;
    if (CFDataGetLength(reply) >= 4 && std::memcmp(CFDataGetBytePtr(reply), "PEM1", 4) == 0)
        return 0;
    json j;
    if (!parseJson(reply, j))
        return -2;
    const int32_t code = replyCode(j);
    // Success without a message body is an error for a download, so code 0 is reported as -2.
    return code == 0 ? -2 : code;
}

// Acknowledges several messages in one request. Elements of another type are passed over instead
// of failing the whole request.
CFStringRef activeSessionAckDownloadString(PeltoSessionHandle h, CFArrayRef msgIds, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        json sids = json::array();
        if (msgIds && CFGetTypeID(msgIds) == CFArrayGetTypeID()) {
            for (CFIndex i = 0; i < CFArrayGetCount(msgIds); ++i) {
                auto v = static_cast<CFStringRef>(CFArrayGetValueAtIndex(msgIds, i));
                if (v && CFGetTypeID(v) == CFStringGetTypeID())
                    sids.push_back(cfText(v));
            }
        }
        return newString(sessionRequest(s, "ack", json{{"sids", sids}}));
    });
}

CFStringRef activeSessionAckMsgOpenString(PeltoSessionHandle h, CFStringRef msgId, CFNumberRef destructTime,
                                          int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        if (!cfPresent(msgId)) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        return newString(
            sessionRequest(s, "openAck", json{{"sid", cfText(msgId)}, {"destruct", cfLong(destructTime)}}));
    });
}

// The server's code goes to err and the local status to second. A null result with a good second
// therefore means that the server refused.
CFNumberRef peltoOpenMsgAckResult(PeltoSessionHandle h, CFDataRef reply, int32_t *err, int32_t *second)
{
    return locked(h, second, CFNumberRef(nullptr), [&](Session &) -> CFNumberRef {
        json j;
        if (!parseJson(reply, j)) {
            setStatus(err, -2);
            setStatus(second, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        const int32_t code = replyCode(j);
        setStatus(err, code);
        return code == 0 ? newLong(jint(j, "destruct")) : nullptr;
    });
}

/* ---- decoding ---- */

int32_t activeSessionOpenDecodeCtx(PeltoSessionHandle h, void *meta, int32_t incoming, CFDataRef body)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        if (!meta)
            return PELTO_ERR_VALIDATION;
        if (!body || CFDataGetLength(body) == 0)
            return PELTO_ERR_UNKNOWN;
        // The flag decides how the untyped meta is read, so it must match the record that was
        // passed. A mismatch would read one struct as the other.
        const std::string id = incoming ? cfText(static_cast<PeltoInboxMetaStorage *>(meta)->msgID)
                                         : cfText(static_cast<PeltoOutboxMeta *>(meta)->msgId);
        if (id.empty())
            return PELTO_ERR_VALIDATION;
        // The body passed in is not looked at in this case. To open different bytes under the same
        // ID, close the context first.
        if (s.decodes.count(id))
            return PELTO_OK; // already open: nothing is duplicated
        DecodeCtx d;
        d.incoming = incoming != 0;
        if (!parseBlob(body, d))
            return PELTO_ERR_CORRUPT_MESSAGE;
        if (!incoming) {
            const auto *om = static_cast<PeltoOutboxMeta *>(meta);
            // The label 'K' and the 32-byte length match what newOutbox sealed.
            if (!localOpen(s, 'K', dataBytes(om->bodyText), d.key) || d.key.size() != 32)
                return PELTO_ERR_KEY_MISSING;
            const int32_t r = decryptBody(d);
            if (r != PELTO_OK)
                return r;
        }
        // Bounded as well; a context dropped here is simply opened again by its caller.
        while (s.decodes.size() >= 256)
            s.decodes.erase(s.decodes.begin());
        s.decodes.emplace(id, std::move(d));
        return PELTO_OK;
    });
}

// Works on a locked context, since it reads the header alone. The ch it stores is a hash of the
// header text, not the header's own "ch" field, which is the hash of the encrypted chunks.
int32_t activeSessionDecodeGetMeta(PeltoSessionHandle h, PeltoInboxMetaStorage *meta)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        DecodeCtx *d = findDecode(s, meta);
        if (!d)
            return PELTO_ERR_NO_DECODE_CTX;
        replaceString(meta->groupId, newString(jstr(d->header, "g")));
        replaceData(meta->ch, newData(hash(32, Bytes(), d->headerText)));
        return PELTO_OK;
    });
}

// Tells the caller which private key is needed: a positive number is the ID of a one-time key, -1
// stands for the device's long-term key, and 0 means that there is no wrap for this device.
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

// Supplies the one-time private key that activeSessionDecodeCtxGetKeyID asked for. It recovers the
// message key but does not decrypt the body, so activeSessionDecodeCtxUnlock has to follow.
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
        // Derives the public key from the private one and compares, so a mixed-up pair is noticed
        // before it is used on the message.
        Bytes derived(32);
        crypto_scalarmult_base(derived.data(), sk.data());
        if (sodium_memcmp(derived.data(), pk.data(), 32) != 0)
            return PELTO_ERR_DECRYPT;
        return unwrapWith(s, *d, sk) ? PELTO_OK : PELTO_ERR_DECRYPT;
    });
}

// Decrypts an opened message. The message key comes from one of three places, in this order:
// already in the context, sealed in meta->bEnc from an earlier unlock, or unwrapped with the
// device's long-term key. Calling it again after success does nothing.
int32_t activeSessionDecodeCtxUnlock(PeltoSessionHandle h, CFStringRef msgId, PeltoInboxMetaStorage *meta)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        DecodeCtx *d = findDecode(s, msgId);
        if (!d)
            return PELTO_ERR_NO_DECODE_CTX;
        if (d->unlocked)
            return PELTO_OK;
        // An empty label is not compared. This runs before a key is used, so a message filed under
        // a wrong sender or type is refused without decrypting it.
        if (meta) {
            // The server's labels must match what the sender signed.
            if ((cfPresent(meta->senderUserID) && cfText(meta->senderUserID) != jstr(d->header, "from")) ||
                (cfPresent(meta->senderAppID) && cfText(meta->senderAppID) != jstr(d->header, "fromApp")) ||
                (cfPresent(meta->type) && cfText(meta->type) != jstr(d->header, "type")))
                return PELTO_ERR_CORRUPT_MESSAGE;
        }
        if (d->key.size() != 32) {
            // activeSessionDecodeGetUnlockMeta stored this copy. It lets a message be read again
            // without the private key that first opened it.
            if (meta && meta->bEnc && CFDataGetLength(meta->bEnc) > 0) {
                if (!localOpen(s, 'K', dataBytes(meta->bEnc), d->key) || d->key.size() != 32)
                    return PELTO_ERR_DECRYPT;
            } else {
                const json *w = myWrap(s, *d);
                if (!w)
                    return PELTO_ERR_DECRYPT;
                // The wrap was made for a one-time key, so the long-term key cannot open it. This
                // error tells the caller to fetch that key and pass it to
                // activeSessionSetDecodeCtxKey.
                if (jint(*w, "k", 0) > 0)
                    return PELTO_ERR_KEY_MISSING;
                if (!unwrapWith(s, *d, s.boxSk))
                    return PELTO_ERR_DECRYPT;
            }
        }
        return decryptBody(*d);
    });
}

// Writes the results of an unlock into the record: the sealed message key for later opening, the
// sealed text for quick display, and the start of the destruct countdown. It needs an unlocked
// context.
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
        // The label 'S' is the one activeSessionDecodeCachedText opens with. A message without
        // text clears a text stored earlier.
        replaceData(meta->bodyText, d->payload.hasText ? newData(localSeal(s, 'S', bytesOf(d->payload.text.data(),
                                                                                           d->payload.text.size())))
                                                       : nullptr);
        // The countdown starts once, with the time to live the sender signed (not the server's copy).
        int64_t ttl = jint(d->header, "ttl", 86400);
        if (ttl < 1 || ttl > 7 * 86400)
            ttl = 86400;
        // The state to assume when the record has no ttl: still locked, so the countdown starts
        // now.
        int64_t state = lockedState(ttl);
        if (meta->ttl)
            localOpenNumber(s, 'T', dataBytes(meta->ttl), state);
        // A locked state is -4 or lower, because the time to live is at least 1; -1 is treated as
        // locked too. States -2, -3 and positive times are left alone, so unlocking again does not
        // extend the life of a message.
        if (state == -1 || state < -3) {
            const int64_t t = cfLong(now, -1);
            // With a time to live of 3600 and now at 1000 the message is due at 4600. If now is
            // missing or not positive there is nothing to count from, and -2 records that it was
            // opened without a time.
            state = t > 0 ? t + ttl : -2;
            replaceData(meta->ttl, newData(localSealNumber(s, 'T', state)));
        }
        return PELTO_OK;
    });
}

// Returns the stored number as it is, so the caller must handle the negative states as well as a
// real time.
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

// Overwrites the state with the given number and does not check it, so callers must keep to the
// values that activeSessionDecodeGetUnlockMeta understands. A value below -3 would make the
// message count as unopened.
int32_t activeSessionUpdateDestructTime(PeltoSessionHandle h, PeltoInboxMetaStorage *meta, CFNumberRef time)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        if (!meta || !time)
            return PELTO_ERR_VALIDATION;
        replaceData(meta->ttl, newData(localSealNumber(s, 'T', cfLong(time))));
        return PELTO_OK;
    });
}

// Works from the header and signature, so the message need not be unlocked. The outcome is put in
// meta->verifiedSender: 1 for verified, 2 for keys that must be fetched again. The return value is
// PELTO_OK in both cases, so callers have to read the field.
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
            // The signature is checked against the kept header text and not a newly written one,
            // since a difference of one byte would make it fail.
            bool ok = appId == jstr(d->header, "fromApp") &&
                      verifyDetached(dsk, headerSignedText(d->headerText), d->signature);
            if (ok && upk.size() == 32)
                ok = verifyDetached(upk, certText(jstr(d->header, "from"), appId, dbk, dsk),
                                    dataBytes(app->ecSigningKeySig));
            if (ok)
                state = 1;
        }
        releaseField(meta->verifiedSender);
        meta->verifiedSender = newInt(state);
        return PELTO_OK;
    });
}

// The sealed copy in cached comes first and needs no open context. Without it the text is read
// from the unlocked context, if withId is set. Null without an error status means that there is no
// text to show.
CFStringRef activeSessionDecodeCachedText(PeltoSessionHandle h, CFDataRef cached, int32_t withId, CFStringRef msgId,
                                          int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        if (cached && CFDataGetLength(cached) > 0) {
            Bytes plain;
            if (!localOpen(s, 'S', dataBytes(cached), plain)) {
                setStatus(status, PELTO_ERR_DECRYPT);
                return nullptr;
            }
            // An empty text is reported as no text, not as an error.
            return plain.empty() ? nullptr
                                 : CFStringCreateWithBytes(kCFAllocatorDefault, plain.data(),
                                                           static_cast<CFIndex>(plain.size()), kCFStringEncodingUTF8, 0);
        }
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
        // A missing context and a locked one give different errors, so the caller knows whether to
        // open the message or to unlock it.
        if (!d || !d->unlocked) {
            setStatus(status, d ? PELTO_ERR_NOT_UNLOCKED : PELTO_ERR_NO_DECODE_CTX);
            return nullptr;
        }
        // Text-only messages end here with their own error, so null audio is not mistaken for a
        // decoding failure.
        if (!d->payload.hasAudio) {
            setStatus(status, PELTO_ERR_WRONG_CONTENT_KIND);
            return nullptr;
        }
        return viewData(*d, d->payload.audio);
    });
}

// 0 is the answer both for a message without attachments and for an error, so status has to be
// read as well.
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

// index is the position in the decoded list, from 0 to the count minus 1. With two attachments 0
// and 1 are valid and 2 gives PELTO_ERR_NO_ATTACHMENT.
PeltoAttachment *activeSessionDecodeCtxGetAttach(PeltoSessionHandle h, CFStringRef msgId, CFNumberRef index,
                                                 int32_t *status)
{
    return locked(h, status, static_cast<PeltoAttachment *>(nullptr), [&](Session &s) -> PeltoAttachment * {
        DecodeCtx *d = findDecode(s, msgId);
        if (!d || !d->unlocked) {
            setStatus(status, d ? PELTO_ERR_NOT_UNLOCKED : PELTO_ERR_NO_DECODE_CTX);
            return nullptr;
        }
        const int32_t n = intFromNumber(index);
        if (n < 0 || static_cast<size_t>(n) >= d->payload.attachments.size()) {
            setStatus(status, PELTO_ERR_NO_ATTACHMENT);
            return nullptr;
        }
        auto *a = new PeltoAttachment{};
        // This is a copy, so the attachment can be used after the context is closed, until
        // peltoAttachmentFree.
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

// Drops the context with the message key and the decrypted payload. Data handed out before was
// copied and stays usable.
int32_t activeSessionCloseDecodeCtx(PeltoSessionHandle h, CFStringRef msgId)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        return s.decodes.erase(cfText(msgId)) ? PELTO_OK : PELTO_ERR_NO_DECODE_CTX;
    });
}

// Makes a new ID with the prefix 'o' that is not derived from a message. It reads nothing from the
// session but still needs one to exist.
CFStringRef activeSessionGetObscureMsgID(PeltoSessionHandle h, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &) -> CFStringRef { return newString(newId('o')); });
}

// Lists the members named inside the encrypted payload. In a bcc message that is the sender alone,
// by the way compose builds the list.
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
        for (const auto &m : d->payload.members) {
            const std::string uid = normalizeUserId(m.first);
            // Members with an unusable ID are left out, so the list can be shorter than the one in
            // the message. The ID "pelto" is accepted even if it fails the general check.
            if (!validUserId(uid) && uid != "pelto")
                continue;
            // Keys come from validation only, never from what one member says of another.
            CFArrayAppendValue(out, newUserStorage(s, uid, Bytes()));
        }
        return out;
    });
}

// Compares the places that name the sender: the given record, the header's "from", and the ID
// inside the encrypted payload, which is hashed for the comparison. They must agree, so the name
// in the payload cannot differ from the one in the header.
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

// Turns an opened message into an outbox without encrypting it again: the blob and its key are
// reused and the key is sealed for local storage. An empty type falls back to the one in the
// header, and the time to live comes from the header too.
PeltoOutbox *activeSessionDecodeConvertOutbox(PeltoSessionHandle h, CFStringRef msgId, CFNumberRef timestamp,
                                              CFStringRef type, int32_t *status)
{
    return locked(h, status, static_cast<PeltoOutbox *>(nullptr), [&](Session &s) -> PeltoOutbox * {
        DecodeCtx *d = findDecode(s, msgId);
        if (!d || !d->unlocked) {
            setStatus(status, d ? PELTO_ERR_NOT_UNLOCKED : PELTO_ERR_NO_DECODE_CTX);
            return nullptr;
        }
        const std::string t = cfPresent(type) ? cfText(type) : jstr(d->header, "type");
        return newOutbox(s, d->blob.data(), d->key, cfLong(timestamp), t, jint(d->header, "ttl", 86400));
    });
}

} // extern "C"
