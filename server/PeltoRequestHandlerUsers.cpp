// PeltoRequestHandler: Looking up users, privacy lists, linked IDs and the contact backup.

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

// Builds one user's entry in steps and returns early with what is filled in so far. An unknown or
// inactive account leaves only the hash and NotActiveUser; a privacy refusal adds uid and upk but
// no devices. With handOutKeys set this also writes to the database, because one-time keys are
// used up.
Json PeltoRequestHandler::userEntry(const Call &call, const std::string &uh, bool handOutKeys)
{
    Json entry = {{"uh", uh}, {"uid", ""}, {"status", PeltoWire::Code::NotActiveUser}, {"upk", ""},
                  {"devices", Json::array()}};
    PeltoSqlStatement account(store.handle(), "SELECT uid, upk, state FROM accounts WHERE uh = ?");
    account.bind(1, uh);
    if (!account.next() || account.int64(2) != 0)
        return entry;
    entry["uid"] = account.text(0);
    entry["upk"] = PeltoWireCrypto::toBase64(account.text(1));
    const int refusal = privacyRefusal(uh, call.uh);
    entry["status"] = refusal;
    if (refusal != PeltoWire::Code::Ok)
        return entry;

    // The calling device is left out, which matters when a user looks up their own account: only
    // the other devices are listed.
    PeltoSqlStatement devices(store.handle(),
                              "SELECT app_id, dsk, dbk, cert FROM devices WHERE uh = ? AND active = 1 AND app_id <> ? "
                              "ORDER BY created, app_id");
    devices.bind(1, uh).bind(2, call.dev);
    Json list = Json::array();
    while (devices.next()) {
        const std::string appId = devices.text(0);
        Json device = {{"appId", appId},
                       {"dsk", PeltoWireCrypto::toBase64(devices.text(1))},
                       {"dbk", PeltoWireCrypto::toBase64(devices.text(2))},
                       {"cert", PeltoWireCrypto::toBase64(devices.text(3))},
                       {"otk", nullptr}};
        // Sorting by kind puts unused keys (0) before the fallback (1). With keys 5 and 7 of kind
        // 0 and key 3 of kind 1, successive requests get 5, 7, and from then on 3. If the device
        // has neither kind, otk stays null.
        if (handOutKeys) {
            // One one-time key per device and request; the fallback key only
            // when none is left, and it stays.
            PeltoSqlStatement key(store.handle(),
                                  "SELECT key_id, pub, sig, kind FROM one_time_keys WHERE app_id = ? AND kind IN (0, 1) "
                                  "ORDER BY kind, key_id LIMIT 1");
            key.bind(1, appId);
            if (key.next()) {
                const int64_t id = key.int64(0);
                device["otk"] = {{"id", id},
                                 {"pub", PeltoWireCrypto::toBase64(key.text(1))},
                                 {"sig", PeltoWireCrypto::toBase64(key.text(2))}};
                // A spent key is marked as kind 2 instead of being deleted, so its row goes on
                // occupying that key_id for the device.
                if (key.int64(3) == 0) {
                    PeltoSqlStatement spend(store.handle(),
                                            "UPDATE one_time_keys SET kind = 2 WHERE app_id = ? AND key_id = ?");
                    must(spend.bind(1, appId).bind(2, id).exec());
                }
            }
        }
        list.push_back(device);
    }
    entry["devices"] = list;
    return entry;
}

// Decides whether the target accepts the requester, using the target's list and mode; swapping the
// arguments would consult the wrong person's list. In block mode (0) being listed refuses, in any
// other mode not being listed does. The account's state is not looked at here, so post and
// userEntry test it themselves.
int PeltoRequestHandler::privacyRefusal(const std::string &targetUh, const std::string &requesterUh)
{
    if (targetUh == requesterUh)
        return PeltoWire::Code::Ok;
    PeltoSqlStatement q(store.handle(),
                        "SELECT a.privacy_mode, EXISTS (SELECT 1 FROM privacy_list p WHERE p.uh = a.uh AND p.member = ?) "
                        "FROM accounts a WHERE a.uh = ?");
    // The requester is bound first because its placeholder sits in the EXISTS part, ahead of the
    // WHERE clause.
    q.bind(1, requesterUh).bind(2, targetUh);
    if (!q.next())
        return PeltoWire::Code::NotActiveUser;
    const bool allowList = q.int64(0) != 0;
    const bool listed = q.int64(1) != 0;
    if (allowList && !listed)
        return PeltoWire::Code::PrivacyNotAllowed;
    if (!allowList && listed)
        return PeltoWire::Code::NotAcceptingFromYou;
    return PeltoWire::Code::Ok;
}

// Both modes hand out one-time keys with the entries. An update returns an entry for each hash
// sent, with inactive or refusing users marked by their status. A search returns one entry at
// most, and none for an inactive account.
std::string PeltoRequestHandler::validate(Call &call)
{
    const std::string mode = text(call.body, "mode");
    Json users = Json::array();
    if (mode == "update") {
        for (const Json &uh : array(call.body, "users")) {
            if (!uh.is_string() || !PeltoWireCrypto::isUserHash(uh.get<std::string>()))
                refuse(PeltoWire::Code::ValidationError, "users");
            users.push_back(userEntry(call, uh.get<std::string>(), true));
        }
    } else if (mode == "search") {
        const int64_t kind = integer(call.body, "kind");
        const std::string q = text(call.body, "q");
        std::string uh;
        // Kind 1 carries the user hash itself, so no lookup is needed. Kinds 2 and 3 carry a link
        // hash that linked_ids translates into a user hash; uh stays empty if there is no such
        // row.
        if (kind == 1) {
            if (!PeltoWireCrypto::isUserHash(q))
                refuse(PeltoWire::Code::ValidationError, "q");
            if (q == call.uh)
                refuse(PeltoWire::Code::OwnUsernameSearch);
            uh = q;
        } else if (kind == 2 || kind == 3) {
            if (!PeltoWireCrypto::isLinkHash(q))
                refuse(PeltoWire::Code::ValidationError, "q");
            PeltoSqlStatement link(store.handle(), "SELECT uh FROM linked_ids WHERE h = ?");
            link.bind(1, q);
            if (link.next())
                uh = link.text(0);
        } else {
            refuse(PeltoWire::Code::ValidationError, "kind");
        }
        if (!uh.empty()) {
            // Without this test userEntry would still return an entry with NotActiveUser, and the
            // check on an empty list below could not tell that a kind 1 search had failed.
            PeltoSqlStatement account(store.handle(), "SELECT 1 FROM accounts WHERE uh = ? AND state = 0");
            account.bind(1, uh);
            if (account.next())
                users.push_back(userEntry(call, uh, true));
        }
        // An ID that names no active account is refused as such, so the
        // searching device can say so; an address or number that matches no
        // one is simply an empty answer.
        if (kind == 1 && users.empty())
            refuse(PeltoWire::Code::InvalidId, "unknown user");
    } else {
        refuse(PeltoWire::Code::ValidationError, "mode");
    }
    return ok({{"users", users}});
}

// Works in two passes: first it resolves all queries to user hashes, then it builds the entries.
// Keys are not handed out, so looking up a whole list of contacts uses up nobody's one-time keys.
std::string PeltoRequestHandler::findUsers(Call &call)
{
    const Json &queries = array(call.body, "q");
    text(call.body, "batch");
    std::vector<std::string> found;
    for (const Json &query : queries) {
        if (!query.is_object())
            refuse(PeltoWire::Code::ValidationError, "q");
        const std::string h = text(query, "h");
        const int64_t kind = integer(query, "kind");
        std::string uh;
        if (kind == 1 && PeltoWireCrypto::isUserHash(h)) {
            uh = h;
        } else if ((kind == 2 || kind == 3) && PeltoWireCrypto::isLinkHash(h)) {
            PeltoSqlStatement link(store.handle(), "SELECT uh FROM linked_ids WHERE h = ?");
            link.bind(1, h);
            if (link.next())
                uh = link.text(0);
        } else {
            refuse(PeltoWire::Code::ValidationError, "q");
        }
        // The caller's own account is skipped, and a user found through several queries appears
        // once: two link hashes of one account give a single entry.
        if (!uh.empty() && uh != call.uh && std::find(found.begin(), found.end(), uh) == found.end())
            found.push_back(uh);
    }
    Json users = Json::array();
    for (const std::string &uh : found) {
        Json entry = userEntry(call, uh, false);
        // Inactive users and those whose privacy settings refuse the caller are dropped without a
        // word, so the answer looks the same as for a hash that nobody has.
        if (entry["status"] == PeltoWire::Code::Ok)
            users.push_back(entry);
    }
    return ok({{"users", users}});
}

// A link hash is the primary key of linked_ids, so it belongs to one account at a time. Depending
// on the flag, this either deletes the caller's row or adds or updates it.
std::string PeltoRequestHandler::linkId(Call &call)
{
    const std::string h = text(call.body, "h");
    const int64_t kind = integer(call.body, "kind");
    const int64_t remove = flag(call.body, "link");
    if (!PeltoWireCrypto::isLinkHash(h) || (kind != 1 && kind != 2))
        refuse(PeltoWire::Code::ValidationError, "link");
    if (remove) {
        // Matching uh as well as h keeps an account from deleting a row that belongs to another.
        PeltoSqlStatement drop(store.handle(), "DELETE FROM linked_ids WHERE h = ? AND uh = ?");
        must(drop.bind(1, h).bind(2, call.uh).exec());
        return ok();
    }
    // Read only now, so that a removal does not have to send a sealed value.
    const std::string sealed = bytes(call.body, "sealed");
    PeltoSqlStatement owner(store.handle(), "SELECT uh FROM linked_ids WHERE h = ?");
    owner.bind(1, h);
    if (owner.next() && owner.text(0) != call.uh)
        return refusal(call.request.endpoint, PeltoWire::Code::UsernameInUse);
    // On conflict only kind and sealed change, while uh and confirmed keep their values. The owner
    // check above is what stops this from overwriting the data of another account's row.
    PeltoSqlStatement insert(store.handle(),
                             "INSERT INTO linked_ids (h, uh, kind, sealed, confirmed) VALUES (?, ?, ?, ?, 0) "
                             "ON CONFLICT(h) DO UPDATE SET kind = excluded.kind, sealed = excluded.sealed");
    must(insert.bind(1, h).bind(2, call.uh).bind(3, kind).bindBlob(4, sealed).exec());
    return ok();
}

// Returns the list with its time stamp, which setPrivacy and setMode compare with the time a
// client sends.
std::string PeltoRequestHandler::getPrivacy(Call &call)
{
    PeltoSqlStatement account(store.handle(), "SELECT privacy_time, privacy_mode FROM accounts WHERE uh = ?");
    account.bind(1, call.uh);
    must(account.next());
    Json list = Json::array();
    // A member need not have an account row, as privacy_list.member is no foreign key; the LEFT
    // JOIN keeps such members and gives them an empty uid.
    PeltoSqlStatement members(store.handle(),
                              "SELECT p.member, COALESCE(a.uid, '') FROM privacy_list p "
                              "LEFT JOIN accounts a ON a.uh = p.member WHERE p.uh = ? ORDER BY p.member");
    members.bind(1, call.uh);
    while (members.next())
        list.push_back({{"uh", members.text(0)}, {"uid", members.text(1)}});
    return ok({{"time", account.int64(0)}, {"mode", account.int64(1)}, {"list", list}});
}

// Changes one member, provided the client knew the current list. With a stored time of 200, a
// request with 150 is refused as out of date, while 200 passes and the stored time becomes
// call.now. The client has to use the returned time for its next change.
std::string PeltoRequestHandler::setPrivacy(Call &call)
{
    const std::string action = text(call.body, "action");
    const std::string member = userHashField(call.body, "uh");
    const int64_t time = integer(call.body, "time");
    if (action != "block" && action != "unblock")
        refuse(PeltoWire::Code::ValidationError, "action");
    PeltoSqlStatement account(store.handle(), "SELECT privacy_time, privacy_mode FROM accounts WHERE uh = ?");
    account.bind(1, call.uh);
    must(account.next());
    if (time < account.int64(0))
        return refusal(call.request.endpoint, PeltoWire::Code::PrivacyListOutOfDate);
    // Blocking adds to a block list and removes from an allow list.
    const bool allowList = account.int64(1) != 0;
    // Unblocking is the mirror image: in block mode false != false removes the member, in allow
    // mode false != true adds it.
    const bool add = (action == "block") != allowList;
    // Both statements take uh and then member, so one bind call serves either. Adding a member who
    // is already listed has no effect.
    PeltoSqlStatement change(store.handle(), add ? "INSERT OR IGNORE INTO privacy_list (uh, member) VALUES (?, ?)"
                                                 : "DELETE FROM privacy_list WHERE uh = ? AND member = ?");
    must(change.bind(1, call.uh).bind(2, member).exec());
    // The stamp moves even if the list already was as requested, so other devices holding the
    // older time are refused until they fetch the list again.
    PeltoSqlStatement stamp(store.handle(), "UPDATE accounts SET privacy_time = ? WHERE uh = ?");
    must(stamp.bind(1, call.now).bind(2, call.uh).exec());
    return ok({{"time", call.now}});
}

// Applies the same time check as setPrivacy before it switches the mode.
std::string PeltoRequestHandler::setMode(Call &call)
{
    const int64_t mode = integer(call.body, "mode");
    const int64_t time = integer(call.body, "time");
    PeltoSqlStatement account(store.handle(), "SELECT privacy_time, privacy_mode FROM accounts WHERE uh = ?");
    account.bind(1, call.uh);
    must(account.next());
    if (time < account.int64(0))
        return refusal(call.request.endpoint, PeltoWire::Code::PrivacyListOutOfDate);
    // A list of blocked users must not turn into a list of allowed ones.
    if ((mode != 0) != (account.int64(1) != 0)) {
        // Only a switch between zero and non-zero clears the list: going from 0 to 1 empties it,
        // from 1 to 2 keeps it. After a switch to an allow list, privacyRefusal turns away all
        // other accounts until members are added.
        PeltoSqlStatement clear(store.handle(), "DELETE FROM privacy_list WHERE uh = ?");
        must(clear.bind(1, call.uh).exec());
    }
    PeltoSqlStatement update(store.handle(), "UPDATE accounts SET privacy_mode = ?, privacy_time = ? WHERE uh = ?");
    must(update.bind(1, mode).bind(2, call.now).bind(3, call.uh).exec());
    return ok({{"time", call.now}});
}

std::string PeltoRequestHandler::getBackup(Call &call)
{
    PeltoSqlStatement q(store.handle(), "SELECT backup_version, backup FROM accounts WHERE uh = ?");
    q.bind(1, call.uh);
    must(q.next());
    // The backup column is NULL until the first upload; version 0 without a backup field tells the
    // client so.
    if (q.isNull(1))
        return ok({{"version", 0}});
    return ok({{"version", q.int64(0)}, {"backup", PeltoWireCrypto::toBase64(q.text(1))}});
}

// Stores the upload only if it is newer than what is held, and otherwise returns the held backup.
// With version 4 stored, an upload of 4 gets the stored one back and 5 replaces it. The client
// recognises a lost upload by the backup field, which is absent after a successful one.
std::string PeltoRequestHandler::setBackup(Call &call)
{
    const int64_t version = integer(call.body, "version");
    checkBlob(call.request, call.body, true);
    if (version < 0)
        refuse(PeltoWire::Code::ValidationError, "version");
    PeltoSqlStatement q(store.handle(), "SELECT backup_version, backup FROM accounts WHERE uh = ?");
    q.bind(1, call.uh);
    must(q.next());
    // A backup that is as new as the upload wins; the client applies it.
    if (!q.isNull(1) && q.int64(0) >= version)
        return ok({{"version", q.int64(0)}, {"backup", PeltoWireCrypto::toBase64(q.text(1))}});
    PeltoSqlStatement update(store.handle(), "UPDATE accounts SET backup_version = ?, backup = ? WHERE uh = ?");
    must(update.bind(1, version).bindBlob(2, call.request.blob).bind(3, call.uh).exec());
    return ok({{"version", version}});
}
