/* PeltoCore: the core library. It holds every key and all cryptography of the
 * messenger, the login session and the registration, makes every request text
 * for the messaging server and reads every reply (wire format: WIRE.md).
 *
 * Conventions
 * - Status words: 1 success; 0 and -1 .. -31 errors (peltoIsError() != 0).
 * - Server codes: 0 accepted, otherwise the server's code.
 * - CF arguments stay the caller's. CF results of functions belong to the caller
 *   (release them), except activeSessionGetUsername, activeSessionGetAppID and
 *   getVersion, which the library keeps alive (for the whole session).
 * - Values inside records are the record's; free each record with its free function:
 *   by the address of the variable (which is set to NULL), arrays by value, except the
 *   inbox-meta array, which goes by address.
 * - Arrays of records are CF arrays without callbacks holding record pointers.
 * - Secrets are wiped from memory when they are freed. Nothing is logged. */
#ifndef PELTO_PELTOCORE_H
#define PELTO_PELTOCORE_H

#include "CFLite.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PELTOCORE_EXPORT __attribute__((visibility("default")))
#else
#define PELTOCORE_EXPORT
#endif

typedef uint32_t PeltoSessionHandle;      /* 0 = no session */
typedef uint32_t PeltoRegistrationHandle; /* 0 = no registration */

enum {
    PELTO_OK = 1,
    PELTO_ERR_INTERNAL = 0,
    PELTO_ERR_UNKNOWN = -1,
    PELTO_ERR_VALIDATION = -2,
    PELTO_ERR_REG_IN_PROGRESS = -3,
    PELTO_ERR_NO_REGISTRATION = -4,
    PELTO_ERR_SESSION_IN_PROGRESS = -5,
    PELTO_ERR_NO_SESSION = -6,
    PELTO_ERR_BAD_PASSWORD = -7,
    PELTO_ERR_SESSION_CORRUPT = -8,
    PELTO_ERR_NO_COMPOSE = -9,
    PELTO_ERR_NO_RECIPIENT = -10,
    PELTO_ERR_WRONG_COMPOSE_TYPE = -11,
    PELTO_ERR_BAD_TTL = -12,
    PELTO_ERR_TOO_MANY_ATTACHMENTS = -13,
    PELTO_ERR_NO_ATTACHMENT = -14,
    PELTO_ERR_EMPTY_MESSAGE = -15,
    PELTO_ERR_KEY_MISSING = -16,
    PELTO_ERR_NO_RECIPIENTS = -17,
    PELTO_ERR_SLOT_USED = -18,
    PELTO_ERR_DECRYPT = -19,
    PELTO_ERR_DECODE_EXISTS = -20,
    PELTO_ERR_NO_DECODE_CTX = -21,
    PELTO_ERR_NOT_INBOX = -22,
    PELTO_ERR_UNLOCK_FAILED = -23,
    PELTO_ERR_NOT_UNLOCKED = -24,
    PELTO_ERR_WRONG_CONTENT_KIND = -25,
    PELTO_ERR_CORRUPT_MESSAGE = -26,
    PELTO_ERR_NO_PRIVACY = -27,
    PELTO_ERR_NO_CONTACT_QUERY = -28,
    PELTO_ERR_NO_CONTACT_QUERY_RUNNING = -29,
    PELTO_ERR_NO_ENCODE_CTX = -30,
    PELTO_ERR_BAD_KEY_SIGNATURE = -31
};

/* ------------------------------------------------------------------ records */

typedef struct PeltoSavedCtx PeltoSavedCtx; /* opaque */

typedef struct {
    CFStringRef userIDHash; /* the blocked user's hash */
    CFStringRef userId;     /* the user's ID text, may be NULL */
} PeltoPrivacyEntry;

typedef struct {
    CFNumberRef time;  /* long: the list's time */
    CFNumberRef mode;  /* int: the privacy mode */
    CFArrayRef entries; /* PeltoPrivacyEntry* (no callbacks) */
} PeltoPrivacyRecord;

/* The session's active context; owned by the session. */
typedef struct {
    PeltoPrivacyRecord privacy;
} PeltoActiveContext;

typedef struct {
    CFNumberRef serverTime;        /* 0: long */
    CFNumberRef flag1;             /* 1: an upgrade is available */
    CFNumberRef flag2;             /* 2: an upgrade is required */
    CFNumberRef flag3;             /* 3: the password was changed on another device */
    CFNumberRef flag4;             /* 4: sync mode is on */
    CFNumberRef serverKeyCount;    /* 5 */
    CFNumberRef friendFinderLimit; /* 6 */
    CFNumberRef privacyListTime;   /* 7: long */
    CFStringRef receiptText;       /* 8 */
    CFArrayRef deleteMessageIds;   /* 9: CF strings (retaining array) */
    CFTypeRef unused10;
    CFTypeRef unused11;
    CFTypeRef unused12;
    CFNumberRef backupVersion;     /* 13 */
    CFNumberRef flag5;             /* 14 */
} PeltoLoginReceipt;

typedef struct {
    CFDataRef first;
    CFDataRef second;
} PeltoPasswordCache;

typedef struct {
    CFNumberRef identifier; /* long, increasing per device */
    CFDataRef privateKey;
    CFDataRef publicKey;
    CFNumberRef expireTime; /* long, 0 = none */
} PeltoKeyRecord;

typedef struct {
    CFArrayRef keys;     /* PeltoKeyRecord* (no callbacks) */
    CFStringRef upload;  /* request text for the key upload */
    CFNumberRef number;  /* long: the highest identifier made (the account's lastAPID) */
    uint8_t fallback;
} PeltoKeygenReceipt;

typedef struct {
    CFDataRef userName;
    CFDataRef appID;
    CFDataRef wsSeed;
    CFDataRef privateKey;
    CFDataRef ePrivateKey;
    CFNumberRef lastAPID; /* long */
    CFDataRef userSigningKey;
    CFStringRef requestText; /* the register request */
    CFArrayRef keys;         /* PeltoKeyRecord*; the first one is the fallback key */
} PeltoRegReceipt;

typedef struct {
    CFDataRef blob;
    CFStringRef request;
} PeltoComposeReceipt;

typedef struct {
    CFStringRef msgId;
    CFStringRef groupId;
    CFStringRef type;
    CFNumberRef timestamp; /* long */
    CFDataRef bodyText;
    CFNumberRef ttl;       /* long */
} PeltoOutboxMeta;

typedef struct {
    CFNumberRef timestamp; /* long */
    CFStringRef type;
    CFDataRef blob;        /* stored as the outbox's bodyText */
    CFStringRef tempMsgId;
    CFNumberRef ttl;       /* long */
} PeltoOutboxRecordMeta;

typedef struct {
    CFDataRef body; /* the encrypted message */
    PeltoOutboxRecordMeta meta;
} PeltoOutbox;

typedef struct {
    CFStringRef msgID;          /* 0: the server's message ID */
    CFStringRef msgIDs;         /* 1: the local ID (safe file name) */
    CFStringRef groupId;        /* 2 */
    CFStringRef type;           /* 3 */
    CFNumberRef timestamp;      /* 4: long */
    CFDataRef bodyText;         /* 5 */
    CFDataRef ch;               /* 6 */
    CFStringRef senderUserID;   /* 7 */
    CFStringRef senderAppID;    /* 8 */
    CFDataRef ttl;              /* 9: the sealed destruct state */
    CFDataRef ul;               /* 10 */
    CFNumberRef verifiedSender; /* 11: int */
    CFDataRef bEnc;             /* 12 */
    CFTypeRef unused13;
    CFNumberRef checkFlag;      /* 14: set for records made by the message check */
    CFTypeRef unused15;
    CFNumberRef msec;           /* 16: int */
} PeltoInboxMetaStorage;

typedef struct {
    CFDataRef bytes;
} PeltoAttachment;

typedef struct {
    void *owner;               /* 0 */
    CFStringRef appIDHash;     /* 1 */
    CFDataRef appIDSec;        /* 2 */
    CFDataRef pubKey;          /* 3: device box key (X25519) */
    CFDataRef pubKey2;         /* 4: device signing key (Ed25519) */
    CFDataRef ecSigningKeySig; /* 5: device certificate by the user's key */
    CFDataRef key1;            /* 6: one-time key identifier (decimal text) */
    CFDataRef key2;            /* 7: one-time public key */
    CFDataRef key4;            /* 8: the user's signing key */
    CFDataRef key3;            /* 9: one-time key signature */
    int32_t verified;          /* 10 */
} PeltoAppStorage;

typedef struct {
    void *core;                 /* 0 */
    CFDataRef userIDSec;        /* 1 */
    CFStringRef userIDHash;     /* 2 */
    CFDataRef userAlias;        /* 3 */
    CFStringRef userAliasHash;  /* 4 */
    CFMutableArrayRef apps;     /* 5: PeltoAppStorage* (no callbacks), or NULL */
    CFDataRef userNameSec;      /* 6 */
    CFDataRef userSigningKey;   /* 7 */
    CFDataRef uspsSec;          /* 8 */
    int32_t Verified;           /* 9 */
    int32_t isStarred;          /* 10 */
    int32_t isHidden;           /* 11 */
    CFDataRef picture;          /* 12 */
} PeltoUserStorage;

typedef struct {
    CFStringRef identifier;  /* 0: the user's hash (privacy lists) */
    CFStringRef userIDHash;  /* 1 */
    CFStringRef userId;      /* 2 */
    CFDataRef signingKey;    /* 3 */
    CFStringRef displayName; /* 4 */
} PeltoUserInternal;

typedef struct {
    CFStringRef text;
    int32_t kind; /* 1 e-mail, 2 phone */
    int32_t confirmed;
} PeltoLinkedIdRecord;

typedef struct {
    CFStringRef appId;
    CFStringRef second;   /* platform */
    CFStringRef name;
    CFStringRef detail;
    int32_t flag;         /* first element: sync mode; others: device active */
    CFNumberRef lastLogin; /* long */
    CFArrayRef linkedIds; /* first element only: PeltoLinkedIdRecord* (no callbacks) */
} PeltoUserSelf;

typedef struct {
    CFArrayRef users;    /* PeltoUserStorage* (no callbacks) */
    CFNumberRef version; /* long */
    CFDataRef sealed;    /* the sealed upload form */
} PeltoBackup;

typedef struct {
    CFArrayRef emails; /* CF strings (retaining array) */
    CFArrayRef phones; /* CF strings, E.164 */
    CFStringRef name;
    CFStringRef id;
} PeltoContactBookEntry;

typedef struct {
    PeltoUserStorage *storage; /* may be NULL */
    int32_t status;
} PeltoUserValidatorResult;

/* ---------------------------------------------------------- values, status */
PELTOCORE_EXPORT int32_t peltoIsError(int32_t status);
PELTOCORE_EXPORT int32_t intFromNumber(CFNumberRef number);
PELTOCORE_EXPORT CFNumberRef numberFromInt(int32_t value);
PELTOCORE_EXPORT CFNumberRef numberFromLong(int64_t value);
PELTOCORE_EXPORT CFStringRef getVersion(void);
PELTOCORE_EXPORT void startFipsMode(void);

/* ------------------------------------------------------------ machine clock */
/* The computer's clock in whole Unix seconds: the one reading of it for the
 * library and the program around it, so a test can move it (a source of its
 * own; NULL puts the system clock back). Any thread. */
typedef int64_t (*PeltoMachineClockSource)(void);
PELTOCORE_EXPORT int64_t peltoMachineTime(void);
PELTOCORE_EXPORT void peltoSetMachineClockSource(PeltoMachineClockSource source);

/* ------------------------------------------------------------- server clock */
/* Requests are signed, and message headers stamped, in the server's time: the
 * machine's clock plus an offset (server time - machine time, seconds) that
 * the library learns from the server (a login reply's "now", a time refusal's
 * "now"). Process-wide; any thread. */
PELTOCORE_EXPORT int64_t peltoServerTime(void);
PELTOCORE_EXPORT int64_t peltoServerTimeOffset(void);
/* Puts a remembered offset in place (an offline start), or 0. */
PELTOCORE_EXPORT void peltoSetServerTimeOffset(int64_t offset);
/* Learns the offset from a server time just read from a reply (ignored when <= 0). */
PELTOCORE_EXPORT void peltoNoteServerTime(int64_t serverTime);
/* 1: reply is a refusal of the request's time carrying the server's time, which is
 * noted and written to serverTime (may be NULL); 2: a time refusal without it;
 * 0: anything else. */
PELTOCORE_EXPORT int32_t peltoTimeRefusalCheck(CFDataRef reply, int64_t *serverTime);
/* The request text signed anew with a fresh time and nonce, same operation and
 * body, with the key of its "dev": the open session's device or the new device
 * of the registration in progress (unsigned requests stay unsigned). Only a
 * request that this key signed is signed again. NULL with status -2 for a text
 * that is no such request, -6 when no key of its dev is held. */
PELTOCORE_EXPORT CFStringRef peltoResignRequest(CFStringRef request, int32_t *status);

/* ----------------------------------------------------------- session, login */
PELTOCORE_EXPORT void initSavedCtxDisk(PeltoSavedCtx **ctx, CFDataRef userName, CFDataRef appID, CFDataRef wsSeed,
                                       CFDataRef privateKey, CFDataRef ePrivateKey, CFDataRef userSigningKey,
                                       CFNumberRef lastAPID);
PELTOCORE_EXPORT PeltoSessionHandle initSessionWithSavedCtxAndPasshash(PeltoSavedCtx *ctx, CFNumberRef option,
                                                                       CFStringRef sid, CFStringRef password,
                                                                       CFStringRef dbKeyText, int32_t *status);
PELTOCORE_EXPORT void freeSavedCtx(PeltoSavedCtx **ctx);
PELTOCORE_EXPORT int32_t logoutActiveSession(PeltoSessionHandle h);
PELTOCORE_EXPORT PeltoActiveContext *activeSessionGetActiveContext(PeltoSessionHandle h, int32_t *status);
PELTOCORE_EXPORT CFStringRef activeSessionGetUsername(PeltoSessionHandle h, int32_t *status);
PELTOCORE_EXPORT CFStringRef activeSessionGetAppID(PeltoSessionHandle h, int32_t *status);
PELTOCORE_EXPORT CFStringRef activeSessionLoginString(PeltoSessionHandle h, int32_t *status, CFStringRef pushId,
                                                      uint8_t relogin, CFArrayRef msgIds);
PELTOCORE_EXPORT PeltoLoginReceipt *peltoLoginProcessResult(PeltoSessionHandle h, CFDataRef reply, int32_t *serverCode);
PELTOCORE_EXPORT void freePeltoLoginReceipt(PeltoLoginReceipt **receipt);

/* ------------------------------------------------------------- registration */
PELTOCORE_EXPORT int32_t peltoInitRegistrationWithPasshash(PeltoRegistrationHandle *h, CFStringRef sid,
                                                           CFStringRef dbKeyText, uint8_t existingAccount);
PELTOCORE_EXPORT int32_t peltoUpdateRegistration(PeltoRegistrationHandle h, CFStringRef userId, CFStringRef password,
                                                 CFStringRef platform, CFStringRef deviceName);
PELTOCORE_EXPORT CFStringRef peltoCheckRegistrationString(PeltoRegistrationHandle h, int32_t *status);
PELTOCORE_EXPORT int32_t peltoRegistrationProcessResult(CFDataRef reply);
PELTOCORE_EXPORT PeltoRegReceipt *peltoCommitRegistration(PeltoRegistrationHandle h, int32_t *status);
PELTOCORE_EXPORT void freePeltoRegReceipt(PeltoRegReceipt **receipt);
PELTOCORE_EXPORT int32_t peltoCloseRegistration(PeltoRegistrationHandle *h);

/* -------------------------------------------------- password cache, change */
PELTOCORE_EXPORT PeltoPasswordCache *activeSessionCreatePasswordCache(PeltoSessionHandle h, CFStringRef password,
                                                                      int32_t *status);
PELTOCORE_EXPORT void freePasswordCache(PeltoPasswordCache **cache);
/* Works without a session; the two blocks may come in either order. */
PELTOCORE_EXPORT CFStringRef activeSessionGetPasswordWithCache(PeltoSessionHandle h, CFDataRef block1, CFDataRef block2,
                                                               CFStringRef sid, int32_t *status);
PELTOCORE_EXPORT CFStringRef activeSessionPasswordChangeFromOtherDeviceString(PeltoSessionHandle h,
                                                                              CFStringRef newPassword,
                                                                              CFStringRef deviceDetail);
PELTOCORE_EXPORT CFStringRef activeSessionInitPasswordChangeString(PeltoSessionHandle h, CFStringRef oldPassword,
                                                                   CFStringRef newPassword, CFStringRef deviceDetail,
                                                                   CFArrayRef linkedIds, CFArrayRef userStorages,
                                                                   CFNumberRef backupVersion, CFDataRef *extra);
PELTOCORE_EXPORT int32_t peltoProcessResultZeroType(CFDataRef reply);
PELTOCORE_EXPORT int32_t activeSessionCommitPasswordChange(PeltoSessionHandle h);
PELTOCORE_EXPORT int32_t activeSessionAbandonPasswordChange(void);

/* ------------------------------------------------ database key, local crypto */
/* 64 hex digits from the password and the user's SID text (Argon2id). */
PELTOCORE_EXPORT CFStringRef getDatabaseKey(int32_t *status, CFStringRef password, CFStringRef sid);
PELTOCORE_EXPORT CFStringRef getDatabasePath(int32_t *status, CFStringRef password, CFStringRef sid, CFStringRef name);
/* Authenticated encryption of data under key; decode gives NULL for a wrong key or damaged input. */
PELTOCORE_EXPORT CFDataRef encodePlainText(CFDataRef data, CFDataRef key);
PELTOCORE_EXPORT CFDataRef decodeCipherText(CFDataRef cipher, CFDataRef key);
PELTOCORE_EXPORT CFDataRef randomLocalKey(void);
PELTOCORE_EXPORT CFStringRef dataToHex(CFDataRef data);
PELTOCORE_EXPORT CFDataRef activeSessionEncryptBytes(PeltoSessionHandle h, CFDataRef data, int32_t *status);
PELTOCORE_EXPORT CFDataRef activeSessionDecryptBytes(PeltoSessionHandle h, CFDataRef data, int32_t *status);
PELTOCORE_EXPORT CFDataRef activeSessionEncryptString(PeltoSessionHandle h, CFStringRef text, int32_t *status);
PELTOCORE_EXPORT CFStringRef activeSessionDecryptString(PeltoSessionHandle h, CFDataRef data, int32_t *status);
PELTOCORE_EXPORT CFDataRef activeSessionEncryptNumber(PeltoSessionHandle h, CFNumberRef number, int32_t *status);
/* fallback may be NULL; it is returned (as a new number) when data is NULL or empty. */
PELTOCORE_EXPORT CFNumberRef activeSessionDecryptNumber(PeltoSessionHandle h, CFDataRef data, CFNumberRef fallback,
                                                        int32_t *status);

/* ----------------------------------------------------------------- encoding */
PELTOCORE_EXPORT CFStringRef activeSessionBeginEncode(PeltoSessionHandle h, int32_t kind, CFStringRef groupId,
                                                      int32_t *status);
PELTOCORE_EXPORT int32_t activeSessionEncodeSetText(PeltoSessionHandle h, CFStringRef text, CFStringRef ctxId);
PELTOCORE_EXPORT int32_t activeSessionEncodeSetAudio(PeltoSessionHandle h, CFDataRef audio, CFStringRef ctxId);
PELTOCORE_EXPORT int32_t activeSessionEncodeSetTTL(PeltoSessionHandle h, CFNumberRef ttl, CFStringRef ctxId);
PELTOCORE_EXPORT int32_t activeSessionEncodeAddAttachment(PeltoSessionHandle h, CFDataRef bytes, int32_t kind,
                                                          CFNumberRef slot, CFStringRef ctxId);
PELTOCORE_EXPORT int32_t activeSessionEncodeAddRecipient(PeltoSessionHandle h, PeltoUserStorage *user,
                                                         CFStringRef ctxId);
PELTOCORE_EXPORT int32_t activeSessionEncodeSetBccMode(PeltoSessionHandle h, int32_t bcc, CFStringRef ctxId);
PELTOCORE_EXPORT int32_t activeSessionEncodeRemoveAttachment(PeltoSessionHandle h, CFNumberRef slot, CFStringRef ctxId);
PELTOCORE_EXPORT int32_t activeSessionEndEncode(PeltoSessionHandle h, CFStringRef ctxId);
/* Binds the context to a stored outbox that is sent again (its temporary
   message ID): the post keeps the post ID chosen when the outbox was made, so
   the server answers a repeat with its first reply. -2 for an ID the core
   did not make. */
PELTOCORE_EXPORT int32_t activeSessionEncodeSetOutboxId(PeltoSessionHandle h, CFStringRef tempMsgId,
                                                        CFStringRef ctxId);
PELTOCORE_EXPORT PeltoOutbox *activeSessionEncodeGetOutbox(PeltoSessionHandle h, int32_t *status, CFNumberRef time,
                                                           CFStringRef ctxId);
PELTOCORE_EXPORT PeltoComposeReceipt *activeSessionEncodeGetReceipt(PeltoSessionHandle h, int32_t *status,
                                                                    CFNumberRef time, CFStringRef ctxId);
PELTOCORE_EXPORT CFStringRef peltoPostMessageResult(PeltoSessionHandle h, CFDataRef reply, int32_t *status,
                                                    int32_t *serverCode);
/* The server's stamp of an accepted post (its second and millisecond): 1 when
 * the reply holds one, else 0 and nothing is written. */
PELTOCORE_EXPORT int32_t peltoPostMessageStamp(CFDataRef reply, int64_t *second, int32_t *msec);
PELTOCORE_EXPORT void initPeltoOutboxMeta(CFStringRef msgId, CFStringRef groupId, CFStringRef type,
                                          CFNumberRef timestamp, CFDataRef bodyText, CFNumberRef ttl,
                                          PeltoOutboxMeta **out);
PELTOCORE_EXPORT void freePeltoOutboxMeta(PeltoOutboxMeta **meta);
PELTOCORE_EXPORT void freePeltoOutbox(PeltoOutbox **outbox);
PELTOCORE_EXPORT void freePeltoComposeReceipt(PeltoComposeReceipt **receipt);

/* ----------------------------------------------------- check, decoding, acks */
PELTOCORE_EXPORT CFStringRef activeSessionMessageCheckString(PeltoSessionHandle h, int32_t *status);
PELTOCORE_EXPORT CFMutableArrayRef peltoMessageCheckResults(PeltoSessionHandle h, CFDataRef reply, int32_t *status,
                                                            int32_t *serverCode);
PELTOCORE_EXPORT void initPeltoInboxMetaStorage(CFStringRef msgIDs, CFStringRef msgID, CFStringRef groupId,
                                                CFNumberRef timestamp, CFNumberRef msec, CFStringRef type,
                                                CFDataRef bodyText, CFDataRef ch, CFStringRef senderUserID,
                                                CFStringRef senderAppID, CFDataRef ttl, CFDataRef ul,
                                                PeltoActiveContext *context, CFNumberRef verifiedSender,
                                                CFDataRef bEnc, PeltoInboxMetaStorage **out);
PELTOCORE_EXPORT void freeInboxMetaStorage(PeltoInboxMetaStorage **meta);
PELTOCORE_EXPORT void freeInboxMetaStorageArray(CFMutableArrayRef *array);
/* meta is a PeltoInboxMetaStorage* (incoming 1) or a PeltoOutboxMeta* (incoming 0). */
PELTOCORE_EXPORT int32_t activeSessionOpenDecodeCtx(PeltoSessionHandle h, void *meta, int32_t incoming, CFDataRef body);
PELTOCORE_EXPORT CFStringRef activeSessionDecodeCachedText(PeltoSessionHandle h, CFDataRef cached, int32_t withId,
                                                           CFStringRef msgId, int32_t *status);
PELTOCORE_EXPORT CFDataRef activeSessionDecodeCtxGetAudioBody(PeltoSessionHandle h, CFStringRef msgId, int32_t *status);
PELTOCORE_EXPORT int32_t activeSessionDecodeCtxGetNumAttach(PeltoSessionHandle h, CFStringRef msgId, int32_t *status);
PELTOCORE_EXPORT PeltoAttachment *activeSessionDecodeCtxGetAttach(PeltoSessionHandle h, CFStringRef msgId,
                                                                  CFNumberRef index, int32_t *status);
PELTOCORE_EXPORT void peltoAttachmentFree(PeltoAttachment **attachment);
PELTOCORE_EXPORT int32_t activeSessionCloseDecodeCtx(PeltoSessionHandle h, CFStringRef msgId);
/* For tests: how many decode contexts the session holds open (-6 without a session). */
PELTOCORE_EXPORT int32_t activeSessionOpenDecodeCtxCount(PeltoSessionHandle h);
PELTOCORE_EXPORT CFStringRef activeSessionGetObscureMsgID(PeltoSessionHandle h, int32_t *status);
PELTOCORE_EXPORT CFStringRef activeSessionAckDownloadString(PeltoSessionHandle h, CFArrayRef msgIds, int32_t *status);
PELTOCORE_EXPORT CFStringRef activeSessionDownloadMsgString(PeltoSessionHandle h, int32_t *status, CFStringRef msgId);
/* 0 when the reply is a message body; otherwise the server code (16: gone). */
PELTOCORE_EXPORT int32_t peltoMsgDownloadErrorCheck(PeltoSessionHandle h, CFDataRef reply, int32_t *unused);
PELTOCORE_EXPORT CFStringRef activeSessionAckMsgOpenString(PeltoSessionHandle h, CFStringRef msgId,
                                                           CFNumberRef destructTime, int32_t *status);
/* The destruct time the server holds (long; 0 = none); err = server code, second = core status. */
PELTOCORE_EXPORT CFNumberRef peltoOpenMsgAckResult(PeltoSessionHandle h, CFDataRef reply, int32_t *err,
                                                   int32_t *second);
PELTOCORE_EXPORT int32_t activeSessionDecodeGetMeta(PeltoSessionHandle h, PeltoInboxMetaStorage *meta);
PELTOCORE_EXPORT int32_t activeSessionDecodeGetUnlockMeta(PeltoSessionHandle h, PeltoInboxMetaStorage *meta,
                                                          CFNumberRef now);
PELTOCORE_EXPORT int32_t activeSessionUpdateDestructTime(PeltoSessionHandle h, PeltoInboxMetaStorage *meta,
                                                         CFNumberRef time);
/* Sets meta->verifiedSender: 1 when the message's signature verifies under app's key
 * (and app's certificate under the user's key, when held); 2 when it does not or app
 * is NULL (fetch the sender's keys again). */
PELTOCORE_EXPORT int32_t activeSessionDecodeVerifySender(PeltoSessionHandle h, PeltoInboxMetaStorage *meta,
                                                         PeltoAppStorage *app);
/* The destruct state held (sealed) in meta->ttl: -(3 + T) locked with time to live T,
 * -2 opened without a time, -3 destroyed, > 0 the app-clock time of destruction. */
PELTOCORE_EXPORT CFNumberRef activeSessionDecodeDestructTime(PeltoSessionHandle h, PeltoInboxMetaStorage *meta,
                                                             int32_t *status);
/* > 0: the one-time key the message was sealed for; -1: this device's own key, no key
 * pair needed; 0: the message names no key of this device. */
PELTOCORE_EXPORT CFNumberRef activeSessionDecodeCtxGetKeyID(PeltoSessionHandle h, CFStringRef msgId, int32_t *status);
PELTOCORE_EXPORT int32_t activeSessionSetDecodeCtxKey(PeltoSessionHandle h, CFStringRef msgId, CFDataRef privateKey,
                                                      CFDataRef publicKey);
PELTOCORE_EXPORT int32_t activeSessionDecodeCtxUnlock(PeltoSessionHandle h, CFStringRef msgId,
                                                      PeltoInboxMetaStorage *meta);
PELTOCORE_EXPORT CFMutableArrayRef activeSessionDecodeGetUsers(PeltoSessionHandle h, CFStringRef msgId,
                                                               PeltoInboxMetaStorage *meta, int32_t *status);
PELTOCORE_EXPORT int32_t activeSessionDecodeCheckHMAC(PeltoSessionHandle h, CFStringRef msgId, PeltoUserStorage *sender);
PELTOCORE_EXPORT PeltoOutbox *activeSessionDecodeConvertOutbox(PeltoSessionHandle h, CFStringRef msgId,
                                                               CFNumberRef timestamp, CFStringRef type,
                                                               int32_t *status);

/* ----------------------------------------------------------- users, devices */
PELTOCORE_EXPORT void initPeltoApp(PeltoAppStorage **out, PeltoActiveContext *context, CFDataRef appIDSec,
                                   CFStringRef appIDHash, CFDataRef pubKey, CFDataRef pubKey2,
                                   CFDataRef ecSigningKeySig, CFDataRef key1, CFDataRef key2, CFDataRef key4,
                                   CFDataRef key3);
PELTOCORE_EXPORT void freePeltoAppStorage(PeltoAppStorage **app);
PELTOCORE_EXPORT CFStringRef activeSessionGenerateVGroupID(PeltoSessionHandle h, CFArrayRef users, int32_t *status);
PELTOCORE_EXPORT CFStringRef activeSessionGetSecureAlias(PeltoSessionHandle h, int32_t *status, CFStringRef id);
PELTOCORE_EXPORT PeltoUserStorage *activeSessionCreateUserWithUsername(PeltoSessionHandle h, CFStringRef id,
                                                                       int32_t *status);
PELTOCORE_EXPORT PeltoUserStorage *activeSessionGetSelfUser(PeltoSessionHandle h, int32_t *status);
PELTOCORE_EXPORT PeltoUserStorage *activeSessionImportUserStorage(PeltoSessionHandle h, CFStringRef userIDHash,
                                                                  CFDataRef userIDSec, CFDataRef userAlias,
                                                                  CFDataRef userNameSec, CFStringRef userAliasHash,
                                                                  CFDataRef userSigningKey, CFDataRef uspsSec,
                                                                  CFDataRef picture, int32_t *status);
PELTOCORE_EXPORT PeltoUserStorage *initPeltoUserStorageUserAlias(PeltoPrivacyEntry *entry, void *unused1,
                                                                 void *unused2, void *unused3, void *unused4,
                                                                 PeltoActiveContext *context);
PELTOCORE_EXPORT PeltoUserInternal *activeSessionDecodeUser(PeltoSessionHandle h, PeltoUserStorage *user,
                                                            int32_t *status);
// The user's identity texts, both from one fingerprint of the user's ID and
// signing key: the short one is 26 lower-case hex digits, the long one the
// whole fingerprint (64 hex digits in groups of four); the short one is the
// beginning of the long one without its blanks.
PELTOCORE_EXPORT CFStringRef activeSessionGetUserIdentityShort(PeltoSessionHandle h, PeltoUserStorage *user,
                                                               int32_t *status);
PELTOCORE_EXPORT CFStringRef activeSessionGetUserIdentityLong(PeltoSessionHandle h, PeltoUserStorage *user,
                                                              int32_t *status);
PELTOCORE_EXPORT PeltoUserInternal *convertStorageToInternal(PeltoUserStorage *user);
PELTOCORE_EXPORT void PeltoUserStorageFree(PeltoUserStorage **user);
PELTOCORE_EXPORT void PeltoUserStorageFreeArray(CFArrayRef users);
PELTOCORE_EXPORT void PeltoUserInternalFree(PeltoUserInternal **user);

/* ---------------------------------------------------------- user validation */
PELTOCORE_EXPORT int32_t activeSessionBeginUserValidationUpdate(PeltoSessionHandle h, CFArrayRef users,
                                                                CFStringRef validationId, int32_t updateFlag);
/* kind: 1 user ID, 2 e-mail, 3 phone. */
PELTOCORE_EXPORT int32_t activeSessionBeginUserValidationSearch(PeltoSessionHandle h, CFStringRef searchText,
                                                                CFNumberRef searchKind, CFStringRef validationId);
PELTOCORE_EXPORT CFStringRef activeSessionGetUserValidationString(PeltoSessionHandle h, CFStringRef validationId,
                                                                  int32_t *status);
PELTOCORE_EXPORT CFMutableArrayRef peltoUserValidationResults(PeltoSessionHandle h, CFStringRef validationId,
                                                              CFDataRef reply, int32_t *status, int32_t *serverCode);
PELTOCORE_EXPORT void freePeltoUserValidatorResultArray(CFArrayRef results);

/* ------------------------------------------------------------ privacy lists */
/* With isUserRecord 1, user is the identifier (CF string) from the internal form;
 * with 0 it is a user ID text. */
PELTOCORE_EXPORT CFStringRef activeSessionBlockUserString(PeltoSessionHandle h, CFStringRef user, int32_t isUserRecord,
                                                          int32_t *status);
PELTOCORE_EXPORT CFStringRef activeSessionUnblockUserString(PeltoSessionHandle h, CFStringRef user,
                                                            int32_t isUserRecord, int32_t *status);
PELTOCORE_EXPORT CFStringRef activeSessionUpdatePListString(PeltoSessionHandle h, int32_t *status);
PELTOCORE_EXPORT CFStringRef activeSessionSwitchPModeString(PeltoSessionHandle h, int32_t mode, int32_t *status);
PELTOCORE_EXPORT int32_t activeSessionResetPrivacyTimestamp(PeltoSessionHandle h);
/* Returns the server code (0, 21 out of date, ...). selector: 1 add (block), 0 remove. */
PELTOCORE_EXPORT int32_t peltoPrivacyProcessAddRemoveUser(PeltoSessionHandle h, CFDataRef reply, PeltoUserStorage *user,
                                                          uint8_t selector, int32_t *status);
PELTOCORE_EXPORT int32_t peltoGetPrivacyFuncStatus(PeltoSessionHandle h, CFDataRef reply, int32_t *status);
PELTOCORE_EXPORT int32_t peltoParsePrivacyList(PeltoSessionHandle h, CFDataRef reply, int32_t *status);
PELTOCORE_EXPORT int32_t activeSessionImportPrivacyMan(PeltoSessionHandle h, CFNumberRef lastUpdate, int32_t type,
                                                       CFArrayRef identifiers);

/* --------------------------------------------------- contact backup, search */
PELTOCORE_EXPORT CFStringRef activeSessionGetBackupString(PeltoSessionHandle h, int32_t *status);
PELTOCORE_EXPORT PeltoBackup *activeSessionCreateBackup(PeltoSessionHandle h, CFArrayRef users, CFNumberRef version);
PELTOCORE_EXPORT CFDataRef activeSessionGetBackupUploadData(PeltoSessionHandle h, PeltoBackup *backup);
PELTOCORE_EXPORT CFStringRef activeSessionSetBackupString(PeltoSessionHandle h, CFDataRef data, CFNumberRef version);
PELTOCORE_EXPORT PeltoBackup *peltoProcessBackupResult(PeltoSessionHandle h, CFDataRef reply, int32_t *err,
                                                       int32_t *second);
PELTOCORE_EXPORT void freePeltoBackup(PeltoBackup **backup);
PELTOCORE_EXPORT void initContactBookEntry(PeltoContactBookEntry **out, CFArrayRef emails, CFArrayRef phones,
                                           CFStringRef name, CFStringRef id);
PELTOCORE_EXPORT void freeContactBookEntry(PeltoContactBookEntry **entry);
PELTOCORE_EXPORT void freeContactBookEntryArray(CFArrayRef entries);
PELTOCORE_EXPORT CFStringRef activeSessionContactQueryString(PeltoSessionHandle h, PeltoContactBookEntry *entry,
                                                             CFStringRef text, int32_t *status);
PELTOCORE_EXPORT CFStringRef activeSessionContactScanString(PeltoSessionHandle h, CFArrayRef entries, CFStringRef text,
                                                            int32_t *status);
PELTOCORE_EXPORT CFMutableArrayRef peltoContactQueryProcessResult(PeltoSessionHandle h, CFDataRef reply,
                                                                  CFStringRef text, int32_t *err, int32_t *second);

/* --------------------------------------------------- key generation, upload */
PELTOCORE_EXPORT PeltoKeygenReceipt *activeSessionGenerateEcKeys(PeltoSessionHandle h, CFNumberRef count,
                                                                 uint8_t fallback, uint8_t flag2, CFNumberRef number,
                                                                 CFNumberRef time);
PELTOCORE_EXPORT void freeKeygenReceipt(PeltoKeygenReceipt **receipt);
PELTOCORE_EXPORT int32_t peltoGetKeyUploadResult(PeltoSessionHandle h, CFDataRef reply, int32_t *status);

/* ------------------------------------------- account, sync, suspend, ID link */
PELTOCORE_EXPORT CFStringRef activeSessionGetSelfQueryString(PeltoSessionHandle h, int32_t *status);
PELTOCORE_EXPORT CFArrayRef peltoSelfQueryResult(PeltoSessionHandle h, CFDataRef reply, int32_t *serverCode,
                                                 int32_t *status);
PELTOCORE_EXPORT void freePeltoUserSelfArray(CFArrayRef users);
PELTOCORE_EXPORT CFStringRef activeSessionSyncStatusString(PeltoSessionHandle h, uint8_t on, int32_t *status);
PELTOCORE_EXPORT int32_t peltoSyncStatusResult(PeltoSessionHandle h, CFDataRef reply, int32_t *unused);
PELTOCORE_EXPORT CFStringRef activeSessionSuspendDeviceString(PeltoSessionHandle h, CFStringRef appId, int32_t *status);
PELTOCORE_EXPORT int32_t peltoSuspendDeviceResult(PeltoSessionHandle h, CFDataRef reply, int32_t *status);
/* kind 1 e-mail, 2 phone; link 0 add, 1 remove. */
PELTOCORE_EXPORT CFStringRef activeSessionIDConnectString(PeltoSessionHandle h, CFStringRef id, int32_t kind,
                                                          int32_t link, int32_t *status);
PELTOCORE_EXPORT int32_t peltoIDConnectResult(PeltoSessionHandle h, CFDataRef reply, int32_t *unused);
PELTOCORE_EXPORT CFStringRef activeSessionSuspendAccountString(PeltoSessionHandle h, CFStringRef password,
                                                               int32_t *status);
PELTOCORE_EXPORT CFStringRef suspendAccountStringExternal(CFStringRef userId, CFStringRef password, CFStringRef sid,
                                                          int32_t *status);

#ifdef __cplusplus
}
#endif

#endif
