#include "PeltoRequestHandler.h"

#include "PeltoServerCodes.h"
#include "PeltoServerStore.h"
#include "PeltoSqlStatement.h"
#include "PeltoWireCrypto.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <set>

using Json = nlohmann::json;

namespace {

// A refusal raised anywhere inside an operation: its code is the reply, and
// whatever the operation wrote is rolled back.
struct Refusal {
    int code;
    std::string reason;
};

// A store failure: the whole request is rolled back and answered with code 1.
struct StoreFailure {};

void must(bool ok)
{
    if (!ok)
        throw StoreFailure();
}

[[noreturn]] void refuse(int code, const std::string &reason = std::string())
{
    throw Refusal{code, reason};
}

const size_t maxTextField = 256;
const size_t maxOpaqueField = 64 * 1024;

std::string text(const Json &object, const char *key, size_t maxLength = maxTextField)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        refuse(PeltoServerCode::ValidationError, std::string("field ") + key);
    const std::string &value = it->get_ref<const std::string &>();
    if (value.size() > maxLength)
        refuse(PeltoServerCode::ValidationError, std::string("field ") + key);
    return value;
}

int64_t integer(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        refuse(PeltoServerCode::ValidationError, std::string("field ") + key);
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        refuse(PeltoServerCode::ValidationError, std::string("field ") + key);
    return it->get<int64_t>();
}

int64_t flag(const Json &object, const char *key)
{
    const int64_t value = integer(object, key);
    if (value != 0 && value != 1)
        refuse(PeltoServerCode::ValidationError, std::string("field ") + key);
    return value;
}

// Base64 field; length 0 accepts any length up to maxOpaqueField.
std::string bytes(const Json &object, const char *key, size_t length = 0)
{
    const std::string encoded = text(object, key, maxOpaqueField * 4 / 3 + 4);
    std::string decoded;
    if (!PeltoWireCrypto::fromBase64(encoded, decoded) || (length != 0 && decoded.size() != length))
        refuse(PeltoServerCode::ValidationError, std::string("field ") + key);
    return decoded;
}

const Json &array(const Json &object, const char *key, size_t maxItems = PeltoRequestHandler::maxListItems)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array() || it->size() > maxItems)
        refuse(PeltoServerCode::ValidationError, std::string("field ") + key);
    return *it;
}

std::string userHashField(const Json &object, const char *key)
{
    const std::string value = text(object, key);
    if (!PeltoWireCrypto::isUserHash(value))
        refuse(PeltoServerCode::ValidationError, std::string("field ") + key);
    return value;
}

std::string verifierField(const Json &object, const char *key)
{
    const std::string value = text(object, key);
    if (!PeltoWireCrypto::isLowerHex(value, 64))
        refuse(PeltoServerCode::ValidationError, std::string("field ") + key);
    return value;
}

bool isServerMessageId(const std::string &sid)
{
    if (sid.empty() || sid.size() > 64)
        return false;
    for (char c : sid) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

std::string sidField(const Json &object, const char *key)
{
    const std::string value = text(object, key);
    if (!isServerMessageId(value))
        refuse(PeltoServerCode::ValidationError, std::string("field ") + key);
    return value;
}

// Checks the hash that a request gives for its "blob" part, and its length
// when the request names one.
void checkBlob(const PeltoServerRequest &request, const Json &body, bool withSize)
{
    if (!request.hasBlob)
        refuse(PeltoServerCode::ValidationError, "blob missing");
    const std::string bh = text(body, "bh");
    if (!PeltoWireCrypto::isLowerHex(bh, 64) || PeltoWireCrypto::toHex(PeltoWireCrypto::blake2b(request.blob, 32)) != bh)
        refuse(PeltoServerCode::ValidationError, "blob hash");
    if (withSize && integer(body, "size") != static_cast<int64_t>(request.blob.size()))
        refuse(PeltoServerCode::ValidationError, "blob size");
}

// A message body: "PEM1", u32le header length, header, 64-byte signature,
// ciphertext. Its hash covers the head only; the signed header binds the rest.
void checkMessageBlob(const PeltoServerRequest &request, const Json &body)
{
    if (!request.hasBlob)
        refuse(PeltoServerCode::ValidationError, "blob missing");
    const std::string &blob = request.blob;
    if (integer(body, "size") != static_cast<int64_t>(blob.size()))
        refuse(PeltoServerCode::ValidationError, "blob size");
    if (blob.size() < 8 || blob.compare(0, 4, "PEM1") != 0)
        refuse(PeltoServerCode::ValidationError, "blob format");
    const uint64_t headerLength = static_cast<uint64_t>(static_cast<unsigned char>(blob[4]))
        | static_cast<uint64_t>(static_cast<unsigned char>(blob[5])) << 8
        | static_cast<uint64_t>(static_cast<unsigned char>(blob[6])) << 16
        | static_cast<uint64_t>(static_cast<unsigned char>(blob[7])) << 24;
    const uint64_t headLength = 8 + headerLength + 64;
    if (headLength > blob.size())
        refuse(PeltoServerCode::ValidationError, "blob format");
    const std::string bh = text(body, "bh");
    if (!PeltoWireCrypto::isLowerHex(bh, 64)
        || PeltoWireCrypto::toHex(PeltoWireCrypto::blake2b(blob.substr(0, headLength), 32)) != bh)
        refuse(PeltoServerCode::ValidationError, "blob hash");
}

std::string dump(const Json &reply)
{
    return reply.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string ok(Json reply = Json::object())
{
    reply["code"] = PeltoServerCode::Ok;
    return dump(reply);
}

std::string normalizedUserId(const std::string &id)
{
    const size_t first = id.find_first_not_of(" \t\r\n");
    const size_t last = id.find_last_not_of(" \t\r\n");
    std::string out = first == std::string::npos ? std::string() : id.substr(first, last - first + 1);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string suffix = "@pelto";
    if (out.size() >= suffix.size() && out.compare(out.size() - suffix.size(), suffix.size(), suffix) == 0)
        out.erase(out.size() - suffix.size());
    return out;
}

// Which operations each path accepts; an empty set answers code 9.
const std::map<std::string, std::set<std::string>> &operationsByPath()
{
    static const std::map<std::string, std::set<std::string>> table = {
        {"/newMessageCheck.php", {"check", "openAck"}},
        {"/postMessage.php", {"post"}},
        {"/getUserInfo.php", {"validate"}},
        {"/getUserInfoSingle.php", {}},
        {"/downloadMessage.php", {"download"}},
        {"/doLogin.php", {"login"}},
        {"/registerUserCheck.php", {"registerCheck"}},
        {"/registerUser.php", {"registerUser"}},
        {"/getWhitelist.php", {"getPrivacy"}},
        {"/setWhitelist.php", {"setPrivacy"}},
        {"/setUserProperty.php", {"setMode", "setSync"}},
        {"/getSelfInfo.php", {"self"}},
        {"/doSuspend.php", {"suspendDevice"}},
        {"/linkExternalID.php", {"linkId"}},
        {"/getContacts.php", {"getBackup"}},
        {"/setContacts.php", {"setBackup"}},
        {"/ackMessage.php", {"ack"}},
        {"/getXUsers.php", {"findUsers"}},
        {"/rotateKey.php", {"rotateKey"}},
        {"/setUserSig.php", {}},
        {"/doKill.php", {"kill"}},
        {"/doChangePw.php", {"changePw", "pwTakeover"}},
        {"/doKillx.php", {"killx"}},
        {"/getEnv.php", {}},
    };
    return table;
}

bool isUnsigned(const std::string &op)
{
    return op == "registerCheck" || op == "killx";
}

// Operations that change nothing a client relies on: their commits (the
// request's nonce, a login time) need not wait for the disk. Every other
// commit, an accepted message above all, is on disk before the reply.
bool isReadOnly(const std::string &op)
{
    static const std::set<std::string> readers = {"registerCheck", "login", "check", "download", "getPrivacy",
                                                  "self", "getBackup", "findUsers"};
    return readers.count(op) != 0;
}

} // namespace

struct PeltoRequestHandler::Call {
    const PeltoServerRequest &request;
    std::string op;
    std::string dev;       // the requesting device's app ID
    std::string uh;        // its account
    Json body;
    int64_t now = 0;       // server time, seconds
    int64_t nowMs = 0;
};

PeltoRequestHandler::PeltoRequestHandler(PeltoServerStore &store)
    : store(store)
    , clockMs([] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    })
{
    PeltoWireCrypto::init();
}

const std::vector<std::string> &PeltoRequestHandler::endpoints()
{
    static const std::vector<std::string> paths = {
        "/newMessageCheck.php", "/postMessage.php",    "/getUserInfo.php",       "/getUserInfoSingle.php",
        "/downloadMessage.php", "/doLogin.php",        "/registerUserCheck.php", "/registerUser.php",
        "/getWhitelist.php",    "/setWhitelist.php",   "/setUserProperty.php",   "/getSelfInfo.php",
        "/doSuspend.php",       "/linkExternalID.php", "/getContacts.php",       "/setContacts.php",
        "/ackMessage.php",      "/getXUsers.php",      "/rotateKey.php",         "/setUserSig.php",
        "/doKill.php",          "/doChangePw.php",     "/doKillx.php",           "/getEnv.php",
    };
    return paths;
}

bool PeltoRequestHandler::isEndpoint(const std::string &path)
{
    return operationsByPath().count(path) != 0;
}

void PeltoRequestHandler::setClock(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> guard(store.lock());
    clockMs = std::move(clock);
}

std::string PeltoRequestHandler::refusal(const std::string &endpoint, int code, const std::string &reason)
{
    // The termination without a session is the one reply the client reads
    // as a plain number.
    if (endpoint == "/doKillx.php")
        return std::to_string(code);
    Json reply = {{"code", code}};
    if (!reason.empty())
        reply["reason"] = reason;
    return dump(reply);
}

std::string PeltoRequestHandler::handle(const PeltoServerRequest &request)
{
    const auto path = operationsByPath().find(request.endpoint);
    if (path == operationsByPath().end())
        return refusal(request.endpoint, PeltoServerCode::ValidationError, "path");

    // The envelope is checked before the store is touched.
    Json envelope = Json::parse(request.jsonSecure, nullptr, false);
    if (!request.hasJsonSecure || envelope.is_discarded() || !envelope.is_object())
        return refusal(request.endpoint, PeltoServerCode::ValidationError, "request");

    std::lock_guard<std::mutex> guard(store.lock());
    Call call{request, {}, {}, {}, Json(), 0, 0};
    call.nowMs = clockMs();
    call.now = call.nowMs / 1000;
    bool inTransaction = false;
    try {
        if (integer(envelope, "v") != 1)
            refuse(PeltoServerCode::ValidationError, "version");
        call.op = text(envelope, "op");
        call.dev = text(envelope, "dev");
        const int64_t t = integer(envelope, "t");
        const std::string nonce = text(envelope, "n");
        const std::string bodyText = text(envelope, "body", request.jsonSecure.size());
        const std::string sigText = text(envelope, "sig");
        call.body = Json::parse(bodyText, nullptr, false);
        if (call.body.is_discarded() || !call.body.is_object() || !PeltoWireCrypto::isNonce(nonce))
            refuse(PeltoServerCode::ValidationError, "request");
        if (path->second.count(call.op) == 0)
            refuse(PeltoServerCode::ValidationError, "operation");

        must(store.setDurable(!isReadOnly(call.op)));
        must(store.begin());
        inTransaction = true;

        if (!isUnsigned(call.op)) {
            std::string signingKey;
            if (call.op == "registerUser") {
                signingKey = bytes(call.body, "dsk", 32);
                if (call.dev != text(call.body, "appId") || !PeltoWireCrypto::isAppId(call.dev))
                    refuse(PeltoServerCode::ValidationError, "device");
            } else {
                PeltoSqlStatement q(store.handle(),
                                    "SELECT d.uh, d.dsk, d.active, a.state FROM devices d JOIN accounts a ON a.uh = d.uh "
                                    "WHERE d.app_id = ?");
                q.bind(1, call.dev);
                if (!q.next() || q.int64(2) == 0)
                    refuse(PeltoServerCode::DeviceNotInAccount, "device");
                if (q.int64(3) != 0)
                    refuse(PeltoServerCode::AccountSuspended, "account");
                if (request.hasJsonId && request.jsonId != call.dev)
                    refuse(PeltoServerCode::DeviceNotInAccount, "app id");
                call.uh = q.text(0);
                signingKey = q.text(1);
            }
            std::string signature;
            if (!PeltoWireCrypto::fromBase64(sigText, signature))
                refuse(PeltoServerCode::ValidationError, "signature");
            const std::string signedText = "PELTO-REQ-1\n" + call.op + "\n" + call.dev + "\n" + std::to_string(t)
                + "\n" + nonce + "\n" + bodyText;
            if (!PeltoWireCrypto::verify(signature, signedText, signingKey))
                refuse(PeltoServerCode::ValidationError, "signature");
            if (t > call.now + timeWindowSeconds || t < call.now - timeWindowSeconds)
                refuse(PeltoServerCode::ValidationError, "time");

            PeltoSqlStatement purge(store.handle(), "DELETE FROM nonces WHERE seen < ?");
            must(purge.bind(1, call.now - nonceMemorySeconds).exec());
            PeltoSqlStatement seen(store.handle(), "SELECT 1 FROM nonces WHERE app_id = ? AND nonce = ?");
            seen.bind(1, call.dev).bind(2, nonce);
            if (seen.next())
                refuse(PeltoServerCode::ValidationError, "replay");
            PeltoSqlStatement remember(store.handle(), "INSERT INTO nonces (app_id, nonce, seen) VALUES (?, ?, ?)");
            must(remember.bind(1, call.dev).bind(2, nonce).bind(3, call.now).exec());
        }

        // The nonce stays remembered even when the operation refuses.
        must(store.exec("SAVEPOINT operation"));
        std::string reply;
        try {
            reply = dispatch(call);
            must(store.exec("RELEASE operation"));
        } catch (const Refusal &r) {
            must(store.exec("ROLLBACK TO operation"));
            must(store.exec("RELEASE operation"));
            reply = refusal(request.endpoint, r.code, r.reason);
        }
        must(store.commit());
        return reply;
    } catch (const Refusal &r) {
        if (inTransaction)
            store.rollback();
        return refusal(request.endpoint, r.code, r.reason);
    } catch (const Json::exception &) {
        if (inTransaction)
            store.rollback();
        return refusal(request.endpoint, PeltoServerCode::ValidationError, "request");
    } catch (...) {
        if (inTransaction)
            store.rollback();
        return refusal(request.endpoint, PeltoServerCode::DatabaseError);
    }
}

std::string PeltoRequestHandler::dispatch(Call &call)
{
    using Operation = std::string (PeltoRequestHandler::*)(Call &);
    static const std::map<std::string, Operation> operations = {
        {"registerCheck", &PeltoRequestHandler::registerCheck},
        {"registerUser", &PeltoRequestHandler::registerUser},
        {"login", &PeltoRequestHandler::login},
        {"rotateKey", &PeltoRequestHandler::rotateKey},
        {"validate", &PeltoRequestHandler::validate},
        {"post", &PeltoRequestHandler::post},
        {"check", &PeltoRequestHandler::check},
        {"openAck", &PeltoRequestHandler::openAck},
        {"download", &PeltoRequestHandler::download},
        {"ack", &PeltoRequestHandler::ack},
        {"getPrivacy", &PeltoRequestHandler::getPrivacy},
        {"setPrivacy", &PeltoRequestHandler::setPrivacy},
        {"setMode", &PeltoRequestHandler::setMode},
        {"setSync", &PeltoRequestHandler::setSync},
        {"self", &PeltoRequestHandler::self},
        {"suspendDevice", &PeltoRequestHandler::suspendDevice},
        {"linkId", &PeltoRequestHandler::linkId},
        {"getBackup", &PeltoRequestHandler::getBackup},
        {"setBackup", &PeltoRequestHandler::setBackup},
        {"findUsers", &PeltoRequestHandler::findUsers},
        {"kill", &PeltoRequestHandler::kill},
        {"changePw", &PeltoRequestHandler::changePw},
        {"pwTakeover", &PeltoRequestHandler::pwTakeover},
        {"killx", &PeltoRequestHandler::killx},
    };
    const auto it = operations.find(call.op);
    if (it == operations.end())
        refuse(PeltoServerCode::ValidationError, "operation");
    return (this->*(it->second))(call);
}

// ---- helpers ---------------------------------------------------------------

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

void PeltoRequestHandler::setPassword(const std::string &uh, const std::string &pv)
{
    const std::string salt = PeltoWireCrypto::randomBytes(16);
    PeltoSqlStatement q(store.handle(), "UPDATE accounts SET pv_salt = ?, pv_hash = ? WHERE uh = ?");
    must(q.bindBlob(1, salt).bindBlob(2, PeltoWireCrypto::blake2b(pv, 32, salt)).bind(3, uh).exec());
}

int64_t PeltoRequestHandler::unusedKeyCount(const std::string &appId)
{
    PeltoSqlStatement q(store.handle(), "SELECT COUNT(*) FROM one_time_keys WHERE app_id = ? AND kind = 0");
    q.bind(1, appId);
    must(q.next());
    return q.int64(0);
}

void PeltoRequestHandler::storeKeys(const Call &call, const std::string &appId, const Json &keys, bool firstIsFallback)
{
    std::string signingKey;
    {
        PeltoSqlStatement q(store.handle(), "SELECT dsk FROM devices WHERE app_id = ?");
        q.bind(1, appId);
        must(q.next());
        signingKey = q.text(0);
    }
    if (unusedKeyCount(appId) + static_cast<int64_t>(keys.size()) > maxUnusedKeys)
        refuse(PeltoServerCode::MaxKeys, "too many keys");
    std::set<int64_t> ids;
    bool first = true;
    for (const Json &key : keys) {
        if (!key.is_object())
            refuse(PeltoServerCode::ValidationError, "key");
        const int64_t id = integer(key, "id");
        const std::string pub = bytes(key, "pub", 32);
        const std::string sig = bytes(key, "sig", 64);
        if (id <= 0)
            refuse(PeltoServerCode::ValidationError, "key id");
        const std::string signedText
            = "PELTO-OTK-1\n" + appId + "\n" + std::to_string(id) + "\n" + PeltoWireCrypto::toBase64(pub);
        if (!PeltoWireCrypto::verify(sig, signedText, signingKey))
            refuse(PeltoServerCode::ValidationError, "key signature");
        PeltoSqlStatement known(store.handle(), "SELECT 1 FROM one_time_keys WHERE app_id = ? AND key_id = ?");
        known.bind(1, appId).bind(2, id);
        if (!ids.insert(id).second || known.next())
            refuse(PeltoServerCode::MaxKeys, "key id reused");
        const bool fallback = first && firstIsFallback;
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

int PeltoRequestHandler::privacyRefusal(const std::string &targetUh, const std::string &requesterUh)
{
    if (targetUh == requesterUh)
        return PeltoServerCode::Ok;
    PeltoSqlStatement q(store.handle(),
                        "SELECT a.privacy_mode, EXISTS (SELECT 1 FROM privacy_list p WHERE p.uh = a.uh AND p.member = ?) "
                        "FROM accounts a WHERE a.uh = ?");
    q.bind(1, requesterUh).bind(2, targetUh);
    if (!q.next())
        return PeltoServerCode::NotActiveUser;
    const bool allowList = q.int64(0) != 0;
    const bool listed = q.int64(1) != 0;
    if (allowList && !listed)
        return PeltoServerCode::PrivacyNotAllowed;
    if (!allowList && listed)
        return PeltoServerCode::NotAcceptingFromYou;
    return PeltoServerCode::Ok;
}

Json PeltoRequestHandler::userEntry(const Call &call, const std::string &uh, bool handOutKeys)
{
    Json entry = {{"uh", uh}, {"uid", ""}, {"status", PeltoServerCode::NotActiveUser}, {"upk", ""},
                  {"devices", Json::array()}};
    PeltoSqlStatement account(store.handle(), "SELECT uid, upk, state FROM accounts WHERE uh = ?");
    account.bind(1, uh);
    if (!account.next() || account.int64(2) != 0)
        return entry;
    entry["uid"] = account.text(0);
    entry["upk"] = PeltoWireCrypto::toBase64(account.text(1));
    const int refusal = privacyRefusal(uh, call.uh);
    entry["status"] = refusal;
    if (refusal != PeltoServerCode::Ok)
        return entry;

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

void PeltoRequestHandler::dropQueue(const std::string &appId)
{
    PeltoSqlStatement drop(store.handle(), "DELETE FROM queue WHERE app_id = ?");
    must(drop.bind(1, appId).exec());
    must(store.exec("DELETE FROM messages WHERE NOT EXISTS (SELECT 1 FROM queue WHERE queue.message = messages.id)"));
}

void PeltoRequestHandler::terminateAccount(const std::string &uh)
{
    std::vector<std::string> devices;
    {
        PeltoSqlStatement q(store.handle(), "SELECT app_id FROM devices WHERE uh = ?");
        q.bind(1, uh);
        while (q.next())
            devices.push_back(q.text(0));
    }
    for (const std::string &appId : devices) {
        dropQueue(appId);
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

// ---- registration ----------------------------------------------------------

std::string PeltoRequestHandler::registerCheck(Call &call)
{
    const std::string uh = userHashField(call.body, "uh");
    const bool existing = flag(call.body, "existing") == 1;
    PeltoSqlStatement q(store.handle(), "SELECT state, upk, uesc FROM accounts WHERE uh = ?");
    q.bind(1, uh);
    const bool found = q.next();
    if (!existing)
        return found ? refusal(call.request.endpoint, PeltoServerCode::UsernameInUse) : ok();
    const std::string pv = verifierField(call.body, "pv");
    if (!found)
        return refusal(call.request.endpoint, PeltoServerCode::InvalidId);
    if (!passwordMatches(uh, pv))
        return refusal(call.request.endpoint, PeltoServerCode::InvalidLogin);
    if (q.int64(0) != 0)
        return refusal(call.request.endpoint, PeltoServerCode::AccountSuspended);
    return ok({{"upk", PeltoWireCrypto::toBase64(q.text(1))}, {"uesc", PeltoWireCrypto::toBase64(q.text(2))}});
}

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
    if (uid.empty() || normalizedUserId(uid) != uid || PeltoWireCrypto::userHash(uid) != uh || keys.empty())
        refuse(PeltoServerCode::ValidationError, "user id");
    {
        PeltoSqlStatement q(store.handle(), "SELECT 1 FROM devices WHERE app_id = ?");
        q.bind(1, appId);
        if (q.next())
            refuse(PeltoServerCode::AppExists);
    }
    PeltoSqlStatement account(store.handle(), "SELECT state, upk FROM accounts WHERE uh = ?");
    account.bind(1, uh);
    const bool found = account.next();
    std::string upk;
    const std::string certText = "PELTO-DEV-1\n" + uh + "\n" + appId + "\n" + PeltoWireCrypto::toBase64(dbk) + "\n"
        + PeltoWireCrypto::toBase64(dsk);
    if (!existing) {
        if (found)
            refuse(PeltoServerCode::UsernameInUse);
        upk = bytes(b, "upk", 32);
        const std::string pv = verifierField(b, "pv");
        const std::string uesc = bytes(b, "uesc");
        if (!PeltoWireCrypto::verify(cert, certText, upk))
            refuse(PeltoServerCode::ValidationError, "certificate");
        PeltoSqlStatement insert(store.handle(),
                                 "INSERT INTO accounts (uh, uid, upk, uesc, pv_salt, pv_hash, created) "
                                 "VALUES (?, ?, ?, ?, x'', x'', ?)");
        must(insert.bind(1, uh).bind(2, uid).bindBlob(3, upk).bindBlob(4, uesc).bind(5, call.now).exec());
        setPassword(uh, pv);
    } else {
        if (!found)
            refuse(PeltoServerCode::InvalidId);
        if (account.int64(0) != 0)
            refuse(PeltoServerCode::AccountSuspended);
        // A new device of an existing account proves itself with a
        // certificate signed by the account's identity key.
        if (!PeltoWireCrypto::verify(cert, certText, account.text(1)))
            refuse(PeltoServerCode::InvalidLogin, "certificate");
    }
    PeltoSqlStatement device(store.handle(),
                             "INSERT INTO devices (app_id, uh, dsk, dbk, cert, dinfo, created) VALUES (?, ?, ?, ?, ?, ?, ?)");
    must(device.bind(1, appId).bind(2, uh).bindBlob(3, dsk).bindBlob(4, dbk).bindBlob(5, cert).bindBlob(6, dinfo)
             .bind(7, call.now).exec());
    call.uh = uh;
    storeKeys(call, appId, keys, true);
    return ok();
}

// ---- session ---------------------------------------------------------------

std::string PeltoRequestHandler::login(Call &call)
{
    const std::string pushId = text(call.body, "pushId", 4096);
    flag(call.body, "relogin");
    array(call.body, "verified");
    const std::string pv = verifierField(call.body, "pv");
    const bool pwChanged = !passwordMatches(call.uh, pv);

    PeltoSqlStatement update(store.handle(), "UPDATE devices SET last_login = ?, push_id = ? WHERE app_id = ?");
    must(update.bind(1, call.now).bind(2, pushId).bind(3, call.dev).exec());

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

std::string PeltoRequestHandler::rotateKey(Call &call)
{
    const Json &keys = array(call.body, "keys");
    const bool fallback = flag(call.body, "fallback") == 1;
    if (keys.empty())
        refuse(PeltoServerCode::ValidationError, "keys");
    storeKeys(call, call.dev, keys, fallback);
    return ok({{"count", unusedKeyCount(call.dev)}});
}

std::string PeltoRequestHandler::validate(Call &call)
{
    const std::string mode = text(call.body, "mode");
    Json users = Json::array();
    if (mode == "update") {
        for (const Json &uh : array(call.body, "users")) {
            if (!uh.is_string() || !PeltoWireCrypto::isUserHash(uh.get<std::string>()))
                refuse(PeltoServerCode::ValidationError, "users");
            users.push_back(userEntry(call, uh.get<std::string>(), true));
        }
    } else if (mode == "search") {
        const int64_t kind = integer(call.body, "kind");
        const std::string q = text(call.body, "q");
        std::string uh;
        if (kind == 1) {
            if (!PeltoWireCrypto::isUserHash(q))
                refuse(PeltoServerCode::ValidationError, "q");
            if (q == call.uh)
                refuse(PeltoServerCode::OwnUsernameSearch);
            uh = q;
        } else if (kind == 2 || kind == 3) {
            if (!PeltoWireCrypto::isLinkHash(q))
                refuse(PeltoServerCode::ValidationError, "q");
            PeltoSqlStatement link(store.handle(), "SELECT uh FROM linked_ids WHERE h = ?");
            link.bind(1, q);
            if (link.next())
                uh = link.text(0);
        } else {
            refuse(PeltoServerCode::ValidationError, "kind");
        }
        if (!uh.empty()) {
            PeltoSqlStatement account(store.handle(), "SELECT 1 FROM accounts WHERE uh = ? AND state = 0");
            account.bind(1, uh);
            if (account.next())
                users.push_back(userEntry(call, uh, true));
        }
    } else {
        refuse(PeltoServerCode::ValidationError, "mode");
    }
    return ok({{"users", users}});
}

// ---- messages --------------------------------------------------------------

std::string PeltoRequestHandler::post(Call &call)
{
    const Json &b = call.body;
    const std::string g = text(b, "g");
    const std::string type = text(b, "type");
    const int64_t ttl = integer(b, "ttl");
    const Json &to = array(b, "to");
    checkMessageBlob(call.request, b);
    if (ttl < 0 || to.empty())
        refuse(PeltoServerCode::ValidationError, "message");

    std::vector<std::string> devices;
    std::set<std::string> accounts{call.uh};
    for (const Json &item : to) {
        if (!item.is_string() || !PeltoWireCrypto::isAppId(item.get<std::string>()))
            refuse(PeltoServerCode::ValidationError, "to");
        const std::string appId = item.get<std::string>();
        if (std::find(devices.begin(), devices.end(), appId) != devices.end())
            continue;
        PeltoSqlStatement q(store.handle(),
                            "SELECT d.uh FROM devices d JOIN accounts a ON a.uh = d.uh "
                            "WHERE d.app_id = ? AND d.active = 1 AND a.state = 0");
        q.bind(1, appId);
        if (!q.next())
            refuse(PeltoServerCode::NotActiveUser, "recipient");
        const std::string uh = q.text(0);
        const int privacy = privacyRefusal(uh, call.uh);
        if (privacy != PeltoServerCode::Ok)
            refuse(privacy, "recipient");
        devices.push_back(appId);
        accounts.insert(uh);
    }

    const std::string sid = "m" + PeltoWireCrypto::toHex(PeltoWireCrypto::randomBytes(12));
    PeltoSqlStatement insert(store.handle(),
                             "INSERT INTO messages (sid, from_uh, from_app, g, type, ttl, t, ms, size, body) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    must(insert.bind(1, sid).bind(2, call.uh).bind(3, call.dev).bind(4, g).bind(5, type).bind(6, ttl).bind(7, call.now)
             .bind(8, call.nowMs % 1000).bind(9, static_cast<int64_t>(call.request.blob.size()))
             .bindBlob(10, call.request.blob).exec());
    int64_t id = 0;
    {
        PeltoSqlStatement q(store.handle(), "SELECT id FROM messages WHERE sid = ?");
        q.bind(1, sid);
        must(q.next());
        id = q.int64(0);
    }
    for (const std::string &appId : devices) {
        PeltoSqlStatement queue(store.handle(), "INSERT INTO queue (app_id, message) VALUES (?, ?)");
        must(queue.bind(1, appId).bind(2, id).exec());
    }
    for (const std::string &uh : accounts) {
        PeltoSqlStatement state(store.handle(), "INSERT OR IGNORE INTO message_accounts (sid, uh) VALUES (?, ?)");
        must(state.bind(1, sid).bind(2, uh).exec());
    }
    return ok({{"sid", sid}});
}

std::string PeltoRequestHandler::check(Call &call)
{
    PeltoSqlStatement q(store.handle(),
                        "SELECT m.sid, m.from_uh, m.from_app, m.g, m.type, m.t, m.ms, m.ttl, m.size "
                        "FROM queue q JOIN messages m ON m.id = q.message WHERE q.app_id = ? ORDER BY m.id LIMIT ?");
    q.bind(1, call.dev).bind(2, static_cast<int64_t>(maxMessagesPerCheck));
    Json messages = Json::array();
    while (q.next()) {
        messages.push_back({{"sid", q.text(0)},
                            {"from", q.text(1)},
                            {"fromApp", q.text(2)},
                            {"g", q.text(3)},
                            {"type", q.text(4)},
                            {"t", q.int64(5)},
                            {"ms", q.int64(6)},
                            {"ttl", q.int64(7)},
                            {"size", q.int64(8)}});
    }
    return ok({{"now", call.now},
               {"keyReplenish", unusedKeyCount(call.dev) < keyReplenishBelow ? 1 : 0},
               {"msgs", messages}});
}

std::string PeltoRequestHandler::openAck(Call &call)
{
    const std::string sid = sidField(call.body, "sid");
    const int64_t destruct = integer(call.body, "destruct");
    if (destruct < 0)
        refuse(PeltoServerCode::ValidationError, "destruct");
    PeltoSqlStatement q(store.handle(), "SELECT destruct FROM message_accounts WHERE sid = ? AND uh = ?");
    q.bind(1, sid).bind(2, call.uh);
    if (!q.next())
        return refusal(call.request.endpoint, PeltoServerCode::Empty);
    int64_t held = q.int64(0);
    // The earliest destruction any device of the account reported wins.
    if (destruct > 0 && (held == 0 || destruct < held)) {
        held = destruct;
        PeltoSqlStatement update(store.handle(), "UPDATE message_accounts SET destruct = ? WHERE sid = ? AND uh = ?");
        must(update.bind(1, held).bind(2, sid).bind(3, call.uh).exec());
    }
    return ok({{"destruct", held}});
}

std::string PeltoRequestHandler::download(Call &call)
{
    const std::string sid = sidField(call.body, "sid");
    PeltoSqlStatement q(store.handle(),
                        "SELECT m.body FROM queue q JOIN messages m ON m.id = q.message WHERE q.app_id = ? AND m.sid = ?");
    q.bind(1, call.dev).bind(2, sid);
    if (!q.next())
        return refusal(call.request.endpoint, PeltoServerCode::Empty);
    return q.text(0);
}

std::string PeltoRequestHandler::ack(Call &call)
{
    for (const Json &item : array(call.body, "sids")) {
        if (!item.is_string() || !isServerMessageId(item.get<std::string>()))
            refuse(PeltoServerCode::ValidationError, "sids");
        PeltoSqlStatement drop(store.handle(),
                               "DELETE FROM queue WHERE app_id = ? AND message = (SELECT id FROM messages WHERE sid = ?)");
        must(drop.bind(1, call.dev).bind(2, item.get<std::string>()).exec());
        PeltoSqlStatement orphan(store.handle(),
                                 "DELETE FROM messages WHERE sid = ? AND NOT EXISTS "
                                 "(SELECT 1 FROM queue WHERE queue.message = messages.id)");
        must(orphan.bind(1, item.get<std::string>()).exec());
    }
    return ok();
}

// ---- privacy ---------------------------------------------------------------

std::string PeltoRequestHandler::getPrivacy(Call &call)
{
    PeltoSqlStatement account(store.handle(), "SELECT privacy_time, privacy_mode FROM accounts WHERE uh = ?");
    account.bind(1, call.uh);
    must(account.next());
    Json list = Json::array();
    PeltoSqlStatement members(store.handle(),
                              "SELECT p.member, COALESCE(a.uid, '') FROM privacy_list p "
                              "LEFT JOIN accounts a ON a.uh = p.member WHERE p.uh = ? ORDER BY p.member");
    members.bind(1, call.uh);
    while (members.next())
        list.push_back({{"uh", members.text(0)}, {"uid", members.text(1)}});
    return ok({{"time", account.int64(0)}, {"mode", account.int64(1)}, {"list", list}});
}

std::string PeltoRequestHandler::setPrivacy(Call &call)
{
    const std::string action = text(call.body, "action");
    const std::string member = userHashField(call.body, "uh");
    const int64_t time = integer(call.body, "time");
    if (action != "block" && action != "unblock")
        refuse(PeltoServerCode::ValidationError, "action");
    PeltoSqlStatement account(store.handle(), "SELECT privacy_time, privacy_mode FROM accounts WHERE uh = ?");
    account.bind(1, call.uh);
    must(account.next());
    if (time < account.int64(0))
        return refusal(call.request.endpoint, PeltoServerCode::PrivacyListOutOfDate);
    // Blocking adds to a block list and removes from an allow list.
    const bool allowList = account.int64(1) != 0;
    const bool add = (action == "block") != allowList;
    PeltoSqlStatement change(store.handle(), add ? "INSERT OR IGNORE INTO privacy_list (uh, member) VALUES (?, ?)"
                                                 : "DELETE FROM privacy_list WHERE uh = ? AND member = ?");
    must(change.bind(1, call.uh).bind(2, member).exec());
    PeltoSqlStatement stamp(store.handle(), "UPDATE accounts SET privacy_time = ? WHERE uh = ?");
    must(stamp.bind(1, call.now).bind(2, call.uh).exec());
    return ok({{"time", call.now}});
}

std::string PeltoRequestHandler::setMode(Call &call)
{
    const int64_t mode = integer(call.body, "mode");
    const int64_t time = integer(call.body, "time");
    PeltoSqlStatement account(store.handle(), "SELECT privacy_time, privacy_mode FROM accounts WHERE uh = ?");
    account.bind(1, call.uh);
    must(account.next());
    if (time < account.int64(0))
        return refusal(call.request.endpoint, PeltoServerCode::PrivacyListOutOfDate);
    // A list of blocked users must not turn into a list of allowed ones.
    if ((mode != 0) != (account.int64(1) != 0)) {
        PeltoSqlStatement clear(store.handle(), "DELETE FROM privacy_list WHERE uh = ?");
        must(clear.bind(1, call.uh).exec());
    }
    PeltoSqlStatement update(store.handle(), "UPDATE accounts SET privacy_mode = ?, privacy_time = ? WHERE uh = ?");
    must(update.bind(1, mode).bind(2, call.now).bind(3, call.uh).exec());
    return ok({{"time", call.now}});
}

std::string PeltoRequestHandler::setSync(Call &call)
{
    const int64_t on = flag(call.body, "on");
    PeltoSqlStatement update(store.handle(), "UPDATE accounts SET sync_on = ? WHERE uh = ?");
    must(update.bind(1, on).bind(2, call.uh).exec());
    return ok();
}

// ---- account ---------------------------------------------------------------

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

std::string PeltoRequestHandler::suspendDevice(Call &call)
{
    const std::string appId = text(call.body, "appId");
    PeltoSqlStatement q(store.handle(), "SELECT 1 FROM devices WHERE app_id = ? AND uh = ?");
    q.bind(1, appId).bind(2, call.uh);
    if (!q.next())
        return refusal(call.request.endpoint, PeltoServerCode::DeviceNotInAccount);
    PeltoSqlStatement off(store.handle(), "UPDATE devices SET active = 0 WHERE app_id = ?");
    must(off.bind(1, appId).exec());
    // Nobody will ever fetch what waits for it.
    dropQueue(appId);
    return ok();
}

std::string PeltoRequestHandler::linkId(Call &call)
{
    const std::string h = text(call.body, "h");
    const int64_t kind = integer(call.body, "kind");
    const int64_t remove = flag(call.body, "link");
    if (!PeltoWireCrypto::isLinkHash(h) || (kind != 1 && kind != 2))
        refuse(PeltoServerCode::ValidationError, "link");
    if (remove) {
        PeltoSqlStatement drop(store.handle(), "DELETE FROM linked_ids WHERE h = ? AND uh = ?");
        must(drop.bind(1, h).bind(2, call.uh).exec());
        return ok();
    }
    const std::string sealed = bytes(call.body, "sealed");
    PeltoSqlStatement owner(store.handle(), "SELECT uh FROM linked_ids WHERE h = ?");
    owner.bind(1, h);
    if (owner.next() && owner.text(0) != call.uh)
        return refusal(call.request.endpoint, PeltoServerCode::UsernameInUse);
    PeltoSqlStatement insert(store.handle(),
                             "INSERT INTO linked_ids (h, uh, kind, sealed, confirmed) VALUES (?, ?, ?, ?, 0) "
                             "ON CONFLICT(h) DO UPDATE SET kind = excluded.kind, sealed = excluded.sealed");
    must(insert.bind(1, h).bind(2, call.uh).bind(3, kind).bindBlob(4, sealed).exec());
    return ok();
}

std::string PeltoRequestHandler::getBackup(Call &call)
{
    PeltoSqlStatement q(store.handle(), "SELECT backup_version, backup FROM accounts WHERE uh = ?");
    q.bind(1, call.uh);
    must(q.next());
    if (q.isNull(1))
        return ok({{"version", 0}});
    return ok({{"version", q.int64(0)}, {"backup", PeltoWireCrypto::toBase64(q.text(1))}});
}

std::string PeltoRequestHandler::setBackup(Call &call)
{
    const int64_t version = integer(call.body, "version");
    checkBlob(call.request, call.body, true);
    if (version < 0)
        refuse(PeltoServerCode::ValidationError, "version");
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

std::string PeltoRequestHandler::findUsers(Call &call)
{
    const Json &queries = array(call.body, "q");
    text(call.body, "batch");
    std::vector<std::string> found;
    for (const Json &query : queries) {
        if (!query.is_object())
            refuse(PeltoServerCode::ValidationError, "q");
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
            refuse(PeltoServerCode::ValidationError, "q");
        }
        if (!uh.empty() && uh != call.uh && std::find(found.begin(), found.end(), uh) == found.end())
            found.push_back(uh);
    }
    Json users = Json::array();
    for (const std::string &uh : found) {
        Json entry = userEntry(call, uh, false);
        if (entry["status"] == PeltoServerCode::Ok)
            users.push_back(entry);
    }
    return ok({{"users", users}});
}

std::string PeltoRequestHandler::kill(Call &call)
{
    if (!passwordMatches(call.uh, verifierField(call.body, "pv")))
        return refusal(call.request.endpoint, PeltoServerCode::InvalidLogin);
    terminateAccount(call.uh);
    return ok();
}

std::string PeltoRequestHandler::changePw(Call &call)
{
    const std::string pvOld = verifierField(call.body, "pvOld");
    const std::string pvNew = verifierField(call.body, "pvNew");
    checkBlob(call.request, call.body, false);
    if (call.request.blob.size() > maxOpaqueField)
        refuse(PeltoServerCode::ValidationError, "escrow");
    if (!passwordMatches(call.uh, pvOld))
        return refusal(call.request.endpoint, PeltoServerCode::InvalidLogin);
    setPassword(call.uh, pvNew);
    PeltoSqlStatement escrow(store.handle(), "UPDATE accounts SET uesc = ? WHERE uh = ?");
    must(escrow.bindBlob(1, call.request.blob).bind(2, call.uh).exec());
    return ok();
}

std::string PeltoRequestHandler::pwTakeover(Call &call)
{
    if (!passwordMatches(call.uh, verifierField(call.body, "pv")))
        return refusal(call.request.endpoint, PeltoServerCode::InvalidLogin);
    return ok();
}

std::string PeltoRequestHandler::killx(Call &call)
{
    const std::string uh = userHashField(call.body, "uh");
    const std::string pv = verifierField(call.body, "pv");
    PeltoSqlStatement q(store.handle(), "SELECT 1 FROM accounts WHERE uh = ?");
    q.bind(1, uh);
    if (!q.next())
        return refusal(call.request.endpoint, PeltoServerCode::InvalidId);
    if (!passwordMatches(uh, pv))
        return refusal(call.request.endpoint, PeltoServerCode::InvalidLogin);
    terminateAccount(uh);
    return refusal(call.request.endpoint, PeltoServerCode::Ok);
}
