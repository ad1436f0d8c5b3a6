// The static core operations of the logged-in session context.

#include "app/PeltoSessionContext.h"

#include "app/PeltoCoreBridge.h"
#include "app/PeltoLinkedId.h"
#include "app/PeltoPasswordCacheFiles.h"
#include "app/PeltoUtil.h"
#include "db/PeltoUser.h"

namespace {

// Zero is false and everything else is true, so 1, 2 and -1 all count as set. The number itself is
// only read, not released, because the login receipt it comes from is freed as a whole later.
bool flagValue(CFNumberRef number)
{
    return cfNumberToLong(number, false) != 0;
}

// Lets callers that don't need the status pass null. The scratch value is one per thread, so such
// calls on different threads never write to the same int; it keeps whatever was last written and
// means nothing between calls.
int *holderOrScratch(int *holder)
{
    static thread_local int scratch = 1;
    return holder ? holder : &scratch;
}

} // namespace

QString PeltoSessionContext::userName(int *holder)
{
    int32_t st = 0;
    // The handle is fetched at each call rather than stored, so the request goes to the session
    // that is open now.
    CFStringRef name = activeSessionGetUsername(activeSessionHandle(), &st);
    *holderOrScratch(holder) = st;
    return stringFromCFString(name, false); // the core keeps it
}

QString PeltoSessionContext::appId(int *holder)
{
    int32_t st = 0;
    CFStringRef id = activeSessionGetAppID(activeSessionHandle(), &st);
    *holderOrScratch(holder) = st;
    // As in userName, false leaves the string with the core; releasing it here would take away an
    // object the core still uses.
    return stringFromCFString(id, false);
}

QString PeltoSessionContext::coreVersionText()
{
    return stringFromCFString(getVersion(), false);
}

QString PeltoSessionContext::passwordFromCache(const QString &sid, const QByteArray &first, const QByteArray &second,
                                               int *status)
{
    return PeltoPasswordCacheFiles::passwordFromCache(sid, first, second, status);
}

qint64 PeltoSessionContext::decryptNumber(const QByteArray &data, qint64 fallback, int *holder)
{
    // The helper gets a usable status pointer even when the caller passed null.
    return PeltoUtil::decryptNumber(data, fallback, holderOrScratch(holder));
}

QByteArray PeltoSessionContext::encryptNumber(qint64 value, int *holder)
{
    return PeltoUtil::encryptNumber(value, holderOrScratch(holder));
}

QString PeltoSessionContext::passwordChangeFromOtherDeviceRequest(const QString &newPassword)
{
    QString detail;
    // Without a current context the detail stays empty and the request is still built. current()
    // does not keep the context alive, so a request's thread needs a Hold around this call.
    if (PeltoSessionContext *context = current())
        detail = context->thisDeviceText();
    CFStringRef passwordCF = cfStringFromString(newPassword);
    CFStringRef detailCF = cfStringFromString(detail);
    CFStringRef text = activeSessionPasswordChangeFromOtherDeviceString(activeSessionHandle(), passwordCF, detailCF);
    // The inputs may go only now that the core has built the text; the text is this function's own
    // and is released by the conversion below.
    releaseCFValues({passwordCF, detailCF});
    return stringFromCFString(text, true);
}

QString PeltoSessionContext::initPasswordChangeRequest(const QString &oldPassword, const QString &newPassword,
                                                       const QList<PeltoLinkedId> &linkedIds,
                                                       const QList<PeltoCore::PeltoUser *> &users, qint32 number,
                                                       QByteArray *extra)
{
    QString detail;
    if (PeltoSessionContext *context = current())
        detail = context->thisDeviceText();
    QStringList idTexts;
    for (const PeltoLinkedId &id : linkedIds)
        idTexts.append(id.text);
    CFStringRef oldCF = cfStringFromString(oldPassword);
    CFStringRef newCF = cfStringFromString(newPassword);
    CFStringRef detailCF = cfStringFromString(detail);
    CFMutableArrayRef idsCF = cfArrayFromStringList(idTexts);
    // An empty user list is passed to the core as null, not as an empty array, which is why the
    // release below is conditional.
    CFMutableArrayRef usersCF =
        users.isEmpty() ? nullptr : PeltoCore::PeltoUser::toUserStorageArray(users, false, true);
    CFNumberRef numberCF = cfNumberFromLong(number);
    CFDataRef extraCF = nullptr;
    CFStringRef text = activeSessionInitPasswordChangeString(activeSessionHandle(), oldCF, newCF, detailCF, idsCF,
                                                             usersCF, numberCF, &extraCF);
    releaseCFValues({oldCF, newCF, detailCF, numberCF});
    // The two arrays are freed differently: this one with the strings it holds, the user array
    // through the core's own function for user storage.
    if (idsCF)
        releaseCFArrayAndValues(idsCF);
    if (usersCF)
        PeltoUserStorageFreeArray(usersCF);
    // The extra data is released on both paths, by the conversion or directly when the caller gave
    // no place for it. If the core returns none, *extra keeps its earlier content.
    if (extraCF && extra)
        *extra = byteArrayFromCFData(extraCF, true);
    else if (extraCF)
        CFRelease(extraCF);
    return stringFromCFString(text, true);
}

QString PeltoSessionContext::loginRequestString(int *holder, const QString &pushId, bool relogin,
                                                const QStringList &msgIds)
{
    CFStringRef pushCF = cfStringFromString(pushId);
    CFMutableArrayRef idsCF = cfArrayFromStringList(msgIds);
    int32_t st = 0;
    CFStringRef text = activeSessionLoginString(activeSessionHandle(), &st, pushCF, relogin ? 1 : 0, idsCF);
    releaseCFValues({pushCF});
    if (idsCF)
        releaseCFArrayAndValues(idsCF);
    *holderOrScratch(holder) = st;
    return stringFromCFString(text, true);
}

// The caller owns the result, which is made even when the core returns no receipt.
PeltoLoginResult *PeltoSessionContext::parseLoginReply(const QByteArray &reply)
{
    CFDataRef replyCF = cfDataFromByteArray(reply);
    int32_t serverCode = 0;
    PeltoLoginReceipt *receipt = peltoLoginProcessResult(activeSessionHandle(), replyCF, &serverCode);
    releaseCFValues({replyCF});
    auto *result = new PeltoLoginResult;
    result->serverCode = serverCode;
    // Only serverCode is filled in here; the other fields keep the values a new PeltoLoginResult
    // starts with.
    if (!receipt)
        return result;
    result->serverTime = qint32(cfNumberToLong(receipt->serverTime, false));
    result->receiptFlag1 = flagValue(receipt->flag1);
    result->receiptFlag2 = flagValue(receipt->flag2);
    result->receiptFlag3 = flagValue(receipt->flag3);
    result->receiptFlag4 = flagValue(receipt->flag4);
    result->serverKeyCount = qint32(cfNumberToLong(receipt->serverKeyCount, false));
    result->friendFinderLimit = qint32(cfNumberToLong(receipt->friendFinderLimit, false));
    // privacyAndBackupAtLogin compares this with the privacy manager's lastUpdate: 200 against 150
    // resets the list, 150 against 150 leaves it.
    result->privacyListTime = qint32(cfNumberToLong(receipt->privacyListTime, false));
    result->receiptText = stringFromCFString(receipt->receiptText, false);
    result->deleteMessageIds = stringListFromCFArray(receipt->deleteMessageIds, false);
    result->backupVersion = qint32(cfNumberToLong(receipt->backupVersion, false));
    // Stricter than the other four flags: only exactly 1 counts, so a 2 that would set
    // receiptFlag1 leaves this one false.
    result->receiptFlag5 = cfNumberToLong(receipt->flag5, false) == 1;
    // Must stay after the last read: the fields above were taken without releasing them, and the
    // receipt frees them here.
    freePeltoLoginReceipt(&receipt);
    return result;
}
