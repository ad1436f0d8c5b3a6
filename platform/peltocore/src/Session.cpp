/*
 * Keeps the process's one open session in g_session and supplies what is built on it: handle
 * lookup, signatures, request envelopes, sealed local values, derived keys and heap records.
 * installSession gives a session its handle, sessionFor resolves that handle, and closeSession or
 * a replacement destroys the session with its fields. g_session has no lock of its own, so callers
 * hold coreLock() around its use, as locked() does; the clock offset is atomic and needs no lock.
 * A request passes from envelope to envelopeText, which stamps, signs and wraps the body.
 */
#include "Session.h"

#include <atomic>
#include <ctime>

namespace pcore {

namespace {
std::unique_ptr<Session> g_session;
}

// Recursive, so code already running inside locked() can take the lock again on the same thread
// without deadlock.
std::recursive_mutex &coreLock()
{
    static std::recursive_mutex m;
    return m;
}

// The entry records are deleted by hand while the array can still hand out their pointers; only
// then is the array itself released.
void clearPrivacy(PeltoPrivacyRecord &p)
{
    releaseField(p.time);
    releaseField(p.mode);
    if (p.entries) {
        for (CFIndex i = 0; i < CFArrayGetCount(p.entries); ++i) {
            auto *e = static_cast<PeltoPrivacyEntry *>(const_cast<void *>(CFArrayGetValueAtIndex(p.entries, i)));
            if (e) {
                releaseField(e->userIDHash);
                releaseField(e->userId);
                delete e;
            }
        }
        releaseField(p.entries);
    }
}

Session::~Session()
{
    releaseField(usernameCF);
    releaseField(appIdCF);
    clearPrivacy(context.privacy);
    wipeString(pv);
    sodium_memzero(&handle, sizeof handle);
}

Session *sessionFor(PeltoSessionHandle h)
{
    if (h == 0 || !g_session || g_session->handle != h)
        return nullptr;
    return g_session.get();
}

Session *currentSession() { return g_session.get(); }

// Draws handles until one is neither 0, which sessionFor treats as no session, nor the handle of
// the session being replaced. A caller still holding the replaced handle therefore gets null, not
// the new session.
PeltoSessionHandle installSession(std::unique_ptr<Session> s)
{
    PeltoSessionHandle h = 0;
    while (h == 0 || (g_session && g_session->handle == h))
        h = randombytes_random();
    s->handle = h;
    g_session = std::move(s);
    return h;
}

int32_t closeSession(PeltoSessionHandle h)
{
    if (!sessionFor(h))
        return PELTO_ERR_NO_SESSION;
    g_session.reset();
    return PELTO_OK;
}

// sk must hold a full crypto_sign_SECRETKEYBYTES key: libsodium takes no length for it.
Bytes signDetached(const Bytes &sk, const std::string &text)
{
    Bytes sig(crypto_sign_BYTES);
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                         sk.data());
    return sig;
}

bool verifyDetached(const Bytes &pk, const std::string &text, const Bytes &sig)
{
    // libsodium reads a fixed number of bytes from both buffers, so a shorter key or signature has
    // to be refused before the call.
    if (pk.size() != crypto_sign_PUBLICKEYBYTES || sig.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                                       pk.data()) == 0;
}

namespace {
// Server time minus machine time, seconds: learned from the server's replies.
std::atomic<int64_t> g_serverOffset{0};
} // namespace

int64_t serverTimeOffset() { return g_serverOffset.load(); }

void setServerTimeOffset(int64_t offset) { g_serverOffset.store(offset); }

// With an offset of -30 and a machine time of 1000 this gives 970.
int64_t serverClock() { return peltoMachineTime() + g_serverOffset.load(); }

std::string envelopeText(const std::string &op, const std::string &dev, const Bytes &signSk,
                         const SecureString &bodyText)
{
    // Signed in the server's time: the server refuses a time more than its
    // window away from its own clock, whatever the machine's clock says.
    const int64_t t = serverClock();
    const std::string n = randomHex(16);
    json env = json::object();
    env["v"] = 1;
    env["op"] = op;
    env["dev"] = dev;
    env["t"] = t;
    env["n"] = n;
    if (!signSk.empty()) {
        // The signed head repeats op, dev, t and n exactly as they stand in the JSON, so t and n
        // are taken once and used in both places. Changing a separator or the order here changes
        // what the verifier must rebuild.
        const std::string head = "PELTO-REQ-1\n" + op + "\n" + dev + "\n" + std::to_string(t) + "\n" + n + "\n";
        SecureString signedText;
        signedText.reserve(head.size() + bodyText.size());
        signedText.append(head.data(), head.size());
        signedText.append(bodyText);
        std::string plain = plainCopy(signedText);
        env["sig"] = b64(signDetached(signSk, plain));
        wipeString(plain);
    } else {
        env["sig"] = "";
    }
    // The body travels as a string, not as nested JSON, so the receiver sees the very bytes that
    // were signed.
    env["body"] = plainCopy(bodyText);
    const SecureString text = dumpSecret(env);
    wipeJson(env);
    return plainCopy(text);
}

std::string envelope(const std::string &op, const std::string &dev, const Bytes &signSk, const json &body)
{
    // Every copy of the body made on the way is wiped: some bodies carry
    // the password verifier.
    return envelopeText(op, dev, signSk, dumpSecret(body));
}

std::string sessionRequest(Session &s, const std::string &op, const json &body)
{
    return envelope(op, s.appId, s.signSk, body);
}

// The label for kind 'S' is "pelto-local-v1:S". Sealing and opening both build it here, so a value
// must be opened with the kind it was sealed with.
static std::string localAd(char kind) { return std::string("pelto-local-v1:") + kind; }

Bytes localSeal(const Session &s, char kind, const Bytes &plain) { return seal(s.localKey, plain, localAd(kind)); }

bool localOpen(const Session &s, char kind, const Bytes &sealed, Bytes &plain)
{
    return open(s.localKey, sealed, localAd(kind), plain);
}

// Stores v as eight bytes, lowest first: 258 becomes 02 01 and six zero bytes, -1 becomes eight ff
// bytes. The unsigned cast keeps the shifts well defined for negative values.
Bytes localSealNumber(const Session &s, char kind, int64_t v)
{
    Bytes b(8);
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<unsigned char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff);
    return localSeal(s, kind, b);
}

bool localOpenNumber(const Session &s, char kind, const Bytes &sealed, int64_t &v)
{
    Bytes b;
    // On failure v keeps its old value, so callers must check the result before using it.
    if (!localOpen(s, kind, sealed, b) || b.size() != 8)
        return false;
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u |= static_cast<uint64_t>(b[i]) << (8 * i);
    v = static_cast<int64_t>(u);
    return true;
}

// Derives in two steps: the key text gives a root, then the root and the user hash give the key,
// so the result depends on both.
Bytes contextWrapKey(const SecureString &dbKeyText, const std::string &uh)
{
    const Bytes root = hashPrefixed(32, Bytes(), "pelto-dbkey-root-v1:",
                                    reinterpret_cast<const unsigned char *>(dbKeyText.data()), dbKeyText.size());
    return hash(32, root, "pelto-ctx-v1:" + uh);
}

Bytes accountInfoKey(const Bytes &userSeed, const char *purpose)
{
    return hash(32, userSeed, std::string("pelto-info-v1:") + purpose);
}

std::string certText(const std::string &uh, const std::string &appId, const Bytes &dbk, const Bytes &dsk)
{
    return "PELTO-DEV-1\n" + uh + "\n" + appId + "\n" + b64(dbk) + "\n" + b64(dsk);
}

std::string otkText(const std::string &appId, int64_t id, const Bytes &pub)
{
    return "PELTO-OTK-1\n" + appId + "\n" + std::to_string(id) + "\n" + b64(pub);
}

// The caller owns the record and gives it back through freeUserStorage. An empty upk leaves
// userSigningKey null.
PeltoUserStorage *newUserStorage(Session &s, const std::string &uid, const Bytes &upk)
{
    auto *u = new PeltoUserStorage{};
    // Borrowed pointer into the session, never released with the record; it is valid only while s
    // lives.
    u->core = &s.context;
    const std::string n = normalizeUserId(uid);
    const std::string uh = userHash(n);
    u->userIDSec = newData(localSeal(s, 'S', bytesOf(n)));
    u->userIDHash = newString(uh);
    // The alias starts out as the normalised user ID, sealed a second time into a field of its
    // own.
    u->userAlias = newData(localSeal(s, 'S', bytesOf(n)));
    u->userAliasHash = newString(uh);
    if (!upk.empty())
        u->userSigningKey = newData(upk);
    return u;
}

void freeAppStorage(PeltoAppStorage *a)
{
    if (!a)
        return;
    releaseField(a->appIDHash);
    releaseField(a->appIDSec);
    releaseField(a->pubKey);
    releaseField(a->pubKey2);
    releaseField(a->ecSigningKeySig);
    releaseField(a->key1);
    releaseField(a->key2);
    releaseField(a->key3);
    releaseField(a->key4);
    delete a;
}

void freeUserStorage(PeltoUserStorage *u)
{
    if (!u)
        return;
    releaseField(u->userIDSec);
    releaseField(u->userIDHash);
    releaseField(u->userAlias);
    releaseField(u->userAliasHash);
    // Each app record is freed before the array that holds the pointers; freeAppStorage accepts
    // null elements.
    if (u->apps) {
        for (CFIndex i = 0; i < CFArrayGetCount(u->apps); ++i)
            freeAppStorage(static_cast<PeltoAppStorage *>(const_cast<void *>(CFArrayGetValueAtIndex(u->apps, i))));
        releaseField(u->apps);
    }
    releaseField(u->userNameSec);
    releaseField(u->userSigningKey);
    releaseField(u->uspsSec);
    releaseField(u->picture);
    delete u;
}

// Each field is a new object owned by the record, so the record has to end in freeKeyRecord, not
// in a bare delete.
PeltoKeyRecord *newKeyRecord(int64_t id, const Bytes &sk, const Bytes &pk, int64_t expire)
{
    auto *k = new PeltoKeyRecord{};
    k->identifier = newLong(id);
    k->privateKey = newData(sk);
    k->publicKey = newData(pk);
    k->expireTime = newLong(expire);
    return k;
}

void freeKeyRecord(PeltoKeyRecord *k)
{
    if (!k)
        return;
    releaseField(k->identifier);
    releaseField(k->privateKey);
    releaseField(k->publicKey);
    releaseField(k->expireTime);
    delete k;
}

} // namespace pcore
