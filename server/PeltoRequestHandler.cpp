/*
 * Turns one posted request into its reply text. handle parses the envelope, finds the device's key
 * and checks signature and time outside the store's lock. runLocked then looks the key up again,
 * records the nonce and calls the operation through dispatch, all in one transaction. A Call
 * carries the request, its parsed body, the time and the account hash through these steps. The
 * clock has a mutex of its own, apart from the store's lock. A new operation needs an entry in
 * both operationsByPath and dispatch, and a decision about isUnsigned and isReadOnly.
 */
#include "server/PeltoRequestHandler.h"

#include "PeltoWire.h"
#include "server/PeltoRequestCall.h"
#include "server/PeltoRequestFields.h"
#include "server/PeltoServerStore.h"
#include "server/PeltoSqlStatement.h"
#include "server/PeltoWireCrypto.h"

#include <chrono>
#include <map>
#include <set>

using namespace PeltoRequestFields;

namespace {

// Which operations each path accepts; an empty set answers code 9.
const std::map<std::string, std::set<std::string>> &operationsByPath()
{
    // The static is built once, on first use, and only read afterwards, so handle can search it
    // without a lock. A path missing here is answered as unknown, while a path with an empty set
    // counts as an endpoint but refuses every op.
    static const std::map<std::string, std::set<std::string>> table = {
        {PeltoWire::Path::newMessageCheck, {"check", "openAck"}},
        {PeltoWire::Path::postMessage, {"post"}},
        {PeltoWire::Path::getUserInfo, {"validate"}},
        {PeltoWire::Path::getUserInfoSingle, {}},
        {PeltoWire::Path::downloadMessage, {"download"}},
        {PeltoWire::Path::doLogin, {"login"}},
        {PeltoWire::Path::registerUserCheck, {"registerCheck"}},
        {PeltoWire::Path::registerUser, {"registerUser"}},
        {PeltoWire::Path::getWhitelist, {"getPrivacy"}},
        {PeltoWire::Path::setWhitelist, {"setPrivacy"}},
        {PeltoWire::Path::setUserProperty, {"setMode", "setSync"}},
        {PeltoWire::Path::getSelfInfo, {"self"}},
        {PeltoWire::Path::doSuspend, {"suspendDevice"}},
        {PeltoWire::Path::linkExternalID, {"linkId"}},
        {PeltoWire::Path::getContacts, {"getBackup"}},
        {PeltoWire::Path::setContacts, {"setBackup"}},
        {PeltoWire::Path::ackMessage, {"ack"}},
        {PeltoWire::Path::getXUsers, {"findUsers"}},
        {PeltoWire::Path::rotateKey, {"rotateKey"}},
        {PeltoWire::Path::setUserSig, {}},
        {PeltoWire::Path::doKill, {"kill"}},
        {PeltoWire::Path::doChangePw, {"changePw", "pwTakeover"}},
        {PeltoWire::Path::doKillx, {"killx"}},
        {PeltoWire::Path::getEnv, {}},
    };
    return table;
}

// These operations skip the signature, the time window and the nonce table. An existing account is
// guarded by its password verifier instead, which both put through checkVerifier. call.uh stays
// empty for them, so they must take the account hash from the body.
bool isUnsigned(const std::string &op)
{
    return op == "registerCheck" || op == "killx";
}

// Operations that change nothing a client relies on: their commits (the
// request's nonce, a login time) need not wait for the disk. Every other
// commit, an accepted message above all, is on disk before the reply.
bool isReadOnly(const std::string &op)
{
    // A name missing here costs only a wait for the sync. A name wrongly added lets its reply
    // leave before the commit is on disk, so a crash could undo something the client was told is
    // done.
    static const std::set<std::string> readers = {"registerCheck", "login", "check", "download", "getPrivacy",
                                                  "self", "getBackup", "findUsers"};
    return readers.count(op) != 0;
}
} // namespace

// Keeps a reference to the store, which must therefore outlive the handler. The default clock
// counts milliseconds since the Unix epoch.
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
    static const std::vector<std::string> paths(PeltoWire::endpoints.begin(), PeltoWire::endpoints.end());
    return paths;
}

bool PeltoRequestHandler::isEndpoint(const std::string &path)
{
    // Looks in the operation table and not in PeltoWire::endpoints, so both must name the same
    // paths for endpoints() and this test to agree.
    return operationsByPath().count(path) != 0;
}

// Takes the mutex under which handle calls the clock, so the function can be swapped while
// requests are running. A clock function must not call setClock itself, as that would lock the
// mutex twice.
void PeltoRequestHandler::setClock(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> guard(clockMutex);
    clockMs = std::move(clock);
}

std::string PeltoRequestHandler::refusal(const std::string &endpoint, int code, const std::string &reason)
{
    // The termination without a session is the one reply the client reads
    // as a plain number.
    if (endpoint == PeltoWire::Path::doKillx)
        return std::to_string(code);
    // The inner pair starts with a string, so nlohmann builds an object and not an array: code 9
    // with the reason "path" gives {"code":9,"reason":"path"}.
    Json reply = {{"code", code}};
    if (!reason.empty())
        reply["reason"] = reason;
    return dump(reply);
}

// Works in three stages: the checks, the locked transaction in runLocked, and the wait for the
// disk. A request turned away in the first stage writes nothing to the store, not even its nonce.
std::string PeltoRequestHandler::handle(const PeltoServerRequest &request)
{
    const auto path = operationsByPath().find(request.endpoint);
    if (path == operationsByPath().end())
        return refusal(request.endpoint, PeltoWire::Code::ValidationError, "path");

    // Parsing and the signature check run outside the store's lock; only
    // the device's key is looked up under it.
    Json envelope = Json::parse(request.jsonSecure, nullptr, false);
    // The parse above has exceptions switched off, so bad JSON comes back as a discarded value and
    // is caught here, together with an absent field and JSON that is no object.
    if (!request.hasJsonSecure || envelope.is_discarded() || !envelope.is_object())
        return refusal(request.endpoint, PeltoWire::Code::ValidationError, "request");

    Call call{request, {}, {}, {}, Json(), 0, 0};
    {
        // The time is read once and kept in the call, so the window check, the nonce row and the
        // operation agree on it even if the request has to wait for the store's lock.
        std::lock_guard<std::mutex> guard(clockMutex);
        call.nowMs = clockMs();
    }
    call.now = call.nowMs / 1000;
    std::string nonce, signingKey;
    try {
        if (integer(envelope, "v") != 1)
            refuse(PeltoWire::Code::ValidationError, "version");
        call.op = text(envelope, "op");
        call.dev = text(envelope, "dev");
        const int64_t t = integer(envelope, "t");
        nonce = text(envelope, "n");
        // The body travels as a string inside the envelope, so the signature covers its exact
        // bytes and not a form serialised again. Its limit is the size of the envelope around it,
        // in place of the 256 that the other fields get.
        const std::string bodyText = text(envelope, "body", request.jsonSecure.size());
        const std::string sigText = text(envelope, "sig");
        call.body = Json::parse(bodyText, nullptr, false);
        if (call.body.is_discarded() || !call.body.is_object() || !PeltoWireCrypto::isNonce(nonce))
            refuse(PeltoWire::Code::ValidationError, "request");
        // Ties the op to the path it was posted to: "login" on the path for "ack" is refused
        // before any key is looked up.
        if (path->second.count(call.op) == 0)
            refuse(PeltoWire::Code::ValidationError, "operation");
        if (!isUnsigned(call.op)) {
            // A device being registered has no row yet, so its key comes from the body, and the
            // signature shows that the sender holds the private half. Whether the device may join
            // the account is settled later by the certificate in registerUser.
            if (call.op == "registerUser") {
                signingKey = bytes(call.body, "dsk", 32);
                if (call.dev != text(call.body, "appId") || !PeltoWireCrypto::isAppId(call.dev))
                    refuse(PeltoWire::Code::ValidationError, "device");
            } else {
                std::lock_guard<std::mutex> guard(store.lock());
                signingKey = deviceKey(call);
            }
            std::string signature;
            if (!PeltoWireCrypto::fromBase64(sigText, signature))
                refuse(PeltoWire::Code::ValidationError, "signature");
            // The client must build exactly this text. The body is added as received, before any
            // parsing, and t goes in as a plain decimal number.
            const std::string signedText = "PELTO-REQ-1\n" + call.op + "\n" + call.dev + "\n" + std::to_string(t)
                + "\n" + nonce + "\n" + bodyText;
            if (!PeltoWireCrypto::verify(signature, signedText, signingKey))
                refuse(PeltoWire::Code::ValidationError, "signature");
            // Both edges still pass: with now at 10000, t may run from 9700 to 10300, and 9699 is
            // refused. The test follows the signature check, so a request with a bad signature
            // never gets the time reply.
            if (t > call.now + timeWindowSeconds || t < call.now - timeWindowSeconds) {
                // The server's time goes with the refusal, so a client whose
                // clock is off can sign again in this time. The nonce is not
                // remembered: the request never reached the replay check.
                Json reply = {{"code", PeltoWire::Code::ValidationError}, {"reason", "time"}, {"now", call.now}};
                return dump(reply);
            }
        }
    } catch (const Refusal &r) {
        return refusal(request.endpoint, r.code, r.reason);
    } catch (const Json::exception &) {
        return refusal(request.endpoint, PeltoWire::Code::ValidationError, "request");
    } catch (...) {
        // Whatever else is thrown, StoreFailure included, becomes a database error here instead of
        // leaving handle.
        return refusal(request.endpoint, PeltoWire::Code::DatabaseError);
    }

    // Stays 0 when runLocked gives up before its commit, so such a request has nothing to wait
    // for.
    uint64_t commitNumber = 0;
    std::string reply;
    {
        std::lock_guard<std::mutex> guard(store.lock());
        reply = runLocked(call, nonce, signingKey, commitNumber);
    }
    // Group commit: the reply leaves only once a sync covers the commit, and
    // the requests that committed meanwhile share that sync.
    if (commitNumber != 0 && !isReadOnly(call.op) && !store.waitDurable(commitNumber))
        return refusal(request.endpoint, PeltoWire::Code::DatabaseError);
    return reply;
}

// Runs twice for signed requests other than registerUser: before the signature check and again
// inside the transaction. The order of the tests decides the answer, because a device switched off
// by suspendDevice is refused as a device, while one of a terminated account may still be active
// and is refused for its account.
std::string PeltoRequestHandler::deviceKey(Call &call)
{
    PeltoSqlStatement q(store.handle(),
                        "SELECT d.uh, d.dsk, d.active, a.state FROM devices d JOIN accounts a ON a.uh = d.uh "
                        "WHERE d.app_id = ?");
    q.bind(1, call.dev);
    if (!q.next() || q.int64(2) == 0)
        refuse(PeltoWire::Code::DeviceNotInAccount, "device");
    if (q.int64(3) != 0)
        refuse(PeltoWire::Code::AccountSuspended, "account");
    if (call.request.hasJsonId && call.request.jsonId != call.dev)
        refuse(PeltoWire::Code::DeviceNotInAccount, "app id");
    // Set only after every test has passed, so an operation that finds it filled can rely on an
    // active device and an account in state 0.
    call.uh = q.text(0);
    return q.text(1);
}

// There are two layers of undo: the transaction holds the nonce, the savepoint holds the
// operation's own writes. A thrown Refusal undoes only the second, any other exception undoes
// both. An operation that returns a refusal text instead of throwing keeps its writes, and the
// failure count in checkVerifier depends on that.
std::string PeltoRequestHandler::runLocked(Call &call, const std::string &nonce, const std::string &signingKey,
                                           uint64_t &commitNumber)
{
    const std::string &endpoint = call.request.endpoint;
    // Set only once begin has succeeded, so the handlers below never roll back a transaction that
    // was not opened.
    bool inTransaction = false;
    try {
        must(store.begin());
        inTransaction = true;
        if (!isUnsigned(call.op)) {
            // The device may have changed while its signature was checked.
            if (call.op != "registerUser" && deviceKey(call) != signingKey)
                refuse(PeltoWire::Code::ValidationError, "signature");
            // The memory must span the whole time window. A request first seen at 1000 with t =
            // 1300 passes the time check until 1600; the cutoff is then 1000, and its row with
            // seen = 1000 is still kept.
            PeltoSqlStatement purge(store.handle(), "DELETE FROM nonces WHERE seen < ?");
            must(purge.bind(1, call.now - nonceMemorySeconds).exec());
            PeltoSqlStatement seen(store.handle(), "SELECT 1 FROM nonces WHERE app_id = ? AND nonce = ?");
            seen.bind(1, call.dev).bind(2, nonce);
            if (seen.next())
                refuse(PeltoWire::Code::ValidationError, "replay");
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
            // ROLLBACK TO undoes the writes but leaves the savepoint open, so RELEASE has to
            // follow.
            must(store.exec("ROLLBACK TO operation"));
            must(store.exec("RELEASE operation"));
            reply = refusal(endpoint, r.code, r.reason);
        }
        // Refused operations are committed too, which is what makes their nonce last.
        must(store.commit(&commitNumber));
        return reply;
    } catch (const Refusal &r) {
        // Only refusals from before the savepoint arrive here, such as a replay or a changed key;
        // those of the operation itself are caught further in.
        if (inTransaction)
            store.rollback();
        return refusal(endpoint, r.code, r.reason);
    } catch (const Json::exception &) {
        // A JSON exception from an operation is no Refusal, so it passes the inner handler and the
        // nonce is undone along with the operation.
        if (inTransaction)
            store.rollback();
        return refusal(endpoint, PeltoWire::Code::ValidationError, "request");
    } catch (...) {
        if (inTransaction)
            store.rollback();
        return refusal(endpoint, PeltoWire::Code::DatabaseError);
    }
}

std::string PeltoRequestHandler::dispatch(Call &call)
{
    using Operation = std::string (PeltoRequestHandler::*)(Call &);
    // handle has already matched the op to its path, so the refusal below is reached only by a
    // name that operationsByPath lists and this table lacks.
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
        refuse(PeltoWire::Code::ValidationError, "operation");
    return (this->*(it->second))(call);
}
