// Figures for the core library: sealing and opening a message (1 KiB text, 10 MiB
// attachment) through the whole core path, against the raw libsodium AEAD on the
// same bytes in the same run; and the cost of the password derivation used at login.
#include "PeltoCore.h"

#include "testlib/FakeServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Shared by registration and user search. Both accounts are registered with this one object, which
// is how the search from one account can find the other.
FakeServer server;

// The caller owns the result and must release it, or hand it to something that does. The length is
// passed along, so the text need not end at a zero byte.
CFStringRef S(const std::string &s)
{
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(s.data()),
                                   static_cast<CFIndex>(s.size()), kCFStringEncodingUTF8, 0);
}

CFDataRef D(const std::string &s)
{
    return CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(s.data()), static_cast<CFIndex>(s.size()));
}

// Takes over the reference: the string is released here, so a caller can pass a freshly made one
// straight in. A string that still belongs to someone else must be retained first. Null gives an
// empty text.
std::string text(CFStringRef s)
{
    std::string out;
    if (s) {
        out.assign(CFStringGetCStringPtr(s, kCFStringEncodingUTF8), static_cast<size_t>(CFStringGetUTF8Length(s)));
        CFRelease(s);
    }
    return out;
}

// Unlike text(), this only borrows the data and releases nothing, so it suits fields that still
// belong to a receipt.
std::string bytes(CFDataRef d)
{
    return d ? std::string(reinterpret_cast<const char *>(CFDataGetBytePtr(d)), static_cast<size_t>(CFDataGetLength(d)))
             : std::string();
}

// One untimed call, then the given number of timed ones, which must be at least 1. The result is
// the element at runs / 2 after sorting: the second of 3, or the upper of the two middle values of
// 200. A single slow run therefore hardly moves it.
double medianMs(int runs, const std::function<void()> &f)
{
    std::vector<double> t;
    f(); // warm up
    for (int i = 0; i < runs; ++i) {
        const auto a = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Plain copies of what a registration returned, so that an account can log in again long after its
// receipt has been freed.
struct Account {
    std::string userName, appID, wsSeed, privateKey, ePrivateKey, userSigningKey, dbKey, password;
    std::string fallbackSk, fallbackPk;
};

// Runs a whole registration against the fake server in two exchanges: first the check request,
// then the request text that the commit produced. The account is usable only after the second,
// when the server has handled its data.
Account registerAccount(const std::string &uid)
{
    Account a;
    a.password = uid + " password";
    CFDataRef k = randomLocalKey();
    a.dbKey = text(dataToHex(k));
    CFRelease(k);
    PeltoRegistrationHandle h = 0;
    CFStringRef sid = S("S-bench"), key = S(a.dbKey), u = S(uid), p = S(a.password), pl = S("Linux"), dn = S("bench");
    peltoInitRegistrationWithPasshash(&h, sid, key, 0);
    peltoUpdateRegistration(h, u, p, pl, dn);
    int32_t st = 0;
    server.handle(text(peltoCheckRegistrationString(h, &st)));
    PeltoRegReceipt *r = peltoCommitRegistration(h, &st);
    // Everything needed later is copied out now, because the receipt is freed below.
    a.userName = bytes(r->userName);
    a.appID = bytes(r->appID);
    a.wsSeed = bytes(r->wsSeed);
    a.privateKey = bytes(r->privateKey);
    a.ePrivateKey = bytes(r->ePrivateKey);
    a.userSigningKey = bytes(r->userSigningKey);
    // The first key record supplies the pair that main later gives to the decoding side to unlock
    // messages.
    const auto *k0 = static_cast<const PeltoKeyRecord *>(CFArrayGetValueAtIndex(r->keys, 0));
    a.fallbackSk = bytes(k0->privateKey);
    a.fallbackPk = bytes(k0->publicKey);
    // text() releases what it is given, while the receipt keeps its own reference until it is
    // freed. Without the extra retain the string would be released once too often.
    server.handle(text(CFStringRef(CFRetain(r->requestText))));
    freePeltoRegReceipt(&r);
    peltoCloseRegistration(&h);
    for (CFTypeRef v : {CFTypeRef(sid), CFTypeRef(key), CFTypeRef(u), CFTypeRef(p), CFTypeRef(pl), CFTypeRef(dn)})
        CFRelease(v);
    return a;
}

// Rebuilds the saved context from the stored copies and opens a session from it with the password
// and database key. The caller ends the session with logoutActiveSession. Context and arguments
// are freed before the handle is returned.
PeltoSessionHandle login(const Account &a)
{
    PeltoSavedCtx *ctx = nullptr;
    CFDataRef un = D(a.userName), ap = D(a.appID), ws = D(a.wsSeed), pk = D(a.privateKey), ep = D(a.ePrivateKey),
              us = D(a.userSigningKey);
    CFNumberRef last = numberFromLong(1), opt = numberFromLong(260);
    initSavedCtxDisk(&ctx, un, ap, ws, pk, ep, us, last);
    CFStringRef sid = S("S-bench"), pw = S(a.password), key = S(a.dbKey);
    int32_t st = 0;
    PeltoSessionHandle h = initSessionWithSavedCtxAndPasshash(ctx, opt, sid, pw, key, &st);
    freeSavedCtx(&ctx);
    for (CFTypeRef v : {CFTypeRef(un), CFTypeRef(ap), CFTypeRef(ws), CFTypeRef(pk), CFTypeRef(ep), CFTypeRef(us),
                        CFTypeRef(last), CFTypeRef(opt), CFTypeRef(sid), CFTypeRef(pw), CFTypeRef(key)})
        CFRelease(v);
    return h;
}

// Searches for a user in the order the calls need: begin the search, fetch its request text, let
// the server answer, then read the results under the same id. The caller owns the returned storage
// and frees it with PeltoUserStorageFree.
PeltoUserStorage *validate(PeltoSessionHandle h, const std::string &uid)
{
    CFStringRef q = S(uid), id = S("v");
    CFNumberRef kind = numberFromInt(1);
    activeSessionBeginUserValidationSearch(h, q, kind, id);
    int32_t st = 0, code = 0;
    const std::string rep = server.handle(text(activeSessionGetUserValidationString(h, id, &st)));
    CFDataRef r = D(rep);
    CFMutableArrayRef results = peltoUserValidationResults(h, id, r, &st, &code);
    auto *v = static_cast<PeltoUserValidatorResult *>(const_cast<void *>(CFArrayGetValueAtIndex(results, 0)));
    PeltoUserStorage *u = v->storage;
    // Takes the storage out of the result, so that freeing the array on the next line does not
    // free it as well.
    v->storage = nullptr;
    freePeltoUserValidatorResultArray(results);
    for (CFTypeRef x : {CFTypeRef(q), CFTypeRef(id), CFTypeRef(kind), CFTypeRef(r)})
        CFRelease(x);
    return u;
}

// The attachment flag picks the encode and decode calls and also the number of runs.
struct Case {
    const char *name;
    bool attachment;
    size_t size;
};

} // namespace

int main()
{
    // sodium_init returns 1 if the library was already set up, so only a negative value is a
    // failure.
    if (sodium_init() < 0)
        return 1;
    std::printf("PeltoCore benchmarks (median of runs; hardware threads: %u)\n\n", std::thread::hardware_concurrency());

    // ---- password derivation ----
    std::printf("Argon2id (crypto_pwhash), 32-byte output:\n");
    struct Cost {
        unsigned long long ops;
        size_t mem;
    };
    // Memory is in bytes, as crypto_pwhash expects: 64u << 20 is 67,108,864, and the shift back by
    // 20 prints 64 MiB.
    for (const Cost &c : {Cost{2, 64u << 20}, Cost{3, 64u << 20}, Cost{4, 128u << 20}, Cost{4, 256u << 20}}) {
        unsigned char out[32], salt[16] = {1};
        // Each call allocates the full memory and takes long, so three timed runs have to do.
        const double ms = medianMs(3, [&] {
            if (crypto_pwhash(out, 32, "password", 8, salt, c.ops, c.mem, crypto_pwhash_ALG_ARGON2ID13) != 0)
                std::printf("  out of memory\n");
        });
        std::printf("  ops %llu, memory %4zu MiB: %7.1f ms\n", c.ops, c.mem >> 20, ms);
    }
    {
        CFStringRef pw = S("correct horse battery"), sid = S("S-1000");
        int32_t st = 0;
        const double ms = medianMs(5, [&] {
            // A new key comes back on each call and is released inside the timed part.
            CFStringRef k = getDatabaseKey(&st, pw, sid);
            CFRelease(k);
        });
        std::printf("  getDatabaseKey (the login's cost, ops 3 / 64 MiB): %.1f ms per derivation;"
                    " a login runs two (database key, server verifier)\n\n", ms);
        CFRelease(pw);
        CFRelease(sid);
    }

    // ---- messages ----
    Account alice = registerAccount("alice"), bob = registerAccount("bobby");
    PeltoSessionHandle ha = login(alice);
    // Alice's messages are encrypted to this record. It is fetched anew after each later login of
    // hers.
    PeltoUserStorage *bobUser = validate(ha, "bobby");

    const std::vector<Case> cases = {{"1 KiB text", false, 1024}, {"10 MiB attachment", true, 10u << 20}};
    for (const Case &c : cases) {
        std::string payload(c.size, '\0');
        // Random bytes for the attachment and the raw cipher. The text case sends as many letters
        // a, one byte each, so the sizes agree.
        randombytes_buf(&payload[0], payload.size());
        CFDataRef input = D(payload);
        CFStringRef textIn = S(std::string(c.size, 'a'));
        CFNumberRef slot = numberFromInt(0), t = numberFromLong(1700000000);
        std::string blob;
        // A 10 MiB run takes far longer than a 1 KiB one, so fewer of them are made.
        const int runs = c.attachment ? 15 : 200;
        // Each run goes through a complete message: begin, add content, add the recipient, take
        // the receipt, end. Freeing the receipt and the context is part of the figure.
        const double enc = medianMs(runs, [&] {
            int32_t st = 0;
            CFStringRef id = activeSessionBeginEncode(ha, 0, nullptr, &st);
            if (c.attachment)
                activeSessionEncodeAddAttachment(ha, input, 2, slot, id);
            else
                activeSessionEncodeSetText(ha, textIn, id);
            activeSessionEncodeAddRecipient(ha, bobUser, id);
            PeltoComposeReceipt *r = activeSessionEncodeGetReceipt(ha, &st, t, id);
            // Filled by the untimed warm-up call, so the copy of the message falls outside the
            // timed runs. The decoding part below opens this message.
            if (blob.empty())
                blob = bytes(r->blob);
            freePeltoComposeReceipt(&r);
            activeSessionEndEncode(ha, id);
            CFRelease(id);
        });
        // Raw primitive: one AEAD call over the same bytes.
        std::vector<unsigned char> key(32), nonce(24), ct(payload.size() + 16), pt(payload.size());
        randombytes_buf(key.data(), 32);
        const double rawEnc = medianMs(runs, [&] {
            crypto_aead_xchacha20poly1305_ietf_encrypt(ct.data(), nullptr,
                                                       reinterpret_cast<const unsigned char *>(payload.data()),
                                                       payload.size(), nullptr, 0, nullptr, nonce.data(), key.data());
        });
        // Opens what the last raw encryption left in ct, with the same key and nonce, so it has to
        // run after it.
        const double rawDec = medianMs(runs, [&] {
            if (crypto_aead_xchacha20poly1305_ietf_decrypt(pt.data(), nullptr, nullptr, ct.data(), ct.size(), nullptr, 0,
                                                       nonce.data(), key.data()) != 0)
                std::printf("  raw decrypt failed\n");
        });

        // The sessions take turns: Alice is logged out before Bob logs in, and the end of the loop
        // body switches back.
        logoutActiveSession(ha);
        PeltoSessionHandle hb = login(bob);
        // Bob's pair from registration, handed over for each decode in place of a key lookup.
        CFDataRef body = D(blob), sk = D(bob.fallbackSk), pk = D(bob.fallbackPk);
        CFNumberRef zero = numberFromInt(0);
        // Gives every decode an id of its own, so that no run finds something kept from an earlier
        // one. With 200 runs the first measurement uses m0 to m200, counting the warm-up, and the
        // second goes on from m201.
        int n = 0;
        auto decodeOnce = [&](bool fetch) {
            int32_t st = 0;
            CFStringRef id = S("m" + std::to_string(n++));
            PeltoInboxMetaStorage *meta = nullptr;
            // Only the ids are filled in; the remaining fields stay null, and key and body arrive
            // through separate calls.
            initPeltoInboxMetaStorage(id, id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, &meta);
            // The order is fixed: the context must be open before it gets a key, and it needs the
            // key before it can be unlocked.
            activeSessionOpenDecodeCtx(hb, meta, 1, body);
            activeSessionSetDecodeCtxKey(hb, id, sk, pk);
            if (activeSessionDecodeCtxUnlock(hb, id, meta) != 1)
                std::printf("  unlock failed\n");
            // Without fetch the run stops at the unlocked message. With it, the content is also
            // handed out as a new value, which is freed at once.
            if (fetch && c.attachment) {
                PeltoAttachment *a = activeSessionDecodeCtxGetAttach(hb, id, zero, &st);
                peltoAttachmentFree(&a);
            } else if (fetch) {
                CFStringRef s = activeSessionDecodeCachedText(hb, nullptr, 1, id, &st);
                CFRelease(s);
            }
            activeSessionCloseDecodeCtx(hb, id);
            freeInboxMetaStorage(&meta);
            CFRelease(id);
        };
        const double unlockOnly = medianMs(runs, [&] { decodeOnce(false); });
        // The gap between this figure and the one before it is the price of handing out the
        // content.
        const double dec = medianMs(runs, [&] { decodeOnce(true); });
        logoutActiveSession(hb);
        // Leaves Alice logged in with a fresh record of Bob, as the next round and the cleanup
        // after the loop expect. The old record came from the session that has ended.
        ha = login(alice);
        PeltoUserStorageFree(&bobUser);
        bobUser = validate(ha, "bobby");

        std::printf("%s (message body %zu bytes):\n", c.name, blob.size());
        // The ratio is core time over raw time, so 2.00 means that the core takes twice as long as
        // the bare cipher.
        std::printf("  encode: core %8.3f ms   raw AEAD %8.3f ms   ratio %.2f\n", enc, rawEnc, enc / rawEnc);
        std::printf("  decode to plain text (open, key, unlock): core %8.3f ms   raw AEAD %8.3f ms   ratio %.2f\n",
                    unlockOnly, rawDec, unlockOnly / rawDec);
        std::printf("  decode and copy the content out:          core %8.3f ms   raw AEAD %8.3f ms   ratio %.2f\n",
                    dec, rawDec, dec / rawDec);
        for (CFTypeRef v : {CFTypeRef(input), CFTypeRef(textIn), CFTypeRef(slot), CFTypeRef(t), CFTypeRef(body),
                            CFTypeRef(sk), CFTypeRef(pk), CFTypeRef(zero)})
            CFRelease(v);
    }
    PeltoUserStorageFree(&bobUser);
    logoutActiveSession(ha);
    std::printf("\nThe core's encode covers the payload build, per-message key, key wraps, signature,"
                " chunked sealing and the chunk hash;\ndecode covers parsing, key unwrap, chunk check and"
                " opening (and, second line, handing the content to the caller as a new value).\n"
                "Freed plain text is wiped, which the raw figures do not pay.\n");
    return 0;
}
