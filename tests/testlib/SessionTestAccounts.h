#ifndef SESSIONTESTACCOUNTS_H
#define SESSIONTESTACCOUNTS_H

// Accounts registered through the core with an in-process fake server, so a
// test can log one in through the session context, and a second account can
// send it messages through the real core. Only one core session is open at
// a time (the core's rule): open the sender's, send, log it out.

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <QString>

#include "testlib/FakeServer.h"
#include "app/PeltoCoreBridge.h"
#include "db/PeltoAccount.h"
#include "db/PeltoKeyPair.h"

namespace SessionTest {

struct RegisteredAccount
{
    QString userId;
    QString password;
    QString dbKey;
    QString sid;
    QByteArray userName, appID, wsSeed, privateKey, ePrivateKey, userSigningKey;
    qint64 lastAPID = 0;
    // The fallback key uploaded at registration.
    qint64 keyId = 0;
    QByteArray keyPrivate, keyPublic;
};

inline QByteArray serverReply(FakeServer &server, const QString &request, const QByteArray &blob = QByteArray())
{
    return QByteArray::fromStdString(server.handle(request.toStdString(), blob.toStdString()));
}

// With `existing`, adds a device to an account that the server knows.
inline RegisteredAccount registerAccount(FakeServer &server, const QString &userId, const QString &password,
                                         const QString &sid, bool existing = false)
{
    RegisteredAccount a;
    a.userId = userId;
    a.password = password;
    a.sid = sid;
    a.dbKey = coreRandomKeyText();
    CFStringRef sidCF = cfStringFromString(sid), keyCF = cfStringFromString(a.dbKey);
    CFStringRef userCF = cfStringFromString(userId), passwordCF = cfStringFromString(password);
    CFStringRef platformCF = cfStringFromString(QStringLiteral("Linux"));
    CFStringRef deviceCF = cfStringFromString(QStringLiteral("Desktop test"));
    PeltoRegistrationHandle reg = 0;
    int32_t st = peltoInitRegistrationWithPasshash(&reg, sidCF, keyCF, existing ? 1 : 0);
    if (st == 1)
        st = peltoUpdateRegistration(reg, userCF, passwordCF, platformCF, deviceCF);
    if (st == 1) {
        const QString check = stringFromCFString(peltoCheckRegistrationString(reg, &st), true);
        CFDataRef replyCF = cfDataFromByteArray(serverReply(server, check));
        peltoRegistrationProcessResult(replyCF);
        releaseCFValues({replyCF});
    }
    PeltoRegReceipt *r = st == 1 ? peltoCommitRegistration(reg, &st) : nullptr;
    peltoCloseRegistration(&reg);
    if (r && st == 1) {
        a.userName = byteArrayFromCFData(r->userName, false);
        a.appID = byteArrayFromCFData(r->appID, false);
        a.wsSeed = byteArrayFromCFData(r->wsSeed, false);
        a.privateKey = byteArrayFromCFData(r->privateKey, false);
        a.ePrivateKey = byteArrayFromCFData(r->ePrivateKey, false);
        a.userSigningKey = byteArrayFromCFData(r->userSigningKey, false);
        a.lastAPID = cfNumberToLong(r->lastAPID, false);
        if (r->keys && CFArrayGetCount(r->keys) > 0) {
            const auto *k = static_cast<const PeltoKeyRecord *>(CFArrayGetValueAtIndex(r->keys, 0));
            a.keyId = cfNumberToLong(k->identifier, false);
            a.keyPrivate = byteArrayFromCFData(k->privateKey, false);
            a.keyPublic = byteArrayFromCFData(k->publicKey, false);
        }
        CFDataRef replyCF = cfDataFromByteArray(serverReply(server, stringFromCFString(r->requestText, false)));
        peltoRegistrationProcessResult(replyCF);
        releaseCFValues({replyCF});
    }
    if (r)
        freePeltoRegReceipt(&r);
    releaseCFValues({sidCF, keyCF, userCF, passwordCF, platformCF, deviceCF});
    return a;
}

// The account row as a registration leaves it (saved as row 1 of an open,
// empty database), with its fallback key pair stored.
inline PeltoCore::PeltoAccount *storeAccount(const RegisteredAccount &a, qint64 keyTimestamp)
{
    auto *account = new PeltoCore::PeltoAccount;
    account->userName = a.userName;
    account->appID = a.appID;
    account->wsSeed = a.wsSeed;
    account->privateKey = a.privateKey;
    account->ePrivateKey = a.ePrivateKey;
    account->userSigningKey = a.userSigningKey;
    account->lastAPID = a.lastAPID;
    account->afEnable = false;
    account->modified = true;
    account->save();
    PeltoCore::PeltoKeyPair *key = PeltoCore::PeltoKeyPair::PeltoKeyPairFromValues(
        true, 0, a.keyId, a.keyPrivate, a.keyPublic, keyTimestamp);
    key->threshold = 20;
    key->save();
    delete key;
    return account;
}

// A raw core session of the account (for the sending side).
inline quint32 openSession(const RegisteredAccount &a, int *status)
{
    CFDataRef un = cfDataFromByteArray(a.userName), ap = cfDataFromByteArray(a.appID),
              ws = cfDataFromByteArray(a.wsSeed), pk = cfDataFromByteArray(a.privateKey),
              ep = cfDataFromByteArray(a.ePrivateKey), us = cfDataFromByteArray(a.userSigningKey);
    CFNumberRef last = cfNumberFromLong(a.lastAPID);
    PeltoSavedCtx *ctx = nullptr;
    initSavedCtxDisk(&ctx, un, ap, ws, pk, ep, us, last);
    releaseCFValues({un, ap, ws, pk, ep, us, last});
    CFNumberRef option = numberFromLong(260);
    CFStringRef sidCF = cfStringFromString(a.sid), pwCF = cfStringFromString(a.password),
                keyCF = cfStringFromString(a.dbKey);
    int32_t st = 0;
    const quint32 h = initSessionWithSavedCtxAndPasshash(ctx, option, sidCF, pwCF, keyCF, &st);
    releaseCFValues({option, sidCF, pwCF, keyCF});
    if (ctx)
        freeSavedCtx(&ctx);
    *status = st;
    return h;
}

// The user that the server finds for userId, with its devices (the caller
// frees it with PeltoUserStorageFree), or null.
inline PeltoUserStorage *validateUser(FakeServer &server, quint32 h, const QString &userId)
{
    CFStringRef q = cfStringFromString(userId), id = cfStringFromString(QStringLiteral("v-") + userId);
    CFNumberRef kind = numberFromInt(1);
    PeltoUserStorage *user = nullptr;
    int32_t st = activeSessionBeginUserValidationSearch(h, q, kind, id);
    if (st == 1) {
        const QString request = stringFromCFString(activeSessionGetUserValidationString(h, id, &st), true);
        CFDataRef replyCF = cfDataFromByteArray(serverReply(server, request));
        int32_t code = -1;
        CFMutableArrayRef results = peltoUserValidationResults(h, id, replyCF, &st, &code);
        releaseCFValues({replyCF});
        if (results && CFArrayGetCount(results) == 1) {
            auto *r = static_cast<PeltoUserValidatorResult *>(const_cast<void *>(CFArrayGetValueAtIndex(results, 0)));
            user = r->storage;
            r->storage = nullptr;
        }
        if (results)
            freePeltoUserValidatorResultArray(results);
    }
    releaseCFValues({q, id, kind});
    return user;
}

// Sends a text message from the open session h to the users of `to` (the
// conversation is the first one's; the others may be the sender's own other
// devices); returns the server's message ID, or the empty text.
inline QString sendText(FakeServer &server, quint32 h, const QList<PeltoUserStorage *> &to, const QString &text,
                        qint64 ttl)
{
    CFMutableArrayRef members = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
    CFArrayAppendValue(members, to.first());
    int32_t st = 0;
    CFStringRef group = activeSessionGenerateVGroupID(h, members, &st);
    CFRelease(members);
    CFStringRef ctx = activeSessionBeginEncode(h, 0, group, &st);
    CFStringRef textCF = cfStringFromString(text);
    CFNumberRef ttlCF = numberFromLong(ttl);
    CFNumberRef timeCF = numberFromLong(std::time(nullptr));
    QString sid;
    if (st == 1 && activeSessionEncodeSetText(h, textCF, ctx) == 1 && activeSessionEncodeSetTTL(h, ttlCF, ctx) == 1
        && std::all_of(to.begin(), to.end(),
                       [&](PeltoUserStorage *user) { return activeSessionEncodeAddRecipient(h, user, ctx) == 1; })) {
        PeltoComposeReceipt *receipt = activeSessionEncodeGetReceipt(h, &st, timeCF, ctx);
        if (receipt && st == 1) {
            const QByteArray blob = byteArrayFromCFData(receipt->blob, false);
            CFDataRef replyCF =
                cfDataFromByteArray(serverReply(server, stringFromCFString(receipt->request, false), blob));
            int32_t code = -1;
            sid = stringFromCFString(peltoPostMessageResult(h, replyCF, &st, &code), true);
            releaseCFValues({replyCF});
        }
        if (receipt)
            freePeltoComposeReceipt(&receipt);
    }
    if (ctx)
        activeSessionEndEncode(h, ctx);
    releaseCFValues({group, ctx, textCF, ttlCF, timeCF});
    return sid;
}

inline QString sendText(FakeServer &server, quint32 h, PeltoUserStorage *to, const QString &text, qint64 ttl)
{
    return sendText(server, h, QList<PeltoUserStorage *>{to}, text, ttl);
}

} // namespace SessionTest

#endif
