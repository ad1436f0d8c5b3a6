/*
 * Converts between the core library's user records and cached users, in both directions. Inbound,
 * the fromStorage calls lead to importStorage, which finds or creates the user by its hash, takes
 * identity, optional details and devices, and applies the support rule last. Outbound,
 * buildUserStorage makes the record that the name decoding, the identity texts and the array calls
 * work with, and whoever asked for a record frees it. fieldGuard is held only for short copies and
 * comparisons: core calls and saves run between the locked steps, and namesSerial tells a decode
 * whether the names it started from still stand.
 */
#include "db/PeltoUser.h"

#include <QMutexLocker>

#include "db/PeltoApp.h"
#include "db/PeltoUserLinks.h"
#include "db/PeltoUserWrappers.h"
#include "app/PeltoAppClock.h"
#include "app/PeltoUtil.h"

// The user and the core library: user records imported into cached users and
// made from them, the names the core decodes, identity texts and the session
// encryption offered on the user class.

namespace PeltoCore {

// ---------------------------------------------------------------------------
// Session encryption and the secure alias

QString PeltoUser::secureAlias(const QString &plainUserId, int *status)
{
    // The leading :: is needed: unqualified, the name would find this member, which takes its
    // parameters in the other order.
    return ::secureAlias(status, plainUserId);
}

QByteArray PeltoUser::encryptBytes(const QByteArray &data, int *status)
{
    return PeltoUtil::encryptBytes(data, status);
}

QByteArray PeltoUser::encryptString(const QString &text, int *status)
{
    return PeltoUtil::encryptString(text, status);
}

QByteArray PeltoUser::decryptBytes(const QByteArray &data, int *status)
{
    return PeltoUtil::decryptBytes(data, status);
}

// ---------------------------------------------------------------------------
// Core user records

PeltoUser *PeltoUser::importStorage(PeltoUserStorage *storage, bool withDetails, bool replaceApps,
                                    bool stampTimeFound)
{
    if (!storage)
        return nullptr;
    // The hash decides the path: a known user only has its identity brought up to date, an unknown
    // one is made, stored and cached. stampTimeFound therefore has an effect only on a user met
    // for the first time.
    PeltoUser *user = findByUserIdHash(stringFromCFString(storage->userIDHash, false));
    if (user)
        user->updateIdentityFrom(storage);
    else
        user = cacheFromStorage(storage, stampTimeFound);

    if (withDetails)
        user->takeStorageDetails(storage);
    // Devices are merged on each import; replaceApps only decides whether the merged ones also
    // become the validated list. With false, the list of the last validation stays.
    const QList<PeltoApp *> merged = user->mergeStorageApps(storage->apps);
    // Replaced whole: no reader sees a validation's list half made.
    if (replaceApps)
        user->setValidatedDevices(merged);
    // The support rule recognises its account by the decoded user ID, so the decode has to come
    // before it.
    if (!user->hasUserIdText())
        user->userId();
    user->applySupportRule(true);
    return user;
}

void PeltoUser::updateIdentityFrom(const PeltoUserStorage *storage)
{
    updateIdentity(stringFromCFString(storage->userAliasHash, false), byteArrayFromCFData(storage->userAlias, false),
                   byteArrayFromCFData(storage->userNameSec, false),
                   byteArrayFromCFData(storage->userSigningKey, false));
}

PeltoUser *PeltoUser::cacheFromStorage(const PeltoUserStorage *storage, bool stampTimeFound)
{
    auto *user = new PeltoUser();
    user->userIDHash = stringFromCFString(storage->userIDHash, false);
    // Carries neither alias nor alias hash. updateIdentityFrom below therefore finds them empty,
    // takes both from the record along with the name, and saves the user before cacheOrAdopt runs.
    Sealed values;
    values.userIDSec = byteArrayFromCFData(storage->userIDSec, false);
    values.userNameSec = byteArrayFromCFData(storage->userNameSec, false);
    values.userSigningKey = byteArrayFromCFData(storage->userSigningKey, false);
    values.uspsSec = byteArrayFromCFData(storage->uspsSec, false);
    user->setSealed(values);
    if (stampTimeFound && user->timeFound == 0)
        // When this device first met the user: kept here only, for the new
        // badge, and aged only against the machine's clock (the rows' local
        // clock), never against a server time.
        user->timeFound = qint32(currentUnixTime());
    user->updateIdentityFrom(storage);
    if (!user->hasUserIdText())
        user->userId();
    user->applySupportRule(true);
    PeltoUser *held = cacheOrAdopt(user);
    if (held != user) {
        // Another thread stored this user meanwhile: continue with its object.
        held->updateIdentityFrom(storage);
    }
    return held;
}

void PeltoUser::takeStorageDetails(const PeltoUserStorage *storage)
{
    // Takes the sealed bytes only; no decoded picture is held until one is asked for.
    holdPicture(nullptr, byteArrayFromCFData(storage->picture, false));
    imageLoaded = true;
    isStarred = storage->isStarred != 0;
    isHidden = storage->isHidden != 0;
    modified = true;
    save();
    // Cleared once the bytes have been through a save: with no decoded picture held either, the
    // next buildUserStorage with image reads the picture from the row again.
    imageLoaded = false;
    // Set after the first save, so modified is raised again and a second save carries it.
    Verified = storage->Verified;
    modified = true;
    save();
}

PeltoUser *PeltoUser::fromStorage(PeltoUserStorage *storage)
{
    return importStorage(storage, false, false, false);
}

PeltoUser *PeltoUser::fromStorageReplacingApps(PeltoUserStorage *storage)
{
    return importStorage(storage, false, true, false);
}

PeltoUser *PeltoUser::fromStorageWithDetails(PeltoUserStorage *storage)
{
    return importStorage(storage, true, false, false);
}

QList<PeltoUser *> PeltoUser::fromStorageArray(CFArrayRef storages, bool withDetails, bool stampTimeFound)
{
    QList<PeltoUser *> users;
    if (!storages)
        return users;
    const CFIndex count = CFArrayGetCount(storages);
    for (CFIndex i = 0; i < count; ++i) {
        auto *record = static_cast<PeltoUserStorage *>(const_cast<void *>(CFArrayGetValueAtIndex(storages, i)));
        // A null entry is skipped, so the result can be shorter than the array; the order of the
        // rest is kept.
        if (PeltoUser *user = importStorage(record, withDetails, false, stampTimeFound))
            users.append(user);
    }
    return users;
}

PeltoUserStorage *PeltoUser::buildUserStorage(PeltoUser *user, bool withImage)
{
    if (!user)
        return nullptr;
    // One copy taken under a single lock, so alias and alias hash belong together even if
    // updateIdentity runs on another thread during the core call.
    const Sealed values = user->sealed();
    CFStringRef hash = cfStringFromString(user->userIDHash);
    CFStringRef aliasHash = cfStringFromString(values.userAliasHash);
    CFDataRef idSec = cfDataFromByteArray(values.userIDSec);
    CFDataRef alias = cfDataFromByteArray(values.userAlias);
    CFDataRef nameSec = cfDataFromByteArray(values.userNameSec);
    CFDataRef signingKey = cfDataFromByteArray(values.userSigningKey);
    CFDataRef usps = cfDataFromByteArray(values.uspsSec);
    CFNumberRef verified = cfNumberFromInt(user->Verified);
    // Stays null without withImage: the core then gets no picture data at all, which differs from
    // the empty data passed for a user who has no picture.
    CFDataRef picture = nullptr;
    if (withImage) {
        // The row is read only when neither the decoded picture nor its stored bytes are held.
        if (!user->image && !user->imageLoaded)
            user->fetchStoredImage();
        user->imageLoaded = true;
        QByteArray sealedPicture;
        // A held picture is never changed or freed while its user lives.
        if (const QImage *held = user->image) {
            int status = 0;
            sealedPicture = PeltoUtil::encryptBytes(jpegBytes(*held), &status);
        }
        // A user without a picture still passes picture data, empty.
        picture = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(sealedPicture.constData()),
                               sealedPicture.size());
    }

    int status = 0;
    PeltoUserStorage *record = activeSessionImportUserStorage(activeSessionHandle(), hash, idSec, alias, nameSec,
                                                              aliasHash, signingKey, usps, picture, &status);
    // A record that comes with an error status is freed here, so callers need to test only the
    // pointer. Both outcomes go on to the release of the CF values below.
    if (peltoIsError(status)) {
        if (record)
            PeltoUserStorageFree(&record);
        record = nullptr;
    } else if (record) {
        // Hidden and starred are copied only in the form with picture; Verified goes into both
        // forms.
        if (withImage) {
            record->isHidden = user->isHidden ? 1 : 0;
            record->isStarred = user->isStarred ? 1 : 0;
        }
        record->Verified = intFromNumber(verified);
    }
    releaseCFValues({hash, aliasHash, idSec, alias, nameSec, signingKey, usps, verified, picture});
    return record;
}

PeltoUserStorage *PeltoUser::toUserStorage(PeltoUser *user)
{
    return buildUserStorage(user, false);
}

PeltoUserStorage *PeltoUser::toUserStorageWithImage(PeltoUser *user)
{
    return buildUserStorage(user, true);
}

void PeltoUser::updateIdentity(const QString &aliasHash, const QByteArray &alias, const QByteArray &nameSec,
                               const QByteArray &signingKey)
{
    bool heldNone = false;
    {
        QMutexLocker guard(&fieldGuard);
        // If either half of the alias pair is missing, the pair and the name are taken as they
        // come, even over a name already held.
        if (userAliasHash.isEmpty() || userAlias.isEmpty()) {
            userAliasHash = aliasHash;
            userAlias = alias;
            userNameSec = nameSec;
            ++namesSerial;
            heldNone = true;
        }
    }
    if (heldNone) {
        PeltoUserLinks::backupNeeded();
        modified = true;
    } else {
        // Called before the lock because it may decode through the core, which must not happen
        // under fieldGuard. It also refreshes idKind, which is tested below.
        userId();
        bool identityTaken = false;
        bool nameTaken = false;
        {
            QMutexLocker guard(&fieldGuard);
            // Alias and hash are replaced only as a pair: a record with a hash but an empty alias
            // changes neither.
            if (idKind != 0 && !aliasHash.isEmpty() && !alias.isEmpty()) {
                userAliasHash = aliasHash;
                userAlias = alias;
                identityTaken = true;
            }
            // A user who set no name is validated with none: nothing changes.
            if (userNameSec.isEmpty() && !nameSec.isEmpty()) {
                userNameSec = nameSec;
                nameTaken = true;
            }
            // The new serial makes a decode already under way drop its result, and the cleared
            // flag marks the decoded names as out of date.
            if (identityTaken || nameTaken) {
                ++namesSerial;
                namesDecoded = false;
            }
        }
        for (bool taken : {identityTaken, nameTaken}) {
            if (taken) {
                PeltoUserLinks::backupNeeded();
                modified = true;
            }
        }
        save();
    }
    {
        QMutexLocker guard(&fieldGuard);
        // The first signing key stays: a different key in a later record does not replace it. The
        // save waits until the guard is released, since no SQL may run under it.
        if (userSigningKey.isEmpty()) {
            userSigningKey = signingKey;
            modified = true;
        }
    }
    save();
}

// ---------------------------------------------------------------------------
// Names decoded by the core

void PeltoUser::decodeNames(int *status)
{
    quint32 serial;
    {
        QMutexLocker guard(&fieldGuard);
        // Read before the record is built, so any later change shows. If it is 4 here and
        // updateIdentity makes it 5 during the core call, the comparison below fails and the
        // decoded names are dropped.
        serial = namesSerial;
    }
    PeltoUserStorage *record = buildUserStorage(this, false);
    if (!record)
        return;
    int coreStatus = 0;
    PeltoUserInternal *internal = activeSessionDecodeUser(activeSessionHandle(), record, &coreStatus);
    // On failure the names held so far stay untouched; only the two core objects are freed.
    if (!internal || peltoIsError(coreStatus)) {
        if (internal)
            PeltoUserInternalFree(&internal);
        PeltoUserStorageFree(&record);
        return;
    }
    const QString decodedAlias = stringFromCFString(internal->displayName, false);
    const QString decodedId = stringFromCFString(internal->userId, false);
    {
        // Names changed meanwhile stand; the next reader decodes again.
        QMutexLocker guard(&fieldGuard);
        if (serial == namesSerial) {
            aliasText = decodedAlias;
            userIdText = decodedId.isEmpty() ? QStringLiteral("Unknown") : decodedId;
            namesDecoded = true;
        }
    }
    PeltoUserStorageFree(&record);
    PeltoUserInternalFree(&internal);
    if (status)
        *status = coreStatus;
}

// ---------------------------------------------------------------------------
// Records with devices, and identity texts

PeltoUserStorage *PeltoUser::toUserStorageWithApps(PeltoUser *user, const QList<PeltoApp *> &list)
{
    PeltoUserStorage *record = buildUserStorage(user, false);
    // With no devices given, the record goes back just as buildUserStorage made it.
    if (!record || list.isEmpty())
        return record;
    // Null callbacks: the array holds bare pointers and neither retains nor frees the device
    // records.
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, list.size(), nullptr);
    for (PeltoApp *app : list) {
        // A device that cannot be converted is left out and does not fail the user's record.
        if (PeltoAppStorage *appRecord = coreAppStorage(app, static_cast<PeltoActiveContext *>(record->core)))
            CFArrayAppendValue(array, appRecord);
    }
    replaceStorageApps(record, array);
    return record;
}

CFMutableArrayRef PeltoUser::toUserStorageArray(const QList<PeltoUser *> &users, bool withApps, bool withImage)
{
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, nullptr);
    for (PeltoUser *user : users) {
        PeltoUserStorage *record = nullptr;
        // withApps takes precedence: withImage is then ignored and the records carry no picture. A
        // null user fails in both branches.
        if (withApps) {
            record = user ? toUserStorageWithApps(user, user->devices()) : nullptr;
        } else {
            record = buildUserStorage(user, withImage);
        }
        // If the third of five users fails, the two records already made are freed with the array
        // and the last two users are not tried. An empty user list gives an empty array, not null.
        if (!record) {
            PeltoUserStorageFreeArray(array);
            return nullptr;
        }
        CFArrayAppendValue(array, record);
    }
    return array;
}

QString PeltoUser::identityText(PeltoUser *user, bool longForm, int *status)
{
    PeltoUserStorage *record = buildUserStorage(user, false);
    if (!record)
        return QString();
    int coreStatus = 0;
    CFStringRef text = longForm ? activeSessionGetUserIdentityLong(activeSessionHandle(), record, &coreStatus)
                                : activeSessionGetUserIdentityShort(activeSessionHandle(), record, &coreStatus);
    // The record is needed only for the core call and is freed whether or not that succeeded.
    PeltoUserStorageFree(&record);
    if (status)
        *status = coreStatus;
    return stringFromCFString(text, true);
}

QString PeltoUser::identityShort(PeltoUser *user, int *status)
{
    return identityText(user, false, status);
}

QString PeltoUser::identityLong(PeltoUser *user, int *status)
{
    return identityText(user, true, status);
}

} // namespace PeltoCore
