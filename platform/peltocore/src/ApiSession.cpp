// Values and status, session and login, local encryption, database key and key
// file, password cache and password change.
#include "Session.h"

#include <atomic>

#include <time.h>

using namespace pcore;

// Copies of the values saved from a registration receipt. The three key blobs stay sealed in here;
// initSessionWithSavedCtxAndPasshash opens them.
struct PeltoSavedCtx {
    Bytes userName, appID, wsSeed, privateKey, ePrivateKey, userSigningKey;
    int64_t lastAPID = 0;
};

namespace {

// A password change between its request and the server's answer.
// activeSessionInitPasswordChangeString fills it, activeSessionCommitPasswordChange moves the
// verifier into the session, and abandoning or logging out drops it.
struct PendingPasswordChange {
    PeltoSessionHandle owner = 0;  // the session that began it
    std::string pvNew;             // wiped when the change is committed or dropped
    Bytes uescNew;
    bool active = false;
    // Wipes before clearing, because releasing a string does not erase its old bytes. Calling it
    // with nothing pending changes nothing.
    void reset()
    {
        wipeString(pvNew);
        owner = 0;
        uescNew = Bytes();
        active = false;
    }
};
// One slot for the process: beginning a second change replaces the first.
PendingPasswordChange g_pwChange;

// The request text for a body that carries the password verifier; every
// plain copy made here is wiped once the caller's string exists.
CFStringRef secretRequest(Session &s, const std::string &op, json &body)
{
    std::string request = sessionRequest(s, op, body); // exact size: never grown
    // The body is unusable to the caller from here on, so the request text has to be built before
    // this line.
    wipeJson(body);
    CFStringRef text = newString(request);
    wipeString(request);
    return text;
}

// Runs f on the session of h and gives back its result. The null Session pointer stands inside
// decltype only, which is not evaluated; it serves to name the return type. The braces make an
// empty value of that type, nullptr for the pointers returned below and 0 for int.
template <typename F>
auto withSession(PeltoSessionHandle h, int32_t *status, F f) -> decltype(f(*static_cast<Session *>(nullptr)))
{
    return locked(h, status, decltype(f(*static_cast<Session *>(nullptr))){}, f);
}

// Atomic because the clock is read and set without the core lock.
std::atomic<PeltoMachineClockSource> machineClockSource{nullptr};

} // namespace

extern "C" {

int32_t peltoIsError(int32_t status) { return status != PELTO_OK; }

// A null number gives 0, so a caller cannot tell it from a stored 0.
int32_t intFromNumber(CFNumberRef number)
{
    int32_t v = 0;
    if (number)
        CFNumberGetValue(number, kCFNumberIntType, &v);
    return v;
}

CFNumberRef numberFromInt(int32_t value) { return newInt(value); }
CFNumberRef numberFromLong(int64_t value) { return newLong(value); }

CFStringRef getVersion(void)
{
    // Created on the first call and kept for the life of the process; each caller gets this same
    // object and must not release it.
    static CFStringRef version = newString("PeltoCore 1.0 (libsodium)");
    return version;
}

void startFipsMode(void) {}

int64_t peltoMachineTime(void)
{
    // The pointer is loaded once and that copy is both tested and called, so a change of source in
    // between cannot turn the call into one through null. The source has to answer in whole
    // seconds since 1970, like the fallback below.
    if (PeltoMachineClockSource source = machineClockSource.load())
        return source();
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec);
}

// Passing nullptr goes back to the system clock.
void peltoSetMachineClockSource(PeltoMachineClockSource source) { machineClockSource.store(source); }

int64_t peltoServerTime(void) { return serverClock(); }

int64_t peltoServerTimeOffset(void) { return serverTimeOffset(); }

void peltoSetServerTimeOffset(int64_t offset) { setServerTimeOffset(offset); }

void peltoNoteServerTime(int64_t serverTime)
{
    // The offset is server minus machine: server 1000 and machine 940 give 60, a server behind at
    // 900 gives -40. Zero or a negative time is ignored, so a reply without a time keeps the
    // offset already known.
    if (serverTime > 0)
        setServerTimeOffset(serverTime - peltoMachineTime());
}

// Returns 0 when the reply is no time refusal, 1 when it is one and the offset has been corrected,
// so the request can be signed again, and 2 when it is one but carries no usable time. serverTime
// is written only for 1 and may be null.
int32_t peltoTimeRefusalCheck(CFDataRef reply, int64_t *serverTime)
{
    // A refusal is a small JSON object; a message body (binary) is never parsed.
    if (!reply || CFDataGetLength(reply) > 1024)
        return 0;
    json j;
    // Code 9 alone is not enough; the reason must be "time" as well, so other refusals with that
    // code return 0.
    if (!parseJson(reply, j) || !j.is_object() || replyCode(j) != 9 || jstr(j, "reason") != "time")
        return 0;
    const int64_t now = jint(j, "now", 0);
    if (now <= 0)
        return 2;
    peltoNoteServerTime(now);
    if (serverTime)
        *serverTime = now;
    return 1;
}

// Builds a request anew with the same op, device and body, for instance after
// peltoTimeRefusalCheck has corrected the offset. The old time and nonce serve only to check the
// old signature and are not handed to envelopeText. The returned string is the caller's to
// release.
CFStringRef peltoResignRequest(CFStringRef request, int32_t *status)
{
    std::string text = cfText(request);
    // With exceptions switched off, bad JSON comes back as a discarded value, which the next check
    // catches.
    json env = json::parse(text, nullptr, false);
    wipeString(text);
    // The fields read below must be present as strings: get on another type throws, and an
    // exception must not leave a C function.
    if (env.is_discarded() || !env.is_object() || !env.contains("op") || !env["op"].is_string()
        || !env.contains("dev") || !env["dev"].is_string() || !env.contains("body") || !env["body"].is_string()
        || !env.contains("sig") || !env["sig"].is_string()) {
        if (!env.is_discarded())
            wipeJson(env);
        setStatus(status, PELTO_ERR_VALIDATION);
        return nullptr;
    }
    const std::string op = env["op"].get<std::string>();
    const std::string dev = env["dev"].get<std::string>();
    const std::string oldSig = env["sig"].get<std::string>();
    const bool isSigned = !oldSig.empty();
    // A missing time or nonce becomes 0 or an empty string; a signature made over other values
    // then fails the check below.
    const int64_t oldTime = env.contains("t") && env["t"].is_number_integer() ? env["t"].get<int64_t>() : 0;
    const std::string oldNonce = env.contains("n") && env["n"].is_string() ? env["n"].get<std::string>() : "";
    // This is a reference into env, so the body has to be copied out before env is wiped.
    std::string &bodyRef = env["body"].get_ref<std::string &>();
    SecureString bodyText;
    bodyText.append(bodyRef.data(), bodyRef.size());
    wipeJson(env);
    std::lock_guard<std::recursive_mutex> lock(coreLock());
    Bytes signSk;
    // An empty sig marks an unsigned request, such as the registration check. signSk then stays
    // empty, and no session or registration is needed.
    if (isSigned) {
        Session *s = currentSession();
        // The active session is asked first, then a registration in progress, since a device that
        // is just registering has no session. The device id has to match in both cases.
        if (s && s->appId == dev)
            signSk = s->signSk;
        else if (!registrationSigningKey(dev, signSk)) {
            setStatus(status, PELTO_ERR_NO_SESSION);
            return nullptr;
        }
        // Only a request this device signed itself is signed again: the
        // call is no way to have the device's key sign a body of one's own.
        Bytes pk(crypto_sign_PUBLICKEYBYTES), sig;
        // An Ed25519 secret key contains its public key, so the key that would sign anew is also
        // the one the old signature is checked against.
        crypto_sign_ed25519_sk_to_pk(pk.data(), signSk.data());
        // Has to match the text that was signed byte for byte. For op login, device a1, time 1000
        // and nonce xy the lines are PELTO-REQ-1, login, a1, 1000 and xy, each ended by a newline,
        // with the body after them.
        const std::string head = "PELTO-REQ-1\n" + op + "\n" + dev + "\n" + std::to_string(oldTime) + "\n"
            + oldNonce + "\n";
        SecureString signedText;
        // Reserving the full length keeps the appends from moving the text to a larger block
        // halfway.
        signedText.reserve(head.size() + bodyText.size());
        signedText.append(head.data(), head.size());
        signedText.append(bodyText);
        std::string plain = plainCopy(signedText);
        const bool own = fromB64(oldSig, sig) && verifyDetached(pk, plain, sig);
        // Wiped before the result is looked at, so that the refusal path leaves no plain copy
        // either.
        wipeString(plain);
        if (!own) {
            sodium_memzero(signSk.data(), signSk.size());
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
    }
    std::string resigned = envelopeText(op, dev, signSk, bodyText);
    sodium_memzero(signSk.data(), signSk.size());
    CFStringRef out = newString(resigned);
    wipeString(resigned);
    setStatus(status, out ? PELTO_OK : PELTO_ERR_INTERNAL);
    return out;
}

/* ---- session, login ---- */

void initSavedCtxDisk(PeltoSavedCtx **ctx, CFDataRef userName, CFDataRef appID, CFDataRef wsSeed,
                      CFDataRef privateKey, CFDataRef ePrivateKey, CFDataRef userSigningKey, CFNumberRef lastAPID)
{
    // Copies the inputs without judging them; empty or damaged values are found when the session
    // is started. The caller frees the result with freeSavedCtx.
    if (!ctx)
        return;
    if (sodium_init() < 0) {
        *ctx = nullptr;
        return;
    }
    auto *c = new PeltoSavedCtx;
    c->userName = dataBytes(userName);
    c->appID = dataBytes(appID);
    c->wsSeed = dataBytes(wsSeed);
    c->privateKey = dataBytes(privateKey);
    c->ePrivateKey = dataBytes(ePrivateKey);
    c->userSigningKey = dataBytes(userSigningKey);
    c->lastAPID = cfLong(lastAPID);
    *ctx = c;
}

void freeSavedCtx(PeltoSavedCtx **ctx)
{
    if (!ctx || !*ctx)
        return;
    delete *ctx;
    *ctx = nullptr;
}

// Opens a session from saved values. The two secrets do different work: dbKeyText unwraps the
// device's keys, while password only yields the verifier that later goes into the login request. A
// wrong password that is not empty therefore passes here and is left for the server to judge.
PeltoSessionHandle initSessionWithSavedCtxAndPasshash(PeltoSavedCtx *ctx, CFNumberRef option, CFStringRef sid,
                                                      CFStringRef password, CFStringRef dbKeyText, int32_t *status)
{
    (void)option;
    if (sodium_init() < 0) {
        setStatus(status, PELTO_ERR_INTERNAL);
        return 0;
    }
    if (!ctx || ctx->userName.empty() || ctx->appID.empty()) {
        setStatus(status, PELTO_ERR_VALIDATION);
        return 0;
    }
    const SecureString pw = cfSecret(password);
    if (pw.empty()) {
        setStatus(status, PELTO_ERR_BAD_PASSWORD);
        return 0;
    }
    auto s = std::make_unique<Session>();
    s->uid = normalizeUserId(stringOf(ctx->userName));
    s->uh = userHash(s->uid);
    s->appId = stringOf(ctx->appID);
    s->lastAPID = ctx->lastAPID;
    // Must come out equal to the key used at commit, so it needs the same dbKeyText and the same
    // normalized user id.
    const Bytes w = contextWrapKey(cfSecret(dbKeyText), s->uh);
    Bytes box, signs, local;
    // Labels and lengths mirror peltoCommitRegistration: 32 bytes for the box key, 64 for the two
    // seeds, 32 for the local key. A wrong dbKeyText and a damaged blob look alike here, and both
    // are reported as PELTO_ERR_BAD_PASSWORD.
    if (!open(w, ctx->privateKey, "pelto-ctx:box", box) || box.size() != 32 ||
        !open(w, ctx->ePrivateKey, "pelto-ctx:sign", signs) || signs.size() != 64 ||
        !open(w, ctx->wsSeed, "pelto-ctx:local", local) || local.size() != 32) {
        setStatus(status, PELTO_ERR_BAD_PASSWORD);
        return 0;
    }
    s->boxSk = box;
    s->boxPk.assign(32, 0);
    crypto_scalarmult_base(s->boxPk.data(), s->boxSk.data());
    s->signPk.assign(32, 0);
    s->signSk.assign(64, 0);
    // Reads only the first 32 bytes of signs, the device's seed; the account's seed in bytes 32 to
    // 63 is taken out on the next line.
    crypto_sign_seed_keypair(s->signPk.data(), s->signSk.data(), signs.data());
    s->userSeed = Bytes(signs.begin() + 32, signs.end());
    s->userPk.assign(32, 0);
    s->userSk.assign(64, 0);
    crypto_sign_seed_keypair(s->userPk.data(), s->userSk.data(), s->userSeed.data());
    // The blobs opened, yet the identity derived from them differs from the saved public key, so
    // the parts do not belong together. An empty saved key skips the comparison.
    if (!ctx->userSigningKey.empty() && ctx->userSigningKey != s->userPk) {
        setStatus(status, PELTO_ERR_SESSION_CORRUPT);
        return 0;
    }
    s->localKey = local;
    AccountSecrets secrets;
    if (!accountSecrets(pw, s->uh, secrets)) {
        setStatus(status, PELTO_ERR_INTERNAL);
        return 0;
    }
    s->pv = secrets.pv;
    // These objects belong to the session and are handed out as they are by the getters below.
    s->usernameCF = newString(s->uid);
    s->appIdCF = newString(s->appId);
    s->context.privacy.time = newLong(0);
    s->context.privacy.mode = newInt(0);
    s->context.privacy.entries = newRecordArray();
    s->sid = cfText(sid);
    // The lock is taken only now: the slow password derivation worked on a session nobody else can
    // see, and installing it is the first step that touches shared state.
    std::lock_guard<std::recursive_mutex> lock(coreLock());
    PeltoSessionHandle h = installSession(std::move(s));
    setStatus(status, PELTO_OK);
    return h;
}

int32_t logoutActiveSession(PeltoSessionHandle h)
{
    std::lock_guard<std::recursive_mutex> lock(coreLock());
    // The pending change goes first and regardless of h, so its new verifier does not outlive the
    // logout.
    g_pwChange.reset();
    return closeSession(h);
}

// The pointer leads into the Session object itself: the caller must not free it, nor use it after
// the session is closed.
PeltoActiveContext *activeSessionGetActiveContext(PeltoSessionHandle h, int32_t *status)
{
    return withSession(h, status, [](Session &s) -> PeltoActiveContext * { return &s.context; });
}

// Borrowed from the session, like the app id below; a caller who wants to keep it past the logout
// must retain it.
CFStringRef activeSessionGetUsername(PeltoSessionHandle h, int32_t *status)
{
    return withSession(h, status, [](Session &s) -> CFStringRef { return s.usernameCF; });
}

CFStringRef activeSessionGetAppID(PeltoSessionHandle h, int32_t *status)
{
    return withSession(h, status, [](Session &s) -> CFStringRef { return s.appIdCF; });
}

CFStringRef activeSessionLoginString(PeltoSessionHandle h, int32_t *status, CFStringRef pushId, uint8_t relogin,
                                     CFArrayRef msgIds)
{
    return withSession(h, status, [&](Session &s) -> CFStringRef {
        json verified = json::array();
        // A CFArray can hold objects of different types, so both the container and each element
        // are checked, and what is not a string is left out. Null or a wrong type gives an empty
        // list, not an error.
        if (msgIds && CFGetTypeID(msgIds) == CFArrayGetTypeID()) {
            for (CFIndex i = 0; i < CFArrayGetCount(msgIds); ++i) {
                auto v = static_cast<CFStringRef>(CFArrayGetValueAtIndex(msgIds, i));
                if (v && CFGetTypeID(v) == CFStringGetTypeID())
                    verified.push_back(cfText(v));
            }
        }
        json body = json::object();
        body["pushId"] = cfText(pushId);
        body["relogin"] = relogin ? 1 : 0;
        body["verified"] = std::move(verified);
        // This copy of the verifier lives only until secretRequest wipes the body.
        body["pv"] = std::string(s.pv.data(), s.pv.size());
        return secretRequest(s, "login", body);
    });
}

// serverCode gets -2 when there is no such session or the reply cannot be parsed, otherwise the
// server's code. A receipt is made for code 0 only, and the caller frees it with
// freePeltoLoginReceipt.
PeltoLoginReceipt *peltoLoginProcessResult(PeltoSessionHandle h, CFDataRef reply, int32_t *serverCode)
{
    std::lock_guard<std::recursive_mutex> lock(coreLock());
    json j;
    if (!sessionFor(h) || !parseJson(reply, j)) {
        setStatus(serverCode, -2);
        return nullptr;
    }
    const int32_t code = replyCode(j);
    setStatus(serverCode, code);
    if (code != 0)
        return nullptr;
    auto *r = new PeltoLoginReceipt{};
    // Every later request is signed in this time.
    peltoNoteServerTime(jint(j, "now", 0));
    // Reads the same field that has just set the offset. When it is missing, the receipt says 0
    // while the offset keeps its earlier value.
    r->serverTime = newLong(jint(j, "now", 0));
    r->flag1 = newInt(static_cast<int32_t>(jint(j, "upgrade")));
    r->flag2 = newInt(static_cast<int32_t>(jint(j, "upgradeRequired")));
    r->flag3 = newInt(static_cast<int32_t>(jint(j, "pwChanged")));
    r->flag4 = newInt(static_cast<int32_t>(jint(j, "syncOn")));
    r->serverKeyCount = newLong(jint(j, "keyCount"));
    r->friendFinderLimit = newLong(jint(j, "ffLimit"));
    r->privacyListTime = newLong(jint(j, "privacyTime"));
    r->receiptText = newString(jstr(j, "notice"));
    CFMutableArrayRef ids = newValueArray();
    auto it = j.find("deleteIds");
    if (it != j.end() && it->is_array()) {
        for (const auto &v : *it) {
            // Entries that are not strings are skipped, so one odd element does not spoil the
            // list.
            if (v.is_string()) {
                CFStringRef sv = newString(v.get<std::string>());
                if (sv) {
                    CFArrayAppendValue(ids, sv);
                    // The array holds its own reference after the append, so the one from
                    // newString is given up here; without this each id would leak.
                    CFRelease(sv);
                }
            }
        }
    }
    r->deleteMessageIds = ids;
    r->backupVersion = newLong(jint(j, "backupVersion"));
    r->flag5 = newInt(static_cast<int32_t>(jint(j, "flag5")));
    return r;
}

void freePeltoLoginReceipt(PeltoLoginReceipt **receipt)
{
    if (!receipt || !*receipt)
        return;
    PeltoLoginReceipt *r = *receipt;
    releaseField(r->serverTime);
    releaseField(r->flag1);
    releaseField(r->flag2);
    releaseField(r->flag3);
    releaseField(r->flag4);
    releaseField(r->serverKeyCount);
    releaseField(r->friendFinderLimit);
    releaseField(r->privacyListTime);
    releaseField(r->receiptText);
    releaseField(r->deleteMessageIds);
    // The login code does not set the three unused fields; they are still null from the
    // value-initialization.
    releaseField(r->unused10);
    releaseField(r->unused11);
    releaseField(r->unused12);
    releaseField(r->backupVersion);
    releaseField(r->flag5);
    delete r;
    *receipt = nullptr;
}

/* ---- local encryption ---- */

CFDataRef activeSessionEncryptBytes(PeltoSessionHandle h, CFDataRef data, int32_t *status)
{
    // The tag is 'B' for bytes, 'S' for text and 'N' for numbers. Each decrypt call has to pass
    // the tag its encrypt call used.
    return withSession(h, status, [&](Session &s) -> CFDataRef { return newData(localSeal(s, 'B', dataBytes(data))); });
}

CFDataRef activeSessionDecryptBytes(PeltoSessionHandle h, CFDataRef data, int32_t *status)
{
    return withSession(h, status, [&](Session &s) -> CFDataRef {
        // No data is not an error: the result is nullptr and no error is set here. The same holds
        // for data that decrypts to nothing, so callers must look at status to tell an empty value
        // from a failed one.
        if (!data || CFDataGetLength(data) == 0)
            return nullptr;
        Bytes plain;
        if (!localOpen(s, 'B', dataBytes(data), plain)) {
            setStatus(status, PELTO_ERR_DECRYPT);
            return nullptr;
        }
        return plain.empty() ? nullptr : newData(plain);
    });
}

CFDataRef activeSessionEncryptString(PeltoSessionHandle h, CFStringRef text, int32_t *status)
{
    return withSession(h, status, [&](Session &s) -> CFDataRef {
        // The text is held in a SecureString while it waits to be sealed.
        const SecureString t = cfSecret(text);
        return newData(localSeal(s, 'S', bytesOf(t.data(), t.size())));
    });
}

CFStringRef activeSessionDecryptString(PeltoSessionHandle h, CFDataRef data, int32_t *status)
{
    return withSession(h, status, [&](Session &s) -> CFStringRef {
        if (!data || CFDataGetLength(data) == 0)
            return nullptr;
        Bytes plain;
        if (!localOpen(s, 'S', dataBytes(data), plain)) {
            setStatus(status, PELTO_ERR_DECRYPT);
            return nullptr;
        }
        // CFStringCreateWithBytes returns null when the bytes are not valid UTF-8, so a null
        // result can also come from here, without PELTO_ERR_DECRYPT.
        return plain.empty() ? nullptr
                             : CFStringCreateWithBytes(kCFAllocatorDefault, plain.data(),
                                                       static_cast<CFIndex>(plain.size()), kCFStringEncodingUTF8, 0);
    });
}

CFDataRef activeSessionEncryptNumber(PeltoSessionHandle h, CFNumberRef number, int32_t *status)
{
    return withSession(h, status, [&](Session &s) -> CFDataRef {
        return newData(localSealNumber(s, 'N', cfLong(number)));
    });
}

CFNumberRef activeSessionDecryptNumber(PeltoSessionHandle h, CFDataRef data, CFNumberRef fallback, int32_t *status)
{
    return withSession(h, status, [&](Session &s) -> CFNumberRef {
        // The fallback stands in for missing data only, not for data that fails to open. It is
        // returned as a new number, so the caller releases the result in the same way on each
        // path.
        if (!data || CFDataGetLength(data) == 0)
            return fallback ? newLong(cfLong(fallback)) : nullptr;
        int64_t v = 0;
        if (!localOpenNumber(s, 'N', dataBytes(data), v)) {
            setStatus(status, PELTO_ERR_DECRYPT);
            return nullptr;
        }
        return newLong(v);
    });
}

/* ---- database key, key file ---- */

CFStringRef getDatabaseKey(int32_t *status, CFStringRef password, CFStringRef sid)
{
    if (sodium_init() < 0) {
        setStatus(status, PELTO_ERR_INTERNAL);
        return nullptr;
    }
    const SecureString pw = cfSecret(password);
    if (pw.empty()) {
        setStatus(status, PELTO_ERR_VALIDATION);
        return nullptr;
    }
    Bytes key;
    // Derived from nothing but the password and the sid, so the same pair gives the same key again
    // and nothing has to be stored. Another password, sid or prefix gives another key, which will
    // not open a database made with the old one.
    if (!deriveFromPassword(pw, "pelto-dbkey-v1:" + cfText(sid), key, 32)) {
        setStatus(status, PELTO_ERR_INTERNAL);
        return nullptr;
    }
    // 32 key bytes make 64 hex digits, and sodium_bin2hex adds a zero byte, hence 65. Only the 64
    // digits go into the string below.
    SecureString hex(65, '\0');
    sodium_bin2hex(&hex[0], hex.size(), key.data(), key.size());
    CFStringRef out = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(hex.data()), 64,
                                              kCFStringEncodingUTF8, 0);
    setStatus(status, out ? PELTO_OK : PELTO_ERR_INTERNAL);
    return out;
}

CFStringRef getDatabasePath(int32_t *status, CFStringRef password, CFStringRef sid, CFStringRef name)
{
    (void)password; // the path is no secret and must not reveal anything of the password
    if (sodium_init() < 0) {
        setStatus(status, PELTO_ERR_INTERNAL);
        return nullptr;
    }
    const std::string n = cfText(name);
    if (n.empty()) {
        setStatus(status, PELTO_ERR_VALIDATION);
        return nullptr;
    }
    setStatus(status, PELTO_OK);
    // The newline keeps sid and name apart: without it, sid "ab" with name "c" and sid "a" with
    // name "bc" would hash alike. The 16-byte hash gives 32 digits, so a file name has 1 + 32 + 3
    // = 36 characters.
    return newString("d" + toHex(hash(16, Bytes(), "pelto-dbpath-v1:" + cfText(sid) + "\n" + n)) + ".db");
}

static Bytes keyFileKey(CFDataRef key)
{
    // Hashing brings a key of whatever length to the 32 bytes used for sealing. The prefix gives
    // this use a key different from the raw bytes.
    const Bytes k = dataBytes(key);
    return hashPrefixed(32, Bytes(), "pelto-keyfile-v1:", k.data(), k.size());
}

// Needs no session: the caller brings the key, such as one from randomLocalKey. There is no
// status, so a missing or empty key shows only as a null result.
CFDataRef encodePlainText(CFDataRef data, CFDataRef key)
{
    if (sodium_init() < 0 || !key || CFDataGetLength(key) == 0)
        return nullptr;
    return newData(seal(keyFileKey(key), dataBytes(data), "pelto-keyfile-v1"));
}

CFDataRef decodeCipherText(CFDataRef cipher, CFDataRef key)
{
    if (sodium_init() < 0 || !key || CFDataGetLength(key) == 0 || !cipher)
        return nullptr;
    Bytes plain;
    // Content that opens but is empty also returns nullptr, so sealed empty data cannot be told
    // from a wrong key.
    if (!open(keyFileKey(key), dataBytes(cipher), "pelto-keyfile-v1", plain) || plain.empty())
        return nullptr;
    return newData(plain);
}

CFDataRef randomLocalKey(void)
{
    if (sodium_init() < 0)
        return nullptr;
    Bytes k(32);
    randombytes_buf(k.data(), k.size());
    return newData(k);
}

CFStringRef dataToHex(CFDataRef data)
{
    if (!data || CFDataGetLength(data) == 0)
        return nullptr;
    const Bytes b = dataBytes(data);
    // Two digits per byte and one for the closing zero: the bytes 01 AB FF need 7 characters, of
    // which the 6 in "01abff" are returned.
    SecureString hex(b.size() * 2 + 1, '\0');
    sodium_bin2hex(&hex[0], hex.size(), b.data(), b.size());
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(hex.data()),
                                   static_cast<CFIndex>(b.size() * 2), kCFStringEncodingUTF8, 0);
}

/* ---- password cache ---- */

static Bytes cacheKey(const Bytes &r, const std::string &sid) { return hash(32, r, "pelto-pwcache-v1:" + sid); }

// Splits the password into two blocks: the text sealed under a derived key, and the random value
// that key is derived from. Neither block yields the password alone, and the session's sid goes
// into the key as well, so the same sid is needed to read it back.
PeltoPasswordCache *activeSessionCreatePasswordCache(PeltoSessionHandle h, CFStringRef password, int32_t *status)
{
    return withSession(h, status, [&](Session &s) -> PeltoPasswordCache * {
        const SecureString pw = cfSecret(password);
        if (pw.empty()) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        // Fresh for each cache, so two caches of the same password have different keys.
        Bytes r(32);
        randombytes_buf(r.data(), r.size());
        auto *c = new PeltoPasswordCache{};
        c->first = newData(seal(cacheKey(r, s.sid), bytesOf(pw.data(), pw.size()), "pelto-pwcache-v1"));
        c->second = newData(r);
        return c;
    });
}

void freePasswordCache(PeltoPasswordCache **cache)
{
    if (!cache || !*cache)
        return;
    releaseField((*cache)->first);
    releaseField((*cache)->second);
    delete *cache;
    *cache = nullptr;
}

CFStringRef activeSessionGetPasswordWithCache(PeltoSessionHandle h, CFDataRef block1, CFDataRef block2,
                                              CFStringRef sid, int32_t *status)
{
    (void)h;
    if (sodium_init() < 0) {
        setStatus(status, PELTO_ERR_INTERNAL);
        return nullptr;
    }
    Bytes a = dataBytes(block1), b = dataBytes(block2);
    // The blocks may come in either order, as the 32-byte one is taken for the random value.
    // Lengths 60 and 32 are swapped, 32 and 60 stay, and 60 and 60 are refused below.
    if (a.size() != 32)
        std::swap(a, b);
    if (a.size() != 32 || b.empty()) {
        setStatus(status, PELTO_ERR_VALIDATION);
        return nullptr;
    }
    Bytes pw;
    // A different sid gives a different key, so a cache made under another sid fails here like a
    // damaged one.
    if (!open(cacheKey(a, cfText(sid)), b, "pelto-pwcache-v1", pw) || pw.empty()) {
        setStatus(status, PELTO_ERR_DECRYPT);
        return nullptr;
    }
    CFStringRef out = CFStringCreateWithBytes(kCFAllocatorDefault, pw.data(), static_cast<CFIndex>(pw.size()),
                                              kCFStringEncodingUTF8, 0);
    setStatus(status, out ? PELTO_OK : PELTO_ERR_DECRYPT);
    return out;
}

/* ---- password change ---- */

CFStringRef activeSessionPasswordChangeFromOtherDeviceString(PeltoSessionHandle h, CFStringRef newPassword,
                                                             CFStringRef deviceDetail)
{
    (void)deviceDetail;
    // No status is passed on, so the caller learns of a failure only through the null result. The
    // session keeps its own verifier; the new one goes into the request only.
    return withSession(h, nullptr, [&](Session &s) -> CFStringRef {
        AccountSecrets secrets;
        const SecureString pw = cfSecret(newPassword);
        if (pw.empty() || !accountSecrets(pw, s.uh, secrets))
            return nullptr;
        json body = json::object();
        body["pv"] = std::string(secrets.pv.data(), secrets.pv.size());
        return secretRequest(s, "pwTakeover", body);
    });
}

// First step of a password change: checks the old password, keeps the new verifier aside and
// returns the request. The session goes on with the old verifier until
// activeSessionCommitPasswordChange, which belongs after the server's acceptance; on refusal call
// activeSessionAbandonPasswordChange.
CFStringRef activeSessionInitPasswordChangeString(PeltoSessionHandle h, CFStringRef oldPassword,
                                                  CFStringRef newPassword, CFStringRef deviceDetail,
                                                  CFArrayRef linkedIds, CFArrayRef userStorages,
                                                  CFNumberRef backupVersion, CFDataRef *extra)
{
    (void)deviceDetail;
    (void)linkedIds;
    (void)userStorages;
    (void)backupVersion;
    // Cleared first, so that each early return leaves the caller with null and not with an old
    // pointer.
    if (extra)
        *extra = nullptr;
    return withSession(h, nullptr, [&](Session &s) -> CFStringRef {
        const SecureString oldPw = cfSecret(oldPassword);
        const SecureString newPw = cfSecret(newPassword);
        if (oldPw.empty() || newPw.size() < 4)
            return nullptr;
        AccountSecrets oldSecrets, newSecrets;
        if (!accountSecrets(oldPw, s.uh, oldSecrets) || !accountSecrets(newPw, s.uh, newSecrets))
            return nullptr;
        // The old password is checked here against the session's verifier, so a typing error is
        // caught without a request. The lengths are compared first because sodium_memcmp reads the
        // same number of bytes from both sides.
        if (oldSecrets.pv.size() != s.pv.size() || sodium_memcmp(oldSecrets.pv.data(), s.pv.data(), s.pv.size()) != 0)
            return nullptr;
        // Stored only after the checks have passed, so a failed attempt leaves an earlier pending
        // change alone.
        g_pwChange.owner = s.handle;
        g_pwChange.pvNew = newSecrets.pv;
        // The account's seed stays the same and is only sealed anew under the key from the new
        // password. The identity key, and the device certificates signed with it, therefore remain
        // valid.
        g_pwChange.uescNew = seal(newSecrets.kek, s.userSeed, "pelto-uesc-v1:" + s.uh);
        g_pwChange.active = true;
        if (extra)
            *extra = newData(g_pwChange.uescNew);
        json body = json::object();
        body["pvOld"] = std::string(oldSecrets.pv.data(), oldSecrets.pv.size());
        body["pvNew"] = std::string(newSecrets.pv.data(), newSecrets.pv.size());
        // The sealed seed itself is not in the body; the caller gets it through extra. This hash
        // ties the signed request to exactly that blob.
        body["bh"] = toHex(hash(32, Bytes(), stringOf(g_pwChange.uescNew)));
        return secretRequest(s, "changePw", body);
    });
}

// Returns the server's code, or -2 when the reply cannot be parsed. It changes no state, so after
// a password change the caller still has to commit or abandon.
int32_t peltoProcessResultZeroType(CFDataRef reply)
{
    json j;
    if (!parseJson(reply, j))
        return -2;
    return replyCode(j);
}

int32_t activeSessionCommitPasswordChange(PeltoSessionHandle h)
{
    int32_t st = PELTO_OK;
    withSession(h, &st, [&](Session &s) -> int {
        // Only the session that began the change may commit it; a second commit finds nothing
        // active and gets PELTO_ERR_VALIDATION.
        if (!g_pwChange.active || g_pwChange.owner != s.handle) {
            st = PELTO_ERR_VALIDATION;
            return 0;
        }
        // Copied before the reset, which wipes pvNew. Later logins send this verifier.
        s.pv = g_pwChange.pvNew;
        g_pwChange.reset();
        return 0;
    });
    return st;
}

// Needs no session handle, and succeeds when nothing is pending too.
int32_t activeSessionAbandonPasswordChange(void)
{
    std::lock_guard<std::recursive_mutex> lock(coreLock());
    g_pwChange.reset();
    return PELTO_OK;
}

CFStringRef activeSessionSuspendAccountString(PeltoSessionHandle h, CFStringRef password, int32_t *status)
{
    return withSession(h, status, [&](Session &s) -> CFStringRef {
        AccountSecrets secrets;
        const SecureString pw = cfSecret(password);
        // The verifier is worked out from the password typed now and not taken from the session,
        // so the user has to enter it again. It is not compared here; a wrong one is left to the
        // server.
        if (pw.empty() || !accountSecrets(pw, s.uh, secrets)) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        json body = json::object();
        body["pv"] = std::string(secrets.pv.data(), secrets.pv.size());
        return secretRequest(s, "kill", body);
    });
}

// The same request for a caller without a session. There is no device key to sign with, so the
// body names the account by its hash and the verifier alone speaks for the caller.
CFStringRef suspendAccountStringExternal(CFStringRef userId, CFStringRef password, CFStringRef sid, int32_t *status)
{
    (void)sid;
    if (sodium_init() < 0) {
        setStatus(status, PELTO_ERR_INTERNAL);
        return nullptr;
    }
    const std::string uid = normalizeUserId(cfText(userId));
    const SecureString pw = cfSecret(password);
    AccountSecrets secrets;
    if (!validUserId(uid) || pw.empty() || !accountSecrets(pw, userHash(uid), secrets)) {
        setStatus(status, PELTO_ERR_VALIDATION);
        return nullptr;
    }
    setStatus(status, PELTO_OK);
    json body = json::object();
    body["uh"] = userHash(uid);
    body["pv"] = std::string(secrets.pv.data(), secrets.pv.size());
    std::string request = envelope("killx", "", Bytes(), body);
    // The body and the request both hold the verifier in plain form; each is wiped as soon as the
    // next form of it exists.
    wipeJson(body);
    CFStringRef text = newString(request);
    wipeString(request);
    return text;
}

} // extern "C"
