// The logged-in session: keys of this device and account, the per-account local
// key, the open compose and decode contexts, and the request envelope.
#ifndef PELTOCORE_SESSION_H
#define PELTOCORE_SESSION_H

#include "CoreUtil.h"

#include <map>
#include <mutex>

namespace pcore {

struct Attachment {
    int32_t kind = 0;
    CFHold bytes;  // the caller's immutable data, kept without a copy
};

struct View {
    size_t off = 0, len = 0;
};

struct DeviceKeys {
    std::string appId;
    Bytes dbk;       // X25519 box key
    Bytes dsk;       // Ed25519 signing key
    int64_t otkId = 0;
    Bytes otkPub;
};

struct Recipient {
    std::string uh;
    std::string uid;
    Bytes upk;
    std::vector<DeviceKeys> devices;
};

struct Composed {
    CFHold blob;
    Bytes key;
    std::string request;
    std::string type;
    int64_t ttl = 0;
    // The post's identifier, chosen once per message and signed with the
    // request: the server answers a repeat with its first reply.
    std::string postId;
};

struct EncodeCtx {
    int32_t kind = 0;
    std::string groupId;
    SecureString text;
    Bytes audio;
    bool hasText = false;
    bool hasAudio = false;
    std::map<int32_t, Attachment> attachments;  // by slot
    int64_t ttl = 86400;
    bool bcc = false;
    std::vector<Recipient> recipients;
    std::string postId;  // kept from a stored outbox that is sent again
    std::unique_ptr<Composed> composed;
};

// An opened payload: the plain bytes, and views into them.
struct Payload {
    Buffer plain;
    SecureString text;
    bool hasText = false;
    View audio;
    bool hasAudio = false;
    std::vector<std::pair<int32_t, View>> attachments;  // kind, bytes
    std::vector<std::pair<std::string, Bytes>> members;  // user ID, user key
    std::string senderId;
};

struct DecodeCtx {
    bool incoming = true;
    CFHold blob;
    json header;
    std::string headerText;
    Bytes signature;
    size_t cipherOffset = 0;
    Bytes key;           // message key, once known
    bool unlocked = false;
    Payload payload;
};

struct Session {
    PeltoSessionHandle handle = 0;
    std::string uid;
    std::string uh;
    std::string appId;
    std::string sid;
    Bytes boxSk, boxPk;      // device X25519
    Bytes signSk, signPk;    // device Ed25519
    Bytes userSeed, userSk, userPk;  // user identity Ed25519
    Bytes localKey;          // stable per account
    std::string pv;
    int64_t lastAPID = 0;
    CFStringRef usernameCF = nullptr;  // kept alive for the session
    CFStringRef appIdCF = nullptr;
    PeltoActiveContext context{};
    std::map<std::string, EncodeCtx> encodes;
    std::map<std::string, DecodeCtx> decodes;
    struct Validation {
        bool search = false;
        int32_t kind = 1;
        std::string query;
        std::vector<std::string> users;
    };
    std::map<std::string, Validation> validations;
    ~Session();
};

// One lock guards every core state: calls arrive from many threads.
std::recursive_mutex &coreLock();

// The open session for h, or null (status -6).
Session *sessionFor(PeltoSessionHandle h);
// The one open session, whatever its handle (functions without a handle argument).
Session *currentSession();
// Opens s as the session, replacing (logging out) any open one; returns its handle.
PeltoSessionHandle installSession(std::unique_ptr<Session> s);
int32_t closeSession(PeltoSessionHandle h);

// Writes v to an optional status out-parameter.
inline void setStatus(int32_t *status, int32_t v)
{
    if (status)
        *status = v;
}

// Runs f on the session for h under the core lock; onError (status -6) when there is none.
template <typename R, typename F>
R locked(PeltoSessionHandle h, int32_t *status, R onError, F f)
{
    std::lock_guard<std::recursive_mutex> lock(coreLock());
    Session *s = sessionFor(h);
    if (!s) {
        setStatus(status, PELTO_ERR_NO_SESSION);
        return onError;
    }
    setStatus(status, PELTO_OK);
    return f(*s);
}

// The server's clock as this process knows it: the machine's clock plus the
// offset last learned from the server (process-wide, atomic).
int64_t serverClock();
int64_t serverTimeOffset();
void setServerTimeOffset(int64_t offset);

// Builds the signed request text of WIRE.md, stamped with serverClock().
std::string envelope(const std::string &op, const std::string &dev, const Bytes &signSk, const json &body);
std::string envelopeText(const std::string &op, const std::string &dev, const Bytes &signSk,
                         const SecureString &bodyText);
// The signing key of the registration's new device when dev names it.
bool registrationSigningKey(const std::string &dev, Bytes &signSk);
std::string sessionRequest(Session &s, const std::string &op, const json &body);

// The local key's sealing of one value kind ('B' bytes, 'S' text, 'N' number, 'T' destruct state, 'K' key).
Bytes localSeal(const Session &s, char kind, const Bytes &plain);
bool localOpen(const Session &s, char kind, const Bytes &sealed, Bytes &plain);
Bytes localSealNumber(const Session &s, char kind, int64_t v);
bool localOpenNumber(const Session &s, char kind, const Bytes &sealed, int64_t &v);

// Saved-context wrapping key from the database key text.
Bytes contextWrapKey(const SecureString &dbKeyText, const std::string &uh);
// Key for what the account's own devices share (device names, linked IDs, contact backup).
Bytes accountInfoKey(const Bytes &userSeed, const char *purpose);

// Device certificate text, one-time key text.
std::string certText(const std::string &uh, const std::string &appId, const Bytes &dbk, const Bytes &dsk);
std::string otkText(const std::string &appId, int64_t id, const Bytes &pub);
Bytes signDetached(const Bytes &sk, const std::string &text);
bool verifyDetached(const Bytes &pk, const std::string &text, const Bytes &sig);

// Records.
PeltoUserStorage *newUserStorage(Session &s, const std::string &uid, const Bytes &upk);
void freeUserStorage(PeltoUserStorage *u);
void freeAppStorage(PeltoAppStorage *a);
void freeKeyRecord(PeltoKeyRecord *k);
PeltoKeyRecord *newKeyRecord(int64_t id, const Bytes &sk, const Bytes &pk, int64_t expire);
void clearPrivacy(PeltoPrivacyRecord &p);

} // namespace pcore

#endif
