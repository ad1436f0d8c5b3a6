#pragma once
// What the client, the server and the tests all speak on the wire: the
// endpoint paths below the base path, the multipart form's field names and
// the result codes of the replies. WIRE.md beside this folder describes
// the texts that travel in these fields.
// Header only: the server and its tests use it through the pelto_wire
// target without linking the core library.

#include <array>

namespace PeltoWire {

// Every endpoint lives below this path on the server.
inline constexpr const char *basePath = "/service/110/src";

namespace Path {
inline constexpr const char *newMessageCheck = "/newMessageCheck.php";
inline constexpr const char *postMessage = "/postMessage.php";
inline constexpr const char *getUserInfo = "/getUserInfo.php";
inline constexpr const char *getUserInfoSingle = "/getUserInfoSingle.php";
inline constexpr const char *downloadMessage = "/downloadMessage.php";
inline constexpr const char *doLogin = "/doLogin.php";
inline constexpr const char *registerUserCheck = "/registerUserCheck.php";
inline constexpr const char *registerUser = "/registerUser.php";
inline constexpr const char *getWhitelist = "/getWhitelist.php";
inline constexpr const char *setWhitelist = "/setWhitelist.php";
inline constexpr const char *setUserProperty = "/setUserProperty.php";
inline constexpr const char *getSelfInfo = "/getSelfInfo.php";
inline constexpr const char *doSuspend = "/doSuspend.php";
inline constexpr const char *linkExternalID = "/linkExternalID.php";
inline constexpr const char *getContacts = "/getContacts.php";
inline constexpr const char *setContacts = "/setContacts.php";
inline constexpr const char *ackMessage = "/ackMessage.php";
inline constexpr const char *getXUsers = "/getXUsers.php";
inline constexpr const char *rotateKey = "/rotateKey.php";
inline constexpr const char *setUserSig = "/setUserSig.php";
inline constexpr const char *doKill = "/doKill.php";
inline constexpr const char *doChangePw = "/doChangePw.php";
inline constexpr const char *doKillx = "/doKillx.php";
inline constexpr const char *getEnv = "/getEnv.php";
} // namespace Path

// The 24 endpoints in the client's endpoint-number order.
inline constexpr std::array<const char *, 24> endpoints = {
    Path::newMessageCheck, Path::postMessage,    Path::getUserInfo,       Path::getUserInfoSingle,
    Path::downloadMessage, Path::doLogin,        Path::registerUserCheck, Path::registerUser,
    Path::getWhitelist,    Path::setWhitelist,   Path::setUserProperty,   Path::getSelfInfo,
    Path::doSuspend,       Path::linkExternalID, Path::getContacts,       Path::setContacts,
    Path::ackMessage,      Path::getXUsers,      Path::rotateKey,         Path::setUserSig,
    Path::doKill,          Path::doChangePw,     Path::doKillx,           Path::getEnv,
};

// The parts of the posted multipart form.
namespace Field {
inline constexpr const char *jsonSecure = "json_secure";   // the core library's request text
inline constexpr const char *jsonId = "json_id";           // the installation's app ID
inline constexpr const char *blob = "blob";                // opaque bytes
} // namespace Field

// Result codes in the replies; the client turns them into texts with its
// server-code table.
namespace Code {
enum : int {
    Ok = 0,
    DatabaseError = 1,
    InvalidId = 2,
    IdSuspended = 3,
    AccountSuspended = 4,
    DeviceNotInAccount = 5,
    UsernameInUse = 6,
    AppExists = 7,
    DeviceIdChanged = 8,
    ValidationError = 9,
    PrivacyNotAllowed = 10,
    NotAcceptingFromYou = 11,
    SyncNotEnabled = 12,
    InvalidLogin = 13,
    SyncAttemptsExceeded = 14,
    RegistrationContinue = 15,
    Empty = 16,               // empty user list; also: message gone
    DecryptionError = 17,
    RateLimit = 18,           // too many wrong password verifiers; "retryAfter" says when to try again
    DeviceBanned = 19,
    CacheOk = 20,
    PrivacyListOutOfDate = 21,
    OwnUsernameSearch = 22,
    MaxKeys = 23,
    NotActiveUser = 24,
    DroppedEntry = 27,
};
} // namespace Code

} // namespace PeltoWire
