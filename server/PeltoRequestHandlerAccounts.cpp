// PeltoRequestHandler: Registration, login, keys, devices and the ends of an account.

#include "server/PeltoRequestHandler.h"

#include "PeltoWire.h"
#include "server/PeltoRequestCall.h"
#include "server/PeltoRequestFields.h"
#include "server/PeltoServerStore.h"
#include "server/PeltoSqlStatement.h"
#include "server/PeltoWireCrypto.h"

#include <algorithm>
#include <set>
#include <vector>

using namespace PeltoRequestFields;

// Answers false for an unknown account. The hash must be formed just as in setPassword, with 32
// bytes of output and the salt as key, or no stored password matches any more. It counts no
// failures; checkVerifier does that around it.
bool PeltoRequestHandler::passwordMatches(const std::string &uh, const std::string &pv)
{
    PeltoSqlStatement q(store.handle(), "SELECT pv_salt, pv_hash FROM accounts WHERE uh = ?");
    q.bind(1, uh);
    if (!q.next())
        return false;
    // Only a keyed hash of the verifier is stored, so a copy of the store
    // does not let anyone log in.
    return PeltoWireCrypto::sameBytes(PeltoWireCrypto::blake2b(pv, 32, q.text(0)), q.text(1));
}

// Judges one guess and records the outcome. The new count lasts only if the transaction commits,
// so callers must return the text from verifierRefusal; throwing through refuse would roll the
// count back to the savepoint. The account should be known to exist before the call, since a
// failure row is written for whatever uh is passed.
int PeltoRequestHandler::checkVerifier(const Call &call, const std::string &uh, const std::string &pv,
                                       int64_t &retryAfter)
{
    int64_t failures = 0, last = 0, blockedUntil = 0;
    {
        PeltoSqlStatement q(store.handle(), "SELECT failures, last, blocked_until FROM verifier_failures WHERE uh = ?");
        q.bind(1, uh);
        if (q.next()) {
            failures = q.int64(0);
            last = q.int64(1);
            blockedUntil = q.int64(2);
        }
    }
    // While an account waits, no verifier is even looked at, so guessing
    // gains nothing from asking faster.
    if (call.now < blockedUntil) {
        // At least 1, because a request at exactly blockedUntil is let through to the comparison.
        // Nothing is written on this way out, so asking during the wait does not lengthen it.
        retryAfter = blockedUntil - call.now;
        return PeltoWire::Code::RateLimit;
    }
    if (passwordMatches(uh, pv)) {
        PeltoSqlStatement clear(store.handle(), "DELETE FROM verifier_failures WHERE uh = ?");
        must(clear.bind(1, uh).exec());
        return PeltoWire::Code::Ok;
    }
    // Measured from the last counted failure, not the first. A gap of exactly 86400 seconds still
    // keeps the count.
    if (call.now - last > failureMemorySeconds)
        failures = 0;
    ++failures;
    blockedUntil = 0;
    // The fifth failure in a row already sets a wait: 5 gives 0 doublings and 30 seconds, 6 gives
    // 60, 11 gives 1920, and 12 would give 3840 but is held at 3600.
    if (failures >= freeVerifierFailures) {
        // Capped before the shift, since the count can keep growing and a shift by 64 or more is
        // undefined. At 20 doublings the value is 31457280, which fits and is far above the limit
        // anyway.
        const int64_t doublings = std::min<int64_t>(failures - freeVerifierFailures, 20);
        blockedUntil = call.now + std::min(maxDelaySeconds, firstDelaySeconds << doublings);
    }
    PeltoSqlStatement note(store.handle(),
                           "INSERT INTO verifier_failures (uh, failures, last, blocked_until) VALUES (?, ?, ?, ?) "
                           "ON CONFLICT(uh) DO UPDATE SET failures = excluded.failures, last = excluded.last, "
                           "blocked_until = excluded.blocked_until");
    // One row per account: the first failure inserts it and later ones overwrite it. Until the
    // fifth failure blockedUntil is stored as 0, which means no wait.
    must(note.bind(1, uh).bind(2, failures).bind(3, call.now).bind(4, blockedUntil).exec());
    return PeltoWire::Code::InvalidLogin;
}

// Adds the seconds left for a rate limit. The doKillx path has no room for them, because its reply
// is a bare number, so it gets the code alone.
std::string PeltoRequestHandler::verifierRefusal(const Call &call, int code, int64_t retryAfter)
{
    if (code != PeltoWire::Code::RateLimit || call.request.endpoint == PeltoWire::Path::doKillx)
        return refusal(call.request.endpoint, code);
    return dump({{"code", code}, {"retryAfter", retryAfter}});
}

// Draws a new salt on each call, so setting the same password again still changes the stored hash.
// It updates an existing row and creates none, which is why registerUser inserts the account
// first.
void PeltoRequestHandler::setPassword(const std::string &uh, const std::string &pv)
{
    const std::string salt = PeltoWireCrypto::randomBytes(16);
    PeltoSqlStatement q(store.handle(), "UPDATE accounts SET pv_salt = ?, pv_hash = ? WHERE uh = ?");
    must(q.bindBlob(1, salt).bindBlob(2, PeltoWireCrypto::blake2b(pv, 32, salt)).bind(3, uh).exec());
}

// Counts kind 0 only, leaving out the fallback key (kind 1) and retired keys (kind 2). COUNT
// always yields a row, so a failed step here can only be a store failure.
int64_t PeltoRequestHandler::unusedKeyCount(const std::string &appId)
{
    PeltoSqlStatement q(store.handle(), "SELECT COUNT(*) FROM one_time_keys WHERE app_id = ? AND kind = 0");
    q.bind(1, appId);
    must(q.next());
    return q.int64(0);
}

// Stores a batch of signed keys for one device, whose row must already exist because its signing
// key is read from there. Any bad key throws a Refusal, and the savepoint in runLocked then
// removes the keys inserted before it, so a batch is stored whole or not at all.
void PeltoRequestHandler::storeKeys(const Call &call, const std::string &appId, const Json &keys, bool firstIsFallback)
{
    std::string signingKey;
    {
        PeltoSqlStatement q(store.handle(), "SELECT dsk FROM devices WHERE app_id = ?");
        q.bind(1, appId);
        must(q.next());
        signingKey = q.text(0);
    }
    // The whole batch counts, a fallback included: 999 unused keys and 1 new one reach the limit
    // of 1000 and pass, while 2 new ones are refused.
    if (unusedKeyCount(appId) + static_cast<int64_t>(keys.size()) > maxUnusedKeys)
        refuse(PeltoWire::Code::MaxKeys, "too many keys");
    std::set<int64_t> ids;
    bool first = true;
    for (const Json &key : keys) {
        if (!key.is_object())
            refuse(PeltoWire::Code::ValidationError, "key");
        const int64_t id = integer(key, "id");
        const std::string pub = bytes(key, "pub", 32);
        const std::string sig = bytes(key, "sig", 64);
        if (id <= 0)
            refuse(PeltoWire::Code::ValidationError, "key id");
        // The app id and key id are part of the signed text, so a key cannot be passed off as
        // another device's or stored under another number.
        const std::string signedText
            = "PELTO-OTK-1\n" + appId + "\n" + std::to_string(id) + "\n" + PeltoWireCrypto::toBase64(pub);
        if (!PeltoWireCrypto::verify(sig, signedText, signingKey))
            refuse(PeltoWire::Code::ValidationError, "key signature");
        PeltoSqlStatement known(store.handle(), "SELECT 1 FROM one_time_keys WHERE app_id = ? AND key_id = ?");
        known.bind(1, appId).bind(2, id);
        // The set finds an id repeated within the batch. The query looks at keys of every kind, so
        // the id of a retired key stays taken while its row exists.
        if (!ids.insert(id).second || known.next())
            refuse(PeltoWire::Code::MaxKeys, "key id reused");
        const bool fallback = first && firstIsFallback;
        // The old fallback is retired before the new one goes in; the other way round, the update
        // would retire the new key as well. This leaves the device with one key of kind 1.
        if (fallback) {
            PeltoSqlStatement retire(store.handle(), "UPDATE one_time_keys SET kind = 2 WHERE app_id = ? AND kind = 1");
            must(retire.bind(1, appId).exec());
        }
        PeltoSqlStatement insert(store.handle(),
                                 "INSERT INTO one_time_keys (app_id, key_id, pub, sig, kind, uploaded) "
                                 "VALUES (?, ?, ?, ?, ?, ?)");
        must(insert.bind(1, appId).bind(2, id).bindBlob(3, pub).bindBlob(4, sig).bind(5, fallback ? 1 : 0)
                 .bind(6, call.now).exec());
        first = false;
    }
}

// Queue rows go first, because a message is deleted only when no queue row points to it any more.
// A message that also waits for another device therefore stays.
void PeltoRequestHandler::dropQueue(const std::string &appId)
{
    PeltoSqlStatement drop(store.handle(), "DELETE FROM queue WHERE app_id = ?");
    must(drop.bind(1, appId).exec());
    must(store.exec("DELETE FROM messages WHERE NOT EXISTS (SELECT 1 FROM queue WHERE queue.message = messages.id)"));
}

// Ends an account but keeps its row, in state 2. The name therefore stays taken: registerCheck and
// registerUser still find it and refuse a new account under it.
void PeltoRequestHandler::terminateAccount(const std::string &uh)
{
    // The ids are collected before anything is changed, so the loop that deletes and updates does
    // not run inside an open read of the devices.
    std::vector<std::string> devices;
    {
        PeltoSqlStatement q(store.handle(), "SELECT app_id FROM devices WHERE uh = ?");
        q.bind(1, uh);
        while (q.next())
            devices.push_back(q.text(0));
    }
    for (const std::string &appId : devices) {
        dropQueue(appId);
        // Retires keys of every kind, the fallback included, so unusedKeyCount gives 0 for each of
        // these devices afterwards.
        PeltoSqlStatement keys(store.handle(), "UPDATE one_time_keys SET kind = 2 WHERE app_id = ?");
        must(keys.bind(1, appId).exec());
    }
    // The devices stay as they are, so their requests are told the account
    // is gone (code 4) rather than that the device is unknown.
    PeltoSqlStatement list(store.handle(), "DELETE FROM privacy_list WHERE uh = ?");
    must(list.bind(1, uh).exec());
    PeltoSqlStatement links(store.handle(), "DELETE FROM linked_ids WHERE uh = ?");
    must(links.bind(1, uh).exec());
    PeltoSqlStatement account(store.handle(),
                              "UPDATE accounts SET state = 2, backup = NULL, backup_version = 0 WHERE uh = ?");
    must(account.bind(1, uh).exec());
}

// Serves two questions. With existing at 0 it tells whether a name is free; with 1 it hands out
// the account's key material, but only for the right verifier.
std::string PeltoRequestHandler::registerCheck(Call &call)
{
    const std::string uh = userHashField(call.body, "uh");
    const bool existing = flag(call.body, "existing") == 1;
    PeltoSqlStatement q(store.handle(), "SELECT state, upk, uesc FROM accounts WHERE uh = ?");
    q.bind(1, uh);
    const bool found = q.next();
    if (!existing)
        return found ? refusal(call.request.endpoint, PeltoWire::Code::UsernameInUse) : ok();
    const std::string pv = verifierField(call.body, "pv");
    // Must come before checkVerifier, which would otherwise record failures for an account that
    // does not exist.
    if (!found)
        return refusal(call.request.endpoint, PeltoWire::Code::InvalidId);
    int64_t retryAfter = 0;
    const int verdict = checkVerifier(call, uh, pv, retryAfter);
    if (verdict != PeltoWire::Code::Ok)
        return verifierRefusal(call, verdict, retryAfter);
    // Tested only after the verifier, so the state of an account is told to those who know its
    // password. q is still on the row read above.
    if (q.int64(0) != 0)
        return refusal(call.request.endpoint, PeltoWire::Code::AccountSuspended);
    return ok({{"upk", PeltoWireCrypto::toBase64(q.text(1))}, {"uesc", PeltoWireCrypto::toBase64(q.text(2))}});
}

// Registers a device, together with its account when existing is 0. The inserts run in the order
// account, device, keys, because setPassword needs the account row and storeKeys the device row. A
// refusal at any point undoes them all.
std::string PeltoRequestHandler::registerUser(Call &call)
{
    const Json &b = call.body;
    const std::string uh = userHashField(b, "uh");
    const std::string uid = text(b, "uid", 64);
    const bool existing = flag(b, "existing") == 1;
    const std::string appId = call.dev;
    const std::string dsk = bytes(b, "dsk", 32);
    const std::string dbk = bytes(b, "dbk", 32);
    const std::string cert = bytes(b, "cert", 64);
    const std::string dinfo = bytes(b, "dinfo");
    const Json &keys = array(b, "otk");
    // uh must be the hash of uid, and uid must already be in its normalized form; otherwise two
    // spellings of one name could become two accounts.
    if (uid.empty() || normalizedUserId(uid) != uid || PeltoWireCrypto::userHash(uid) != uh || keys.empty())
        refuse(PeltoWire::Code::ValidationError, "user id");
    {
        PeltoSqlStatement q(store.handle(), "SELECT 1 FROM devices WHERE app_id = ?");
        q.bind(1, appId);
        if (q.next())
            refuse(PeltoWire::Code::AppExists);
    }
    PeltoSqlStatement account(store.handle(), "SELECT state, upk FROM accounts WHERE uh = ?");
    account.bind(1, uh);
    const bool found = account.next();
    std::string upk;
    // The certificate binds both device keys to this account and this app id. A new account checks
    // it with the upk it brings along, an existing one with the stored upk, so a key sent in the
    // body cannot replace the account's own.
    const std::string certText = "PELTO-DEV-1\n" + uh + "\n" + appId + "\n" + PeltoWireCrypto::toBase64(dbk) + "\n"
        + PeltoWireCrypto::toBase64(dsk);
    if (!existing) {
        if (found)
            refuse(PeltoWire::Code::UsernameInUse);
        upk = bytes(b, "upk", 32);
        const std::string pv = verifierField(b, "pv");
        const std::string uesc = bytes(b, "uesc");
        if (!PeltoWireCrypto::verify(cert, certText, upk))
            refuse(PeltoWire::Code::ValidationError, "certificate");
        // The empty salt and hash only fill the columns until setPassword writes the real ones in
        // the same transaction. Columns not named here, such as state, take their defaults.
        PeltoSqlStatement insert(store.handle(),
                                 "INSERT INTO accounts (uh, uid, upk, uesc, pv_salt, pv_hash, created) "
                                 "VALUES (?, ?, ?, ?, x'', x'', ?)");
        must(insert.bind(1, uh).bind(2, uid).bindBlob(3, upk).bindBlob(4, uesc).bind(5, call.now).exec());
        setPassword(uh, pv);
    } else {
        if (!found)
            refuse(PeltoWire::Code::InvalidId);
        if (account.int64(0) != 0)
            refuse(PeltoWire::Code::AccountSuspended);
        // A new device of an existing account proves itself with a
        // certificate signed by the account's identity key.
        if (!PeltoWireCrypto::verify(cert, certText, account.text(1)))
            refuse(PeltoWire::Code::InvalidLogin, "certificate");
    }
    PeltoSqlStatement device(store.handle(),
                             "INSERT INTO devices (app_id, uh, dsk, dbk, cert, dinfo, created) VALUES (?, ?, ?, ?, ?, ?, ?)");
    must(device.bind(1, appId).bind(2, uh).bindBlob(3, dsk).bindBlob(4, dbk).bindBlob(5, cert).bindBlob(6, dinfo)
             .bind(7, call.now).exec());
    call.uh = uh;
    // The first key of the list becomes the fallback, so a list of one key leaves the device with
    // no unused key of kind 0.
    storeKeys(call, appId, keys, true);
    return ok();
}

// The signature has already identified the device, so a wrong verifier does not fail the login. It
// is only reported as pwChanged, and the failure count is not touched.
std::string PeltoRequestHandler::login(Call &call)
{
    const std::string pushId = text(call.body, "pushId", 4096);
    flag(call.body, "relogin");
    array(call.body, "verified");
    const std::string pv = verifierField(call.body, "pv");
    const bool pwChanged = !passwordMatches(call.uh, pv);

    PeltoSqlStatement update(store.handle(), "UPDATE devices SET last_login = ?, push_id = ? WHERE app_id = ?");
    must(update.bind(1, call.now).bind(2, pushId).bind(3, call.dev).exec());

    // The CASE reports version 0 whenever no backup is stored, whatever number the column holds.
    PeltoSqlStatement account(store.handle(),
                              "SELECT sync_on, privacy_time, CASE WHEN backup IS NULL THEN 0 ELSE backup_version END "
                              "FROM accounts WHERE uh = ?");
    account.bind(1, call.uh);
    must(account.next());
    return ok({{"now", call.now},
               {"upgrade", 0},
               {"upgradeRequired", 0},
               {"pwChanged", pwChanged ? 1 : 0},
               {"syncOn", account.int64(0) != 0 ? 1 : 0},
               {"keyCount", unusedKeyCount(call.dev)},
               {"ffLimit", friendFinderLimit},
               {"privacyTime", account.int64(1)},
               {"notice", ""},
               {"deleteIds", Json::array()},
               {"backupVersion", account.int64(2)},
               {"flag5", 0}});
}

// Adds keys to the requesting device. The count is taken after storing and leaves the fallback
// out: 15 unused keys plus 10 new ones with fallback set give 24.
std::string PeltoRequestHandler::rotateKey(Call &call)
{
    const Json &keys = array(call.body, "keys");
    const bool fallback = flag(call.body, "fallback") == 1;
    if (keys.empty())
        refuse(PeltoWire::Code::ValidationError, "keys");
    storeKeys(call, call.dev, keys, fallback);
    return ok({{"count", unusedKeyCount(call.dev)}});
}

// Lists the devices of the account with the switched-off ones among them, told apart by active.
// Binary columns go out as Base64, since JSON strings cannot hold raw bytes.
std::string PeltoRequestHandler::self(Call &call)
{
    PeltoSqlStatement account(store.handle(), "SELECT sync_on FROM accounts WHERE uh = ?");
    account.bind(1, call.uh);
    must(account.next());
    Json linked = Json::array();
    PeltoSqlStatement links(store.handle(), "SELECT h, kind, sealed, confirmed FROM linked_ids WHERE uh = ? ORDER BY h");
    links.bind(1, call.uh);
    while (links.next()) {
        linked.push_back({{"h", links.text(0)},
                          {"kind", links.int64(1)},
                          {"sealed", PeltoWireCrypto::toBase64(links.text(2))},
                          {"confirmed", links.int64(3)}});
    }
    Json devices = Json::array();
    // app_id breaks ties between devices created in the same second, which keeps the order the
    // same from call to call.
    PeltoSqlStatement q(store.handle(),
                        "SELECT app_id, dinfo, active, last_login FROM devices WHERE uh = ? ORDER BY created, app_id");
    q.bind(1, call.uh);
    while (q.next()) {
        devices.push_back({{"appId", q.text(0)},
                           {"dinfo", PeltoWireCrypto::toBase64(q.text(1))},
                           {"active", q.int64(2)},
                           {"lastLogin", q.int64(3)}});
    }
    return ok({{"sync", account.int64(0) != 0 ? 1 : 0}, {"linked", linked}, {"devices", devices}});
}

// Works on any device of the caller's account, the calling one included; its next signed request
// is then refused by deviceKey. The row stays, so the same app id cannot be registered again.
std::string PeltoRequestHandler::suspendDevice(Call &call)
{
    const std::string appId = text(call.body, "appId");
    PeltoSqlStatement q(store.handle(), "SELECT 1 FROM devices WHERE app_id = ? AND uh = ?");
    q.bind(1, appId).bind(2, call.uh);
    if (!q.next())
        return refusal(call.request.endpoint, PeltoWire::Code::DeviceNotInAccount);
    // Needs no test of uh, because the query above has shown that the device belongs to this
    // account.
    PeltoSqlStatement off(store.handle(), "UPDATE devices SET active = 0 WHERE app_id = ?");
    must(off.bind(1, appId).exec());
    // Nobody will ever fetch what waits for it.
    dropQueue(appId);
    return ok();
}

std::string PeltoRequestHandler::setSync(Call &call)
{
    const int64_t on = flag(call.body, "on");
    PeltoSqlStatement update(store.handle(), "UPDATE accounts SET sync_on = ? WHERE uh = ?");
    must(update.bind(1, on).bind(2, call.uh).exec());
    return ok();
}

// Asks for the password on top of the device's signature, so holding a device is not enough to end
// the account.
std::string PeltoRequestHandler::kill(Call &call)
{
    int64_t retryAfter = 0;
    const int verdict = checkVerifier(call, call.uh, verifierField(call.body, "pv"), retryAfter);
    if (verdict != PeltoWire::Code::Ok)
        return verifierRefusal(call, verdict, retryAfter);
    terminateAccount(call.uh);
    return ok();
}

// Checks the form of the request before the verifier, so a malformed one does not use up a guess.
// The password and uesc change in one transaction, which matters because registerCheck hands out
// uesc to whoever gives the matching verifier.
std::string PeltoRequestHandler::changePw(Call &call)
{
    const std::string pvOld = verifierField(call.body, "pvOld");
    const std::string pvNew = verifierField(call.body, "pvNew");
    checkBlob(call.request, call.body, false);
    // checkBlob was told not to look at the length, so the limit is applied here.
    if (call.request.blob.size() > maxOpaqueField)
        refuse(PeltoWire::Code::ValidationError, "escrow");
    int64_t retryAfter = 0;
    const int verdict = checkVerifier(call, call.uh, pvOld, retryAfter);
    if (verdict != PeltoWire::Code::Ok)
        return verifierRefusal(call, verdict, retryAfter);
    setPassword(call.uh, pvNew);
    PeltoSqlStatement escrow(store.handle(), "UPDATE accounts SET uesc = ? WHERE uh = ?");
    must(escrow.bindBlob(1, call.request.blob).bind(2, call.uh).exec());
    return ok();
}

// Only confirms the password; the one thing it can change is the account's row of failures.
std::string PeltoRequestHandler::pwTakeover(Call &call)
{
    int64_t retryAfter = 0;
    const int verdict = checkVerifier(call, call.uh, verifierField(call.body, "pv"), retryAfter);
    if (verdict != PeltoWire::Code::Ok)
        return verifierRefusal(call, verdict, retryAfter);
    return ok();
}

std::string PeltoRequestHandler::killx(Call &call)
{
    const std::string uh = userHashField(call.body, "uh");
    const std::string pv = verifierField(call.body, "pv");
    // The request carries no proven account, so the hash from the body is looked up before
    // checkVerifier can write a failure for it.
    PeltoSqlStatement q(store.handle(), "SELECT 1 FROM accounts WHERE uh = ?");
    q.bind(1, uh);
    if (!q.next())
        return refusal(call.request.endpoint, PeltoWire::Code::InvalidId);
    int64_t retryAfter = 0;
    const int verdict = checkVerifier(call, uh, pv, retryAfter);
    if (verdict != PeltoWire::Code::Ok)
        return verifierRefusal(call, verdict, retryAfter);
    terminateAccount(uh);
    // Success goes through refusal as well, because on this path it gives the bare number the
    // client reads, where ok() would send JSON.
    return refusal(call.request.endpoint, PeltoWire::Code::Ok);
}
