// Registration of a new account, or of a new device of an existing account.
#include "Session.h"

using namespace pcore;

namespace {

// State of one sign-up while it passes through init, update, check, process result and commit. The
// flags gate the order: the check request needs updated, commit needs updated and not committed,
// and committed is not cleared again.
struct Registration {
    PeltoRegistrationHandle handle = 0;
    std::string sid;
    SecureString dbKeyText;
    bool existing = false;
    bool updated = false;
    bool committed = false;
    std::string uid, uh, platform, deviceName;
    AccountSecrets secrets;
    // Commit accepts only a seed of exactly 32 bytes, so for an existing account this field also
    // shows that the check reply has been processed.
    Bytes userSeed;  // known at once for a new account; from the escrow for an existing one
    Bytes userPk;
    // Device keys, apart from the account's identity key above: an X25519 pair for boxes and an
    // Ed25519 pair for signing. The 32-byte seed is kept beside the 64-byte signSk because the
    // saved context stores the seed, while requests are signed with signSk.
    Bytes boxSk, boxPk, signSeed, signSk, signPk;
    std::string appId;
};

// One registration at a time for the whole process; read and replaced under coreLock().
std::unique_ptr<Registration> g_reg;

// The caller must hold the core lock and keep it while using the pointer, since
// peltoCloseRegistration deletes the object. Handle 0 and the handle of a closed registration give
// nullptr.
Registration *regFor(PeltoRegistrationHandle h)
{
    return (g_reg && h != 0 && g_reg->handle == h) ? g_reg.get() : nullptr;
}

} // namespace

// Lets peltoResignRequest sign a registration request again while the new device has no session
// yet. The key is given out only for the registration's own appId; before the first update that id
// is empty and nothing matches.
bool pcore::registrationSigningKey(const std::string &dev, Bytes &signSk)
{
    // Under the core lock (the caller's).
    if (!g_reg || g_reg->appId.empty() || g_reg->appId != dev || g_reg->signSk.empty())
        return false;
    signSk = g_reg->signSk;
    return true;
}

extern "C" {

int32_t peltoInitRegistrationWithPasshash(PeltoRegistrationHandle *h, CFStringRef sid, CFStringRef dbKeyText,
                                          uint8_t existingAccount)
{
    if (!h)
        return PELTO_ERR_VALIDATION;
    // sodium_init returns 1 when it has already run, so only a negative result is a failure.
    if (sodium_init() < 0)
        return PELTO_ERR_INTERNAL;
    std::lock_guard<std::recursive_mutex> lock(coreLock());
    // An unfinished registration is not replaced: the caller has to close it first, even after a
    // commit.
    if (g_reg)
        return PELTO_ERR_REG_IN_PROGRESS;
    const SecureString key = cfSecret(dbKeyText);
    if (key.empty())
        return PELTO_ERR_VALIDATION;
    auto r = std::make_unique<Registration>();
    // Zero means "no handle" in regFor, so a random 0 is drawn again.
    while (r->handle == 0)
        r->handle = randombytes_random();
    r->sid = cfText(sid);
    r->dbKeyText = key;
    r->existing = existingAccount != 0;
    *h = r->handle;
    // The move empties r, so the handle has to be copied to the caller before this line.
    g_reg = std::move(r);
    return PELTO_OK;
}

int32_t peltoUpdateRegistration(PeltoRegistrationHandle h, CFStringRef userId, CFStringRef password,
                                CFStringRef platform, CFStringRef deviceName)
{
    std::lock_guard<std::recursive_mutex> lock(coreLock());
    Registration *r = regFor(h);
    if (!r)
        return PELTO_ERR_NO_REGISTRATION;
    // The hash is taken over the normalized id, as it is at session start, so that both arrive at
    // the same uh for the keys and seal labels built on it.
    const std::string uid = normalizeUserId(cfText(userId));
    const SecureString pw = cfSecret(password);
    if (!validUserId(uid) || pw.size() < 4)
        return PELTO_ERR_VALIDATION;
    r->uid = uid;
    r->uh = userHash(uid);
    r->platform = cfText(platform);
    r->deviceName = cfText(deviceName);
    if (!accountSecrets(pw, r->uh, r->secrets))
        return PELTO_ERR_INTERNAL;
    // A new account gets its identity here. For an existing one userSeed stays empty until
    // peltoRegistrationProcessResult has opened the escrowed seed.
    if (!r->existing) {
        r->userSeed.assign(32, 0);
        randombytes_buf(r->userSeed.data(), 32);
        Bytes sk(64);
        r->userPk.assign(32, 0);
        crypto_sign_seed_keypair(r->userPk.data(), sk.data(), r->userSeed.data());
    }
    r->boxSk.assign(32, 0);
    randombytes_buf(r->boxSk.data(), 32);
    r->boxPk.assign(32, 0);
    crypto_scalarmult_base(r->boxPk.data(), r->boxSk.data());
    r->signSeed.assign(32, 0);
    randombytes_buf(r->signSeed.data(), 32);
    r->signPk.assign(32, 0);
    r->signSk.assign(64, 0);
    crypto_sign_seed_keypair(r->signPk.data(), r->signSk.data(), r->signSeed.data());
    // Each update draws fresh device keys and a fresh id, so a check or commit has to follow the
    // last update.
    r->appId = newId('a');
    r->updated = true;
    return PELTO_OK;
}

CFStringRef peltoCheckRegistrationString(PeltoRegistrationHandle h, int32_t *status)
{
    std::lock_guard<std::recursive_mutex> lock(coreLock());
    Registration *r = regFor(h);
    if (!r) {
        setStatus(status, PELTO_ERR_NO_REGISTRATION);
        return nullptr;
    }
    if (!r->updated) {
        setStatus(status, PELTO_ERR_VALIDATION);
        return nullptr;
    }
    // Sent with no device id and no signing key. The verifier goes along only for an existing
    // account, whose reply is expected to bring uesc and upk.
    json body = {{"uh", r->uh}, {"existing", r->existing ? 1 : 0}};
    if (r->existing)
        body["pv"] = r->secrets.pv;
    setStatus(status, PELTO_OK);
    return newString(envelope("registerCheck", "", Bytes(), body));
}

// Takes no handle and works on the current registration. Returns -2 for an unreadable reply, 13
// when the sealed seed cannot be opened, 17 when it does not fit upk, and otherwise the reply's
// own code.
int32_t peltoRegistrationProcessResult(CFDataRef reply)
{
    json j;
    if (!parseJson(reply, j))
        return -2;
    const int32_t code = replyCode(j);
    if (code != 0 && code != 15)
        return code;
    std::lock_guard<std::recursive_mutex> lock(coreLock());
    Registration *r = g_reg.get();
    const std::string uesc = jstr(j, "uesc");
    if (r && r->existing && !r->committed && !uesc.empty()) {
        // The check reply of an existing account carries the sealed identity key.
        Bytes sealed, seed, upk;
        if (!fromB64(uesc, sealed) || !fromB64(jstr(j, "upk"), upk) ||
            !open(r->secrets.kek, sealed, "pelto-uesc-v1:" + r->uh, seed) || seed.size() != 32)
            return 13;
        // The public key is derived again from the opened seed and compared with upk before
        // anything is stored, so a mismatch leaves the registration as it was.
        Bytes pk(32), sk(64);
        crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
        if (pk != upk)
            return 17;
        r->userSeed = seed;
        r->userPk = pk;
    }
    return code;
}

// Builds the registerUser request and everything the device must save, in one receipt that the
// caller frees with freePeltoRegReceipt. It succeeds once per registration; a second call gets
// PELTO_ERR_VALIDATION.
PeltoRegReceipt *peltoCommitRegistration(PeltoRegistrationHandle h, int32_t *status)
{
    std::lock_guard<std::recursive_mutex> lock(coreLock());
    Registration *r = regFor(h);
    if (!r) {
        setStatus(status, PELTO_ERR_NO_REGISTRATION);
        return nullptr;
    }
    if (!r->updated || r->committed || r->userSeed.size() != 32) {
        setStatus(status, PELTO_ERR_VALIDATION);
        return nullptr;
    }
    Bytes userPk(32), userSk(64);
    crypto_sign_seed_keypair(userPk.data(), userSk.data(), r->userSeed.data());
    // The account's identity key signs the account hash, the device id and both device public
    // keys, which binds this device to the account. A change to one of them makes the signature
    // invalid.
    const Bytes cert = signDetached(userSk, certText(r->uh, r->appId, r->boxPk, r->signPk));

    // The first key: the fallback one-time key.
    Bytes otkSk(32), otkPk(32);
    randombytes_buf(otkSk.data(), 32);
    crypto_scalarmult_base(otkPk.data(), otkSk.data());
    // The same id goes into the signed text, the request, the key record and lastAPID, and the
    // literal 1 under "fallback" has to agree with it.
    const int64_t otkId = 1;
    const Bytes otkSig = signDetached(r->signSk, otkText(r->appId, otkId, otkPk));

    const Bytes infoKey = accountInfoKey(r->userSeed, "device");
    const json info = {{"platform", r->platform}, {"name", r->deviceName}, {"detail", r->platform}};
    const Bytes dinfo = seal(infoKey, bytesOf(dumpAscii(info)), "pelto-dinfo-v1");

    json body = {{"uh", r->uh},
                 {"uid", r->uid},
                 {"existing", r->existing ? 1 : 0},
                 {"appId", r->appId},
                 {"dsk", b64(r->signPk)},
                 {"dbk", b64(r->boxPk)},
                 {"cert", b64(cert)},
                 {"dinfo", b64(dinfo)},
                 {"otk", json::array({json{{"id", otkId}, {"pub", b64(otkPk)}, {"sig", b64(otkSig)}}})},
                 {"fallback", 1}};
    // Only a new account uploads its verifier, identity key and sealed seed. The label with uh
    // must stay equal to the one used for opening in peltoRegistrationProcessResult.
    if (!r->existing) {
        body["pv"] = r->secrets.pv;
        body["upk"] = b64(userPk);
        body["uesc"] = b64(seal(r->secrets.kek, r->userSeed, "pelto-uesc-v1:" + r->uh));
    }
    const std::string request = envelope("registerUser", r->appId, r->signSk, body);

    // The saved context, wrapped under the database key.
    Bytes local(32);
    randombytes_buf(local.data(), 32);
    const Bytes w = contextWrapKey(r->dbKeyText, r->uh);
    // Device seed first, then account seed: 32 + 32 = 64 bytes. initSessionWithSavedCtxAndPasshash
    // checks for 64 and splits at 32, so the order is part of the saved format.
    Bytes signs = r->signSeed;
    signs.insert(signs.end(), r->userSeed.begin(), r->userSeed.end());

    auto *rec = new PeltoRegReceipt{};
    rec->userName = newData(r->uid);
    rec->appID = newData(r->appId);
    // The three blobs share one wrap key and differ by label, so one put in another's place does
    // not open. The random local key saved here becomes the session's localKey.
    rec->wsSeed = newData(seal(w, local, "pelto-ctx:local"));
    rec->privateKey = newData(seal(w, r->boxSk, "pelto-ctx:box"));
    rec->ePrivateKey = newData(seal(w, signs, "pelto-ctx:sign"));
    rec->lastAPID = newLong(otkId);
    rec->userSigningKey = newData(userPk);
    rec->requestText = newString(request);
    CFMutableArrayRef keys = newRecordArray();
    CFArrayAppendValue(keys, newKeyRecord(otkId, otkSk, otkPk, 0));
    rec->keys = keys;
    r->committed = true;
    setStatus(status, PELTO_OK);
    return rec;
}

void freePeltoRegReceipt(PeltoRegReceipt **receipt)
{
    if (!receipt || !*receipt)
        return;
    PeltoRegReceipt *r = *receipt;
    releaseField(r->userName);
    releaseField(r->appID);
    releaseField(r->wsSeed);
    releaseField(r->privateKey);
    releaseField(r->ePrivateKey);
    releaseField(r->lastAPID);
    releaseField(r->userSigningKey);
    releaseField(r->requestText);
    // The key records are plain structs that the array does not free, so each is freed through the
    // array before the array itself is released.
    if (r->keys) {
        for (CFIndex i = 0; i < CFArrayGetCount(r->keys); ++i)
            freeKeyRecord(static_cast<PeltoKeyRecord *>(const_cast<void *>(CFArrayGetValueAtIndex(r->keys, i))));
        releaseField(r->keys);
    }
    delete r;
    *receipt = nullptr;
}

int32_t peltoCloseRegistration(PeltoRegistrationHandle *h)
{
    if (!h)
        return PELTO_ERR_VALIDATION;
    std::lock_guard<std::recursive_mutex> lock(coreLock());
    // The caller's handle is cleared for an unknown registration too. After a successful close a
    // new init is possible, and registrationSigningKey no longer has a key to give.
    if (!regFor(*h)) {
        *h = 0;
        return PELTO_ERR_NO_REGISTRATION;
    }
    g_reg.reset();
    *h = 0;
    return PELTO_OK;
}

} // extern "C"
