#ifndef CORETESTSESSION_H
#define CORETESTSESSION_H

// A real core session of a freshly registered local account: the core makes
// a new account's keys without a server, so tests need none.

#include <QString>

#include "app/PeltoCoreBridge.h"

namespace CoreTestSession {

// Registers `userId` in the core alone and opens a session for it under the
// identity text `sid`. Returns the session's handle, 0 when none was opened;
// `status` gets the core's status. The active session is left as it was.
inline quint32 openLocal(const QString &userId, const QString &password, const QString &dbKey,
                         const QString &sid, int *status)
{
    CFStringRef sidCF = cfStringFromString(sid);
    CFStringRef keyCF = cfStringFromString(dbKey);
    CFStringRef userCF = cfStringFromString(userId);
    CFStringRef passwordCF = cfStringFromString(password);
    CFStringRef platformCF = cfStringFromString(QStringLiteral("Linux"));
    CFStringRef deviceCF = cfStringFromString(QStringLiteral("Desktop test"));
    PeltoRegistrationHandle reg = 0;
    int st = peltoInitRegistrationWithPasshash(&reg, sidCF, keyCF, 0);
    if (st == 1)
        st = peltoUpdateRegistration(reg, userCF, passwordCF, platformCF, deviceCF);
    PeltoRegReceipt *receipt = nullptr;
    if (st == 1)
        receipt = peltoCommitRegistration(reg, &st);
    peltoCloseRegistration(&reg);
    quint32 handle = 0;
    if (receipt && st == 1) {
        PeltoSavedCtx *ctx = nullptr;
        initSavedCtxDisk(&ctx, receipt->userName, receipt->appID, receipt->wsSeed, receipt->privateKey,
                         receipt->ePrivateKey, receipt->userSigningKey, receipt->lastAPID);
        CFNumberRef option = numberFromLong(260);
        handle = initSessionWithSavedCtxAndPasshash(ctx, option, sidCF, passwordCF, keyCF, &st);
        CFRelease(option);
        if (ctx)
            freeSavedCtx(&ctx);
    }
    if (receipt)
        freePeltoRegReceipt(&receipt);
    for (CFTypeRef value : {CFTypeRef(sidCF), CFTypeRef(keyCF), CFTypeRef(userCF), CFTypeRef(passwordCF),
                            CFTypeRef(platformCF), CFTypeRef(deviceCF)}) {
        if (value)
            CFRelease(value);
    }
    *status = st;
    return handle;
}

} // namespace CoreTestSession

#endif
