// Users, devices, group IDs, user validation and one-time key generation.
#include "Session.h"

#include <algorithm>
#include <set>

using namespace pcore;

namespace {

// An empty result stands for no session, no record, no sealed ID or a failed open alike;
// internalOf tests for it to leave userId null. The 'S' tag must match the one used when the ID
// was sealed, as in the localSeal call of userFromServer.
std::string plainUserId(Session *s, const PeltoUserStorage *u)
{
    Bytes plain;
    if (s && u && u->userIDSec && localOpen(*s, 'S', dataBytes(u->userIDSec), plain))
        return stringOf(plain);
    return std::string();
}

// Builds the caller-owned view of a stored user, to be released with PeltoUserInternalFree. Only
// the ID hash is required. The plain ID and display name need a session to open them, so with a
// null session the record still comes back with its hash and signing key, but with those two
// fields null.
PeltoUserInternal *internalOf(Session *s, const PeltoUserStorage *u)
{
    if (!u || !cfPresent(u->userIDHash))
        return nullptr;
    auto *in = new PeltoUserInternal{};
    // The same hash fills two fields, each with its own reference, because PeltoUserInternalFree
    // releases both.
    in->identifier = retained(u->userIDHash);
    in->userIDHash = retained(u->userIDHash);
    const std::string uid = plainUserId(s, u);
    in->userId = uid.empty() ? nullptr : newString(uid);
    in->signingKey = retained(u->userSigningKey);
    Bytes name;
    // A name that cannot be opened, or opens to nothing, leaves displayName null and does not fail
    // the record.
    if (s && u->userNameSec && localOpen(*s, 'S', dataBytes(u->userNameSec), name) && !name.empty())
        in->displayName = newString(stringOf(name));
    return in;
}

// A user record from a user entry of a server reply (validate, findUsers); null
// when the entry's ID does not match its hash.
PeltoUserStorage *userFromServer(Session &s, const json &entry, bool withOneTimeKeys)
{
    const std::string uh = jstr(entry, "uh");
    const std::string uid = normalizeUserId(jstr(entry, "uid"));
    // The ID is normalized before it is hashed, so differences that normalizing removes do not
    // cause a mismatch. A missing hash or ID also rejects the entry.
    if (uh.empty() || uid.empty() || userHash(uid) != uh)
        return nullptr;
    Bytes upk;
    fromB64(jstr(entry, "upk"), upk);
    // The length check decides whether the key counts, so a missing or badly encoded one is stored
    // as empty. The user is still returned, but with no devices, since their certificates could
    // not be checked without it.
    PeltoUserStorage *u = newUserStorage(s, uid, upk.size() == 32 ? upk : Bytes());
    u->apps = newRecordArray();
    auto it = entry.find("devices");
    if (it == entry.end() || !it->is_array() || upk.size() != 32)
        return u;
    for (const auto &d : *it) {
        if (!d.is_object())
            continue;
        const std::string appId = jstr(d, "appId");
        Bytes dsk, dbk, cert;
        // One malformed device is skipped without losing the others. The session's own appId is
        // left out too, so the list holds only the user's other devices.
        if (appId.empty() || appId == s.appId || !fromB64(jstr(d, "dsk"), dsk) || !fromB64(jstr(d, "dbk"), dbk) ||
            !fromB64(jstr(d, "cert"), cert) || dsk.size() != 32 || dbk.size() != 32)
            continue;
        // Only devices certified by the user's key are kept.
        if (!verifyDetached(upk, certText(uh, appId, dbk, dsk), cert))
            continue;
        auto *a = new PeltoAppStorage{};
        a->owner = &s.context;
        a->appIDHash = newString(appId);
        a->appIDSec = newData(localSeal(s, 'S', bytesOf(appId)));
        // pubKey holds dbk and pubKey2 holds dsk; the one-time key signature below is checked
        // against dsk.
        a->pubKey = newData(dbk);
        a->pubKey2 = newData(dsk);
        a->ecSigningKeySig = newData(cert);
        a->key4 = newData(upk);
        auto otk = d.find("otk");
        if (withOneTimeKeys && otk != d.end() && otk->is_object()) {
            // A missing id reads as 0 and fails the id > 0 test. The one-time key is signed by
            // dsk, which the user's key has just certified, so trust runs from user to device to
            // key. If any check fails, the device is still kept, with key1 to key3 left null.
            const int64_t id = jint(*otk, "id", 0);
            Bytes pub, sig;
            if (id > 0 && fromB64(jstr(*otk, "pub"), pub) && fromB64(jstr(*otk, "sig"), sig) && pub.size() == 32 &&
                verifyDetached(dsk, otkText(appId, id, pub), sig)) {
                // The id is stored as decimal text, so 57 becomes the characters "57", not a
                // binary integer.
                a->key1 = newData(std::to_string(id));
                a->key2 = newData(pub);
                a->key3 = newData(sig);
            }
        }
        CFArrayAppendValue(u->apps, a);
    }
    return u;
}

// The user's identity fingerprint: 32 bytes over the ID hash and the
// signing key, as lower-case hex.
std::string fingerprintHex(const PeltoUserStorage *u)
{
    const Bytes key = dataBytes(u->userSigningKey);
    // The prefix, the ID hash and the raw key bytes are joined in this exact order. Changing any
    // of it would change every identity users have already compared. The 32-byte hash gives 64 hex
    // digits.
    const Bytes fp = hash(32, Bytes(), "pelto-identity-v1:" + cfText(u->userIDHash) + ":" + stringOf(key));
    return toHex(fp.data(), fp.size());
}

// The short identity is read aloud in two-character groups: the first 13
// bytes of the fingerprint as 26 hex digits, no separators, so that it is
// the beginning of the long identity and both prove the same key.
std::string identityShortText(const PeltoUserStorage *u)
{
    return fingerprintHex(u).substr(0, 26);
}

// The long identity is compared and copied whole: the full fingerprint in
// groups of four hex digits.
std::string identityLongText(const PeltoUserStorage *u)
{
    const std::string hex = fingerprintHex(u);
    std::string out;
    // The 64 digits become 16 groups with 15 spaces, 79 characters in all. The short identity's 26
    // digits are the first six groups plus two digits of the seventh, so the two match once spaces
    // are ignored.
    for (size_t i = 0; i < hex.size(); i += 4) {
        if (!out.empty())
            out += ' ';
        out += hex.substr(i, 4);
    }
    return out;
}

} // namespace

namespace pcore {
// Shared with the account part (contact search results).
PeltoUserStorage *userFromServerEntry(Session &s, const json &entry) { return userFromServer(s, entry, false); }
PeltoUserInternal *userInternalOf(Session *s, const PeltoUserStorage *u) { return internalOf(s, u); }
} // namespace pcore

extern "C" {

// Mind the parameter order: key4 comes before key3. The CF values are retained, so the caller
// keeps its own references, while the context is stored as a bare pointer.
void initPeltoApp(PeltoAppStorage **out, PeltoActiveContext *context, CFDataRef appIDSec, CFStringRef appIDHash,
                  CFDataRef pubKey, CFDataRef pubKey2, CFDataRef ecSigningKeySig, CFDataRef key1, CFDataRef key2,
                  CFDataRef key4, CFDataRef key3)
{
    if (!out)
        return;
    auto *a = new PeltoAppStorage{};
    a->owner = context;
    a->appIDSec = retained(appIDSec);
    a->appIDHash = retained(appIDHash);
    a->pubKey = retained(pubKey);
    a->pubKey2 = retained(pubKey2);
    a->ecSigningKeySig = retained(ecSigningKeySig);
    a->key1 = retained(key1);
    a->key2 = retained(key2);
    a->key4 = retained(key4);
    a->key3 = retained(key3);
    *out = a;
}

// Takes the address of the caller's pointer so it can be cleared; a second call on the same
// variable then does nothing.
void freePeltoAppStorage(PeltoAppStorage **app)
{
    if (!app || !*app)
        return;
    freeAppStorage(*app);
    *app = nullptr;
}

// Derives the group ID from its members alone, so devices can agree on it without exchanging it.
// The result is "g" followed by 48 hex digits from a 24-byte hash.
CFStringRef activeSessionGenerateVGroupID(PeltoSessionHandle h, CFArrayRef users, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        if (!users || CFArrayGetCount(users) == 0) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        // The set sorts and removes duplicates, and the session's own hash is added first. So user
        // A passing C, B and user B passing A, C, C both hash A, B, C and get the same ID.
        std::set<std::string> members{s.uh};
        for (CFIndex i = 0; i < CFArrayGetCount(users); ++i) {
            const auto *u = static_cast<const PeltoUserStorage *>(CFArrayGetValueAtIndex(users, i));
            // One unusable entry fails the whole call, because skipping it would give the ID of a
            // different group.
            if (!u || !cfPresent(u->userIDHash)) {
                setStatus(status, PELTO_ERR_VALIDATION);
                return nullptr;
            }
            members.insert(cfText(u->userIDHash));
        }
        std::string all = "pelto-group-v1";
        for (const auto &m : members)
            all += "\n" + m;
        return newString("g" + toHex(hash(24, Bytes(), all)));
    });
}

CFStringRef activeSessionGetSecureAlias(PeltoSessionHandle h, int32_t *status, CFStringRef id)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &) -> CFStringRef {
        // Normalizes and hashes in the same way as the check in userFromServer, so the alias
        // equals the hash expected there for the same ID.
        const std::string uid = normalizeUserId(cfText(id));
        if (uid.empty()) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        return newString(userHash(uid));
    });
}

PeltoUserStorage *activeSessionCreateUserWithUsername(PeltoSessionHandle h, CFStringRef id, int32_t *status)
{
    return locked(h, status, static_cast<PeltoUserStorage *>(nullptr), [&](Session &s) -> PeltoUserStorage * {
        const std::string uid = normalizeUserId(cfText(id));
        // "pelto" is accepted by name, whatever validUserId says of it. The new record starts with
        // an empty signing key.
        if (!validUserId(uid) && uid != "pelto") {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        return newUserStorage(s, uid, Bytes());
    });
}

PeltoUserStorage *activeSessionGetSelfUser(PeltoSessionHandle h, int32_t *status)
{
    return locked(h, status, static_cast<PeltoUserStorage *>(nullptr),
                  [&](Session &s) -> PeltoUserStorage * { return newUserStorage(s, s.uid, s.userPk); });
}

// Rebuilds a record from fields the caller has kept. Sealed fields are taken as they are and not
// opened here; only the ID hash is required. Each field is retained, and the caller owns the
// returned record.
PeltoUserStorage *activeSessionImportUserStorage(PeltoSessionHandle h, CFStringRef userIDHash, CFDataRef userIDSec,
                                                 CFDataRef userAlias, CFDataRef userNameSec, CFStringRef userAliasHash,
                                                 CFDataRef userSigningKey, CFDataRef uspsSec, CFDataRef picture,
                                                 int32_t *status)
{
    return locked(h, status, static_cast<PeltoUserStorage *>(nullptr), [&](Session &s) -> PeltoUserStorage * {
        if (!cfPresent(userIDHash)) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        auto *u = new PeltoUserStorage{};
        u->core = &s.context;
        u->userIDHash = retained(userIDHash);
        u->userIDSec = retained(userIDSec);
        u->userAlias = retained(userAlias);
        u->userNameSec = retained(userNameSec);
        u->userAliasHash = retained(userAliasHash);
        u->userSigningKey = retained(userSigningKey);
        u->uspsSec = retained(uspsSec);
        u->picture = retained(picture);
        return u;
    });
}

PeltoUserStorage *initPeltoUserStorageUserAlias(PeltoPrivacyEntry *entry, void *unused1, void *unused2, void *unused3,
                                                void *unused4, PeltoActiveContext *context)
{
    (void)unused1;
    (void)unused2;
    (void)unused3;
    (void)unused4;
    (void)context;
    // No handle is passed in, so this takes the core lock itself and works on the current session.
    std::lock_guard<std::recursive_mutex> lock(coreLock());
    Session *s = currentSession();
    if (!s || !entry || !cfPresent(entry->userIDHash))
        return nullptr;
    const std::string uid = normalizeUserId(cfText(entry->userId));
    // The plain ID is used only if it hashes to the entry's own hash. Otherwise the record below
    // carries the hash alone, which also serves as the alias hash.
    if (!uid.empty() && userHash(uid) == cfText(entry->userIDHash))
        return newUserStorage(*s, uid, Bytes());
    auto *u = new PeltoUserStorage{};
    u->core = &s->context;
    u->userIDHash = retained(entry->userIDHash);
    u->userAliasHash = retained(entry->userIDHash);
    return u;
}

PeltoUserInternal *activeSessionDecodeUser(PeltoSessionHandle h, PeltoUserStorage *user, int32_t *status)
{
    return locked(h, status, static_cast<PeltoUserInternal *>(nullptr), [&](Session &s) -> PeltoUserInternal * {
        // Null means the user or its ID hash is missing. A name or ID that cannot be opened is not
        // an error here; its field is just null.
        PeltoUserInternal *in = internalOf(&s, user);
        if (!in)
            setStatus(status, PELTO_ERR_VALIDATION);
        return in;
    });
}

CFStringRef activeSessionGetUserIdentityShort(PeltoSessionHandle h, PeltoUserStorage *user, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &) -> CFStringRef {
        // The fingerprint covers the signing key, so a user whose key is not yet known has no
        // identity to show.
        if (!user || !cfPresent(user->userIDHash) || !user->userSigningKey) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        return newString(identityShortText(user));
    });
}

CFStringRef activeSessionGetUserIdentityLong(PeltoSessionHandle h, PeltoUserStorage *user, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &) -> CFStringRef {
        if (!user || !cfPresent(user->userIDHash) || !user->userSigningKey) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        return newString(identityLongText(user));
    });
}

PeltoUserInternal *convertStorageToInternal(PeltoUserStorage *user)
{
    std::lock_guard<std::recursive_mutex> lock(coreLock());
    // Works without a current session as well: internalOf then leaves the plain ID and display
    // name null.
    return internalOf(currentSession(), user);
}

void PeltoUserStorageFree(PeltoUserStorage **user)
{
    if (!user || !*user)
        return;
    freeUserStorage(*user);
    *user = nullptr;
}

// Frees the records and gives up the caller's reference to the array, so neither may be used
// afterwards.
void PeltoUserStorageFreeArray(CFArrayRef users)
{
    if (!users)
        return;
    for (CFIndex i = 0; i < CFArrayGetCount(users); ++i)
        freeUserStorage(static_cast<PeltoUserStorage *>(const_cast<void *>(CFArrayGetValueAtIndex(users, i))));
    CFRelease(users);
}

void PeltoUserInternalFree(PeltoUserInternal **user)
{
    if (!user || !*user)
        return;
    PeltoUserInternal *u = *user;
    releaseField(u->identifier);
    releaseField(u->userIDHash);
    releaseField(u->userId);
    releaseField(u->signingKey);
    releaseField(u->displayName);
    delete u;
    *user = nullptr;
}

/* ---- user validation ---- */

int32_t activeSessionBeginUserValidationUpdate(PeltoSessionHandle h, CFArrayRef users, CFStringRef validationId,
                                               int32_t updateFlag)
{
    (void)updateFlag;
    // The function has no status parameter, so this local only satisfies locked; callers get the
    // outcome as the return value.
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        if (!users || CFArrayGetCount(users) == 0 || !cfPresent(validationId))
            return PELTO_ERR_VALIDATION;
        // The request is built in full before the session is touched, so a bad user in the list
        // leaves the pending validations as they were.
        Session::Validation v;
        for (CFIndex i = 0; i < CFArrayGetCount(users); ++i) {
            const auto *u = static_cast<const PeltoUserStorage *>(CFArrayGetValueAtIndex(users, i));
            if (!u || !cfPresent(u->userIDHash))
                return PELTO_ERR_VALIDATION;
            v.users.push_back(cfText(u->userIDHash));
        }
        // Makes room before inserting: with 64 pending, one is erased and the new one brings the
        // count back to 64 at most.
        while (s.validations.size() >= 64)
            s.validations.erase(s.validations.begin());
        s.validations[cfText(validationId)] = v;
        return PELTO_OK;
    });
}

// Stores a pending search under validationId, for activeSessionGetUserValidationString to turn
// into a request. Only the hash of the search text is kept, not the text itself.
int32_t activeSessionBeginUserValidationSearch(PeltoSessionHandle h, CFStringRef searchText, CFNumberRef searchKind,
                                               CFStringRef validationId)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        const std::string text = cfText(searchText);
        int32_t kind = intFromNumber(searchKind);
        if (text.empty() || !cfPresent(validationId))
            return PELTO_ERR_VALIDATION;
        Session::Validation v;
        v.search = true;
        if (kind == 2)
            v.query = emailHash(text);
        else if (kind == 3)
            v.query = phoneHash(text);
        else {
            // Any other kind is treated as a user ID search and rewritten to 1, so a kind of 7 is
            // sent as 1 and the request states how its query was hashed.
            kind = 1;
            v.query = userHash(text);
        }
        v.kind = kind;
        while (s.validations.size() >= 64)
            s.validations.erase(s.validations.begin());
        s.validations[cfText(validationId)] = v;
        return PELTO_OK;
    });
}

CFStringRef activeSessionGetUserValidationString(PeltoSessionHandle h, CFStringRef validationId, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        // The pending entry is read but left in place, because peltoUserValidationResults needs it
        // when the reply arrives.
        auto it = s.validations.find(cfText(validationId));
        if (it == s.validations.end()) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        json body;
        if (it->second.search)
            body = {{"mode", "search"}, {"kind", it->second.kind}, {"q", it->second.query}};
        else
            body = {{"mode", "update"}, {"users", it->second.users}};
        return newString(sessionRequest(s, "validate", body));
    });
}

// Last step of a validation: begin an update or search, get the request string, then pass the
// server's reply here with the same validationId. The returned array is freed with
// freePeltoUserValidatorResultArray.
CFMutableArrayRef peltoUserValidationResults(PeltoSessionHandle h, CFStringRef validationId, CFDataRef reply,
                                             int32_t *status, int32_t *serverCode)
{
    return locked(h, status, static_cast<CFMutableArrayRef>(nullptr), [&](Session &s) -> CFMutableArrayRef {
        auto vit = s.validations.find(cfText(validationId));
        json j;
        // An unreadable reply returns before the erase below, so the pending validation survives
        // and a readable reply can still be passed in. The -2 marks a failure found here, not a
        // code read from the reply.
        if (vit == s.validations.end() || !parseJson(reply, j)) {
            setStatus(status, PELTO_ERR_VALIDATION);
            setStatus(serverCode, -2);
            return nullptr;
        }
        const int32_t code = replyCode(j);
        setStatus(serverCode, code);
        // A nonzero server code gives an empty array, not null, so callers must look at serverCode
        // to tell a refusal from no matches.
        CFMutableArrayRef out = newRecordArray();
        auto it = j.find("users");
        if (code == 0 && it != j.end() && it->is_array()) {
            for (const auto &entry : *it) {
                if (!entry.is_object())
                    continue;
                auto *r = new PeltoUserValidatorResult{};
                r->status = static_cast<int32_t>(jint(entry, "status", 27));
                r->storage = userFromServer(s, entry, true);
                // Status 0 therefore implies a usable storage. A mismatched entry sent with status
                // 0 still appears in the results, as 27 with null storage; one with another status
                // keeps that status.
                if (!r->storage && r->status == 0)
                    r->status = 27; // an entry whose ID does not match its hash is dropped
                CFArrayAppendValue(out, r);
            }
        }
        // A parsed reply uses up the validation even if its code is an error, so a second call
        // with the same ID fails.
        s.validations.erase(vit);
        return out;
    });
}

void freePeltoUserValidatorResultArray(CFArrayRef results)
{
    if (!results)
        return;
    for (CFIndex i = 0; i < CFArrayGetCount(results); ++i) {
        // The array does not free its elements, so each result and the user inside it go first,
        // then the array.
        auto *r = static_cast<PeltoUserValidatorResult *>(const_cast<void *>(CFArrayGetValueAtIndex(results, i)));
        if (r) {
            freeUserStorage(r->storage);
            delete r;
        }
    }
    CFRelease(results);
}

/* ---- key generation ---- */

PeltoKeygenReceipt *activeSessionGenerateEcKeys(PeltoSessionHandle h, CFNumberRef count, uint8_t fallback,
                                                uint8_t flag2, CFNumberRef number, CFNumberRef time)
{
    (void)flag2;
    (void)number;
    int32_t st = PELTO_OK;
    return locked(h, &st, static_cast<PeltoKeygenReceipt *>(nullptr), [&](Session &s) -> PeltoKeygenReceipt * {
        const int32_t n = intFromNumber(count);
        // The time must be at least 1, though it is not used further. With no status parameter, a
        // null receipt is the only sign of failure.
        if (n < 1 || cfLong(time) < 1)
            return nullptr;
        // Larger requests are cut, not refused: asking for 500 yields 200 keys, so callers should
        // count the keys in the receipt.
        const int32_t made = std::min(n, 200);
        auto *r = new PeltoKeygenReceipt{};
        CFMutableArrayRef keys = newRecordArray();
        json upload = json::array();
        for (int32_t i = 0; i < made; ++i) {
            // IDs continue from the session counter and are not reused within it: from 40, three
            // keys get 41, 42 and 43.
            const int64_t id = ++s.lastAPID;
            Bytes sk(32), pk(32);
            randombytes_buf(sk.data(), 32);
            crypto_scalarmult_base(pk.data(), sk.data());
            // Signs the same otkText that userFromServer rebuilds to verify a one-time key, so
            // both uses must change together.
            const Bytes sig = signDetached(s.signSk, otkText(s.appId, id, pk));
            // Only the public half, its id and the signature go into the upload. The secret half
            // goes to the caller in the key record.
            upload.push_back({{"id", id}, {"pub", b64(pk)}, {"sig", b64(sig)}});
            CFArrayAppendValue(keys, newKeyRecord(id, sk, pk, 0));
        }
        r->keys = keys;
        r->upload = newString(sessionRequest(s, "rotateKey", json{{"keys", upload}, {"fallback", fallback ? 1 : 0}}));
        // The last ID issued, 43 in the example above.
        r->number = newLong(s.lastAPID);
        r->fallback = fallback ? 1 : 0;
        return r;
    });
}

void freeKeygenReceipt(PeltoKeygenReceipt **receipt)
{
    if (!receipt || !*receipt)
        return;
    PeltoKeygenReceipt *r = *receipt;
    if (r->keys) {
        // The key records hold the secret halves and are not freed by the array, so they must go
        // before it is released.
        for (CFIndex i = 0; i < CFArrayGetCount(r->keys); ++i)
            freeKeyRecord(static_cast<PeltoKeyRecord *>(const_cast<void *>(CFArrayGetValueAtIndex(r->keys, i))));
        releaseField(r->keys);
    }
    releaseField(r->upload);
    releaseField(r->number);
    delete r;
    *receipt = nullptr;
}

int32_t peltoGetKeyUploadResult(PeltoSessionHandle h, CFDataRef reply, int32_t *status)
{
    // Returns -2 when the reply cannot be parsed, and otherwise the server's own code, where 0
    // means success.
    return locked(h, status, -2, [&](Session &) -> int32_t {
        json j;
        if (!parseJson(reply, j)) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return -2;
        }
        return replyCode(j);
    });
}

} // extern "C"
