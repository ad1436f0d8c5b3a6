/*
 * Keeps one user in memory and in its Pelto_User row. Setters change fields, mark the object
 * modified and call save(), which writes the row under databaseSemaphore and, for a new user,
 * takes over the row id and enters the object in userCache. Names and picture are kept encrypted,
 * with the decoded text and image beside them, filled on demand. fieldGuard covers the texts and
 * byte arrays, and pictureSerial lets a slow picture read notice that a newer picture has arrived.
 * Where both semaphores are needed, databaseSemaphore is taken before userCache.semaphore.
 */
#include "db/PeltoUser.h"

#include <QBuffer>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRelationalTableModel>
#include <QVariant>

#include <memory>

#include "db/PeltoApp.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUserLinks.h"
#include "app/PeltoUtil.h"

// The user object and its row: save, load and remove, the names and flags the
// user changes, the built-in support user and the shared pictures. Lookups and
// the cache are in PeltoUserLookups.cpp, core records in PeltoUserCore.cpp,
// devices in PeltoUserDevices.cpp.

namespace PeltoCore {

namespace {

const QString supportUserId = QStringLiteral("pelto");
const QString supportUserName = QStringLiteral("Team Pelto");
const QString supportUserPicture = QStringLiteral(":/hidpi/team_pelto_avatar_large.png");

// Shared pictures, loaded once for the process by the first user made.
QMutex iconLock;
QImage pendingSmallImage, pendingLargeImage, validSmallImage, validLargeImage;
QImage starSmallImage, starLargeImageShared;
QIcon pendingSmallIcon, pendingLargeIcon, validSmallIcon, validLargeIcon, starSmallIcon;

// An image that failed to load stays null, so the next user made tries it again.
void loadImageOnce(QImage &image, const QString &path)
{
    if (image.isNull())
        image.load(path);
}

void loadIconOnce(QIcon &icon, const QString &path)
{
    if (!icon.isNull())
        return;
    QString doubled = path;
    doubled.insert(doubled.lastIndexOf(QStringLiteral(".png")), QStringLiteral("@2x"));
    icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(doubled, QSize(), QIcon::Normal, QIcon::Off);
}

} // namespace

PeltoUser::PeltoUser()
{
    loadIcons();
}

PeltoUser::~PeltoUser()
{
    delete image.load();
    // Pictures replaced by holdPicture() are freed only here, because a caller of picture() may
    // still be using the raw pointer.
    qDeleteAll(retiredImages);
}

void PeltoUser::emptyOperation() {}

// The caller owns the returned model; save() and remove() delete it when they are done.
QSqlRelationalTableModel *PeltoUser::tableModel()
{
    return makeTableModel(QStringLiteral("Pelto_User"));
}

// Lays out the columns of an insert. fillRecord() sets values by name, and QSqlRecord ignores a
// name it does not hold, so a column missing here would stay out of new rows. _id gets no value;
// save() reads the assigned one back.
QSqlRecord PeltoUser::newRecord()
{
    QSqlRecord r;
    r.append(QSqlField(QStringLiteral("_id"), QVariant::Int));
    r.append(QSqlField(QStringLiteral("userIDHash"), QVariant::String));
    r.append(QSqlField(QStringLiteral("userIDSec"), QVariant::ByteArray));
    r.append(QSqlField(QStringLiteral("userAliasHash"), QVariant::String));
    r.append(QSqlField(QStringLiteral("userAlias"), QVariant::ByteArray));
    r.append(QSqlField(QStringLiteral("userNameSec"), QVariant::ByteArray));
    r.append(QSqlField(QStringLiteral("uspsSec"), QVariant::ByteArray));
    r.append(QSqlField(QStringLiteral("userImageSec"), QVariant::ByteArray));
    r.append(QSqlField(QStringLiteral("privacyMan"), QVariant::Int));
    r.append(QSqlField(QStringLiteral("isHidden"), QVariant::Int));
    r.append(QSqlField(QStringLiteral("account"), QVariant::Int));
    r.append(QSqlField(QStringLiteral("isStarred"), QVariant::Int));
    r.append(QSqlField(QStringLiteral("timeFound"), QVariant::Int));
    r.append(QSqlField(QStringLiteral("useSecureMedia"), QVariant::Int));
    r.append(QSqlField(QStringLiteral("userSigningKey"), QVariant::ByteArray));
    r.append(QSqlField(QStringLiteral("Verified"), QVariant::Int));
    appendPluginFields(r);
    return r;
}

QByteArray PeltoUser::jpegBytes(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return buffer.data();
}

// ---------------------------------------------------------------------------
// Rows

void PeltoUser::fetchStoredImage()
{
    // Works in three steps: copy the bytes and serial under the guard, query and decrypt without
    // it, then publish under it again. The copied bytes stand when no row matches, as for a user
    // not stored yet (id -1).
    QByteArray bytes;
    quint32 serial;
    {
        QMutexLocker guard(&fieldGuard);
        bytes = userImageSec;
        serial = pictureSerial;
    }
    QSqlQuery query(databaseConnection);
    query.prepare(QStringLiteral("SELECT userImageSec from Pelto_User where _id = ?"));
    query.addBindValue(id);
    if (query.exec()) {
        while (query.next())
            bytes = query.value(0).toByteArray();
    }
    query.finish();
    std::unique_ptr<QImage> decoded;
    // Status 1 means the decryption succeeded. Bytes that cannot be decrypted or decoded leave the
    // picture null, yet they are still kept in encrypted form, so a later save writes them back
    // unchanged.
    if (!bytes.isEmpty()) {
        int status = 0;
        const QByteArray jpeg = PeltoUtil::decryptBytes(bytes, &status);
        QImage read;
        if (status == 1 && !jpeg.isEmpty() && read.loadFromData(jpeg, "JPG"))
            decoded.reset(new QImage(read));
    }
    QMutexLocker guard(&fieldGuard);
    // A picture set or read meanwhile stands.
    if (serial != pictureSerial || image || imageLoaded)
        return;
    userImageSec = bytes;
    ++pictureSerial;
    if (decoded)
        image = decoded.release();
    else
        imageLoaded = true;
}

// The pointer stays owned by the user and remains valid until the user is destroyed, even if the
// picture is replaced. Null means that there is no picture that can be shown.
QImage *PeltoUser::picture()
{
    if (QImage *held = image)
        return held;
    // With no image held, imageLoaded means that the row was already looked at, which spares a
    // query on each call.
    if (imageLoaded)
        return nullptr;
    fetchStoredImage();
    return image;
}

// Takes ownership of the picture, which may be null. Raising the serial makes a fetchStoredImage()
// under way discard what it read.
void PeltoUser::holdPicture(QImage *picture, const QByteArray &sealedBytes)
{
    QMutexLocker guard(&fieldGuard);
    if (QImage *old = image)
        retiredImages.append(old);
    image = picture;
    userImageSec = sealedBytes;
    ++pictureSerial;
}

// Copies all six values under one lock, so a caller never gets an old name beside a new key.
PeltoUser::Sealed PeltoUser::sealed() const
{
    QMutexLocker guard(&fieldGuard);
    return Sealed{userAliasHash, userIDSec, userAlias, userNameSec, userSigningKey, uspsSec};
}

// Replaces the values in memory only: the caller must set modified and save, or the row keeps the
// old ones.
void PeltoUser::setSealed(const Sealed &values)
{
    QMutexLocker guard(&fieldGuard);
    userAliasHash = values.userAliasHash;
    userIDSec = values.userIDSec;
    userAlias = values.userAlias;
    userNameSec = values.userNameSec;
    userSigningKey = values.userSigningKey;
    uspsSec = values.uspsSec;
    ++namesSerial;
}

// Judged by the encrypted alias, so nothing needs decoding. setHiddenLocal() and setStarred() do
// nothing for a user without one.
bool PeltoUser::holdsIdentity() const
{
    QMutexLocker guard(&fieldGuard);
    return !userAlias.isEmpty();
}

// Returns true only when a new row was inserted. A successful update returns false as well, so
// failures have to be read from saveFailed.
bool PeltoUser::save()
{
    // A user without a row (id -1) is written even when not modified; one already removed is never
    // written again.
    if (deleted || (id != -1 && !modified))
        return false;
    // load() leaves the picture out, but fillRecord() always writes that column. Without this
    // fetch, saving a changed flag would replace the stored picture with whatever bytes are in
    // memory.
    if (!image && !imageLoaded)
        fetchStoredImage();
    if (!hasUserIdText())
        userId();
    // Passing false keeps the rule from calling save() back; its values go into the record filled
    // below.
    applySupportRule(false);

    databaseSemaphore.acquire();
    QSqlRelationalTableModel *model = tableModel();
    QSqlRecord record;
    // Remembered here because id changes once the insert succeeds, while later steps still need to
    // know which case this was.
    const bool inserting = (id == -1);
    bool haveRow = true;
    if (inserting) {
        record = newRecord();
        // The model selects again after submitting: matching no row, that
        // select does not read every user and picture back.
        model->setFilter(QStringLiteral("_id=-1"));
    } else {
        model->setFilter(QStringLiteral("_id=%1").arg(id));
        model->select();
        // The row may be gone although the object still has its id. Nothing is written then, and
        // saveFailed is set.
        haveRow = model->rowCount() > 0;
        record = model->record(0);
    }
    bool stored = false;
    if (haveRow) {
        fillRecord(record);
        const bool placed = inserting ? model->insertRecord(-1, record) : model->setRecord(0, record);
        stored = placed && model->submitAll();
    }
    if (inserting && stored) {
        // Read under the semaphore: the last insert is the connection's.
        const QVariant insertId = model->query().lastInsertId();
        id = insertId.isValid() ? insertId.toInt() : -1;
        cacheIfAbsent();
    }
    // A row that could not be inserted leaves the user new and modified, so
    // that no object claims an id that names no row.
    if (!inserting || stored)
        modified = false;
    saveFailed = !stored;
    delete model;
    databaseSemaphore.release();

    // Only a new row asks for a backup here; the setters ask for their own changes.
    if (inserting && stored)
        PeltoUserLinks::backupNeeded();
    for (PeltoApp *app : listedDevices())
        app->save();
    return inserting && stored;
}

void PeltoUser::fillRecord(QSqlRecord &record) const
{
    // Copied under databaseSemaphore: the last of two saves writes values at
    // least as new as its own change.
    const Sealed values = sealed();
    QByteArray pictureBytes;
    {
        QMutexLocker guard(&fieldGuard);
        pictureBytes = userImageSec;
    }
    record.setValue(QStringLiteral("userIDHash"), userIDHash);
    record.setValue(QStringLiteral("userIDSec"), values.userIDSec);
    record.setValue(QStringLiteral("userAliasHash"), values.userAliasHash);
    record.setValue(QStringLiteral("userAlias"), values.userAlias);
    record.setValue(QStringLiteral("userNameSec"), values.userNameSec);
    record.setValue(QStringLiteral("uspsSec"), values.uspsSec);
    // 0 means not on the privacy list. A listed user gets the list's row id, or 1 while no link
    // supplies it; load() takes any value above 0 as listed.
    int privacyRow = 0;
    if (onPrivacyList)
        privacyRow = PeltoUserLinks::privacyListRowId ? PeltoUserLinks::privacyListRowId() : 1;
    record.setValue(QStringLiteral("privacyMan"), privacyRow);
    record.setValue(QStringLiteral("isHidden"), isHidden ? 1 : 0);
    record.setValue(QStringLiteral("isStarred"), isStarred ? 1 : 0);
    record.setValue(QStringLiteral("userImageSec"), pictureBytes);
    record.setValue(QStringLiteral("Verified"), Verified.load());
    record.setValue(QStringLiteral("userSigningKey"), values.userSigningKey);
    record.setValue(QStringLiteral("useSecureMedia"), useSecureMedia ? 1 : 0);
    record.setValue(QStringLiteral("timeFound"), qint64(timeFound));
    record.setValue(QStringLiteral("account"), 1);
    writePluginData(record);
}

void PeltoUser::cacheIfAbsent()
{
    // The first object stored under an ID hash stays the cached one; a second object for the same
    // user is saved but not cached.
    userCache.semaphore.acquire();
    if (!userCache.items.contains(userIDHash)) {
        userCache.items.insert(userIDHash, this);
        emit userCache.addedItem(this);
    }
    userCache.semaphore.release();
}

// Fills the object from the row named by id. If no row is found, the fields keep their values and
// only the two decoding flags at the end are reset.
void PeltoUser::load()
{
    QSqlQuery query(databaseConnection);
    QString columns = QStringLiteral(
        "userIDHash, userAliasHash, userIDSec, userAlias, privacyMan, userNameSec, isHidden, isStarred, "
        "timeFound, Verified, useSecureMedia, userSigningKey, uspsSec");
    // Adds the twenty plug-in columns, pluginData0 to pluginData19, which readPluginData() takes
    // from the record.
    for (int i = 0; i < 20; ++i)
        columns += QStringLiteral(", pluginData%1").arg(i);
    // The picture is left out: it is fetched only when it is needed.
    query.prepare(QStringLiteral("SELECT %1 from Pelto_User WHERE _id = ?").arg(columns));
    query.addBindValue(id);
    bool loaded = false;
    if (query.exec() && query.next()) {
        // fillRecord() runs under the same semaphore, so a save in another thread cannot write a
        // half-loaded user.
        databaseSemaphore.acquire();
        const QSqlRecord r = query.record();
        userIDHash = r.value(QStringLiteral("userIDHash")).toString();
        onPrivacyList = r.value(QStringLiteral("privacyMan")).toInt() > 0;
        isHidden = r.value(QStringLiteral("isHidden")).toInt() != 0;
        isStarred = r.value(QStringLiteral("isStarred")).toInt() != 0;
        timeFound = qint32(r.value(QStringLiteral("timeFound")).toLongLong());
        Verified = r.value(QStringLiteral("Verified")).toInt();
        useSecureMedia = r.value(QStringLiteral("useSecureMedia")).toInt() != 0;
        readPluginData(r);
        {
            QMutexLocker guard(&fieldGuard);
            userAliasHash = r.value(QStringLiteral("userAliasHash")).toString();
            userIDSec = r.value(QStringLiteral("userIDSec")).toByteArray();
            userAlias = r.value(QStringLiteral("userAlias")).toByteArray();
            userNameSec = r.value(QStringLiteral("userNameSec")).toByteArray();
            userSigningKey = r.value(QStringLiteral("userSigningKey")).toByteArray();
            uspsSec = r.value(QStringLiteral("uspsSec")).toByteArray();
            ++namesSerial;
            // Emptied together with the old names; loadApps() fills the list again once both locks
            // are released.
            apps.clear();
        }
        databaseSemaphore.release();
        loaded = true;
    }
    query.finish();
    if (loaded)
        loadApps();
    // Makes the next userId() or alias() decode the names just read, and lets picture() look at
    // the row again if it holds no image.
    namesDecoded = false;
    imageLoaded = false;
}

void PeltoUser::remove()
{
    databaseSemaphore.acquire();
    userCache.semaphore.acquire();
    // The cached object can be a different one from this, since the lookup goes by ID hash. It is
    // the one whose reference is given up at the end.
    PeltoDBObject *held = userCache.items.take(userIDHash);
    if (held)
        emit userCache.deletedItem(held);
    userCache.semaphore.release();
    QSqlRelationalTableModel *model = tableModel();
    model->setFilter(QStringLiteral("_id=%1").arg(id));
    model->select();
    model->removeRows(0, 1);
    model->submitAll();
    // From here on save() refuses, so a late change cannot write to the removed row.
    deleted = true;
    delete model;
    databaseSemaphore.release();
    if (held) {
        // Cached devices outlive it: none may point to a freed user.
        appCache.semaphore.acquire();
        for (PeltoDBObject *object : qAsConst(appCache.items)) {
            // Set anew for each device, because a failed exchange overwrites expected with the
            // owner it found. Only devices that belong to the removed user lose their owner.
            PeltoUser *expected = static_cast<PeltoUser *>(held);
            static_cast<PeltoApp *>(object)->owner.compare_exchange_strong(expected, nullptr);
        }
        appCache.semaphore.release();
        // The cache's reference goes behind what was queued for the object.
        PeltoNotifyList::disposeAfterNotifications({held});
    }
}

// ---------------------------------------------------------------------------
// The built-in support user

bool PeltoUser::isSupportUser()
{
    if (!hasUserIdText())
        userId();
    QMutexLocker guard(&fieldGuard);
    // Case does not matter: "Pelto" and "PELTO" match too.
    return userIdText.compare(supportUserId, Qt::CaseInsensitive) == 0;
}

// Gives the support user its fixed name and picture and hides it; other users are left alone. With
// saving true it also stores the result, while save() itself passes false. If the name cannot be
// encrypted, nothing changes.
void PeltoUser::applySupportRule(bool saving)
{
    if (!isSupportUser())
        return;
    int status = 0;
    const QByteArray name = PeltoUtil::encryptString(supportUserName, &status);
    if (status != 1)
        return;
    const QImage picture = QImage(supportUserPicture).scaled(200, 200, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    int pictureStatus = 0;
    const QByteArray sealedPicture = PeltoUtil::encryptBytes(jpegBytes(picture), &pictureStatus);
    {
        QMutexLocker guard(&fieldGuard);
        userNameSec = name;
        aliasText = supportUserName;
        ++namesSerial;
        userImageSec = sealedPicture;
        ++pictureSerial;
    }
    if (saving) {
        // Holds off the fetch in save(), which could put the stored picture back over the new
        // bytes. It is cleared below so that picture() reads the row when next asked.
        imageLoaded = true;
        modified = true;
        save();
    }
    imageLoaded = false;
    // Since save() applies this rule each time, a setHidden(false) on the support user is turned
    // back before the row is written.
    isHidden = true;
}

// ---------------------------------------------------------------------------
// Names, pictures and flags

void PeltoUser::refreshIdKind()
{
    QString text;
    {
        QMutexLocker guard(&fieldGuard);
        text = userIdText;
    }
    // Worked out from a copy, so the guard is not held during the classification.
    idKind = PeltoUtil::idKind(text);
}

bool PeltoUser::hasUserIdText() const
{
    QMutexLocker guard(&fieldGuard);
    return !userIdText.isEmpty();
}

// Decodes the names on first use and refreshes idKind on each call. hasUserIdText() is the check
// that does not trigger decoding.
QString PeltoUser::userId()
{
    if (!namesDecoded)
        decodeNames(nullptr);
    refreshIdKind();
    QMutexLocker guard(&fieldGuard);
    return userIdText;
}

QString PeltoUser::userName()
{
    return userId();
}

QString PeltoUser::alias()
{
    if (!namesDecoded)
        decodeNames(nullptr);
    QMutexLocker guard(&fieldGuard);
    return aliasText;
}

// Prefers the nickname and falls back to the user ID when the nickname is empty.
QString PeltoUser::displayName()
{
    const QString nickname = alias();
    return nickname.isEmpty() ? userId() : nickname;
}

// The nickname is stored in userNameSec, not in userAlias, which holdsIdentity() relies on. If
// encryption fails, the method returns false and the old nickname stays.
bool PeltoUser::setAlias(const QString &text)
{
    QString shown;
    {
        QMutexLocker guard(&fieldGuard);
        shown = aliasText;
    }
    // The text is read without decoding, so empty may also mean not decoded yet; that case asks
    // for a backup too. Setting "Ann" over "Ann" asks for none.
    if (shown.isEmpty() || shown != text)
        PeltoUserLinks::backupNeeded();
    QByteArray nameSec;
    // An empty text removes the nickname: the column gets empty bytes, not an encrypted empty
    // string.
    if (!text.isEmpty()) {
        int status = 0;
        nameSec = PeltoUtil::encryptString(text, &status);
        if (status != 1)
            return false;
    }
    {
        QMutexLocker guard(&fieldGuard);
        userNameSec = nameSec;
        aliasText = text;
        ++namesSerial;
    }
    modified = true;
    save();
    notifyChanged();
    return true;
}

// Drops only the readable text. userNameSec and namesDecoded stay as they are, so alias() returns
// an empty text until the names are decoded again.
void PeltoUser::forgetAliasText()
{
    QMutexLocker guard(&fieldGuard);
    aliasText.clear();
}

// Copies the given picture, so the caller keeps its own; null removes the user's picture.
void PeltoUser::setImage(const QImage *picture)
{
    PeltoUserLinks::backupNeeded();
    imageLoaded = false;
    QImage *copy = picture ? new QImage(*picture) : nullptr;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (copy)
        PeltoUtil::writeJpeg(*copy, &buffer);
    int status = 0;
    holdPicture(copy, PeltoUtil::encryptBytes(buffer.data(), &status));
    // Matters most when the picture is removed: image is null then, and without this flag save()
    // would fetch the old picture from the row and write it back.
    imageLoaded = true;
    modified = true;
    save();
    imageLoaded = false;
    notifyChanged();
}

// Asks for a backup only when the flag really changes. setHiddenLocal() is the same change without
// that request.
void PeltoUser::setHidden(bool hidden)
{
    if (isHidden != hidden)
        PeltoUserLinks::backupNeeded();
    setHiddenLocal(hidden);
}

void PeltoUser::setHiddenLocal(bool hidden)
{
    if (!holdsIdentity())
        return;
    isHidden = hidden;
    // Tells the listeners of the user cache only; unlike notifyChanged(), it does not go on to the
    // conversations.
    emit userCache.changedItem(this);
    modified = true;
    save();
}

void PeltoUser::setStarred(bool starred)
{
    if (isStarred != starred)
        PeltoUserLinks::backupNeeded();
    if (!holdsIdentity())
        return;
    modified = true;
    isStarred = starred;
    save();
    notifyChanged();
}

void PeltoUser::setVerified()
{
    // The exchange returns the old state in one step, so of two threads verifying at once only one
    // sees 0. That first change is backed up at once; coming from 1 or 2, a backup is merely
    // requested.
    const qint32 previous = Verified.exchange(1);
    modified = true;
    save();
    notifyChanged();
    if (previous == 0)
        PeltoUserLinks::backupNow();
    else
        PeltoUserLinks::backupNeeded();
}

void PeltoUser::setVerificationPending()
{
    // 2 is the pending state: the key pictures show it as pending, and a later setVerified() turns
    // it into 1.
    Verified = 2;
    modified = true;
    save();
    notifyChanged();
    PeltoUserLinks::backupNow();
}

// True for 1 and for the pending state 2. Code that must tell them apart has to compare Verified
// itself, as the key pictures do.
bool PeltoUser::isVerified() const
{
    return Verified != 0;
}

void PeltoUser::loadIcons()
{
    // Each picture is loaded while it is still null, under one lock, so that
    // users made in several threads at once find them complete.
    QMutexLocker locker(&iconLock);
    loadImageOnce(pendingSmallImage, QStringLiteral(":/hidpi/key_pending_small.png"));
    loadImageOnce(pendingLargeImage, QStringLiteral(":/hidpi/key_pending_large.png"));
    loadImageOnce(validSmallImage, QStringLiteral(":/hidpi/key_valid_small.png"));
    loadImageOnce(validLargeImage, QStringLiteral(":/hidpi/key_valid_large.png"));
    loadImageOnce(starSmallImage, QStringLiteral(":/hidpi/favorite_star_small.png"));
    loadImageOnce(starLargeImageShared, QStringLiteral(":/hidpi/favorite_star_large.png"));
    loadIconOnce(pendingSmallIcon, QStringLiteral(":/hidpi/key_pending_small.png"));
    loadIconOnce(pendingLargeIcon, QStringLiteral(":/hidpi/key_pending_large.png"));
    loadIconOnce(validSmallIcon, QStringLiteral(":/hidpi/key_valid_small.png"));
    loadIconOnce(validLargeIcon, QStringLiteral(":/hidpi/key_valid_large.png"));
    loadIconOnce(starSmallIcon, QStringLiteral(":/hidpi/favorite_star_small.png"));
}

// Only state 1 gets the valid key; 0 and 2 both show the pending one. The three methods below
// follow the same rule.
QIcon PeltoUser::keyStatusIcon() const
{
    return Verified == 1 ? validSmallIcon : pendingSmallIcon;
}

QImage PeltoUser::keyStatusImage() const
{
    return Verified == 1 ? validSmallImage : pendingSmallImage;
}

QIcon PeltoUser::keyStatusLargeIcon() const
{
    return Verified == 1 ? validLargeIcon : pendingLargeIcon;
}

QImage PeltoUser::keyStatusLargeImage() const
{
    return Verified == 1 ? validLargeImage : pendingLargeImage;
}

QIcon PeltoUser::starIcon()
{
    return starSmallIcon;
}

QImage PeltoUser::starImage()
{
    return starSmallImage;
}

QImage PeltoUser::starLargeImage()
{
    return starLargeImageShared;
}

// ---------------------------------------------------------------------------
// Announcements

void PeltoUser::notifyChanged()
{
    // Listeners of the cache hear first, then the conversations if that link is set. The setters
    // call this after save(), so a listener that reads the row finds the attempted write already
    // finished.
    emit userCache.changedItem(this);
    if (PeltoUserLinks::announceToConversations)
        PeltoUserLinks::announceToConversations(this);
}

} // namespace PeltoCore
