// The core library at the C level: key file and database key, registration and
// login, local encryption, a message end to end between two accounts through an
// in-process server, tampering, request authentication, group IDs, generated IDs,
// error statuses and every free function. Built twice: plain and with
// AddressSanitizer (leaks fail that run).
#include "PeltoCore.h"

#include "testlib/CoreTestValues.h"
#include "testlib/FakeServer.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <string>
#include <vector>

// Every block given back through operator delete is looked at (while a test
// watches for a secret) and then cleared, so a later block never shows what an
// earlier one held: a secret found in a freed block was freed unwiped.
namespace freedblocks {
// The text being watched for, or null when no test watches. It is a borrowed pointer into the
// string given to freedUnwiped, and found counts the blocks that contained it.
const char *secret = nullptr;
size_t secretLength = 0;
int found = 0;

// Called by both forms of operator delete just before the block goes back to malloc. The search
// has to come before the clearing, or there would be nothing left to find.
void inspect(void *p, size_t n)
{
    if (!p)
        return;
    // A block shorter than the secret cannot hold it and is skipped. A block adds one to the count
    // however often the secret occurs in it.
    if (secret && n >= secretLength && memmem(p, n, secret, secretLength))
        ++found;
    std::memset(p, 0, n);
}
} // namespace freedblocks

// Blocks from operator new are plain malloc blocks here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(std::size_t n)
{
    // A request for zero bytes becomes one byte, because malloc(0) may return null and that would
    // be taken for a lack of memory.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    // This form is not told the size, so it looks at all the bytes malloc reports as usable, which
    // can be more than were asked for. The sized form below looks at exactly n bytes.
    if (p)
        freedblocks::inspect(p, malloc_usable_size(p));
    std::free(p);
}
void operator delete(void *p, std::size_t n) noexcept
{
    freedblocks::inspect(p, n);
    std::free(p);
}

namespace {

using namespace coretest;

int passed = 0, failed = 0;

// A failed check is counted and printed, and the test goes on. Code that follows a check on a
// pointer therefore still needs its own null test before using that pointer. The do-while makes
// the macro a single statement, so it can stand in an if without braces.
#define CHECK(cond)                                                                                                   \
    do {                                                                                                              \
        if (cond) {                                                                                                   \
            ++passed;                                                                                                 \
        } else {                                                                                                      \
            ++failed;                                                                                                 \
            std::fprintf(stderr, "FAIL %s:%d: %s\n", __FILE__, __LINE__, #cond);                                      \
        }                                                                                                             \
    } while (0)

using json = nlohmann::json;

// Runs a core call with a fresh CF argument that is released afterwards.
template <typename T, typename F>
auto with(T arg, F f) -> decltype(f(arg))
{
    // The result is taken before the argument is released, so f must not return anything that
    // points into arg. Callers turn borrowed content into a string or number, or return an object
    // of its own.
    auto r = f(arg);
    if (arg)
        CFRelease(arg);
    return r;
}

// The same SID serves every registration and login here. The database key and the password cache
// depend on it, as the checks with another SID show, so a login has to use the SID of the
// registration.
const std::string kSid = "S-1000-test";
// One server lives through the whole run. Accounts registered by one test are known to the later
// ones, undelivered messages stay queued, and its list of seen texts is what seenByServer
// searches.
FakeServer server;

// Accepts an ID of at least two characters that starts with a letter and holds letters and digits
// only. The casts matter because the ctype functions are undefined for negative char values.
bool safeId(const std::string &id)
{
    if (id.size() < 2 || !std::isalpha(static_cast<unsigned char>(id[0])))
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::string reply(const std::string &request, const std::string &blob = std::string())
{
    return server.handle(request, blob);
}

// Takes one account through the full exchange: a random database key, the registration data, the
// server's check, the commit and the final request. It returns copies of what login needs to
// rebuild the saved context. With existing set, the user ID is one the server already knows and
// the result is a further device of that account.
Account registerAccount(const std::string &uid, const std::string &password, bool existing = false)
{
    Account a;
    a.uid = uid;
    a.password = password;
    CFDataRef k = randomLocalKey();
    CHECK(k && CFDataGetLength(k) == 32);
    a.dbKey = text(dataToHex(k));
    CFRelease(k);
    CHECK(a.dbKey.size() == 64);

    PeltoRegistrationHandle h = 0;
    CFStringRef sid = S(kSid), key = S(a.dbKey);
    CHECK(peltoInitRegistrationWithPasshash(&h, sid, key, existing ? 1 : 0) == 1);
    // While h is open, a second registration is refused. The handle in second is never opened, so
    // there is nothing to close for it.
    PeltoRegistrationHandle second = 0;
    CHECK(peltoInitRegistrationWithPasshash(&second, sid, key, 0) == PELTO_ERR_REG_IN_PROGRESS);
    CFRelease(sid);
    CFRelease(key);
    CFStringRef u = S(uid), p = S(password), pl = S("Linux"), dn = S("laptop"), shortPw = S("abc");
    // A password of three characters is refused, and the refusal leaves the registration usable:
    // the next call on the same handle succeeds with the real password.
    CHECK(peltoUpdateRegistration(h, u, shortPw, pl, dn) == PELTO_ERR_VALIDATION);
    CHECK(peltoUpdateRegistration(h, u, p, pl, dn) == 1);
    CFRelease(u);
    CFRelease(p);
    CFRelease(pl);
    CFRelease(dn);
    CFRelease(shortPw);
    int32_t st = 0;
    const std::string check = text(peltoCheckRegistrationString(h, &st));
    CHECK(st == 1 && !check.empty());
    CHECK(with(D(reply(check)), [](CFDataRef r) { return peltoRegistrationProcessResult(r); }) == 0);
    PeltoRegReceipt *r = peltoCommitRegistration(h, &st);
    CHECK(st == 1 && r);
    if (r) {
        // The false passed to these helpers leaves the values with the receipt, which still owns
        // them and releases them in freePeltoRegReceipt. The account keeps copies, so it outlives
        // the receipt.
        a.userName = bytes(r->userName, false);
        a.appID = bytes(r->appID, false);
        a.wsSeed = bytes(r->wsSeed, false);
        a.privateKey = bytes(r->privateKey, false);
        a.ePrivateKey = bytes(r->ePrivateKey, false);
        a.userSigningKey = bytes(r->userSigningKey, false);
        a.lastAPID = num(r->lastAPID, false);
        CHECK(CFArrayGetCount(r->keys) == 1);
        const auto *k0 = static_cast<const PeltoKeyRecord *>(CFArrayGetValueAtIndex(r->keys, 0));
        // The registration's single one-time key becomes keys[0]. testSecondDeviceAndOwnDevices
        // relies on that position when it opens a message with alice2.keys[0].
        a.keys.push_back({num(k0->identifier, false), bytes(k0->privateKey, false), bytes(k0->publicKey, false)});
        // The commit produces a second request, and the registration is complete for the server
        // once this one is answered with 0.
        CHECK(with(D(reply(text(r->requestText, false))), [](CFDataRef d) { return peltoRegistrationProcessResult(d); }) == 0);
        // The saved context never holds a private key in the clear.
        CHECK(a.privateKey.size() > 32 && a.ePrivateKey.size() > 64);
        freePeltoRegReceipt(&r);
        CHECK(r == nullptr);
    }
    CHECK(peltoCommitRegistration(h, &st) == nullptr && st != 1); // one commit per registration
    CHECK(peltoCloseRegistration(&h) == 1 && h == 0);
    return a;
}

// Rebuilds the saved context from the account's copies and opens a local session, without
// contacting the server. The database key is a separate argument so that a test can pass one that
// does not belong to the account. Returns 0 and an error in status on failure.
PeltoSessionHandle login(const Account &a, const std::string &dbKey, int32_t *status)
{
    PeltoSavedCtx *ctx = nullptr;
    CFDataRef un = D(a.userName), ap = D(a.appID), ws = D(a.wsSeed), pk = D(a.privateKey), ep = D(a.ePrivateKey),
              us = D(a.userSigningKey);
    CFNumberRef last = numberFromLong(a.lastAPID);
    initSavedCtxDisk(&ctx, un, ap, ws, pk, ep, us, last);
    // The context has to keep its own hold on these values, because they are released here before
    // the session is opened from it.
    for (CFTypeRef v : {(CFTypeRef)un, (CFTypeRef)ap, (CFTypeRef)ws, (CFTypeRef)pk, (CFTypeRef)ep, (CFTypeRef)us,
                        (CFTypeRef)last})
        CFRelease(v);
    CFNumberRef opt = numberFromLong(260);
    CFStringRef sid = S(kSid), pw = S(a.password), key = S(dbKey);
    PeltoSessionHandle h = initSessionWithSavedCtxAndPasshash(ctx, opt, sid, pw, key, status);
    CFRelease(opt);
    CFRelease(sid);
    CFRelease(pw);
    CFRelease(key);
    // The session does not need the context any more once it is open, so it can be freed before
    // the handle is returned.
    freeSavedCtx(&ctx);
    CHECK(ctx == nullptr);
    return h;
}

// Opens the session and then carries out the login exchange with the server. The caller ends the
// session with logout.
PeltoSessionHandle loginOk(const Account &a)
{
    int32_t st = 0;
    PeltoSessionHandle h = login(a, a.dbKey, &st);
    CHECK(st == 1 && h != 0);
    CFStringRef push = S("push-1");
    const std::string req = text(activeSessionLoginString(h, &st, push, 0, nullptr));
    CFRelease(push);
    CHECK(st == 1);
    int32_t code = -1;
    PeltoLoginReceipt *r = with(D(reply(req)), [&](CFDataRef d) { return peltoLoginProcessResult(h, d, &code); });
    // Two conventions meet here: the core's own status is 1 on success, while a code from the
    // server is 0 on success. code starts at -1, so a call that never sets it fails the check.
    CHECK(code == 0 && r);
    if (r) {
        // The server's clock may differ from the local one by less than 60 seconds in either
        // direction.
        CHECK(std::llabs(num(r->serverTime, false) - std::time(nullptr)) < 60);
        CHECK(CFArrayGetCount(r->deleteMessageIds) == 2);
        CHECK(num(r->backupVersion, false) == 3);
        CHECK(text(r->receiptText, false) == "hello");
        freePeltoLoginReceipt(&r);
        CHECK(r == nullptr);
    }
    return h;
}

// The user found by the server for a user ID, with its devices and one-time keys.
PeltoUserStorage *validate(PeltoSessionHandle h, const std::string &uid)
{
    // The ID ties the three steps together: the search is begun under it, the request text is
    // fetched with it, and the reply is matched to it. For "bobby" it is "v-bobby".
    CFStringRef q = S(uid), id = S("v-" + uid);
    CFNumberRef kind = numberFromInt(1);
    CHECK(activeSessionBeginUserValidationSearch(h, q, kind, id) == 1);
    int32_t st = 0, code = -1;
    const std::string req = text(activeSessionGetUserValidationString(h, id, &st));
    CHECK(st == 1 && !req.empty());
    CFDataRef rep = D(reply(req));
    CFMutableArrayRef results = peltoUserValidationResults(h, id, rep, &st, &code);
    CFRelease(rep);
    CFRelease(q);
    CFRelease(id);
    CFRelease(kind);
    CHECK(st == 1 && code == 0 && results && CFArrayGetCount(results) == 1);
    PeltoUserStorage *user = nullptr;
    // The user moves out of the result, whose field is cleared, because freeing the array below
    // would otherwise free the user being returned. The caller frees it with PeltoUserStorageFree
    // and gets null if the search did not give exactly one result.
    if (results && CFArrayGetCount(results) == 1) {
        auto *r = static_cast<PeltoUserValidatorResult *>(const_cast<void *>(CFArrayGetValueAtIndex(results, 0)));
        CHECK(r->status == 0 && r->storage);
        user = r->storage;
        r->storage = nullptr; // taken over by the caller
    }
    freePeltoUserValidatorResultArray(results);
    return user;
}

void logout(PeltoSessionHandle h) { CHECK(logoutActiveSession(h) == 1); }

// Looks for the needle as a plain substring of what the server recorded. A value that would travel
// encoded has to be passed in its encoded form, or the search proves nothing.
bool seenByServer(const std::string &needle)
{
    for (const auto &s : server.seen)
        if (s.find(needle) != std::string::npos)
            return true;
    return false;
}

// Filled in by testRegistrationLoginAndLocalKey and used by the tests after it. testEndToEnd also
// adds Bob's new one-time keys and raises his lastAPID, so his record keeps in step with what the
// server holds.
Account alice, bob;

// Counts the blocks freed by f that still held the secret.
template <typename F>
int freedUnwiped(const std::string &secret, F f)
{
    // Only blocks released through operator delete while f runs are counted; a copy in a block
    // still alive is not noticed. The secret's own string must outlive f. Watching stops before
    // the return, so the caller may drop its copies afterwards without adding to the count.
    freedblocks::secret = secret.data();
    freedblocks::secretLength = secret.size();
    freedblocks::found = 0;
    f();
    freedblocks::secret = nullptr;
    return freedblocks::found;
}

void testSecretsAreWipedWhenFreed()
{
    // The database key: while registering, at login, and as a key file's key.
    CFDataRef random = randomLocalKey();
    const std::string dbKey = text(dataToHex(random));
    CFRelease(random);
    CHECK(dbKey.size() == 64);
    // These inputs hold the key and the password themselves. They are made before the watched call
    // and released after it, so that releasing them is not part of the count.
    CFStringRef sid = S(kSid), key = S(dbKey), uid = S("wipecheck"), pw = S("wipe check pw"), pl = S("Linux"),
                dn = S("laptop");
    Account a;
    a.password = "wipe check pw";
    // This registration is committed without asking the server. The values copied from the receipt
    // are still enough for the local login further down, which also needs no server.
    CHECK(freedUnwiped(dbKey, [&] {
              PeltoRegistrationHandle h = 0;
              int32_t st = 0;
              CHECK(peltoInitRegistrationWithPasshash(&h, sid, key, 0) == 1);
              CHECK(peltoUpdateRegistration(h, uid, pw, pl, dn) == 1);
              PeltoRegReceipt *r = peltoCommitRegistration(h, &st);
              CHECK(st == 1 && r);
              if (r) {
                  a.userName = bytes(r->userName, false);
                  a.appID = bytes(r->appID, false);
                  a.wsSeed = bytes(r->wsSeed, false);
                  a.privateKey = bytes(r->privateKey, false);
                  a.ePrivateKey = bytes(r->ePrivateKey, false);
                  a.userSigningKey = bytes(r->userSigningKey, false);
                  a.lastAPID = num(r->lastAPID, false);
              }
              freePeltoRegReceipt(&r);
              CHECK(peltoCloseRegistration(&h) == 1);
          }) == 0);
    for (CFTypeRef v : {(CFTypeRef)sid, (CFTypeRef)key, (CFTypeRef)uid, (CFTypeRef)pw, (CFTypeRef)pl, (CFTypeRef)dn})
        CFRelease(v);
    PeltoSessionHandle h = 0;
    int32_t st = 0;
    // The key's own copies in the test stay alive, so a block counted here was freed by the login
    // itself or by its helper.
    CHECK(freedUnwiped(dbKey, [&] { h = login(a, dbKey, &st); }) == 0);
    CHECK(st == 1 && h != 0);
    CFDataRef fileKey = D(dbKey), plain = D("key file contents");
    CHECK(freedUnwiped(dbKey, [&] {
              CFDataRef sealed = encodePlainText(plain, fileKey);
              CFDataRef opened = decodeCipherText(sealed, fileKey);
              CHECK(sealed && opened);
              CFRelease(sealed);
              CFRelease(opened);
          }) == 0);
    CFRelease(fileKey);
    CFRelease(plain);

    // A message's text: while it is composed, and when it is read back from its sealed copy.
    const std::string message = "wipe check: the text of a message that destroys itself";
    CFStringRef body = S(message);
    CHECK(freedUnwiped(message, [&] {
              CFStringRef ctx = activeSessionBeginEncode(h, 0, nullptr, &st);
              CHECK(st == 1 && ctx);
              CHECK(activeSessionEncodeSetText(h, body, ctx) == 1);
              CHECK(activeSessionEndEncode(h, ctx) == 1);
              CFRelease(ctx);
          }) == 0);
    // The sealed copy is made before watching starts, so the count below covers only the way back
    // from sealed to readable text.
    CFDataRef cached = activeSessionEncryptString(h, body, &st);
    CHECK(freedUnwiped(message, [&] {
              CFStringRef back = activeSessionDecodeCachedText(h, cached, 0, nullptr, &st);
              // CFStringGetLength counts UTF-16 units. The message is plain ASCII, so this equals
              // its size in bytes.
              CHECK(st == 1 && back && CFStringGetLength(back) == static_cast<CFIndex>(message.size()));
              if (back)
                  CFRelease(back);
          }) == 0);
    CFRelease(cached);
    CFRelease(body);

    // The password verifier: while a login request is made, and when the session ends.
    std::string pv;
    {
        CFStringRef push = S("push-w");
        const std::string request = text(activeSessionLoginString(h, &st, push, 0, nullptr));
        CFRelease(push);
        // The request is a JSON object whose body is itself a JSON text, so it takes two parses to
        // reach pv. With exceptions switched off, bad input gives a value that is not an object
        // and pv stays empty.
        const json env = json::parse(request, nullptr, false);
        if (env.is_object() && env["body"].is_string()) {
            const json inner = json::parse(env["body"].get<std::string>(), nullptr, false);
            if (inner.is_object())
                pv = inner.value("pv", "");
        }
    }
    // This check also guards the counts below: memmem finds an empty needle in any block, so an
    // empty pv would make each freed block count as a hit.
    CHECK(pv.size() == 64);
    // The request text contains the verifier by design. It is kept outside the watched call and
    // released afterwards, so that only the working copies made on the way are judged.
    CFStringRef again = nullptr;
    CHECK(freedUnwiped(pv, [&] {
              CFStringRef push = S("push-w");
              again = activeSessionLoginString(h, &st, push, 0, nullptr);
              CHECK(st == 1 && again);
              CFRelease(push);
          }) == 0);
    if (again)
        CFRelease(again);
    // The logout comes last because the session holds the verifier until then, and its blocks are
    // freed inside this call.
    CHECK(freedUnwiped(pv, [&] { logout(h); }) == 0);
}

// Checks sealing under a key text first, then the derivation of the database key and path from
// password and SID. It needs neither a session nor an account.
void testKeyFileAndDatabaseKey()
{
    CFDataRef key = D("derived-key-text"), other = D("another-key-text"), plain = D("0123abcd");
    CFDataRef cipher = encodePlainText(plain, key);
    CHECK(cipher && CFDataGetLength(cipher) > CFDataGetLength(plain));
    CHECK(bytes(decodeCipherText(cipher, key)) == "0123abcd");
    CHECK(decodeCipherText(cipher, other) == nullptr); // a wrong key gives nothing, never other bytes
    // One flipped bit in the middle, and further down a copy cut to ten bytes, must both give null
    // instead of partly correct text.
    std::string damaged = bytes(cipher, false);
    damaged[damaged.size() / 2] ^= 1;
    CHECK(with(D(damaged), [&](CFDataRef d) { return decodeCipherText(d, key); }) == nullptr);
    CHECK(with(D(damaged.substr(0, 10)), [&](CFDataRef d) { return decodeCipherText(d, key); }) == nullptr);
    CHECK(decodeCipherText(nullptr, key) == nullptr);
    CHECK(encodePlainText(plain, nullptr) == nullptr);
    CFDataRef again = encodePlainText(plain, key);
    CHECK(bytes(again, false) != bytes(cipher, false)); // fresh nonce each time
    for (CFTypeRef v : {(CFTypeRef)key, (CFTypeRef)other, (CFTypeRef)plain, (CFTypeRef)cipher, (CFTypeRef)again})
        CFRelease(v);

    int32_t st = 0;
    // The two passwords differ in their last letter only, so the comparison below shows that the
    // whole password goes into the key.
    CFStringRef pw = S("correct horse"), pw2 = S("correct horsf"), sid = S(kSid), sid2 = S("S-1000-other");
    const std::string k1 = text(getDatabaseKey(&st, pw, sid));
    CHECK(st == 1 && k1.size() == 64 && k1.find_first_not_of("0123456789abcdef") == std::string::npos);
    CHECK(text(getDatabaseKey(&st, pw, sid)) == k1); // deterministic
    CHECK(text(getDatabaseKey(&st, pw2, sid)) != k1);
    CHECK(text(getDatabaseKey(&st, pw, sid2)) != k1);
    CHECK(getDatabaseKey(&st, nullptr, sid) == nullptr && st != 1);
    const std::string path = text(getDatabasePath(&st, pw, sid, sid2));
    // The last three characters of the path are cut off before the check, since safeId accepts
    // letters and digits only.
    CHECK(st == 1 && safeId(path.substr(0, path.size() - 3)));
    for (CFTypeRef v : {(CFTypeRef)pw, (CFTypeRef)pw2, (CFTypeRef)sid, (CFTypeRef)sid2})
        CFRelease(v);
}

void testRegistrationLoginAndLocalKey()
{
    alice = registerAccount("alice", "alice secret pw");
    bob = registerAccount("Bobby@pelto", "bob's own secret");
    // The user name is stored in lower case and without the part from the @ on: "Bobby@pelto"
    // becomes "bobby", which is the name the other tests look up.
    CHECK(bob.userName == "bobby");
    CHECK(!seenByServer("alice secret pw") && !seenByServer("bob's own secret"));

    int32_t st = 0;
    // The password is right and only the database key belongs to someone else, yet no session is
    // opened and the status is that of a bad password.
    CHECK(login(alice, bob.dbKey, &st) == 0 && st == PELTO_ERR_BAD_PASSWORD);
    PeltoSessionHandle h = loginOk(alice);
    CHECK(text(activeSessionGetUsername(h, &st), false) == "alice" && st == 1);
    CHECK(text(activeSessionGetAppID(h, &st), false) == alice.appID);
    // A handle that was never given out is refused with a status and is not mistaken for the open
    // session next to it.
    CHECK(activeSessionGetActiveContext(h + 1, &st) == nullptr && st == PELTO_ERR_NO_SESSION);

    CFStringRef name = S("Alice A.");
    // The sealed values are kept as plain strings so that they outlive this session. They are
    // opened again below, once in a new session of Alice and once in Bob's.
    const std::string sealedName = bytes(activeSessionEncryptString(h, name, &st));
    CFRelease(name);
    CHECK(st == 1 && sealedName.find("Alice") == std::string::npos);
    CFNumberRef n = numberFromLong(-1000000);
    const std::string sealedNumber = bytes(activeSessionEncryptNumber(h, n, &st));
    CFRelease(n);
    const std::string sealedEmpty = bytes(activeSessionEncryptBytes(h, nullptr, &st));
    CHECK(st == 1 && !sealedEmpty.empty()); // empty input still gives a ciphertext

    // Password cache: the two blocks work in either order, only with the same SID.
    CFStringRef pw = S(alice.password);
    PeltoPasswordCache *cache = activeSessionCreatePasswordCache(h, pw, &st);
    CFRelease(pw);
    CHECK(st == 1 && cache);
    CFStringRef sid = S(kSid), wrongSid = S("S-other");
    CHECK(text(activeSessionGetPasswordWithCache(0, cache->second, cache->first, sid, &st)) == alice.password && st == 1);
    CHECK(text(activeSessionGetPasswordWithCache(0, cache->first, cache->second, sid, &st)) == alice.password);
    CHECK(activeSessionGetPasswordWithCache(0, cache->second, cache->first, wrongSid, &st) == nullptr && st != 1);
    CFRelease(sid);
    CFRelease(wrongSid);
    freePasswordCache(&cache);
    CHECK(cache == nullptr);
    logout(h);
    CHECK(logoutActiveSession(h) == PELTO_ERR_NO_SESSION);

    // The local key is the same at the next login of the same account...
    h = loginOk(alice);
    // The left side of && is finished before st is read, so st is the status of this very call.
    // The same holds for the combined checks below.
    CHECK(with(D(sealedName), [&](CFDataRef d) { return text(activeSessionDecryptString(h, d, &st)); }) == "Alice A." &&
          st == 1);
    CHECK(with(D(sealedNumber), [&](CFDataRef d) { return num(activeSessionDecryptNumber(h, d, nullptr, &st)); }) ==
          -1000000);
    // A missing ciphertext is no error: the call returns the fallback, 86400 here, with status 1.
    CFNumberRef fallback = numberFromLong(86400);
    CHECK(num(activeSessionDecryptNumber(h, nullptr, fallback, &st)) == 86400 && st == 1);
    CFRelease(fallback);
    // Sealed empty input opens as null with status 1. Only the status tells this apart from a
    // failure, where the result is null as well, as in Bob's session below.
    CHECK(with(D(sealedEmpty), [&](CFDataRef d) { return activeSessionDecryptBytes(h, d, &st); }) == nullptr && st == 1);
    logout(h);
    // ...and different for another account.
    h = loginOk(bob);
    CHECK(with(D(sealedName), [&](CFDataRef d) { return activeSessionDecryptString(h, d, &st); }) == nullptr &&
          st == PELTO_ERR_DECRYPT);
    logout(h);
    // The handle is still the old number, but its session ended with the logout.
    CHECK(activeSessionEncryptBytes(h, nullptr, &st) == nullptr && st == PELTO_ERR_NO_SESSION);
}

// A password change belongs to the session that began it: another session
// opened in between (without a logout) has nothing to commit.
void testPasswordChangeStaysWithItsSession()
{
    PeltoSessionHandle h = loginOk(alice);
    CFStringRef oldPw = S(alice.password), newPw = S("alice other password"), detail = S("laptop");
    // Making the request leaves a change pending in Alice's session, which stays open while Bob
    // logs in.
    const std::string change =
        text(activeSessionInitPasswordChangeString(h, oldPw, newPw, detail, nullptr, nullptr, nullptr, nullptr));
    CHECK(!change.empty());
    const std::string pvNew = json::parse(json::parse(change)["body"].get<std::string>())["pvNew"];
    PeltoSessionHandle other = loginOk(bob);
    CHECK(activeSessionCommitPasswordChange(other) == PELTO_ERR_VALIDATION);
    int32_t st = 0;
    CFStringRef push = S("p");
    const json loginBody =
        json::parse(json::parse(text(activeSessionLoginString(other, &st, push, 0, nullptr)))["body"].get<std::string>());
    // Bob's login verifier must not be the one from Alice's pending change, which would happen if
    // the refused commit had still touched his session.
    CHECK(st == 1 && loginBody["pv"] != pvNew);
    for (CFTypeRef v : {(CFTypeRef)oldPw, (CFTypeRef)newPw, (CFTypeRef)detail, (CFTypeRef)push})
        CFRelease(v);
    logout(other);
}

// One way to damage a downloaded message and what each step should then report. change edits the
// copy in place. verified is compared only when unlocking returns 1, so in rows where unlock fails
// its value plays no part.
struct Tamper {
    const char *name;
    std::function<void(std::string &)> change;
    int32_t setKey, unlock, verified;
};

// Follows one message through four sessions in turn: Bob uploads one-time keys, Alice composes and
// posts, and Bob logs in again to fetch, open and acknowledge it. Bob's keys must be uploaded
// before Alice looks him up. aliceAtBob comes from Bob's first session and is used in his second
// one to check the sender.
void testEndToEnd()
{
    int32_t st = 0;
    // Bob stocks one-time keys.
    PeltoSessionHandle hb = loginOk(bob);
    CFNumberRef count = numberFromInt(5), number = numberFromInt(75), now = numberFromLong(std::time(nullptr)),
                zero = numberFromLong(0);
    // A time of zero is refused and gives no keys; the same call with the current time succeeds.
    CHECK(activeSessionGenerateEcKeys(hb, count, 0, 0, number, zero) == nullptr);
    PeltoKeygenReceipt *keys = activeSessionGenerateEcKeys(hb, count, 0, 0, number, now);
    CHECK(keys && CFArrayGetCount(keys->keys) == 5 && !keys->fallback);
    if (keys) {
        // Each new key ID must be larger than the one before, starting above the last ID from the
        // registration. The highest becomes Bob's lastAPID, which his next login passes on.
        long long prev = bob.lastAPID;
        for (CFIndex i = 0; i < CFArrayGetCount(keys->keys); ++i) {
            const auto *k = static_cast<const PeltoKeyRecord *>(CFArrayGetValueAtIndex(keys->keys, i));
            const long long id = num(k->identifier, false);
            CHECK(id > prev);
            prev = id;
            bob.keys.push_back({id, bytes(k->privateKey, false), bytes(k->publicKey, false)});
        }
        CHECK(num(keys->number, false) == prev);
        bob.lastAPID = prev;
        CHECK(with(D(reply(text(keys->upload, false))), [&](CFDataRef d) { return peltoGetKeyUploadResult(hb, d, &st); }) == 0);
        // The search uses the base64 form, because raw key bytes could not appear in a JSON
        // request and a search for them would pass without proving anything.
        for (const auto &k : bob.keys)
            CHECK(!seenByServer(FakeServer::b64(k.sk)));
        freeKeygenReceipt(&keys);
    }
    for (CFTypeRef v : {(CFTypeRef)count, (CFTypeRef)number, (CFTypeRef)now, (CFTypeRef)zero})
        CFRelease(v);
    PeltoUserStorage *aliceAtBob = validate(hb, "alice");
    logout(hb);

    // Alice sends a text and a picture to Bob.
    PeltoSessionHandle ha = loginOk(alice);
    PeltoUserStorage *bobAtAlice = validate(ha, "bobby");
    CHECK(bobAtAlice && bobAtAlice->apps && CFArrayGetCount(bobAtAlice->apps) == 1);
    // Made without callbacks, the array only borrows bobAtAlice. Releasing it leaves the user
    // alive for the later call that adds the recipient.
    CFMutableArrayRef members = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
    CFArrayAppendValue(members, bobAtAlice);
    const std::string group = text(activeSessionGenerateVGroupID(ha, members, &st));
    CFRelease(members);
    const std::string secretText = "meet me at the old mill at noon";
    std::string picture(200 * 1024, '\0');
    // The low byte of i * 131 repeats after 256 bytes; mixing in i >> 7, which changes after each
    // 128, keeps neighbouring stretches different. Misplaced parts of the 204800 bytes would
    // therefore show in the comparison at the end.
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<char>((i * 131) ^ (i >> 7));
    // The marker is exactly 18 characters long, so the size stays the same. It gives the picture a
    // readable piece that can be searched for among the texts the server saw.
    picture.replace(1000, 18, "PICTURE-MARKER-XYZ");
    CFStringRef g = S(group);
    const std::string ctx = text(activeSessionBeginEncode(ha, 0, g, &st));
    CHECK(st == 1 && safeId(ctx));
    CFStringRef c = S(ctx), t = S(secretText);
    CFNumberRef ttl = numberFromLong(3600), slot = numberFromInt(0), badTtl = numberFromLong(0);
    // A time to live of zero is refused. The failed call does not spoil the context, which takes
    // 3600 two steps later.
    CHECK(activeSessionEncodeSetTTL(ha, badTtl, c) == PELTO_ERR_BAD_TTL);
    CHECK(activeSessionEncodeSetText(ha, t, c) == 1);
    CHECK(activeSessionEncodeSetTTL(ha, ttl, c) == 1);
    CHECK(with(D(picture), [&](CFDataRef d) { return activeSessionEncodeAddAttachment(ha, d, 2, slot, c); }) == 1);
    // Slot 0 is already taken by the first picture, and a second one is refused instead of
    // replacing it.
    CHECK(with(D(picture), [&](CFDataRef d) { return activeSessionEncodeAddAttachment(ha, d, 2, slot, c); }) ==
          PELTO_ERR_SLOT_USED);
    CFNumberRef t0 = numberFromLong(1700000000);
    // The context has text and a picture but no recipient yet. The request is refused and the same
    // context gives a receipt once Bob is added.
    CHECK(activeSessionEncodeGetReceipt(ha, &st, t0, c) == nullptr && st == PELTO_ERR_NO_RECIPIENTS);
    CHECK(activeSessionEncodeAddRecipient(ha, bobAtAlice, c) == 1);
    PeltoComposeReceipt *receipt = activeSessionEncodeGetReceipt(ha, &st, t0, c);
    CHECK(st == 1 && receipt);
    PeltoOutbox *outbox = activeSessionEncodeGetOutbox(ha, &st, t0, c);
    CHECK(st == 1 && outbox);
    std::string blob, sid;
    if (receipt && outbox) {
        blob = bytes(receipt->blob, false);
        // The outbox copy has the same bytes as the blob that is posted, so the sender keeps
        // exactly what the recipient will download.
        CHECK(bytes(outbox->body, false) == blob);
        CHECK(safeId(text(outbox->meta.tempMsgId, false)));
        // A text message names its attachment's kind (2, a picture) in its type.
        CHECK(text(outbox->meta.type, false) == "1200");
        CFDataRef rep = D(reply(text(receipt->request, false), blob));
        int32_t code = -1;
        // The server gives the message its own ID, which Bob's side uses from here on to name the
        // message and its decode context.
        sid = text(peltoPostMessageResult(ha, rep, &st, &code));
        CFRelease(rep);
        CHECK(code == 0 && !sid.empty());
        // The sender reads its own message back from the outbox record.
        PeltoOutboxMeta *om = nullptr;
        initPeltoOutboxMeta(outbox->meta.tempMsgId, g, outbox->meta.type, outbox->meta.timestamp, outbox->meta.blob,
                            outbox->meta.ttl, &om);
        // The third argument is 0 with an outbox record and 1 with an inbox one. No key has to be
        // set on the sender's side before the text can be read.
        CHECK(activeSessionOpenDecodeCtx(ha, om, 0, outbox->body) == 1);
        CHECK(text(activeSessionDecodeCachedText(ha, nullptr, 1, outbox->meta.tempMsgId, &st)) == secretText);
        CHECK(activeSessionCloseDecodeCtx(ha, outbox->meta.tempMsgId) == 1);
        freePeltoOutboxMeta(&om);
        CHECK(om == nullptr);
    }
    freePeltoComposeReceipt(&receipt);
    freePeltoOutbox(&outbox);
    CHECK(receipt == nullptr && outbox == nullptr);
    CHECK(activeSessionEndEncode(ha, c) == 1);
    CHECK(activeSessionEndEncode(ha, c) == PELTO_ERR_NO_ENCODE_CTX);
    for (CFTypeRef v : {(CFTypeRef)c, (CFTypeRef)t, (CFTypeRef)ttl, (CFTypeRef)slot, (CFTypeRef)badTtl, (CFTypeRef)t0,
                        (CFTypeRef)g})
        CFRelease(v);
    PeltoUserStorageFree(&bobAtAlice);
    CHECK(bobAtAlice == nullptr);
    logout(ha);

    // The server never saw the text, the picture, a password or a message key.
    CHECK(!seenByServer(secretText));
    CHECK(!seenByServer("PICTURE-MARKER-XYZ"));
    CHECK(!seenByServer(alice.password) && !seenByServer(bob.password));

    // Bob checks, downloads and opens it.
    hb = loginOk(bob);
    int32_t code = -1;
    CFMutableArrayRef metas =
        with(D(reply(text(activeSessionMessageCheckString(hb, &st)))),
             [&](CFDataRef d) { return peltoMessageCheckResults(hb, d, &st, &code); });
    CHECK(st == 1 && code == 0 && metas && CFArrayGetCount(metas) == 1);
    // Nothing below works without the message, so the test ends here. What is held at this point
    // is released first, so that a failed check is not followed by a leak report as well.
    if (!metas || CFArrayGetCount(metas) != 1) {
        freeInboxMetaStorageArray(&metas);
        PeltoUserStorageFree(&aliceAtBob);
        logout(hb);
        return;
    }
    auto *meta = static_cast<PeltoInboxMetaStorage *>(const_cast<void *>(CFArrayGetValueAtIndex(metas, 0)));
    CHECK(text(meta->msgID, false) == sid);
    // Besides the server's ID the message gets a local one, which must differ from it.
    const std::string local = text(meta->msgIDs, false);
    CHECK(safeId(local) && local != sid);
    CHECK(num(meta->msec, false) == 7 && meta->checkFlag != nullptr);
    CFStringRef sidCF = S(sid);
    const std::string download = text(activeSessionDownloadMsgString(hb, &st, sidCF));
    const std::string body = reply(download);
    // The same function looks at a real download and at an error reply: a message gives 0, while a
    // JSON object gives its code, 16 in the second case.
    CHECK(with(D(body), [&](CFDataRef d) { return peltoMsgDownloadErrorCheck(hb, d, nullptr); }) == 0);
    CHECK(body == blob);
    CHECK(with(D("{\"code\":16}"), [&](CFDataRef d) { return peltoMsgDownloadErrorCheck(hb, d, nullptr); }) == 16);

    // Tampered copies are refused, each at its own step.
    const size_t hlen = static_cast<unsigned char>(body[4]) | (static_cast<unsigned char>(body[5]) << 8) |
                        (static_cast<unsigned char>(body[6]) << 16);
    // The header starts at byte 8, and its length is stored in bytes 4 to 6 with the lowest byte
    // first. Bytes 0x2C, 0x01, 0x00 would mean 44 + 256 = 300, so the header would fill bytes 8 to
    // 307 and the next part would begin at 308.
    const std::string header = body.substr(8, hlen);
    // The text searched for is five characters long, so w is the offset in the header of the first
    // character of the wrapped key. In the whole message that is 8 + w.
    const size_t w = header.find("\"w\":\"") + 5;
    // The first row flips a bit near the end, so the key is accepted but unlocking fails. The
    // second changes one character of the wrapped key, A to B or anything else to A, so it really
    // differs and the header still parses; the key is refused and is then missing at unlocking.
    // The third damages the signature: the message opens and only the sender check reports it.
    const std::vector<Tamper> tampers = {
        {"body", [](std::string &b) { b[b.size() - 100] ^= 0x01; }, 1, PELTO_ERR_UNLOCK_FAILED, 1},
        {"wrapped key", [&](std::string &b) { b[8 + w + 2] = b[8 + w + 2] == 'A' ? 'B' : 'A'; }, PELTO_ERR_DECRYPT,
         PELTO_ERR_KEY_MISSING, 2},
        {"signature", [&](std::string &b) { b[8 + hlen + 10] ^= 0x40; }, 1, 1, 2},
    };
    // Points into bob.keys and is used again for the genuine message, so nothing may be added to
    // that vector until then.
    const Key *msgKey = nullptr;
    for (size_t i = 0; i < tampers.size(); ++i) {
        std::string copy = body;
        tampers[i].change(copy);
        // Each copy is opened under an ID of its own, because decode contexts are found by that
        // ID. The other fields come from the genuine meta, so the damage in the body is the only
        // difference that counts.
        CFStringRef tid = S("tampered-" + std::to_string(i));
        PeltoInboxMetaStorage *tm = nullptr;
        initPeltoInboxMetaStorage(meta->msgIDs, tid, nullptr, meta->timestamp, meta->msec, meta->type, nullptr, nullptr,
                                  meta->senderUserID, meta->senderAppID, meta->ttl, meta->ul, nullptr, nullptr,
                                  nullptr, &tm);
        CHECK(with(D(copy), [&](CFDataRef d) { return activeSessionOpenDecodeCtx(hb, tm, 1, d); }) == 1);
        // The message names the one-time key it was sealed for, and Bob's stored keys are searched
        // for that number. This works on the damaged copies too.
        const long long keyId = num(activeSessionDecodeCtxGetKeyID(hb, tid, &st));
        CHECK(keyId > 0);
        for (const auto &k : bob.keys)
            if (k.id == keyId)
                msgKey = &k;
        CHECK(msgKey != nullptr);
        if (msgKey) {
            CFDataRef sk = D(msgKey->sk), pk = D(msgKey->pk);
            const int32_t setKey = activeSessionSetDecodeCtxKey(hb, tid, sk, pk);
            CHECK(setKey == tampers[i].setKey);
            if (setKey != tampers[i].setKey)
                std::fprintf(stderr, "  tamper %s: set key %d\n", tampers[i].name, setKey);
            CFRelease(sk);
            CFRelease(pk);
        }
        const int32_t unlock = activeSessionDecodeCtxUnlock(hb, tid, tm);
        CHECK(unlock == tampers[i].unlock);
        if (unlock != tampers[i].unlock)
            std::fprintf(stderr, "  tamper %s: unlock %d\n", tampers[i].name, unlock);
        if (unlock == 1) {
            PeltoAppStorage *app = static_cast<PeltoAppStorage *>(
                const_cast<void *>(CFArrayGetValueAtIndex(aliceAtBob->apps, 0)));
            // The return value says only that the check was carried out. The verdict is in
            // verifiedSender: 1 for a good signature, 2 for one that could not be confirmed.
            CHECK(activeSessionDecodeVerifySender(hb, tm, app) == 1);
            CHECK(intFromNumber(tm->verifiedSender) == tampers[i].verified);
        }
        activeSessionCloseDecodeCtx(hb, tid);
        freeInboxMetaStorage(&tm);
        CFRelease(tid);
    }
    // A message whose sender the server relabels is refused.
    {
        CFStringRef tid = S("relabelled"), mallory = S("u000000");
        PeltoInboxMetaStorage *tm = nullptr;
        initPeltoInboxMetaStorage(meta->msgIDs, tid, nullptr, meta->timestamp, meta->msec, meta->type, nullptr, nullptr,
                                  mallory, meta->senderAppID, meta->ttl, meta->ul, nullptr, nullptr, nullptr, &tm);
        CHECK(with(D(body), [&](CFDataRef d) { return activeSessionOpenDecodeCtx(hb, tm, 1, d); }) == 1);
        // No key was set for this copy, yet the status is not the one for a missing key: the
        // mismatch between the claimed sender and the message is noticed first.
        CHECK(activeSessionDecodeCtxUnlock(hb, tid, tm) == PELTO_ERR_CORRUPT_MESSAGE);
        activeSessionCloseDecodeCtx(hb, tid);
        freeInboxMetaStorage(&tm);
        CFRelease(tid);
        CFRelease(mallory);
    }

    // The genuine message.
    CHECK(with(D(body), [&](CFDataRef d) { return activeSessionOpenDecodeCtx(hb, meta, 1, d); }) == 1);
    // The message is already open, so a second attempt returns -1, here with an empty body. The
    // first context is unharmed, as the calls below go on using it.
    CHECK(with(D(std::string()), [&](CFDataRef d) { return activeSessionOpenDecodeCtx(hb, meta, 1, d); }) == -1);
    CHECK(activeSessionDecodeGetMeta(hb, meta) == 1);
    CHECK(text(meta->groupId, false) == group && meta->ch != nullptr);
    // The stored state is a single number. A locked message holds minus the sum of 3 and its time
    // to live, so 3600 seconds give -3603; an opened one holds the time at which it expires; -3
    // stands for destroyed.
    CHECK(num(activeSessionDecodeDestructTime(hb, meta, &st)) == -(3 + 3600)); // locked with its time to live
    CHECK(activeSessionDecodeCtxGetAttach(hb, sidCF, nullptr, &st) == nullptr && st == PELTO_ERR_NOT_UNLOCKED);
    if (msgKey) {
        for (const auto &k : bob.keys) {
            if (k.id != msgKey->id) { // a different key of Bob's does not open it
                CFDataRef sk = D(k.sk), pk = D(k.pk);
                // A key that does not fit, or a private key without its public half, is refused
                // without closing the context. The right key is accepted straight afterwards.
                CHECK(activeSessionSetDecodeCtxKey(hb, sidCF, sk, pk) == PELTO_ERR_DECRYPT);
                CHECK(activeSessionSetDecodeCtxKey(hb, sidCF, sk, nullptr) == PELTO_ERR_VALIDATION);
                CFRelease(sk);
                CFRelease(pk);
                break;
            }
        }
        CFDataRef sk = D(msgKey->sk), pk = D(msgKey->pk);
        CHECK(activeSessionSetDecodeCtxKey(hb, sidCF, sk, pk) == 1);
        CFRelease(sk);
        CFRelease(pk);
    }
    CHECK(activeSessionDecodeCtxUnlock(hb, sidCF, meta) == 1);
    // The list names both sides of the conversation, so one recipient gives two users. The loop
    // below only has to find the sender, in whatever order they come.
    CFMutableArrayRef users = activeSessionDecodeGetUsers(hb, sidCF, meta, &st);
    CHECK(st == 1 && users && CFArrayGetCount(users) == 2);
    bool senderListed = false;
    for (CFIndex i = 0; users && i < CFArrayGetCount(users); ++i) {
        const auto *u = static_cast<const PeltoUserStorage *>(CFArrayGetValueAtIndex(users, i));
        senderListed = senderListed || text(u->userIDHash, false) == text(meta->senderUserID, false);
    }
    CHECK(senderListed);
    PeltoUserStorageFreeArray(users);
    // A longer time to live put into the stored state (say, by the server's copy) is not used:
    // the countdown takes the one the sender signed.
    CFNumberRef longer = numberFromLong(-(3 + 7 * 86400));
    // Stores 7 days, -(3 + 604800) = -604803, in place of -3603. After the opening time is
    // recorded, the expiry must still be openedAt + 3600 and not a week later.
    CHECK(activeSessionUpdateDestructTime(hb, meta, longer) == 1);
    CFRelease(longer);
    const long long openedAt = std::time(nullptr);
    CFNumberRef nowN = numberFromLong(openedAt);
    CHECK(activeSessionDecodeGetUnlockMeta(hb, meta, nowN) == 1);
    CFRelease(nowN);
    CHECK(num(activeSessionDecodeDestructTime(hb, meta, &st)) == openedAt + 3600);
    CHECK(text(activeSessionDecodeCachedText(hb, meta->bodyText, 1, sidCF, &st)) == secretText && st == 1);
    CHECK(activeSessionDecodeCtxGetNumAttach(hb, sidCF, &st) == 1);
    CFNumberRef zeroIdx = numberFromInt(0), oneIdx = numberFromInt(1);
    // Attachments are numbered from zero: with one attachment index 0 returns the picture and
    // index 1 is refused.
    PeltoAttachment *att = activeSessionDecodeCtxGetAttach(hb, sidCF, zeroIdx, &st);
    CHECK(st == 1 && att && bytes(att->bytes, false) == picture);
    peltoAttachmentFree(&att);
    CHECK(att == nullptr);
    CHECK(activeSessionDecodeCtxGetAttach(hb, sidCF, oneIdx, &st) == nullptr && st == PELTO_ERR_NO_ATTACHMENT);
    CFRelease(zeroIdx);
    CFRelease(oneIdx);
    CHECK(activeSessionDecodeCtxGetAudioBody(hb, sidCF, &st) == nullptr && st == PELTO_ERR_WRONG_CONTENT_KIND);
    CHECK(activeSessionDecodeCheckHMAC(hb, sidCF, aliceAtBob) == 1);
    PeltoUserStorage *self = activeSessionGetSelfUser(hb, &st);
    // Checked against Bob himself instead of Alice, the same message must fail, which shows that
    // the result depends on the user passed in.
    CHECK(activeSessionDecodeCheckHMAC(hb, sidCF, self) == PELTO_ERR_CORRUPT_MESSAGE);
    PeltoUserStorageFree(&self);
    PeltoAppStorage *aliceApp =
        static_cast<PeltoAppStorage *>(const_cast<void *>(CFArrayGetValueAtIndex(aliceAtBob->apps, 0)));
    CHECK(activeSessionDecodeVerifySender(hb, meta, aliceApp) == 1);
    CHECK(intFromNumber(meta->verifiedSender) == 1);
    CHECK(activeSessionDecodeVerifySender(hb, meta, nullptr) == 1);
    CHECK(intFromNumber(meta->verifiedSender) == 2); // unknown device: fetch the keys again
    // The same app rebuilt from stored values (as the client does) still verifies.
    PeltoAppStorage *rebuilt = nullptr;
    initPeltoApp(&rebuilt, nullptr, aliceApp->appIDSec, aliceApp->appIDHash, aliceApp->pubKey, aliceApp->pubKey2,
                 aliceApp->ecSigningKeySig, aliceApp->key1, aliceApp->key2, aliceApp->key4, aliceApp->key3);
    // The rebuilt app lacks only the value passed as null, and the signature can be confirmed
    // without it. It is freed on its own, separately from the app whose values it was made from.
    CHECK(activeSessionDecodeVerifySender(hb, meta, rebuilt) == 1 && intFromNumber(meta->verifiedSender) == 1);
    freePeltoAppStorage(&rebuilt);
    CHECK(rebuilt == nullptr);
    CFStringRef type = S("1100");
    CFNumberRef ts = numberFromLong(1700000001);
    PeltoOutbox *converted = activeSessionDecodeConvertOutbox(hb, sidCF, ts, type, &st);
    // The converted record takes the new type and time, while its body stays byte for byte what
    // was downloaded.
    CHECK(st == 1 && converted && bytes(converted->body, false) == body);
    freePeltoOutbox(&converted);
    CFRelease(type);
    CFRelease(ts);

    // Reopened later, the message opens from the kept key without a one-time key.
    CHECK(activeSessionCloseDecodeCtx(hb, sidCF) == 1);
    // Closing is not repeatable: the second call finds no context. The message can be opened
    // afresh after that.
    CHECK(activeSessionCloseDecodeCtx(hb, sidCF) == PELTO_ERR_NO_DECODE_CTX);
    CHECK(with(D(body), [&](CFDataRef d) { return activeSessionOpenDecodeCtx(hb, meta, 1, d); }) == 1);
    CHECK(activeSessionDecodeCtxUnlock(hb, sidCF, meta) == 1);
    // With no cached text passed in, the text comes from the open context itself. Earlier the
    // sealed text kept in the meta was passed.
    CHECK(text(activeSessionDecodeCachedText(hb, nullptr, 1, sidCF, &st)) == secretText);
    CHECK(activeSessionCloseDecodeCtx(hb, sidCF) == 1);

    // Destroyed: the state is kept sealed in the meta.
    CFNumberRef destroyed = numberFromLong(-3);
    CHECK(activeSessionUpdateDestructTime(hb, meta, destroyed) == 1);
    CHECK(num(activeSessionDecodeDestructTime(hb, meta, &st)) == -3);
    CFRelease(destroyed);

    // Acknowledged messages are no longer offered.
    CFMutableArrayRef ids = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    CFArrayAppendValue(ids, sidCF);
    CHECK(with(D(reply(text(activeSessionAckDownloadString(hb, ids, &st)))), [](CFDataRef d) {
              return peltoProcessResultZeroType(d);
          }) == 0);
    CFRelease(ids);
    CFMutableArrayRef after = with(D(reply(text(activeSessionMessageCheckString(hb, &st)))),
                                   [&](CFDataRef d) { return peltoMessageCheckResults(hb, d, &st, &code); });
    CHECK(after && CFArrayGetCount(after) == 0);
    freeInboxMetaStorageArray(&after);
    CFRelease(sidCF);
    freeInboxMetaStorageArray(&metas);
    CHECK(metas == nullptr);
    PeltoUserStorageFree(&aliceAtBob);
    logout(hb);
}

// Sends requests that are genuine, repeated, altered or claimed by another device, and reads the
// server's code: 0 is accepted and 9 is refused.
void testRequestsAreAuthenticated()
{
    int32_t st = 0;
    PeltoSessionHandle h = loginOk(alice);
    const std::string r1 = text(activeSessionMessageCheckString(h, &st));
    const std::string r2 = text(activeSessionMessageCheckString(h, &st));
    json e1 = json::parse(r1), e2 = json::parse(r2);
    CHECK(e1["dev"] == alice.appID && e1["op"] == "check");
    // Two requests with the same content differ in n, which lets the server tell a fresh request
    // from a repeated one.
    CHECK(e1["n"] != e2["n"]);
    CHECK(std::llabs(e1["t"].get<long long>() - std::time(nullptr)) < 60);
    CHECK(std::all_of(r1.begin(), r1.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    CHECK(json::parse(reply(r1))["code"] == 0);
    CHECK(json::parse(reply(r1))["code"] == 9); // replayed
    // Both altered requests are made from e2, which is never sent itself. A refusal with 9
    // therefore cannot come from the check for repeats that r1 just met.
    json forged = e2;
    forged["body"] = "{\"x\":1}";
    CHECK(json::parse(reply(forged.dump()))["code"] == 9); // body changed after signing
    json other = e2;
    other["dev"] = bob.appID;
    CHECK(json::parse(reply(other.dump()))["code"] == 9); // signed by another device
    // Non-ASCII input still gives an ASCII request text.
    CFStringRef push = S("gr\xc3\xbc\xc3\x9f");
    const std::string r3 = text(activeSessionLoginString(h, &st, push, 1, nullptr));
    CFRelease(push);
    CHECK(std::all_of(r3.begin(), r3.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    logout(h);
}

void testGroupIdsAndGeneratedIds()
{
    int32_t st = 0;
    // Builds the users from their IDs and returns the group ID. The array borrows nothing from
    // ids: it holds raw pointers to new users, and PeltoUserStorageFreeArray frees those together
    // with the array.
    auto groupOf = [&](PeltoSessionHandle h, std::vector<std::string> ids) {
        CFMutableArrayRef arr = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
        for (const auto &id : ids) {
            CFStringRef s = S(id);
            CFArrayAppendValue(arr, activeSessionCreateUserWithUsername(h, s, &st));
            CFRelease(s);
        }
        const std::string g = text(activeSessionGenerateVGroupID(h, arr, &st));
        PeltoUserStorageFreeArray(arr);
        return g;
    };
    PeltoSessionHandle h = loginOk(alice);
    // User IDs: 4 to 15 characters, a letter first, then letters and digits.
    const std::vector<std::pair<std::string, bool>> idCases = {
        {"j\xc3\xbcrgen", true}, {"Carol7@pelto", true}, {"pelto", true}, {"abc", false}, {"1abc", false},
        {"a.b.c.d", false}, {"abcdefghijklmnop", false}, {"", false}};
    // "abc" is one character too short and "abcdefghijklmnop", with 16, one too long.
    // "Carol7@pelto" passes because the ending after the name does not count, and a letter outside
    // ASCII is accepted as well.
    for (const auto &c : idCases) {
        CFStringRef id = S(c.first);
        PeltoUserStorage *u = activeSessionCreateUserWithUsername(h, id, &st);
        CHECK((u != nullptr) == c.second);
        // The check prints the same expression for all cases, so the ID is printed too to show
        // which one failed.
        if ((u != nullptr) != c.second)
            std::fprintf(stderr, "  user ID case: %s\n", c.first.c_str());
        PeltoUserStorageFree(&u);
        if (id)
            CFRelease(id);
    }
    const std::string g1 = groupOf(h, {"bobby", "carol"});
    CHECK(st == 1 && safeId(g1));
    CHECK(groupOf(h, {"carol", "bobby"}) == g1);
    // The order of the members, a repeated member and the spelling of a name make no difference:
    // "Bobby@pelto" and "bobby" are one user, so three entries still mean two members.
    CHECK(groupOf(h, {"carol", "Bobby@pelto", "bobby"}) == g1);
    CHECK(groupOf(h, {"bobby"}) != g1);
    CFMutableArrayRef empty = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
    CHECK(activeSessionGenerateVGroupID(h, empty, &st) == nullptr && st == PELTO_ERR_VALIDATION);
    CFRelease(empty);
    std::vector<std::string> ids;
    for (int i = 0; i < 50; ++i)
        ids.push_back(text(activeSessionGetObscureMsgID(h, &st)));
    CHECK(std::all_of(ids.begin(), ids.end(), safeId));
    // std::unique removes only neighbouring duplicates, so the 50 IDs have to be sorted before it
    // can show that none occurs twice.
    std::sort(ids.begin(), ids.end());
    CHECK(std::unique(ids.begin(), ids.end()) == ids.end());
    logout(h);
    h = loginOk(bob);
    // The session's own user belongs to the group without being listed. Alice lists Bob and Carol,
    // Bob lists Carol and Alice, and both arrive at the same three members and the same ID.
    CHECK(groupOf(h, {"carol", "alice"}) == g1); // the same group on every member's device
    logout(h);
}

// A second device of an existing account gets the account's identity from the
// server's sealed copy, and messages are also sealed for the sender's other devices.
void testSecondDeviceAndOwnDevices()
{
    int32_t st = 0;
    {
        // A wrong password cannot fetch the account's identity.
        PeltoRegistrationHandle h = 0;
        CFStringRef sid = S(kSid), key = S(alice.dbKey), u = S("alice"), p = S("not alice's password"), pl = S("Linux"),
                    dn = S("tablet");
        CHECK(peltoInitRegistrationWithPasshash(&h, sid, key, 1) == 1);
        CHECK(peltoUpdateRegistration(h, u, p, pl, dn) == 1);
        const std::string check = text(peltoCheckRegistrationString(h, &st));
        // The server answers 13, and after that the registration can no longer be committed: the
        // commit gives null and an error status. The handle still has to be closed.
        CHECK(with(D(reply(check)), [](CFDataRef r) { return peltoRegistrationProcessResult(r); }) == 13);
        CHECK(peltoCommitRegistration(h, &st) == nullptr && st != 1);
        CHECK(peltoCloseRegistration(&h) == 1);
        for (CFTypeRef v : {CFTypeRef(sid), CFTypeRef(key), CFTypeRef(u), CFTypeRef(p), CFTypeRef(pl), CFTypeRef(dn)})
            CFRelease(v);
    }
    // The new device has its own database key and its own device ID but registers with the
    // account's password, and so receives the same signing key.
    Account alice2 = registerAccount("alice", alice.password, true);
    CHECK(alice2.appID != alice.appID && !alice2.appID.empty());
    CHECK(alice2.userSigningKey == alice.userSigningKey); // one identity for the account

    PeltoSessionHandle h = loginOk(alice);
    PeltoUserStorage *bobUser = validate(h, "bobby");
    PeltoUserStorage *selfUser = validate(h, "alice");
    CHECK(selfUser && selfUser->apps && CFArrayGetCount(selfUser->apps) == 1); // the other device only
    const std::string cid = text(activeSessionBeginEncode(h, 0, nullptr, &st));
    CFStringRef c = S(cid), t = S("seen on every device");
    CHECK(activeSessionEncodeSetText(h, t, c) == 1);
    CHECK(activeSessionEncodeAddRecipient(h, bobUser, c) == 1);
    CHECK(activeSessionEncodeAddRecipient(h, selfUser, c) == 1);
    CFNumberRef now = numberFromLong(std::time(nullptr));
    PeltoComposeReceipt *r = activeSessionEncodeGetReceipt(h, &st, now, c);
    CHECK(st == 1 && r);
    if (r) {
        const std::string blob = bytes(r->blob, false);
        // Two of the length bytes are enough here, as this header holds only two wrapped keys and
        // stays far below 65536 bytes.
        const size_t hlen = static_cast<unsigned char>(blob[4]) | (static_cast<unsigned char>(blob[5]) << 8);
        const json header = json::parse(blob.substr(8, hlen));
        // The message key is wrapped once for each receiving device: Bob's single device and
        // Alice's other one make two. The request's own list of receivers has to match that count.
        CHECK(header["wraps"].size() == 2);
        const json to = json::parse(json::parse(text(r->request, false))["body"].get<std::string>())["to"];
        CHECK(to.size() == 2 && std::find(to.begin(), to.end(), alice2.appID) != to.end());
        int32_t code = -1;
        CHECK(!with(D(reply(text(r->request, false), blob)), [&](CFDataRef d) {
                   return text(peltoPostMessageResult(h, d, &st, &code));
               }).empty());
        CHECK(code == 0);
    }
    freePeltoComposeReceipt(&r);
    activeSessionEndEncode(h, c);
    for (CFTypeRef v : {CFTypeRef(c), CFTypeRef(t), CFTypeRef(now)})
        CFRelease(v);
    PeltoUserStorageFree(&bobUser);
    PeltoUserStorageFree(&selfUser);
    logout(h);

    // The other device opens it with its own key.
    h = loginOk(alice2);
    int32_t code = -1;
    CFMutableArrayRef metas = with(D(reply(text(activeSessionMessageCheckString(h, &st)))),
                                   [&](CFDataRef d) { return peltoMessageCheckResults(h, d, &st, &code); });
    CHECK(metas && CFArrayGetCount(metas) == 1);
    if (metas && CFArrayGetCount(metas) == 1) {
        auto *meta = static_cast<PeltoInboxMetaStorage *>(const_cast<void *>(CFArrayGetValueAtIndex(metas, 0)));
        const std::string body = reply(text(activeSessionDownloadMsgString(h, &st, meta->msgID)));
        CHECK(with(D(body), [&](CFDataRef d) { return activeSessionOpenDecodeCtx(h, meta, 1, d); }) == 1);
        // This device has made no further keys since it registered, so the message must be sealed
        // for the one from its registration.
        CHECK(num(activeSessionDecodeCtxGetKeyID(h, meta->msgID, &st)) == alice2.keys[0].id);
        CFDataRef sk = D(alice2.keys[0].sk), pk = D(alice2.keys[0].pk);
        CHECK(activeSessionSetDecodeCtxKey(h, meta->msgID, sk, pk) == 1);
        CFRelease(sk);
        CFRelease(pk);
        CHECK(activeSessionDecodeCtxUnlock(h, meta->msgID, meta) == 1);
        CHECK(text(activeSessionDecodeCachedText(h, nullptr, 1, meta->msgID, &st)) == "seen on every device");
        activeSessionCloseDecodeCtx(h, meta->msgID);
    }
    freeInboxMetaStorageArray(&metas);
    logout(h);
}

void testRecordsAndFreeFunctions()
{
    int32_t st = 0;
    PeltoSessionHandle h = loginOk(alice);
    CFStringRef bobId = S("bobby");
    PeltoUserStorage *bobUser = activeSessionCreateUserWithUsername(h, bobId, &st);
    CFRelease(bobId);
    CHECK(st == 1 && bobUser);
    // A user made from an ID alone has no name to show, so displayName stays null after decoding.
    PeltoUserInternal *in = activeSessionDecodeUser(h, bobUser, &st);
    CHECK(st == 1 && in && text(in->userId, false) == "bobby" && in->displayName == nullptr);
    PeltoUserInternalFree(&in);
    in = convertStorageToInternal(bobUser);
    CHECK(in && text(in->identifier, false) == text(bobUser->userIDHash, false));
    PeltoUserInternalFree(&in);
    CHECK(in == nullptr);
    PeltoUserStorage *me = activeSessionGetSelfUser(h, &st);
    const std::string shortId = text(activeSessionGetUserIdentityShort(h, me, &st));
    const std::string longId = text(activeSessionGetUserIdentityLong(h, me, &st));
    std::string longHex;
    for (char c : longId)
        if (c != ' ')
            longHex += c;
    // The long form has 79 characters: 64 hex digits and 15 spaces between them. The short form is
    // the first 26 of those digits without spaces, so both can be compared with each other.
    CHECK(shortId.size() == 26 && longId.size() == 79 && longHex.size() == 64 && longHex.compare(0, 26, shortId) == 0);
    CHECK(activeSessionGetUserIdentityShort(h, bobUser, &st) == nullptr && st != 1); // no key known yet

    // Contact backup: sealed for the account's own devices, read back from the server's reply.
    CFStringRef nick = S("Nick O'Bob");
    // The sealed nickname is assigned straight to the field, so it belongs to bobUser from then on
    // and is released with it.
    bobUser->userNameSec = activeSessionEncryptString(h, nick, &st); // a nickname given on this device
    CFRelease(nick);
    CFMutableArrayRef list = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
    CFArrayAppendValue(list, bobUser);
    CFNumberRef version = numberFromLong(4);
    PeltoBackup *backup = activeSessionCreateBackup(h, list, version);
    // The backup does not depend on the list after it has been made, so the list can go before the
    // upload data is built.
    CFRelease(list);
    CHECK(backup && CFArrayGetCount(backup->users) == 1);
    const std::string upload = bytes(activeSessionGetBackupUploadData(h, backup));
    CHECK(!upload.empty() && upload.find("bobby") == std::string::npos && upload.find("Nick") == std::string::npos);
    CFDataRef up = D(upload);
    const std::string setReq = text(activeSessionSetBackupString(h, up, version));
    CFRelease(up);
    CHECK(!setReq.empty());
    freePeltoBackup(&backup);
    CHECK(backup == nullptr);
    int32_t err = -1, second = 0;
    // The reply is written by hand and contains the upload itself, in base64 because JSON cannot
    // carry raw bytes. It therefore tests how the client reads its own backup, without the server
    // taking part.
    const std::string canned = json{{"code", 0}, {"version", 4}, {"backup", FakeServer::b64(upload)}}.dump();
    PeltoBackup *restored = with(D(canned), [&](CFDataRef d) { return peltoProcessBackupResult(h, d, &err, &second); });
    CHECK(err == 0 && second == 1 && restored && CFArrayGetCount(restored->users) == 1 && num(restored->version, false) == 4);
    if (restored && CFArrayGetCount(restored->users) == 1) {
        auto *u = static_cast<PeltoUserStorage *>(const_cast<void *>(CFArrayGetValueAtIndex(restored->users, 0)));
        PeltoUserInternal *decoded = activeSessionDecodeUser(h, u, &st);
        CHECK(decoded && text(decoded->displayName, false) == "Nick O'Bob" && text(decoded->userId, false) == "bobby");
        PeltoUserInternalFree(&decoded);
    }
    freePeltoBackup(&restored);
    CFRelease(version);

    // Linked IDs travel sealed and come back readable in the account info.
    CFStringRef mail = S("me@example.org");
    const std::string link = text(activeSessionIDConnectString(h, mail, 1, 0, &st));
    CFRelease(mail);
    CHECK(st == 1 && link.find("example.org") == std::string::npos);
    // The hash and the sealed ID from the request are put into a made-up account reply below. The
    // session can then show that it opens what it sealed itself.
    const json linkBody = json::parse(json::parse(link)["body"].get<std::string>());
    const std::string self = json{{"code", 0}, {"sync", 1},
                                  {"linked", json::array({{{"h", linkBody["h"]}, {"kind", 1}, {"sealed", linkBody["sealed"]}, {"confirmed", 0}}})},
                                  {"devices", json::array({{{"appId", alice.appID}, {"dinfo", ""}, {"active", 1}, {"lastLogin", 5}}})}}
                                 .dump();
    int32_t code = -1;
    CFArrayRef selfUsers = with(D(self), [&](CFDataRef d) { return peltoSelfQueryResult(h, d, &code, &st); });
    CHECK(code == 0 && selfUsers && CFArrayGetCount(selfUsers) == 1);
    if (selfUsers) {
        const auto *first = static_cast<const PeltoUserSelf *>(CFArrayGetValueAtIndex(selfUsers, 0));
        CHECK(first->flag == 1 && CFArrayGetCount(first->linkedIds) == 1);
        const auto *l = static_cast<const PeltoLinkedIdRecord *>(CFArrayGetValueAtIndex(first->linkedIds, 0));
        CHECK(text(l->text, false) == "me@example.org" && l->kind == 1);
    }
    freePeltoUserSelfArray(selfUsers);

    // Privacy list: the parsed list fills the active context.
    const std::string plist = json{{"code", 0}, {"time", 55}, {"mode", 2},
                                   {"list", json::array({{{"uh", text(bobUser->userIDHash, false)}, {"uid", "bobby"}}})}}
                                  .dump();
    CHECK(with(D(plist), [&](CFDataRef d) { return peltoParsePrivacyList(h, d, &st); }) == 0);
    // The context belongs to the session and is not freed here; it must not be used after the
    // logout.
    PeltoActiveContext *ctx = activeSessionGetActiveContext(h, &st);
    CHECK(st == 1 && ctx && num(ctx->privacy.time, false) == 55 && intFromNumber(ctx->privacy.mode) == 2);
    CHECK(ctx && CFArrayGetCount(ctx->privacy.entries) == 1);
    if (ctx && CFArrayGetCount(ctx->privacy.entries) == 1) {
        auto *entry = static_cast<PeltoPrivacyEntry *>(const_cast<void *>(CFArrayGetValueAtIndex(ctx->privacy.entries, 0)));
        // A blocked user can be rebuilt from the list entry and the context alone, and has the
        // same hash as the user it stands for.
        PeltoUserStorage *blocked = initPeltoUserStorageUserAlias(entry, nullptr, nullptr, nullptr, nullptr, ctx);
        CHECK(blocked && text(blocked->userIDHash, false) == text(bobUser->userIDHash, false));
        PeltoUserStorageFree(&blocked);
    }
    // An error code in the server's reply is handed back unchanged as the result.
    CHECK(with(D("{\"code\":21}"), [&](CFDataRef d) { return peltoPrivacyProcessAddRemoveUser(h, d, bobUser, 1, &st); }) == 21);
    CFStringRef ident = S(text(bobUser->userIDHash, false));
    CHECK(text(activeSessionBlockUserString(h, ident, 1, &st)).find(text(bobUser->userIDHash, false)) != std::string::npos);
    CFRelease(ident);

    // Contact search entries.
    CFMutableArrayRef mails = CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks);
    CFStringRef m1 = S("friend@example.org");
    CFArrayAppendValue(mails, m1);
    CFRelease(m1);
    CFStringRef nm = S("Friend");
    PeltoContactBookEntry *entry = nullptr;
    initContactBookEntry(&entry, mails, nullptr, nm, nullptr);
    CFRelease(mails);
    CFRelease(nm);
    CFStringRef batch = S("1");
    const std::string q = text(activeSessionContactQueryString(h, entry, batch, &st));
    CHECK(st == 1 && q.find("friend@") == std::string::npos);
    CFMutableArrayRef entries = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
    CFArrayAppendValue(entries, entry);
    CHECK(!text(activeSessionContactScanString(h, entries, batch, &st)).empty());
    // Frees the entry along with the array, so the entry, which was also used for the single query
    // above, must not be freed separately.
    freeContactBookEntryArray(entries);
    CFRelease(batch);

    // Error statuses of the compose context.
    const std::string cid = text(activeSessionBeginEncode(h, 0, nullptr, &st));
    CFStringRef c = S(cid);
    CFNumberRef t = numberFromLong(1);
    // This context has neither content nor recipients, and the missing content is what gets
    // reported. With a text but no recipient, as in testEndToEnd, the status is
    // PELTO_ERR_NO_RECIPIENTS.
    CHECK(activeSessionEncodeGetReceipt(h, &st, t, c) == nullptr && st == PELTO_ERR_EMPTY_MESSAGE);
    // Slots 0, 1 and 2 are accepted, which fills the message. A fourth attachment is refused below
    // although slot 3 itself is free.
    for (int i = 0; i < 3; ++i) {
        CFNumberRef sl = numberFromInt(i);
        CHECK(with(D("x"), [&](CFDataRef d) { return activeSessionEncodeAddAttachment(h, d, 5, sl, c); }) == 1);
        CFRelease(sl);
    }
    CFNumberRef sl = numberFromInt(3), missing = numberFromInt(99);
    CHECK(with(D("x"), [&](CFDataRef d) { return activeSessionEncodeAddAttachment(h, d, 5, sl, c); }) ==
          PELTO_ERR_TOO_MANY_ATTACHMENTS);
    CHECK(activeSessionEncodeRemoveAttachment(h, missing, c) == PELTO_ERR_NO_ATTACHMENT);
    CFRelease(sl);
    CFRelease(missing);
    CFRelease(c);
    CFRelease(t);
    CFStringRef unknown = S("c0");
    // The same string serves as text and as context ID; the unknown context is what makes the call
    // fail.
    CHECK(activeSessionEncodeSetText(h, unknown, unknown) == PELTO_ERR_NO_ENCODE_CTX);
    CFRelease(unknown);

    // Password change: the server gets verifiers only, and the new one is used after the commit.
    CFStringRef oldPw = S(alice.password), wrongPw = S("not the password"), newPw = S("alice new password"),
                detail = S("laptop");
    CFDataRef extra = nullptr;
    // A wrong old password is noticed by the session itself, so there is no request to send and
    // the server is not needed to refuse it.
    CHECK(activeSessionInitPasswordChangeString(h, wrongPw, newPw, detail, nullptr, nullptr, nullptr, &extra) ==
          nullptr);
    const std::string change =
        text(activeSessionInitPasswordChangeString(h, oldPw, newPw, detail, nullptr, nullptr, nullptr, &extra));
    CHECK(!change.empty() && extra != nullptr);
    CHECK(change.find("alice new password") == std::string::npos && change.find(alice.password) == std::string::npos);
    if (extra)
        CFRelease(extra);
    const json changeBody = json::parse(json::parse(change)["body"].get<std::string>());
    CHECK(activeSessionCommitPasswordChange(h) == 1);
    CFStringRef push = S("p");
    const json loginBody =
        json::parse(json::parse(text(activeSessionLoginString(h, &st, push, 0, nullptr)))["body"].get<std::string>());
    // The pending verifier replaces the old one only at the commit, and the next login request
    // shows which one is in use.
    CHECK(loginBody["pv"] == changeBody["pvNew"] && loginBody["pv"] != changeBody["pvOld"]);
    CHECK(activeSessionCommitPasswordChange(h) == PELTO_ERR_VALIDATION); // nothing pending any more
    // Giving up a change takes no handle and returns 1 even though none is pending here.
    CHECK(activeSessionAbandonPasswordChange() == 1);
    CFRelease(push);

    // Account termination: the request carries the user hash and a verifier, never the password.
    const std::string kill = text(activeSessionSuspendAccountString(h, newPw, &st));
    CHECK(st == 1 && kill.find("alice new password") == std::string::npos);
    CFStringRef uid = S("alice"), sid = S(kSid);
    // This variant works without a session, from user ID, password and SID. It must arrive at the
    // same verifier as the password change did, and its device field is empty because no device is
    // logged in.
    const std::string killx = text(suspendAccountStringExternal(uid, newPw, sid, &st));
    CHECK(st == 1 && killx.find("alice new password") == std::string::npos);
    const json killxBody = json::parse(json::parse(killx)["body"].get<std::string>());
    CHECK(killxBody["pv"] == changeBody["pvNew"] && json::parse(killx)["dev"] == "");
    // The reply may be a bare number, with or without a line break, or a JSON object with a code;
    // in each form the number is returned.
    CHECK(with(D("13\n"), [&](CFDataRef d) { return peltoSuspendDeviceResult(h, d, &st); }) == 13);
    CHECK(with(D("0"), [&](CFDataRef d) { return peltoSuspendDeviceResult(h, d, &st); }) == 0);
    CHECK(with(D("{\"code\":4}"), [&](CFDataRef d) { return peltoSuspendDeviceResult(h, d, &st); }) == 4);
    for (CFTypeRef v : {CFTypeRef(oldPw), CFTypeRef(wrongPw), CFTypeRef(newPw), CFTypeRef(detail), CFTypeRef(uid),
                        CFTypeRef(sid)})
        CFRelease(v);

    PeltoUserStorageFree(&me);
    PeltoUserStorageFree(&bobUser);
    logout(h);

    // Free functions accept null.
    PeltoLoginReceipt *lr = nullptr;
    // Both kinds of null are tried: a pointer to a null pointer here, and a null argument in the
    // next call.
    freePeltoLoginReceipt(&lr);
    freePeltoLoginReceipt(nullptr);
    PeltoInboxMetaStorage *im = nullptr;
    freeInboxMetaStorage(&im);
    CFMutableArrayRef ia = nullptr;
    freeInboxMetaStorageArray(&ia);
    PeltoUserStorageFreeArray(nullptr);
    freePeltoUserSelfArray(nullptr);
    freeContactBookEntryArray(nullptr);
    freePeltoUserValidatorResultArray(nullptr);
    PeltoSavedCtx *sc = nullptr;
    freeSavedCtx(&sc);
    // For the core's own status, 1 is success and 0 is already an error, unlike the server's
    // codes, where 0 means success.
    CHECK(peltoIsError(1) == 0 && peltoIsError(0) != 0 && peltoIsError(-31) != 0);
    CHECK(text(getVersion(), false).size() > 0);
}

} // namespace

int main()
{
    // sodium_init returns a negative value if the library cannot be used. It returns 1 if it was
    // already initialised, which is no failure.
    if (sodium_init() < 0)
        return 2;
    // The first two tests bring their own data; testRegistrationLoginAndLocalKey then creates the
    // accounts that the rest depend on. testEndToEnd has to run before
    // testSecondDeviceAndOwnDevices, which leaves a message for Bob waiting on the server, while
    // testEndToEnd expects to find exactly one.
    testKeyFileAndDatabaseKey();
    testSecretsAreWipedWhenFreed();
    testRegistrationLoginAndLocalKey();
    testPasswordChangeStaysWithItsSession();
    testEndToEnd();
    testRequestsAreAuthenticated();
    testGroupIdsAndGeneratedIds();
    testSecondDeviceAndOwnDevices();
    testRecordsAndFreeFunctions();
    std::printf("%d passed, %d failed\n", passed, failed);
    // Any failed check makes the exit status 1, so a test runner sees the failure without reading
    // the output; 2 is kept for a library that did not start.
    return failed ? 1 : 0;
}
