#ifndef PELTOUSER_H
#define PELTOUSER_H

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QSqlRecord>
#include <QString>

#include <atomic>

#include "app/PeltoCoreBridge.h"
#include "db/PeltoDBObject.h"

class QSqlRelationalTableModel;

namespace PeltoCore {

class PeltoApp;

// A contact of the account: one row of "Pelto_User" and one object in the user
// cache, keyed by userIDHash. The plain user ID, the nickname and the picture
// are held only sealed by the core or encrypted with the session; rows are
// found by userIDHash or by the core's secure alias of a plain ID, never by
// the plain ID itself.
//
// One class over four files, by responsibility: the object and its row
// (PeltoUser.cpp), the cache and lookups (PeltoUserLookups.cpp), the core
// library's records and calls (PeltoUserCore.cpp) and the devices
// (PeltoUserDevices.cpp).
//
// Threads: any (the GUI, every request's thread, the validation threads, the
// opening and check of messages, the managers' threads, the console).
// userIDHash and the plug-in values are set before the user is cached and only
// read afterwards. Every other value that is not atomic (the sealed values,
// the picture bytes, the decoded names, both device lists) is read and
// written only under fieldGuard, and read by other code as copies. fieldGuard
// is taken after databaseSemaphore and the cache semaphores and is innermost:
// no other lock (a device's keyGuard included), no SQL, no core call and no
// emit happen under it. A picture, once held, is never changed or freed while
// the user lives, so the pointer the screens draw stays valid.
class PeltoUser : public PeltoDBObject
{
public:
    PeltoUser();
    ~PeltoUser() override;

    // Writes the row; true only when a new row was inserted.
    bool save() override;
    void emptyOperation() override;
    // Reads the row of the held id (without the picture) and the devices.
    void load();
    // Deletes the row, and the cached object of this user leaves the cache
    // (deletedItem) with the cache's reference dropped behind the
    // notifications queued for it. A caller that reads a cached user
    // afterwards holds it first (hold/drop); an object that was not cached
    // stays its caller's.
    void remove();

    static QSqlRelationalTableModel *tableModel();
    static QSqlRecord newRecord();

    // --- Lookups (PeltoUserLookups.cpp) ----------------------------------------
    static PeltoUser *findByUserIdHash(const QString &userIDHash);
    static PeltoUser *findByUserId(const QString &plainUserId);
    static PeltoUser *findOrCreateByUserId(const QString &plainUserId);
    static PeltoUser *createWithUserName(const QString &plainUserId, int *status);
    static PeltoUser *selfUser();
    static PeltoUser *selfUserFromCore();

    // --- Core user records (PeltoUserCore.cpp) ---------------------------------
    static PeltoUser *importStorage(PeltoUserStorage *storage, bool withDetails, bool replaceApps,
                                    bool stampTimeFound);
    static PeltoUser *fromStorage(PeltoUserStorage *storage);
    static PeltoUser *fromStorageReplacingApps(PeltoUserStorage *storage);
    static PeltoUser *fromStorageWithDetails(PeltoUserStorage *storage);
    static QList<PeltoUser *> fromStorageArray(CFArrayRef storages, bool withDetails, bool stampTimeFound);
    // A new record owned by the caller (PeltoUserStorageFree), or null.
    static PeltoUserStorage *buildUserStorage(PeltoUser *user, bool withImage);
    static PeltoUserStorage *toUserStorage(PeltoUser *user);
    static PeltoUserStorage *toUserStorageWithImage(PeltoUser *user);
    static PeltoUserStorage *toUserStorageWithApps(PeltoUser *user, const QList<PeltoApp *> &apps);
    // A CF array of user records (freed with PeltoUserStorageFreeArray), or
    // null as soon as one user cannot be converted.
    static CFMutableArrayRef toUserStorageArray(const QList<PeltoUser *> &users, bool withApps,
                                                bool withImage);
    static QString secureAlias(const QString &plainUserId, int *status);

    // Session encryption offered on the user class; the user is not used.
    static QByteArray encryptBytes(const QByteArray &data, int *status);
    static QByteArray encryptString(const QString &text, int *status);
    static QByteArray decryptBytes(const QByteArray &data, int *status);

    void updateIdentity(const QString &aliasHash, const QByteArray &alias, const QByteArray &nameSec,
                        const QByteArray &signingKey);

    // --- Names, pictures and flags ------------------------------------------
    // The sealed values, copied whole under fieldGuard.
    struct Sealed
    {
        QString userAliasHash;
        QByteArray userIDSec;
        QByteArray userAlias;
        QByteArray userNameSec;
        QByteArray userSigningKey;
        QByteArray uspsSec;
    };
    Sealed sealed() const;
    void setSealed(const Sealed &values);
    // Whether the user holds its sealed identity.
    bool holdsIdentity() const;
    // Decodes the ID and nickname through the core (in PeltoUserCore.cpp).
    void decodeNames(int *status);
    QString userId();
    QString userName();
    QString alias();
    QString displayName();
    bool setAlias(const QString &text);
    // Clears the decoded nickname (the sealed one stays).
    void forgetAliasText();
    void setImage(const QImage *picture);
    // The decoded picture, read from the row on first use; null without one.
    // Stays valid while the user lives.
    QImage *picture();
    void setHidden(bool hidden);
    void setHiddenLocal(bool hidden);
    void setStarred(bool starred);
    void setVerified();
    void setVerificationPending();
    bool isVerified() const;
    // The built-in support account, recognised by its decoded user ID.
    bool isSupportUser();
    // Gives the support account its fixed name and picture and hides it.
    // Saving form (true): the user is written at once; in-memory form (false):
    // the values go into the next save. Loaders of users from rows (e.g. the
    // members of a conversation) apply the in-memory form.
    void applySupportRule(bool saving);

    QIcon keyStatusIcon() const;
    QImage keyStatusImage() const;
    QIcon keyStatusLargeIcon() const;
    QImage keyStatusLargeImage() const;
    static QIcon starIcon();
    static QImage starImage();
    static QImage starLargeImage();
    static void loadIcons();

    // --- Devices (PeltoUserDevices.cpp) ----------------------------------------
    // Adds the stored devices that the list lacks.
    void loadApps();
    // The listed devices, loaded first when none is listed: a copy.
    QList<PeltoApp *> devices();
    // The devices that the last validation reported: a copy.
    QList<PeltoApp *> validatedDevices() const;
    PeltoApp *appByHash(const QString &appIDHash);
    void clearAppKeyCache();
    void dropAppsWithoutKey();
    void mergeApps(const QList<PeltoApp *> &others);
    bool addAppsOf(PeltoUser *other);
    // Identity texts from the core (in PeltoUserCore.cpp).
    static QString identityShort(PeltoUser *user, int *status);
    static QString identityLong(PeltoUser *user, int *status);

    // Announces the user on the user cache and to its conversations.
    void notifyChanged();

    // Set before the user is cached; only read afterwards.
    QString userIDHash;
    std::atomic<bool> onPrivacyList{false};
    std::atomic<bool> isHidden{false};
    // userImageSec holds the stored picture bytes.
    std::atomic<bool> imageLoaded{false};
    // The names as the core decoded them, and the picture bytes: under
    // fieldGuard once the user is cached (alias(), userId(), picture()); public
    // only so that a user made by hand can be filled before it is shared.
    QString aliasText;
    QString userIdText;
    QByteArray userImageSec;
    // Derived from userIdText at each userId(): atomic.
    std::atomic<qint32> idKind{-1};
    // Owned. Replaced only under fieldGuard; a replaced picture is kept until
    // the user goes (see picture()).
    std::atomic<QImage *> image{nullptr};
    std::atomic<bool> isStarred{false};
    std::atomic<bool> namesDecoded{false};
    std::atomic<qint32> timeFound{0};
    std::atomic<qint32> Verified{0};
    std::atomic<bool> useSecureMedia{false};

private:
    // Guards the sealed values, the decoded names, the picture bytes and
    // pointer changes, and both device lists (see the class comment).
    mutable QMutex fieldGuard;
    QString userAliasHash;
    QByteArray userIDSec;
    QByteArray userAlias;
    QByteArray userNameSec;
    QByteArray userSigningKey;
    QByteArray uspsSec;
    // Not owned: devices belong to the app cache. Each device at most once.
    QList<PeltoApp *> apps;
    QList<PeltoApp *> validatedApps;
    // Pictures replaced while the screens may still draw them.
    QList<QImage *> retiredImages;
    // Counted up by every change of the sealed names or of the picture: a
    // decode or a picture read begun before it does not keep its result.
    quint32 namesSerial = 0;
    quint32 pictureSerial = 0;

    // The picture as JPEG bytes at the default quality.
    static QByteArray jpegBytes(const QImage &image);
    void fetchStoredImage();
    // The row's values as the object holds them.
    void fillRecord(QSqlRecord &record) const;
    // Caches a user whose row was just inserted, unless its hash is cached.
    void cacheIfAbsent();
    void refreshIdKind();
    // Whether the user ID has been decoded.
    bool hasUserIdText() const;
    void loadAppsLocked();
    // The stored devices of the user, from the rows.
    QList<PeltoApp *> storedDevices();
    // Adds those of `found` that the list lacks, under fieldGuard.
    void listDevices(const QList<PeltoApp *> &found);
    // Lists `app` unless a device of its hash is listed; whether it did.
    bool listDevice(PeltoApp *app);
    // The listed devices without loading.
    QList<PeltoApp *> listedDevices() const;
    PeltoApp *listedDevice(const QString &appIDHash) const;
    // The device of a core record, merged into the list; null for none.
    PeltoApp *mergeStorageApp(const PeltoAppStorage *record);
    // The devices of a core record's list, each once, in record order.
    QList<PeltoApp *> mergeStorageApps(CFArrayRef records);
    void setValidatedDevices(const QList<PeltoApp *> &list);
    // Holds `picture` (owned, or null) with its sealed bytes, retiring the one
    // held before.
    void holdPicture(QImage *picture, const QByteArray &sealedBytes);
    // Takes the identity values of a core record (see updateIdentity).
    void updateIdentityFrom(const PeltoUserStorage *record);
    // A new user from a core record, stored and cached; the cached object when
    // another thread cached the user first.
    static PeltoUser *cacheFromStorage(const PeltoUserStorage *record, bool stampTimeFound);
    // Takes picture, star, hidden flag and verification from a core record.
    void takeStorageDetails(const PeltoUserStorage *record);
    static PeltoUser *cacheOrAdopt(PeltoUser *user);
    static QString hashForAlias(const QString &alias);
    static PeltoUser *loadByUserIdHash(const QString &userIDHash);
    static QString identityText(PeltoUser *user, bool longForm, int *status);
};

} // namespace PeltoCore

#endif
