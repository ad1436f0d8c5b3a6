/*
 * Translates between the program's user and device objects and the core's C records. Inputs are
 * converted to CF values or records, passed to the core and released again, and results are
 * converted back before their records are freed. The status pointer may be null in each function
 * that takes one.
 */
#include "db/PeltoUserWrappers.h"

#include "db/PeltoApp.h"
#include "db/PeltoUser.h"

PeltoAppStorage *coreAppStorage(PeltoCore::PeltoApp *app, PeltoActiveContext *context)
{
    if (!app)
        return nullptr;
    const PeltoCore::PeltoApp::Keys keys = app->keys();
    CFDataRef appIDSec = cfDataFromByteArray(keys.appIDSec);
    CFStringRef appIDHash = cfStringFromString(app->appIDHash);
    CFDataRef pubKey = cfDataFromByteArray(keys.pubKey);
    CFDataRef pubKey2 = cfDataFromByteArray(keys.pubKey2);
    CFDataRef signature = cfDataFromByteArray(keys.ecSigningKeySig);
    CFDataRef key1 = cfDataFromByteArray(keys.unstoredKey1);
    CFDataRef key2 = cfDataFromByteArray(keys.unstoredKey2);
    CFDataRef key3 = cfDataFromByteArray(keys.unstoredKey3);
    CFDataRef key4 = cfDataFromByteArray(keys.unstoredKey4);
    PeltoAppStorage *record = nullptr;
    initPeltoApp(&record, context, appIDSec, appIDHash, pubKey, pubKey2, signature, key1, key2, key4, key3);
    releaseCFValues({appIDSec, appIDHash, pubKey, pubKey2, signature, key1, key2, key3, key4});
    // The record can still be null here, so callers must expect null for a real device too.
    if (record) {
        CFNumberRef verified = cfNumberFromInt(keys.verified);
        record->verified = intFromNumber(verified);
        CFRelease(verified);
    }
    return record;
}

QString generateVGroupId(const QList<PeltoCore::PeltoUser *> &users, int *status)
{
    if (users.isEmpty()) {
        if (status)
            *status = -2;
        return QString();
    }
    // Null callbacks make the array hold plain pointers without retaining them, so the records
    // have to be freed explicitly along with it.
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, users.size(), nullptr);
    for (PeltoCore::PeltoUser *user : users) {
        PeltoUserStorage *record = PeltoCore::PeltoUser::toUserStorage(user);
        if (!record) {
            // If the second of three users fails, the first one's record is freed with the array
            // and the core is not called.
            PeltoUserStorageFreeArray(array);
            if (status)
                *status = -2;
            return QString();
        }
        CFArrayAppendValue(array, record);
    }
    int coreStatus = 0;
    CFStringRef groupId = activeSessionGenerateVGroupID(activeSessionHandle(), array, &coreStatus);
    PeltoUserStorageFreeArray(array);
    if (status)
        *status = coreStatus;
    if (peltoIsError(coreStatus) || !groupId) {
        // An error status may still come with a text, which has to be released here because it is
        // not converted.
        if (groupId)
            CFRelease(groupId);
        return QString();
    }
    // Passing true gives up the reference during the conversion, so no release follows.
    return stringFromCFString(groupId, true);
}

QString secureAlias(int *status, const QString &plainUserId)
{
    CFStringRef id = cfStringFromString(plainUserId);
    int coreStatus = 0;
    CFStringRef alias = activeSessionGetSecureAlias(activeSessionHandle(), &coreStatus, id);
    releaseCFValues({id});
    if (status)
        *status = coreStatus;
    // The alias is converted whatever the status, so a caller has to check the status before using
    // it.
    return stringFromCFString(alias, true);
}

PeltoCore::PeltoUser *createUserWithUsername(const QString &plainUserId, int *status)
{
    CFStringRef id = cfStringFromString(plainUserId);
    int coreStatus = 0;
    PeltoUserStorage *record = activeSessionCreateUserWithUsername(activeSessionHandle(), id, &coreStatus);
    releaseCFValues({id});
    if (status)
        *status = coreStatus;
    PeltoCore::PeltoUser *user = nullptr;
    if (!peltoIsError(coreStatus) && record)
        user = PeltoCore::PeltoUser::fromStorage(record);
    // The record is freed on the error path as well, and only after fromStorage has read it.
    if (record)
        PeltoUserStorageFree(&record);
    return user;
}

QString sessionUserNameFromCore(int *status)
{
    int coreStatus = 0;
    // The name stays the core's: read, never released.
    CFStringRef name = activeSessionGetUsername(activeSessionHandle(), &coreStatus);
    if (status)
        *status = coreStatus;
    return stringFromCFString(name, false);
}

// The new array is taken over without a retain and may be null, which leaves the record without
// devices. It must not be the array the record already holds, as that one is released before the
// assignment.
void replaceStorageApps(PeltoUserStorage *record, CFMutableArrayRef apps)
{
    if (CFMutableArrayRef old = record->apps) {
        const CFIndex count = CFArrayGetCount(old);
        for (CFIndex i = 0; i < count; ++i) {
            auto *app = static_cast<PeltoAppStorage *>(const_cast<void *>(CFArrayGetValueAtIndex(old, i)));
            freePeltoAppStorage(&app);
        }
        CFRelease(old);
    }
    record->apps = apps;
}
