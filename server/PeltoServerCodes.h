#pragma once
// Result codes the messaging server puts in its replies; the client turns them
// into texts with its server-code table.

namespace PeltoServerCode {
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
    RateLimit = 18,
    DeviceBanned = 19,
    CacheOk = 20,
    PrivacyListOutOfDate = 21,
    OwnUsernameSearch = 22,
    MaxKeys = 23,
    NotActiveUser = 24,
    DroppedEntry = 27,
};
}
