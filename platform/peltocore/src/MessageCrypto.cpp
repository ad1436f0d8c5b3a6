/*
 * Packs message content into a tagged payload, encrypts it in separately authenticated chunks and
 * wraps the message key for a recipient, with the matching steps for reading. On the way in,
 * parseBlob splits a blob into header, signature and ciphertext, unwrapKey recovers the key,
 * decryptChunks restores the plaintext and parsePayload finds its fields. Each chunk is bound to
 * its number and to whether it is the last, and a digest over the chunk hashes covers the
 * ciphertext as a whole. parseBlob only separates the signature and does not verify it.
 */
#include "MessageCrypto.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <pthread.h>

namespace pcore {

namespace {

// Writes one field: tag, u64le length, bytes.
class Writer
{
public:
    // Nothing here checks bounds, so the buffer must already have room for everything that will be
    // written.
    explicit Writer(unsigned char *p) : p_(p) {}
    void header(char tag, size_t n)
    {
        *p_++ = static_cast<unsigned char>(tag);
        // Lowest byte first on any machine: a length of 300 is written as 2c 01 and six zero
        // bytes.
        for (int i = 0; i < 8; ++i)
            *p_++ = static_cast<unsigned char>((static_cast<uint64_t>(n) >> (8 * i)) & 0xff);
    }
    void raw(const void *v, size_t n)
    {
        // An empty field may come with a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (n)
            std::memcpy(p_, v, n);
        p_ += n;
    }
    void field(char tag, const void *v, size_t n)
    {
        header(tag, n);
        raw(v, n);
    }

private:
    unsigned char *p_;
};

// The 16-byte prefix plus the chunk number fills the 24-byte nonce, so chunks under one key never
// share one. A prefix must not be used again with the same key for other content.
void chunkNonce(const Bytes &prefix, uint64_t i, unsigned char nonce[24])
{
    std::memcpy(nonce, prefix.data(), 16);
    for (int k = 0; k < 8; ++k)
        nonce[16 + k] = static_cast<unsigned char>((i >> (8 * k)) & 0xff);
}

void chunkAd(uint64_t i, bool last, unsigned char ad[9])
{
    for (int k = 0; k < 8; ++k)
        ad[k] = static_cast<unsigned char>((i >> (8 * k)) & 0xff);
    // Without this flag, a message cut off at a chunk boundary would still authenticate chunk by
    // chunk.
    ad[8] = last ? 1 : 0;
}

// Runs f(first, last) over [0, count) on a few threads when the work is large.
template <typename F>
void parallelFor(size_t count, size_t bytes, F f)
{
    size_t threads = 1;
    if (bytes >= (1u << 20)) {
        // hardware_concurrency may return 0, which the outer max turns into 1.
        threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
        threads = std::min(threads, count);
    }
    if (threads <= 1) {
        f(0, count);
        return;
    }
    std::vector<std::thread> pool;
    // Rounded up, so 10 chunks on 4 threads make ranges of 3, 3, 3 and 1.
    const size_t per = (count + threads - 1) / threads;
    for (size_t t = 1; t < threads; ++t) {
        const size_t a = t * per, b = std::min(count, a + per);
        // Rounding up can leave a late thread with nothing: 5 chunks on 4 threads give ranges of
        // 2, and the last would start at 6.
        if (a < b)
            pool.emplace_back([f, a, b] {
                // Every thread of ours is named with the Pelto prefix.
                pthread_setname_np(pthread_self(), "PeltoCrypto");
                f(a, b);
            });
    }
    // The calling thread takes the first range itself, then must wait for the others, because f
    // refers to locals of the caller.
    f(0, std::min(count, per));
    for (auto &th : pool)
        th.join();
}

} // namespace

Buffer serializePayload(const EncodeCtx &e, const std::string &senderId,
                        const std::vector<std::pair<std::string, Bytes>> &members)
{
    // This sum must mirror the writes below exactly: 3 bytes of magic, then 9 bytes of tag and
    // length before each field. It is never zero, so an empty result can only mean that the
    // allocation failed.
    size_t total = 3 + 9 + senderId.size();
    if (e.hasText)
        total += 9 + e.text.size();
    if (e.hasAudio)
        total += 9 + e.audio.size();
    for (const auto &a : e.attachments)
        total += 9 + 4 + a.second.bytes.size();
    for (const auto &m : members)
        total += 9 + m.first.size() + 1 + m.second.size();
    Buffer out(total);
    if (!out.ok(total))
        return out;
    Writer w(out.data());
    w.raw("PP1", 3);
    w.field('S', senderId.data(), senderId.size());
    if (e.hasText)
        w.field('T', e.text.data(), e.text.size());
    if (e.hasAudio)
        w.field('A', e.audio.data(), e.audio.size());
    for (const auto &a : e.attachments) {
        w.header('F', 4 + a.second.bytes.size());
        unsigned char kind[4];
        for (int k = 0; k < 4; ++k)
            kind[k] = static_cast<unsigned char>((static_cast<uint32_t>(a.second.kind) >> (8 * k)) & 0xff);
        w.raw(kind, 4);
        w.raw(a.second.bytes.bytes(), a.second.bytes.size());
    }
    for (const auto &m : members) {
        w.header('M', m.first.size() + 1 + m.second.size());
        w.raw(m.first.data(), m.first.size());
        // The zero byte ends the name, so a name must not contain one. "bob" with 2 bytes of data
        // makes a field of 6.
        const unsigned char zero = 0;
        w.raw(&zero, 1);
        w.raw(m.second.data(), m.second.size());
    }
    return out;
}

// Expects a fresh Payload: attachments and members are appended, while a repeated S, T or A field
// replaces the earlier one. After a false return the fields read so far remain and must not be
// used. A payload of only "PP1" is accepted, so an empty senderId is possible.
bool parsePayload(Payload &p)
{
    const unsigned char *b = p.plain.data();
    const size_t size = p.plain.size();
    if (size < 3 || std::memcmp(b, "PP1", 3) != 0)
        return false;
    size_t pos = 3;
    while (pos < size) {
        if (size - pos < 9)
            return false;
        const char tag = static_cast<char>(b[pos]);
        uint64_t n = 0;
        for (int i = 0; i < 8; ++i)
            n |= static_cast<uint64_t>(b[pos + 1 + i]) << (8 * i);
        pos += 9;
        // Compared with what is left, not added to pos, so a huge length cannot overflow past the
        // check.
        if (n > size - pos)
            return false;
        const unsigned char *v = b + pos;
        switch (tag) {
        case 'S':
            p.senderId.assign(reinterpret_cast<const char *>(v), n);
            break;
        case 'T':
            p.text.assign(reinterpret_cast<const char *>(v), n);
            p.hasText = true;
            break;
        case 'A':
            // Only the position is kept, which avoids copying the audio; p.plain must stay in
            // place for as long as the view is used.
            p.audio = View{pos, static_cast<size_t>(n)};
            p.hasAudio = true;
            break;
        case 'F': {
            if (n < 4)
                return false;
            uint32_t k = 0;
            for (int i = 0; i < 4; ++i)
                k |= static_cast<uint32_t>(v[i]) << (8 * i);
            p.attachments.emplace_back(static_cast<int32_t>(k), View{pos + 4, static_cast<size_t>(n - 4)});
            break;
        }
        case 'M': {
            // The first zero is the separator; later ones belong to the data. An empty field has
            // none and is refused.
            const unsigned char *z = static_cast<const unsigned char *>(std::memchr(v, 0, n));
            if (!z)
                return false;
            p.members.emplace_back(std::string(reinterpret_cast<const char *>(v), z - v), Bytes(z + 1, v + n));
            break;
        }
        default:
            break; // fields of a later version are skipped
        }
        pos += n;
    }
    return true;
}

size_t cipherLength(size_t plainLength)
{
    // Empty content still takes one chunk, so that there is a tag to check. It gives 16 bytes, and
    // kChunk + 1 plain bytes give two chunks and 32 bytes more.
    const size_t count = plainLength == 0 ? 1 : (plainLength + kChunk - 1) / kChunk;
    return plainLength + count * crypto_aead_xchacha20poly1305_ietf_ABYTES;
}

// The caller provides cipherLength(plainLength) bytes at out. ch receives the hash of the chunk
// hashes in index order, so it does not depend on how many threads ran.
void encryptChunks(const Bytes &key, const Bytes &noncePrefix, const unsigned char *plain, size_t plainLength,
                   unsigned char *out, std::string &ch)
{
    const size_t count = plainLength == 0 ? 1 : (plainLength + kChunk - 1) / kChunk;
    const size_t abytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
    // One slot for each chunk lets the threads write their hashes without a lock.
    std::vector<unsigned char> hashes(count * 32);
    parallelFor(count, plainLength, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) {
            const size_t off = i * kChunk;
            const size_t len = std::min(kChunk, plainLength - std::min(plainLength, off));
            unsigned char nonce[24], ad[9];
            chunkNonce(noncePrefix, i, nonce);
            chunkAd(i, i + 1 == count, ad);
            // Each earlier chunk has added its tag, which pushes this one i * 16 bytes further
            // along than its plaintext.
            unsigned char *dst = out + off + i * abytes;
            crypto_aead_xchacha20poly1305_ietf_encrypt(dst, nullptr, plain + off, len, ad, sizeof ad, nullptr, nonce,
                                                       key.data());
            crypto_generichash(hashes.data() + i * 32, 32, dst, len + abytes, nullptr, 0);
        }
    });
    Bytes total(32);
    crypto_generichash(total.data(), 32, hashes.data(), hashes.size(), nullptr, 0);
    ch = toHex(total);
}

bool decryptChunks(const Bytes &key, const Bytes &noncePrefix, const unsigned char *cipher, size_t clen,
                   const std::string &ch, Buffer &plain)
{
    const size_t abytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
    const size_t full = kChunk + abytes;
    const size_t count = clen == 0 ? 0 : (clen + full - 1) / full;
    // The last chunk must hold at least a tag, otherwise the plain length below could wrap.
    // Testing count first keeps count - 1 valid.
    if (count == 0 || key.size() != 32 || noncePrefix.size() != 16 || (clen - (count - 1) * full) < abytes)
        return false;
    const size_t plainLength = clen - count * abytes;
    plain = Buffer(plainLength);
    if (!plain.ok(plainLength))
        return false;
    std::vector<unsigned char> hashes(count * 32);
    std::atomic<bool> ok{true};
    parallelFor(count, clen, [&](size_t first, size_t last) {
        // One failed chunk makes every thread stop before its next one. Some hashes are then never
        // filled in, which is harmless because ok is tested before the digest.
        for (size_t i = first; i < last && ok; ++i) {
            const size_t off = i * full;
            const size_t len = std::min(full, clen - off);
            crypto_generichash(hashes.data() + i * 32, 32, cipher + off, len, nullptr, 0);
            unsigned char nonce[24], ad[9];
            chunkNonce(noncePrefix, i, nonce);
            chunkAd(i, i + 1 == count, ad);
            if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data() + i * kChunk, nullptr, nullptr, cipher + off,
                                                           len, ad, sizeof ad, nonce, key.data()) != 0)
                ok = false;
        }
    });
    Bytes total(32);
    crypto_generichash(total.data(), 32, hashes.data(), hashes.size(), nullptr, 0);
    const std::string got = toHex(total);
    // The lengths are compared first because sodium_memcmp reads that many bytes from both sides.
    // ch must be lowercase hex, as toHex writes it. On failure the reset wipes chunks that were
    // already decrypted.
    if (!ok || got.size() != ch.size() || sodium_memcmp(got.data(), ch.data(), got.size()) != 0) {
        plain.reset();
        return false;
    }
    return true;
}

// Mixing in both public keys and appId ties the wrapping key to this sender key, recipient and
// app; a change in any of them gives another key.
static Bytes wrapSecret(const Bytes &shared, const Bytes &epk, const Bytes &recipientPub, const std::string &appId)
{
    std::string msg = "PELTO-WRAP-1";
    msg.append(reinterpret_cast<const char *>(epk.data()), epk.size());
    msg.append(reinterpret_cast<const char *>(recipientPub.data()), recipientPub.size());
    msg += appId;
    return hash(32, shared, msg);
}

Bytes wrapKey(const Bytes &esk, const Bytes &epk, const Bytes &recipientPub, const std::string &appId,
              const Bytes &messageKey)
{
    Bytes shared(32);
    // crypto_scalarmult fails when the shared value would be all zero, as with a degenerate public
    // key. The empty result tells the caller that nothing was wrapped.
    if (recipientPub.size() != 32 || crypto_scalarmult(shared.data(), esk.data(), recipientPub.data()) != 0)
        return Bytes();
    const Bytes wk = wrapSecret(shared, epk, recipientPub, appId);
    Bytes out(messageKey.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
    // A fixed nonce requires that one wk never encrypts two different keys, so esk and epk must be
    // new for each message.
    unsigned char nonce[24] = {0};
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), nullptr, messageKey.data(), messageKey.size(),
                                               reinterpret_cast<const unsigned char *>(appId.data()), appId.size(),
                                               nullptr, nonce, wk.data());
    return out;
}

bool unwrapKey(const Bytes &sk, const Bytes &epk, const std::string &appId, const Bytes &wrapped, Bytes &messageKey)
{
    if (sk.size() != 32 || epk.size() != 32 || wrapped.size() != 32 + crypto_aead_xchacha20poly1305_ietf_ABYTES)
        return false;
    Bytes pub(32), shared(32);
    // The sender mixed in the recipient's public key, so it is recomputed from sk to arrive at the
    // same wrapping key.
    crypto_scalarmult_base(pub.data(), sk.data());
    if (crypto_scalarmult(shared.data(), sk.data(), epk.data()) != 0)
        return false;
    const Bytes wk = wrapSecret(shared, epk, pub, appId);
    messageKey.assign(32, 0);
    unsigned char nonce[24] = {0};
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(messageKey.data(), nullptr, nullptr, wrapped.data(), wrapped.size(),
                                                   reinterpret_cast<const unsigned char *>(appId.data()),
                                                   appId.size(), nonce, wk.data()) != 0) {
        messageKey.clear();
        return false;
    }
    return true;
}

bool parseBlob(CFDataRef data, DecodeCtx &ctx)
{
    if (!data)
        return false;
    const unsigned char *blob = CFDataGetBytePtr(data);
    const size_t size = static_cast<size_t>(CFDataGetLength(data));
    // The smallest blob has 4 bytes of magic, 4 of header length and a 64-byte signature. This
    // also keeps the subtraction in the header length check from wrapping.
    if (size < 8 + 64 || std::memcmp(blob, "PEM1", 4) != 0)
        return false;
    uint32_t hlen = 0;
    for (int i = 0; i < 4; ++i)
        hlen |= static_cast<uint32_t>(blob[4 + i]) << (8 * i);
    if (hlen > size - 8 - 64)
        return false;
    // The header is kept byte for byte because headerSignedText works on the exact text, and
    // writing the JSON out again could change it.
    ctx.headerText.assign(reinterpret_cast<const char *>(blob + 8), hlen);
    ctx.header = json::parse(ctx.headerText, nullptr, false);
    if (ctx.header.is_discarded() || !ctx.header.is_object())
        return false;
    ctx.signature.assign(blob + 8 + hlen, blob + 8 + hlen + 64);
    ctx.cipherOffset = 8 + hlen + 64;
    const int64_t clen = jint(ctx.header, "clen", -1);
    // The ciphertext must fill the rest exactly: with a 300-byte header it starts at 372, so a
    // 500-byte blob needs a clen of 128. A missing clen reads as -1 and is refused.
    if (clen < 0 || static_cast<uint64_t>(clen) != size - ctx.cipherOffset)
        return false;
    if (!ctx.header.contains("wraps") || !ctx.header["wraps"].is_array())
        return false;
    // Taken last, so a refused blob is not held. The reference keeps the bytes alive for
    // cipherOffset to point into.
    ctx.blob = CFHold(data);
    return true;
}

// The leading label keeps a signature over a header from matching one made over the bare text for
// another purpose.
std::string headerSignedText(const std::string &headerText) { return "PELTO-MSG-1\n" + headerText; }

std::string blobHeadHash(const unsigned char *blob, size_t size)
{
    uint32_t hlen = 0;
    if (size >= 8) {
        for (int i = 0; i < 4; ++i)
            hlen |= static_cast<uint32_t>(blob[4 + i]) << (8 * i);
    }
    // Covers magic, length, header and signature but not the ciphertext: a 300-byte header gives
    // 372 bytes. The min keeps a short blob or an oversized header length within the data.
    const size_t n = std::min(size, static_cast<size_t>(8) + hlen + 64);
    Bytes out(32);
    crypto_generichash(out.data(), 32, blob, n, nullptr, 0);
    return toHex(out);
}

} // namespace pcore
