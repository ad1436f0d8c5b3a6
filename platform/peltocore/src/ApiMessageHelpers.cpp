// Helpers shared by the message entry points.
#include "ApiMessageHelpers.h"

#include <cstring>

namespace pcore {

namespace {

// Both tables are indexed by the compose kind and must stay the same length. "x" marks a kind
// whose second digit depends on its attachments.
const char *kMajors[] = {"1", "2", "3", "3", "4", "5"};
const char *kMinors[] = {"x", "x", "4", "x", "x", "x"};

} // namespace



// kind must be 0 to 5, which activeSessionBeginEncode ensures. Text with attachments of kinds 2
// and 12 gives "1210", kind 1 with any attachment gives "2100", and kind 2 gives "3400" whatever
// is attached.
std::string typeText(int32_t kind, const std::map<int32_t, Attachment> &attachments)
{
    const std::string minor = kMinors[kind];
    std::string type = kMajors[kind];
    if (minor != "x") {
        type += minor;
    } else if (kind == 0) {
        // A text message names the kind of each attachment in slot order, so
        // that a list can show one icon per attachment before it is opened;
        // a kind with no digit of its own shows as a file (1).
        for (const auto &slot : attachments) {
            const int32_t k = slot.second.kind;
            type += (k >= 1 && k <= 9) ? char('0' + k) : '1';
        }
    } else if (!attachments.empty()) {
        type += '1';
    }
    // Pads short types with zeros to four characters; a longer one is not cut.
    while (type.size() < 4)
        type += '0';
    return type;
}

// Prefers the locally sealed ID and falls back to the text in appIDHash when that is missing or
// does not open.
std::string appIdOf(Session &s, const PeltoAppStorage *a)
{
    Bytes plain;
    if (a->appIDSec && localOpen(s, 'S', dataBytes(a->appIDSec), plain))
        return stringOf(plain);
    return cfText(a->appIDHash);
}

// Builds the encrypted blob and its post request once and keeps them in the context. Later calls
// return at once until a setter resets composed.
int32_t compose(Session &s, EncodeCtx &e)
{
    if (e.composed)
        return PELTO_OK;
    if (!e.hasText && !e.hasAudio && e.attachments.empty())
        return PELTO_ERR_EMPTY_MESSAGE;
    // The sending device is left out, but the sender's other devices are kept if the sender was
    // added as a recipient. The pointers refer into e.recipients, which must not change during
    // this method.
    std::vector<const DeviceKeys *> devices;
    for (const auto &r : e.recipients)
        for (const auto &d : r.devices)
            if (d.appId != s.appId)
                devices.push_back(&d);
    if (devices.empty())
        return PELTO_ERR_NO_RECIPIENTS;

    // The sender comes first and is skipped in the loop, so it is not listed twice. In bcc mode it
    // is the sole member named to the readers.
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

    auto c = std::make_unique<Composed>();
    // One post ID per message, whatever is changed before it is posted.
    if (e.postId.empty())
        e.postId = newId('p');
    c->postId = e.postId;
    // Each composition draws a new key and np, so an edited message is not encrypted under the
    // values of its earlier version.
    c->key.assign(32, 0);
    randombytes_buf(c->key.data(), 32);
    Bytes np(16);
    randombytes_buf(np.data(), 16);

    // One ephemeral pair serves the wraps of all devices. Its public half goes into the header for
    // the receivers; the secret half is not kept.
    Bytes epk(32), esk(32);
    crypto_box_keypair(epk.data(), esk.data());
    json wraps = json::array();
    json to = json::array();
    for (const DeviceKeys *d : devices) {
        // A one-time key is preferred over dbk, and "k" records its ID so the receiver knows which
        // private key to use; 0 stands for dbk.
        const bool otk = d->otkId > 0 && d->otkPub.size() == 32;
        const Bytes w = wrapKey(esk, epk, otk ? d->otkPub : d->dbk, d->appId, c->key);
        // A device whose wrap fails is left out of both wraps and to, so the request names just
        // the devices that can open the message.
        if (w.empty())
            continue;
        wraps.push_back({{"a", d->appId}, {"k", otk ? d->otkId : 0}, {"w", b64(w)}});
        to.push_back(d->appId);
    }
    if (wraps.empty())
        return PELTO_ERR_NO_RECIPIENTS;
    c->type = typeText(e.kind, e.attachments);
    c->ttl = e.ttl;
    // The header carries the server's time, as the request that posts it.
    const int64_t now = serverClock();
    const size_t clen = cipherLength(plain.size());
    // The chunk hash has a fixed width, so the header's length is known before sealing
    // and the body can be sealed straight into its place in the message.
    json header = {{"v", 1},        {"from", s.uh},     {"fromApp", s.appId}, {"t", now},
                   {"ttl", e.ttl},  {"type", c->type},  {"g", e.groupId},     {"np", b64(np)},
                   {"clen", clen},  {"chunk", kChunk},  {"ch", std::string(64, '0')},
                   {"epk", b64(epk)}, {"wraps", wraps}};
    const size_t hlen = dumpAscii(header).size();
    // The layout is 4 bytes of tag, 4 of header length, the header, a 64-byte signature and the
    // ciphertext. With a 500-byte header the signature starts at 508 and the ciphertext at 572.
    Buffer blob(8 + hlen + 64 + clen);
    if (!blob.data())
        return PELTO_ERR_INTERNAL;
    std::string ch;
    encryptChunks(c->key, np, plain.data(), plain.size(), blob.data() + 8 + hlen + 64, ch);
    plain.reset();
    header["ch"] = ch;
    const std::string headerText = dumpAscii(header);
    // The ciphertext already sits at an offset computed from hlen, so a header of another length
    // would overlap the signature or leave a gap.
    if (headerText.size() != hlen)
        return PELTO_ERR_INTERNAL;
    // Signed after the real chunk hash is in place, so the signature covers the body through that
    // hash.
    const Bytes sig = signDetached(s.signSk, headerSignedText(headerText));
    unsigned char *b = blob.data();
    std::memcpy(b, "PEM1", 4);
    // The length is stored lowest byte first: 500 is 0x1f4 and becomes f4 01 00 00.
    for (int i = 0; i < 4; ++i)
        b[4 + i] = static_cast<unsigned char>((static_cast<uint32_t>(hlen) >> (8 * i)) & 0xff);
    std::memcpy(b + 8, headerText.data(), hlen);
    std::memcpy(b + 8 + hlen, sig.data(), 64);
    const size_t total = blob.size();
    // The data object takes over the buffer without copying and later frees it with free. The
    // release below must follow success: earlier it would leak the buffer on failure, and without
    // it the memory would be freed twice.
    CFDataRef data = CFDataCreateWithBytesNoCopy(kCFAllocatorDefault, blob.data(), static_cast<CFIndex>(total),
                                                 kCFAllocatorMalloc);
    if (!data)
        return PELTO_ERR_INTERNAL;
    blob.release();
    c->blob = CFHold(data, false);
    json body = {{"g", e.groupId}, {"type", c->type}, {"ttl", e.ttl}, {"to", to},
                 {"bh", blobHeadHash(c->blob.bytes(), total)}, {"size", total}, {"pid", c->postId}};
    c->request = sessionRequest(s, "post", body);
    // Stored as the last step, so a failure leaves no half-built result; a post ID chosen above is
    // kept for the next try.
    e.composed = std::move(c);
    return PELTO_OK;
}

// The pointer leads into the session's own map, so use it within the locked call and not after the
// entry is erased.
DecodeCtx *findDecode(Session &s, CFStringRef msgId)
{
    auto it = s.decodes.find(cfText(msgId));
    return it == s.decodes.end() ? nullptr : &it->second;
}

DecodeCtx *findDecode(Session &s, const PeltoInboxMetaStorage *meta)
{
    return meta ? findDecode(s, meta->msgID) : nullptr;
}

// Returns the first wrap addressed to this device. The pointer refers into d.header and lives no
// longer than the context.
const json *myWrap(Session &s, const DecodeCtx &d)
{
    for (const auto &w : d.header["wraps"])
        if (w.is_object() && jstr(w, "a") == s.appId)
            return &w;
    return nullptr;
}

// Puts the message key into d.key and decrypts nothing else; decryptBody does that.
bool unwrapWith(Session &s, DecodeCtx &d, const Bytes &sk)
{
    const json *w = myWrap(s, d);
    Bytes epk, wrapped;
    if (!w || !fromB64(jstr(d.header, "epk"), epk) || !fromB64(jstr(*w, "w"), wrapped))
        return false;
    return unwrapKey(sk, epk, s.appId, wrapped, d.key);
}

int32_t decryptBody(DecodeCtx &d)
{
    Bytes np;
    if (!fromB64(jstr(d.header, "np"), np) || np.size() != 16)
        return PELTO_ERR_CORRUPT_MESSAGE;
    // Works on a local payload and moves it in at the end, so a failed decryption or parse leaves
    // the context locked with its old payload.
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

// v is an offset and length within the decrypted bytes; the result is a copy that the caller must
// release.
CFDataRef viewData(const DecodeCtx &d, const View &v)
{
    return CFDataCreate(kCFAllocatorDefault, d.payload.plain.data() + v.off, static_cast<CFIndex>(v.len));
}

CFStringRef secretString(const SecureString &t)
{
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(t.data()),
                                   static_cast<CFIndex>(t.size()), kCFStringEncodingUTF8, 0);
}

// Takes over the reference in value, so pass a newly created one, or null to clear the field.
// Passing the object already stored without an extra reference would release it before it is
// stored again.
void replaceData(CFDataRef &field, CFDataRef value)
{
    releaseField(field);
    field = value;
}

void replaceString(CFStringRef &field, CFStringRef value)
{
    releaseField(field);
    field = value;
}


// postId must not be empty, because substr(1) throws on an empty string. Just the first letter
// changes, which lets postIdForTemp reverse it.
std::string tempIdForPost(const std::string &postId)
{
    return "t" + postId.substr(1);
}

std::string postIdForTemp(const std::string &tempId)
{
    // 33 characters are the letter plus 32 lowercase hex digits; uppercase digits are refused too,
    // and an empty result signals the refusal.
    if (tempId.size() != 33 || tempId[0] != 't')
        return std::string();
    for (size_t i = 1; i < tempId.size(); ++i) {
        const char c = tempId[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::string();
    }
    return "p" + tempId.substr(1);
}

bool openOutboxKey(const Session &s, const Bytes &sealed, Bytes &key)
{
    Bytes meta;
    if (!localOpen(s, 'K', sealed, meta) || meta.size() < 32)
        return false;
    // newOutbox seals the key first and the text after it, so the key is the first 32 bytes
    // whatever the text's length.
    key.assign(meta.begin(), meta.begin() + 32);
    return true;
}

PeltoOutbox *newOutbox(Session &s, CFDataRef blob, const Bytes &key, int64_t timestamp, const std::string &type,
                       int64_t ttl, const SecureString &text, const std::string &tempId)
{
    auto *o = new PeltoOutbox{};
    o->body = retained(blob);
    o->meta.timestamp = newLong(timestamp);
    o->meta.type = newString(type);
    // The key must come first: openOutboxKey takes the first 32 bytes and
    // activeSessionDecodeCachedText the rest. A 5-byte text makes 37 bytes before sealing.
    Bytes meta(key);
    meta.insert(meta.end(), text.begin(), text.end());
    o->meta.blob = newData(localSeal(s, 'K', meta));
    // Without a given ID the outbox gets a new one, as when a decoded message is converted.
    o->meta.tempMsgId = newString(tempId.empty() ? newId('t') : tempId);
    o->meta.ttl = newLong(ttl);
    return o;
}

} // namespace pcore
