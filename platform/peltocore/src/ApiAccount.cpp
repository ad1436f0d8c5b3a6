// Privacy lists, contact backup and search, account info, sync mode, device
// suspension and linked IDs.
#include "Session.h"

#include <cstdlib>

using namespace pcore;

namespace pcore {
// Builds the request texts for privacy, backup, search and account calls and turns the server's
// replies into session state or heap records. The request functions run under locked() and hand
// their body to sessionRequest; nearly every reply then passes through codeOf, and only code 0
// changes the session or yields records. The privacy calls share s.context.privacy: its stored
// time goes out with each block, unblock or mode request and comes back refreshed, so handle one
// reply before building the next request. Backups, device details and linked IDs are sealed under
// keys derived from s.userSeed, one label per purpose. Returned record arrays hold raw pointers
// and need the matching free function, not just CFRelease.
PeltoUserStorage *userFromServerEntry(Session &s, const json &entry);
}

namespace {

// Parses a reply; its server code, or -2 (and status -2) when it is not a reply.
int32_t codeOf(CFDataRef reply, json &j, int32_t *status)
{
    if (!parseJson(reply, j)) {
        setStatus(status, PELTO_ERR_VALIDATION);
        return -2;
    }
    // For a reply that parses, status is left alone here, so a server refusal shows only in the
    // return value, while a status error means the call failed locally.
    return replyCode(j);
}

void setPrivacyTime(Session &s, int64_t t)
{
    // The field owns its number: the old one must be released before the pointer is overwritten,
    // or it leaks.
    releaseField(s.context.privacy.time);
    s.context.privacy.time = newLong(t);
}

// Replaces the whole list. Each pair is (user hash, plain user ID); an empty ID is stored as a
// null userId, meaning that only the hash is known.
void setPrivacyEntries(Session &s, const std::vector<std::pair<std::string, std::string>> &entries)
{
    PeltoPrivacyRecord &p = s.context.privacy;
    // Time and mode get an extra retain and are put back after clearPrivacy, so that swapping the
    // entries leaves both as they were.
    CFNumberRef time = retained(p.time), mode = retained(p.mode);
    clearPrivacy(p);
    p.time = time;
    p.mode = mode;
    p.entries = newRecordArray();
    for (const auto &e : entries) {
        auto *pe = new PeltoPrivacyEntry{};
        pe->userIDHash = newString(e.first);
        pe->userId = e.second.empty() ? nullptr : newString(e.second);
        CFArrayAppendValue(const_cast<CFMutableArrayRef>(p.entries), pe);
    }
}

// Copies the stored list into plain strings. Editing works on this copy because setPrivacyEntries
// clears the record before it builds the new one.
std::vector<std::pair<std::string, std::string>> privacyEntries(Session &s)
{
    std::vector<std::pair<std::string, std::string>> out;
    const PeltoPrivacyRecord &p = s.context.privacy;
    for (CFIndex i = 0; p.entries && i < CFArrayGetCount(p.entries); ++i) {
        const auto *e = static_cast<const PeltoPrivacyEntry *>(CFArrayGetValueAtIndex(p.entries, i));
        out.emplace_back(cfText(e->userIDHash), cfText(e->userId));
    }
    return out;
}

CFStringRef privacyUserRequest(PeltoSessionHandle h, CFStringRef user, int32_t isUserRecord, int32_t *status,
                               const char *action)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        const std::string text = cfText(user);
        // With isUserRecord set, the text already is a user hash and goes out unchanged; otherwise
        // it is a user ID and is hashed here.
        const std::string uh = isUserRecord ? text : userHash(text);
        // A user hash starts with 'u', so a plain ID passed by mistake as a record is normally
        // refused here. The empty test must come before uh[0] is read.
        if (text.empty() || uh.empty() || uh[0] != 'u') {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        json body = {{"action", action}, {"uh", uh}, {"time", cfLong(s.context.privacy.time)}};
        return newString(sessionRequest(s, "setPrivacy", body));
    });
}

// Creating and reading a backup both take the key from here; changing the label would leave
// existing backups unreadable.
Bytes backupKey(const Session &s) { return accountInfoKey(s.userSeed, "backup"); }

// Makes a second record that can be freed apart from the first: the CF fields are shared but each
// is retained once more, the flags are copied by value, and core is assigned as it stands, with no
// retain.
PeltoUserStorage *copyUser(const PeltoUserStorage *u)
{
    auto *c = new PeltoUserStorage{};
    c->core = u->core;
    c->userIDSec = retained(u->userIDSec);
    c->userIDHash = retained(u->userIDHash);
    c->userAlias = retained(u->userAlias);
    c->userAliasHash = retained(u->userAliasHash);
    c->userNameSec = retained(u->userNameSec);
    c->userSigningKey = retained(u->userSigningKey);
    c->uspsSec = retained(u->uspsSec);
    c->Verified = u->Verified;
    c->isStarred = u->isStarred;
    c->isHidden = u->isHidden;
    c->picture = retained(u->picture);
    return c;
}

// Turns an address book entry into hashed search items: kind 2 for an email, 3 for a phone number,
// 1 for a user ID. Empty texts are skipped, so two emails of which one is empty, one phone number
// and an invalid ID give two items, of kinds 2 and 3. A null entry gives an empty array, which the
// callers have to test for.
json queryOf(const PeltoContactBookEntry *e)
{
    json q = json::array();
    if (!e)
        return q;
    for (CFIndex i = 0; e->emails && i < CFArrayGetCount(e->emails); ++i) {
        const std::string t = cfText(static_cast<CFStringRef>(CFArrayGetValueAtIndex(e->emails, i)));
        if (!t.empty())
            q.push_back({{"h", emailHash(t)}, {"kind", 2}});
    }
    for (CFIndex i = 0; e->phones && i < CFArrayGetCount(e->phones); ++i) {
        const std::string t = cfText(static_cast<CFStringRef>(CFArrayGetValueAtIndex(e->phones, i)));
        if (!t.empty())
            q.push_back({{"h", phoneHash(t)}, {"kind", 3}});
    }
    const std::string id = normalizeUserId(cfText(e->id));
    // The ID is checked after normalizing; an invalid one is left out rather than failing the
    // query, since the emails and phones may still match.
    if (validUserId(id))
        q.push_back({{"h", userHash(id)}, {"kind", 1}});
    return q;
}

} // namespace

extern "C" {

/* ---- privacy lists ---- */

CFStringRef activeSessionBlockUserString(PeltoSessionHandle h, CFStringRef user, int32_t isUserRecord, int32_t *status)
{
    return privacyUserRequest(h, user, isUserRecord, status, "block");
}

CFStringRef activeSessionUnblockUserString(PeltoSessionHandle h, CFStringRef user, int32_t isUserRecord,
                                           int32_t *status)
{
    return privacyUserRequest(h, user, isUserRecord, status, "unblock");
}

CFStringRef activeSessionUpdatePListString(PeltoSessionHandle h, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        return newString(sessionRequest(s, "getPrivacy", json::object()));
    });
}

CFStringRef activeSessionSwitchPModeString(PeltoSessionHandle h, int32_t mode, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        return newString(sessionRequest(s, "setMode", json{{"mode", mode}, {"time", cfLong(s.context.privacy.time)}}));
    });
}

int32_t activeSessionResetPrivacyTimestamp(PeltoSessionHandle h)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        // Only the time is set to 0; entries and mode stay. The next block, unblock or mode
        // request then carries time 0, until a reply brings a new one.
        setPrivacyTime(s, 0);
        return PELTO_OK;
    });
}

// Applies a confirmed block or unblock to the stored list: a nonzero selector adds the user, zero
// removes it. With a code other than 0 the stored record stays untouched, and without a user or
// its hash only the time is updated.
int32_t peltoPrivacyProcessAddRemoveUser(PeltoSessionHandle h, CFDataRef reply, PeltoUserStorage *user,
                                         uint8_t selector, int32_t *status)
{
    return locked(h, status, -2, [&](Session &s) -> int32_t {
        json j;
        const int32_t code = codeOf(reply, j, status);
        if (code != 0)
            return code;
        // A reply without a time keeps the stored one.
        setPrivacyTime(s, jint(j, "time", cfLong(s.context.privacy.time)));
        if (user && cfPresent(user->userIDHash)) {
            const std::string uh = cfText(user->userIDHash);
            Bytes plain;
            std::string uid;
            // The plain ID is a bonus: if userIDSec is missing or can't be opened, uid stays empty
            // and the entry is kept by its hash alone.
            if (user->userIDSec && localOpen(s, 'S', dataBytes(user->userIDSec), plain))
                uid = stringOf(plain);
            auto entries = privacyEntries(s);
            // The hash is filtered out in both cases and appended again only when adding, so
            // blocking someone twice leaves one entry. From {a, b}, adding a gives {b, a};
            // removing a gives {b}.
            std::vector<std::pair<std::string, std::string>> kept;
            for (const auto &e : entries)
                if (e.first != uh)
                    kept.push_back(e);
            if (selector)
                kept.emplace_back(uh, uid);
            setPrivacyEntries(s, kept);
        }
        return 0;
    });
}

int32_t peltoGetPrivacyFuncStatus(PeltoSessionHandle h, CFDataRef reply, int32_t *status)
{
    return locked(h, status, -2, [&](Session &s) -> int32_t {
        json j;
        const int32_t code = codeOf(reply, j, status);
        // Takes over nothing but the time, and only on success; entries and mode in the session
        // are not touched by this call.
        if (code == 0)
            setPrivacyTime(s, jint(j, "time", cfLong(s.context.privacy.time)));
        return code;
    });
}

// Replaces time, mode and entries with the server's. Nothing in the session changes until the
// reply has been read through, but a good reply without a "list" array still empties the stored
// list.
int32_t peltoParsePrivacyList(PeltoSessionHandle h, CFDataRef reply, int32_t *status)
{
    return locked(h, status, -2, [&](Session &s) -> int32_t {
        json j;
        const int32_t code = codeOf(reply, j, status);
        if (code != 0)
            return code;
        std::vector<std::pair<std::string, std::string>> entries;
        auto it = j.find("list");
        if (it != j.end() && it->is_array()) {
            for (const auto &e : *it) {
                // An item may be an object with "uh" and "uid" or just the hash as a string.
                // Anything else gives an empty hash and is dropped below.
                const std::string uh = e.is_object() ? jstr(e, "uh") : (e.is_string() ? e.get<std::string>() : "");
                std::string uid = e.is_object() ? normalizeUserId(jstr(e, "uid")) : std::string();
                // The plain ID is believed only if it hashes to the entry's own hash. On a
                // mismatch the ID is cleared but the entry stays, so the user is still listed
                // under the right hash.
                if (!uid.empty() && userHash(uid) != uh)
                    uid.clear();
                if (!uh.empty())
                    entries.emplace_back(uh, uid);
            }
        }
        setPrivacyTime(s, jint(j, "time"));
        releaseField(s.context.privacy.mode);
        s.context.privacy.mode = newInt(static_cast<int32_t>(jint(j, "mode")));
        setPrivacyEntries(s, entries);
        return 0;
    });
}

// Loads a list kept by the caller in place of the session's. The identifiers land in userIDHash as
// they are, so they must be user hashes, not plain IDs; elements that are empty or not strings are
// skipped. The type becomes the stored mode.
int32_t activeSessionImportPrivacyMan(PeltoSessionHandle h, CFNumberRef lastUpdate, int32_t type,
                                      CFArrayRef identifiers)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, int32_t(PELTO_ERR_NO_SESSION), [&](Session &s) -> int32_t {
        std::vector<std::pair<std::string, std::string>> entries;
        for (CFIndex i = 0; identifiers && i < CFArrayGetCount(identifiers); ++i) {
            auto v = static_cast<CFStringRef>(CFArrayGetValueAtIndex(identifiers, i));
            if (v && CFGetTypeID(v) == CFStringGetTypeID() && cfPresent(v))
                entries.emplace_back(cfText(v), std::string());
        }
        setPrivacyTime(s, cfLong(lastUpdate));
        releaseField(s.context.privacy.mode);
        s.context.privacy.mode = newInt(type);
        setPrivacyEntries(s, entries);
        return PELTO_OK;
    });
}

/* ---- contact backup ---- */

CFStringRef activeSessionGetBackupString(PeltoSessionHandle h, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        return newString(sessionRequest(s, "getBackup", json::object()));
    });
}

// Collects the users into one sealed document and also returns copies of their records. Each field
// is opened from its local seal first and stored readable inside the document, because
// peltoProcessBackupResult seals it afresh for the session that restores it.
PeltoBackup *activeSessionCreateBackup(PeltoSessionHandle h, CFArrayRef users, CFNumberRef version)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, static_cast<PeltoBackup *>(nullptr), [&](Session &s) -> PeltoBackup * {
        auto *b = new PeltoBackup{};
        CFMutableArrayRef copies = newRecordArray();
        json list = json::array();
        for (CFIndex i = 0; users && i < CFArrayGetCount(users); ++i) {
            const auto *u = static_cast<const PeltoUserStorage *>(CFArrayGetValueAtIndex(users, i));
            if (!u || !cfPresent(u->userIDHash))
                continue;
            Bytes uid, name, pic;
            // A user whose ID can't be opened is left out of both the document and the copies, so
            // the two stay in step. A missing name or picture, in contrast, merely omits that
            // field.
            if (!u->userIDSec || !localOpen(s, 'S', dataBytes(u->userIDSec), uid) || uid.empty())
                continue;
            json e = {{"uid", stringOf(uid)},
                      {"upk", b64(dataBytes(u->userSigningKey))},
                      {"starred", u->isStarred},
                      {"hidden", u->isHidden},
                      {"verified", u->Verified}};
            if (u->userNameSec && localOpen(s, 'S', dataBytes(u->userNameSec), name))
                e["name"] = stringOf(name);
            if (u->picture && localOpen(s, 'B', dataBytes(u->picture), pic))
                e["pic"] = b64(pic);
            list.push_back(e);
            CFArrayAppendValue(copies, copyUser(u));
        }
        b->users = copies;
        b->version = newLong(cfLong(version));
        const json doc = {{"version", cfLong(version)}, {"users", list}};
        // The context text "pelto-backup-v1" and the key must match those used for opening in
        // peltoProcessBackupResult.
        b->sealed = newData(seal(backupKey(s), bytesOf(dumpAscii(doc)), "pelto-backup-v1"));
        return b;
    });
}

CFDataRef activeSessionGetBackupUploadData(PeltoSessionHandle h, PeltoBackup *backup)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, CFDataRef(nullptr), [&](Session &) -> CFDataRef {
        // Hands out a new data object, so the caller may free the backup while the upload still
        // uses the bytes. Null is the only sign of failure, as this call has no status parameter.
        return backup && backup->sealed ? newData(dataBytes(backup->sealed)) : nullptr;
    });
}

CFStringRef activeSessionSetBackupString(PeltoSessionHandle h, CFDataRef data, CFNumberRef version)
{
    int32_t st = PELTO_OK;
    return locked(h, &st, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        const Bytes d = dataBytes(data);
        if (d.empty())
            return nullptr;
        // The request carries only the version, the hex hash and the size, not the backup itself.
        // They must be computed from exactly the bytes that get uploaded.
        json body = {{"version", cfLong(version)}, {"bh", toHex(hash(32, Bytes(), stringOf(d)))}, {"size", d.size()}};
        return newString(sessionRequest(s, "setBackup", body));
    });
}

// Opens a downloaded backup and rebuilds its user records. The server code goes to err, local
// failures such as an unparsable reply or a failed decryption go to second.
PeltoBackup *peltoProcessBackupResult(PeltoSessionHandle h, CFDataRef reply, int32_t *err, int32_t *second)
{
    return locked(h, second, static_cast<PeltoBackup *>(nullptr), [&](Session &s) -> PeltoBackup * {
        json j;
        const int32_t code = codeOf(reply, j, second);
        setStatus(err, code);
        if (code != 0)
            return nullptr;
        Bytes sealed, plain;
        // A missing, empty or undecodable "backup" field returns null while err stays 0 and second
        // gets no error here, so the caller must check the pointer as well as the codes.
        if (!fromB64(jstr(j, "backup"), sealed) || sealed.empty())
            return nullptr;
        if (!open(backupKey(s), sealed, "pelto-backup-v1", plain)) {
            setStatus(second, PELTO_ERR_DECRYPT);
            return nullptr;
        }
        // With exceptions switched off, a parse failure comes back as a discarded value; an
        // exception must not escape through the C interface.
        json doc = json::parse(stringOf(plain), nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) {
            setStatus(second, PELTO_ERR_DECRYPT);
            return nullptr;
        }
        auto *b = new PeltoBackup{};
        CFMutableArrayRef users = newRecordArray();
        auto it = doc.find("users");
        if (it != doc.end() && it->is_array()) {
            for (const auto &e : *it) {
                if (!e.is_object())
                    continue;
                const std::string uid = normalizeUserId(jstr(e, "uid"));
                if (uid.empty())
                    continue;
                Bytes upk, pic;
                fromB64(jstr(e, "upk"), upk);
                // Only a key of exactly 32 bytes is passed on. With 31 bytes, say, the user is
                // still restored, but with an empty key.
                PeltoUserStorage *u = newUserStorage(s, uid, upk.size() == 32 ? upk : Bytes());
                // Name and picture are sealed again for this session, under 'S' and 'B', the same
                // tags activeSessionCreateBackup opens them with.
                if (e.contains("name"))
                    u->userNameSec = newData(localSeal(s, 'S', bytesOf(jstr(e, "name"))));
                if (fromB64(jstr(e, "pic"), pic) && !pic.empty())
                    u->picture = newData(localSeal(s, 'B', pic));
                u->isStarred = static_cast<int32_t>(jint(e, "starred"));
                u->isHidden = static_cast<int32_t>(jint(e, "hidden"));
                u->Verified = static_cast<int32_t>(jint(e, "verified"));
                CFArrayAppendValue(users, u);
            }
        }
        b->users = users;
        // The version in the reply wins; the one inside the sealed document is used only if the
        // reply has none.
        b->version = newLong(jint(j, "version", jint(doc, "version")));
        // Keeps the sealed bytes as received, so activeSessionGetBackupUploadData can return them
        // without sealing again.
        b->sealed = newData(sealed);
        return b;
    });
}

// Frees the backup with its users and sets the caller's pointer to null, so a second call with the
// same variable does nothing.
void freePeltoBackup(PeltoBackup **backup)
{
    if (!backup || !*backup)
        return;
    PeltoBackup *b = *backup;
    if (b->users) {
        // The users must be freed one by one before the array goes: it holds plain pointers, and
        // releasing it would only lose them.
        for (CFIndex i = 0; i < CFArrayGetCount(b->users); ++i)
            freeUserStorage(static_cast<PeltoUserStorage *>(const_cast<void *>(CFArrayGetValueAtIndex(b->users, i))));
        releaseField(b->users);
    }
    releaseField(b->version);
    releaseField(b->sealed);
    delete b;
    *backup = nullptr;
}

/* ---- contact search ---- */

void initContactBookEntry(PeltoContactBookEntry **out, CFArrayRef emails, CFArrayRef phones, CFStringRef name,
                          CFStringRef id)
{
    if (!out)
        return;
    auto *e = new PeltoContactBookEntry{};
    // Copies into retaining arrays, whatever kind of array the caller made.
    auto copy = [](CFArrayRef in) -> CFArrayRef {
        // A null input or one that isn't an array leaves the field null, which queryOf treats like
        // an empty list.
        if (!in || CFGetTypeID(in) != CFArrayGetTypeID())
            return nullptr;
        CFMutableArrayRef a = newValueArray();
        for (CFIndex i = 0; i < CFArrayGetCount(in); ++i) {
            auto v = static_cast<CFStringRef>(CFArrayGetValueAtIndex(in, i));
            // Checking the type here lets queryOf cast the elements to strings without looking
            // again.
            if (v && CFGetTypeID(v) == CFStringGetTypeID())
                CFArrayAppendValue(a, v);
        }
        return a;
    };
    e->emails = copy(emails);
    e->phones = copy(phones);
    // Name and ID are retained, not copied, and freeContactBookEntry drops these references again.
    e->name = retained(name);
    e->id = retained(id);
    *out = e;
}

void freeContactBookEntry(PeltoContactBookEntry **entry)
{
    if (!entry || !*entry)
        return;
    PeltoContactBookEntry *e = *entry;
    releaseField(e->emails);
    releaseField(e->phones);
    releaseField(e->name);
    releaseField(e->id);
    delete e;
    *entry = nullptr;
}

// Takes over the array along with its entries. Only the local pointer is set to null, so until the
// release the array still holds dangling pointers; the caller must not use it afterwards.
void freeContactBookEntryArray(CFArrayRef entries)
{
    if (!entries)
        return;
    for (CFIndex i = 0; i < CFArrayGetCount(entries); ++i) {
        auto *e = static_cast<PeltoContactBookEntry *>(const_cast<void *>(CFArrayGetValueAtIndex(entries, i)));
        freeContactBookEntry(&e);
    }
    CFRelease(entries);
}

CFStringRef activeSessionContactQueryString(PeltoSessionHandle h, PeltoContactBookEntry *entry, CFStringRef text,
                                            int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        const json q = queryOf(entry);
        // An entry without a usable email, phone number or ID would give an empty query, so it
        // fails with a validation error instead.
        if (q.empty()) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        return newString(sessionRequest(s, "findUsers", json{{"q", q}, {"batch", cfText(text)}}));
    });
}

CFStringRef activeSessionContactScanString(PeltoSessionHandle h, CFArrayRef entries, CFStringRef text,
                                           int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        // The items of all entries go into one flat list without a mark of the entry they came
        // from. Three entries giving 2, 0 and 1 items make a query of 3; only when the total is 0
        // does the call fail.
        json q = json::array();
        for (CFIndex i = 0; entries && i < CFArrayGetCount(entries); ++i)
            for (const auto &item : queryOf(static_cast<const PeltoContactBookEntry *>(CFArrayGetValueAtIndex(entries, i))))
                q.push_back(item);
        if (q.empty()) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        return newString(sessionRequest(s, "findUsers", json{{"q", q}, {"batch", cfText(text)}}));
    });
}

CFMutableArrayRef peltoContactQueryProcessResult(PeltoSessionHandle h, CFDataRef reply, CFStringRef text, int32_t *err,
                                                 int32_t *second)
{
    (void)text;
    return locked(h, second, static_cast<CFMutableArrayRef>(nullptr), [&](Session &s) -> CFMutableArrayRef {
        json j;
        const int32_t code = codeOf(reply, j, second);
        setStatus(err, code);
        if (code != 0)
            return nullptr;
        CFMutableArrayRef out = newRecordArray();
        auto it = j.find("users");
        if (it != j.end() && it->is_array()) {
            for (const auto &e : *it) {
                // An item without a status counts as found; any status but 0 is skipped. The
                // result can thus be shorter than the reply's list, and an empty array means
                // success without matches, whereas null means failure.
                if (!e.is_object() || jint(e, "status", 0) != 0)
                    continue;
                if (PeltoUserStorage *u = userFromServerEntry(s, e))
                    CFArrayAppendValue(out, u);
            }
        }
        return out;
    });
}

/* ---- account info, sync, suspend, linked IDs ---- */

CFStringRef activeSessionGetSelfQueryString(PeltoSessionHandle h, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr),
                  [&](Session &s) -> CFStringRef { return newString(sessionRequest(s, "self", json::object())); });
}

// Returns one record per device, with the account's own data attached to the first. On success the
// array is never empty.
CFArrayRef peltoSelfQueryResult(PeltoSessionHandle h, CFDataRef reply, int32_t *serverCode, int32_t *status)
{
    return locked(h, status, CFArrayRef(nullptr), [&](Session &s) -> CFArrayRef {
        json j;
        const int32_t code = codeOf(reply, j, status);
        setStatus(serverCode, code);
        if (code != 0)
            return nullptr;
        const Bytes deviceKey = accountInfoKey(s.userSeed, "device");
        const Bytes linkedKey = accountInfoKey(s.userSeed, "linked");
        CFMutableArrayRef out = newRecordArray();
        auto devs = j.find("devices");
        if (devs != j.end() && devs->is_array()) {
            for (const auto &d : *devs) {
                if (!d.is_object())
                    continue;
                auto *u = new PeltoUserSelf{};
                u->appId = newString(jstr(d, "appId"));
                Bytes sealed, plain;
                json info = json::object();
                // Device details are sealed by the account's devices. If they can't be opened or
                // aren't a JSON object, info falls back to an empty object and the device is still
                // listed by its app ID.
                if (fromB64(jstr(d, "dinfo"), sealed) && open(deviceKey, sealed, "pelto-dinfo-v1", plain)) {
                    info = json::parse(stringOf(plain), nullptr, false);
                    if (info.is_discarded() || !info.is_object())
                        info = json::object();
                }
                u->second = newString(jstr(info, "platform"));
                u->name = newString(jstr(info, "name"));
                u->detail = newString(jstr(info, "detail"));
                u->flag = static_cast<int32_t>(jint(d, "active", 1));
                u->lastLogin = newLong(jint(d, "lastLogin"));
                CFArrayAppendValue(out, u);
            }
        }
        // The account data below needs a first record to sit on, so a reply without devices gets a
        // placeholder with this session's app ID.
        if (CFArrayGetCount(out) == 0) {
            auto *u = new PeltoUserSelf{};
            u->appId = newString(s.appId);
            u->lastLogin = newLong(0);
            CFArrayAppendValue(out, u);
        }
        // The first record carries the account's sync flag and linked IDs.
        auto *first = static_cast<PeltoUserSelf *>(const_cast<void *>(CFArrayGetValueAtIndex(out, 0)));
        // Overwrites the active flag set in the loop. With two active devices and sync off, the
        // flags read 0 and 1: the first tells about sync, the second about the device.
        first->flag = static_cast<int32_t>(jint(j, "sync"));
        CFMutableArrayRef linked = newRecordArray();
        auto lit = j.find("linked");
        if (lit != j.end() && lit->is_array()) {
            for (const auto &l : *lit) {
                Bytes sealed, plain;
                // A linked ID that can't be decoded or opened with this account's key is left out
                // without an error.
                if (!l.is_object() || !fromB64(jstr(l, "sealed"), sealed) ||
                    !open(linkedKey, sealed, "pelto-linked-v1", plain))
                    continue;
                auto *rec = new PeltoLinkedIdRecord{};
                rec->text = newString(stringOf(plain));
                rec->kind = static_cast<int32_t>(jint(l, "kind", 1));
                rec->confirmed = static_cast<int32_t>(jint(l, "confirmed"));
                CFArrayAppendValue(linked, rec);
            }
        }
        // Only the first record gets this array; in the others linkedIds stays null, which
        // freePeltoUserSelfArray allows for.
        first->linkedIds = linked;
        return out;
    });
}

void freePeltoUserSelfArray(CFArrayRef users)
{
    if (!users)
        return;
    for (CFIndex i = 0; i < CFArrayGetCount(users); ++i) {
        auto *u = static_cast<PeltoUserSelf *>(const_cast<void *>(CFArrayGetValueAtIndex(users, i)));
        if (!u)
            continue;
        releaseField(u->appId);
        releaseField(u->second);
        releaseField(u->name);
        releaseField(u->detail);
        releaseField(u->lastLogin);
        // The linked records are raw pointers inside a field of another record, so they must go
        // before their array, and the array before its owner.
        if (u->linkedIds) {
            for (CFIndex k = 0; k < CFArrayGetCount(u->linkedIds); ++k) {
                auto *l = static_cast<PeltoLinkedIdRecord *>(const_cast<void *>(CFArrayGetValueAtIndex(u->linkedIds, k)));
                releaseField(l->text);
                delete l;
            }
            releaseField(u->linkedIds);
        }
        delete u;
    }
    CFRelease(users);
}

CFStringRef activeSessionSyncStatusString(PeltoSessionHandle h, uint8_t on, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        return newString(sessionRequest(s, "setSync", json{{"on", on ? 1 : 0}}));
    });
}

int32_t peltoSyncStatusResult(PeltoSessionHandle h, CFDataRef reply, int32_t *unused)
{
    // Reports the server code only; the session stores no sync flag here.
    return locked(h, unused, -2, [&](Session &) -> int32_t {
        json j;
        return codeOf(reply, j, unused);
    });
}

CFStringRef activeSessionSuspendDeviceString(PeltoSessionHandle h, CFStringRef appId, int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        if (!cfPresent(appId)) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        return newString(sessionRequest(s, "suspendDevice", json{{"appId", cfText(appId)}}));
    });
}

// Uses neither the handle nor the lock, so it also works when no session exists. It accepts a JSON
// reply or a bare number.
int32_t peltoSuspendDeviceResult(PeltoSessionHandle h, CFDataRef reply, int32_t *status)
{
    (void)h;
    setStatus(status, PELTO_OK);
    json j;
    if (parseJson(reply, j))
        return replyCode(j);
    // The account termination without a session answers a plain decimal code.
    const Bytes b = dataBytes(reply);
    std::string text = stringOf(b);
    // Trailing line ends and blanks are cut first, so "0\r\n" becomes "0" and gives code 0.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // At most nine characters are taken, which keeps the value at or below 999999999 and so within
    // int32_t. An empty or longer text, or one with other characters, ends in the validation
    // error.
    if (!text.empty() && text.find_first_not_of("-0123456789") == std::string::npos && text.size() < 10)
        return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    setStatus(status, PELTO_ERR_VALIDATION);
    return -2;
}

CFStringRef activeSessionIDConnectString(PeltoSessionHandle h, CFStringRef id, int32_t kind, int32_t link,
                                         int32_t *status)
{
    return locked(h, status, CFStringRef(nullptr), [&](Session &s) -> CFStringRef {
        const std::string text = cfText(id);
        // The kinds here differ from those in queryOf: 1 is an email and 2 a phone number, while
        // the search uses 2 and 3. Don't share the values between the two.
        if (text.empty() || (kind != 1 && kind != 2) || (link != 0 && link != 1)) {
            setStatus(status, PELTO_ERR_VALIDATION);
            return nullptr;
        }
        // The ID leaves the device only as a hash and in this sealed form. peltoSelfQueryResult
        // opens it with the same "linked" key and context text, so both places must change
        // together.
        const Bytes sealed = seal(accountInfoKey(s.userSeed, "linked"), bytesOf(text), "pelto-linked-v1");
        json body = {{"h", kind == 1 ? emailHash(text) : phoneHash(text)},
                     {"kind", kind},
                     {"link", link},
                     {"sealed", b64(sealed)}};
        return newString(sessionRequest(s, "linkId", body));
    });
}

int32_t peltoIDConnectResult(PeltoSessionHandle h, CFDataRef reply, int32_t *unused)
{
    return locked(h, unused, -2, [&](Session &) -> int32_t {
        json j;
        return codeOf(reply, j, unused);
    });
}

} // extern "C"
