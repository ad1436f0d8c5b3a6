#include "db/PeltoUser.h"

#include <QBuffer>
#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRelationalTableModel>
#include <QVariant>

#include "db/PeltoApp.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUserLinks.h"
#include "db/PeltoUserWrappers.h"
#include "app/PeltoUtil.h"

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

// Merges a fresh copy of a device into the one kept: fills in what the kept
// one lacks and takes the fresh unstored keys.
void takeAppKeys(PeltoApp *mine, const PeltoApp *given)
{
    if (mine == given)
        return;
    if (mine->pubKey.isEmpty())
        mine->pubKey = given->pubKey;
    if (mine->pubKey2.isEmpty())
        mine->pubKey2 = given->pubKey2;
    if (mine->unstoredKey1.isEmpty())
        mine->unstoredKey1 = given->unstoredKey1;
    if (mine->ecSigningKeySig.isEmpty())
        mine->ecSigningKeySig = given->ecSigningKeySig;
    mine->unstoredKey2 = given->unstoredKey2;
    mine->unstoredKey3 = given->unstoredKey3;
    mine->unstoredKey4 = given->unstoredKey4;
    if (mine->verified == 0)
        mine->verified = given->verified;
}

PeltoUser *cachedUser(const QString &hash)
{
    userCache.semaphore.acquire();
    PeltoUser *user = static_cast<PeltoUser *>(userCache.items.value(hash, nullptr));
    userCache.semaphore.release();
    return user;
}

QByteArray jpegBytes(const QImage &image)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return buffer.data();
}

} // namespace

PeltoUser::PeltoUser()
{
    loadIcons();
}

PeltoUser::~PeltoUser()
{
    delete image;
}

void PeltoUser::emptyOperation() {}

QSqlRelationalTableModel *PeltoUser::tableModel()
{
    return makeTableModel(QStringLiteral("Pelto_User"));
}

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

// ---------------------------------------------------------------------------
// Rows

void PeltoUser::fetchStoredImage()
{
    QSqlQuery query(databaseConnection);
    query.prepare(QStringLiteral("SELECT userImageSec from Pelto_User where _id = ?"));
    query.addBindValue(id);
    if (query.exec()) {
        while (query.next())
            userImageSec = query.value(0).toByteArray();
    }
    query.finish();
    if (!userImageSec.isEmpty()) {
        int status = 0;
        const QByteArray jpeg = PeltoUtil::decryptBytes(userImageSec, &status);
        if (status == 1 && !jpeg.isEmpty()) {
            QImage decoded;
            if (decoded.loadFromData(jpeg, "JPG"))
                image = new QImage(decoded);
        }
    }
    if (!image)
        imageLoaded = true;
}

bool PeltoUser::save()
{
    if (deleted || (id != -1 && !modified))
        return false;
    if (!image && !imageLoaded)
        fetchStoredImage();
    if (userIdText.isEmpty())
        userId();
    applySupportRule(false);

    databaseSemaphore.acquire();
    QSqlRelationalTableModel *model = tableModel();
    QSqlRecord record;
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
        haveRow = model->rowCount() > 0;
        record = model->record(0);
    }
    bool stored = false;
    if (haveRow) {
        record.setValue(QStringLiteral("userIDHash"), userIDHash);
        record.setValue(QStringLiteral("userIDSec"), userIDSec);
        record.setValue(QStringLiteral("userAliasHash"), userAliasHash);
        record.setValue(QStringLiteral("userAlias"), userAlias);
        record.setValue(QStringLiteral("userNameSec"), userNameSec);
        record.setValue(QStringLiteral("uspsSec"), uspsSec);
        int privacyRow = 0;
        if (onPrivacyList)
            privacyRow = PeltoUserLinks::privacyListRowId ? PeltoUserLinks::privacyListRowId() : 1;
        record.setValue(QStringLiteral("privacyMan"), privacyRow);
        record.setValue(QStringLiteral("isHidden"), isHidden ? 1 : 0);
        record.setValue(QStringLiteral("isStarred"), isStarred ? 1 : 0);
        record.setValue(QStringLiteral("userImageSec"), userImageSec);
        record.setValue(QStringLiteral("Verified"), Verified);
        record.setValue(QStringLiteral("userSigningKey"), userSigningKey);
        record.setValue(QStringLiteral("useSecureMedia"), useSecureMedia ? 1 : 0);
        record.setValue(QStringLiteral("timeFound"), qint64(timeFound));
        record.setValue(QStringLiteral("account"), 1);
        writePluginData(record);
        const bool placed = inserting ? model->insertRecord(-1, record) : model->setRecord(0, record);
        stored = placed && model->submitAll();
    }
    if (inserting && stored) {
        const QVariant insertId = model->query().lastInsertId();
        id = insertId.isValid() ? insertId.toInt() : -1;
        userCache.semaphore.acquire();
        if (!userCache.items.contains(userIDHash)) {
            userCache.items.insert(userIDHash, this);
            emit userCache.addedItem(this);
        }
        userCache.semaphore.release();
    }
    // A row that could not be inserted leaves the user new and modified, so
    // that no object claims an id that names no row.
    if (!inserting || stored)
        modified = false;
    saveFailed = !stored;
    delete model;
    databaseSemaphore.release();

    if (inserting && stored)
        PeltoUserLinks::backupNeeded();
    for (PeltoApp *app : qAsConst(apps))
        app->save();
    return inserting && stored;
}

void PeltoUser::load()
{
    QSqlQuery query(databaseConnection);
    QString columns = QStringLiteral(
        "userIDHash, userAliasHash, userIDSec, userAlias, privacyMan, userNameSec, isHidden, isStarred, "
        "timeFound, Verified, useSecureMedia, userSigningKey, uspsSec");
    for (int i = 0; i < 20; ++i)
        columns += QStringLiteral(", pluginData%1").arg(i);
    // The picture is left out: it is fetched only when it is needed.
    query.prepare(QStringLiteral("SELECT %1 from Pelto_User WHERE _id = ?").arg(columns));
    query.addBindValue(id);
    bool loaded = false;
    if (query.exec() && query.next()) {
        databaseSemaphore.acquire();
        const QSqlRecord r = query.record();
        userIDHash = r.value(QStringLiteral("userIDHash")).toString();
        userAliasHash = r.value(QStringLiteral("userAliasHash")).toString();
        userIDSec = r.value(QStringLiteral("userIDSec")).toByteArray();
        userAlias = r.value(QStringLiteral("userAlias")).toByteArray();
        onPrivacyList = r.value(QStringLiteral("privacyMan")).toInt() > 0;
        userNameSec = r.value(QStringLiteral("userNameSec")).toByteArray();
        isHidden = r.value(QStringLiteral("isHidden")).toInt() != 0;
        isStarred = r.value(QStringLiteral("isStarred")).toInt() != 0;
        timeFound = qint32(r.value(QStringLiteral("timeFound")).toLongLong());
        Verified = r.value(QStringLiteral("Verified")).toInt();
        useSecureMedia = r.value(QStringLiteral("useSecureMedia")).toInt() != 0;
        userSigningKey = r.value(QStringLiteral("userSigningKey")).toByteArray();
        uspsSec = r.value(QStringLiteral("uspsSec")).toByteArray();
        readPluginData(r);
        apps.clear();
        databaseSemaphore.release();
        loaded = true;
    }
    query.finish();
    if (loaded)
        loadApps();
    namesDecoded = false;
    imageLoaded = false;
}

void PeltoUser::remove()
{
    databaseSemaphore.acquire();
    userCache.semaphore.acquire();
    if (userCache.items.contains(userIDHash)) {
        PeltoDBObject *held = userCache.items.take(userIDHash);
        emit userCache.deletedItem(held);
    }
    userCache.semaphore.release();
    QSqlRelationalTableModel *model = tableModel();
    model->setFilter(QStringLiteral("_id=%1").arg(id));
    model->select();
    model->removeRows(0, 1);
    model->submitAll();
    deleted = true;
    delete model;
    databaseSemaphore.release();
}

// ---------------------------------------------------------------------------
// Lookups

PeltoUser *PeltoUser::cacheOrAdopt(PeltoUser *user)
{
    userCache.semaphore.acquire();
    PeltoUser *held = static_cast<PeltoUser *>(userCache.items.value(user->userIDHash, nullptr));
    if (!held) {
        userCache.items.insert(user->userIDHash, user);
        emit userCache.addedItem(user);
    }
    userCache.semaphore.release();
    // Another thread cached this user first: hand back its object so that the
    // cache stays the one owner of one object per userIDHash.
    if (held && held != user) {
        // Devices this object loaded stay cached; they must not point to it.
        for (const QList<PeltoApp *> *list : {&user->apps, &user->validatedApps}) {
            for (PeltoApp *app : *list) {
                if (app->owner == user)
                    app->owner = held;
            }
        }
        delete user;
        return held;
    }
    return user;
}

PeltoUser *PeltoUser::loadByUserIdHash(const QString &hash)
{
    QSqlQuery query(databaseConnection);
    query.prepare(QStringLiteral("SELECT _id from Pelto_User WHERE userIDHash = ?"));
    query.addBindValue(hash);
    int row = -1;
    if (query.exec() && query.next())
        row = query.value(0).toInt();
    query.finish();
    if (row == -1)
        return nullptr;
    PeltoUser *user = new PeltoUser();
    user->id = row;
    user->load();
    if (user->userIdText.isEmpty())
        user->userId();
    user->applySupportRule(false);
    return cacheOrAdopt(user);
}

PeltoUser *PeltoUser::findByUserIdHash(const QString &hash)
{
    if (PeltoUser *user = cachedUser(hash))
        return user;
    return loadByUserIdHash(hash);
}

QString PeltoUser::hashForAlias(const QString &alias)
{
    QSqlQuery query(databaseConnection);
    query.prepare(QStringLiteral("SELECT userIDHash from Pelto_User WHERE userAliasHash = ?"));
    query.addBindValue(alias);
    QString hash;
    bool found = false;
    if (query.exec() && query.next()) {
        hash = query.value(0).toString();
        found = true;
    }
    query.finish();
    return found ? hash : QString();
}

PeltoUser *PeltoUser::findByUserId(const QString &plainUserId)
{
    if (plainUserId.isEmpty())
        return nullptr;
    int status = 0;
    const QString alias = secureAlias(plainUserId, &status);
    if (status != 1 || alias.isEmpty())
        return nullptr;
    const QString hash = hashForAlias(alias);
    if (hash.isNull())
        return nullptr;
    return findByUserIdHash(hash);
}

PeltoUser *PeltoUser::findOrCreateByUserId(const QString &plainUserId)
{
    PeltoUser *user = findByUserId(plainUserId);
    if (user)
        return user;
    int status = 1;
    user = createWithUserName(plainUserId, &status);
    return status == 1 ? user : nullptr;
}

PeltoUser *PeltoUser::createWithUserName(const QString &plainUserId, int *status)
{
    return createUserWithUsername(plainUserId, status);
}

PeltoUser *PeltoUser::selfUser()
{
    QString name;
    if (PeltoUserLinks::sessionUserName) {
        name = PeltoUserLinks::sessionUserName();
    } else {
        int status = 0;
        name = sessionUserNameFromCore(&status);
    }
    if (!name.isEmpty()) {
        int status = 0;
        const QString alias = secureAlias(name, &status);
        if (status == 1 && !alias.isEmpty()) {
            const QString hash = hashForAlias(alias);
            if (!hash.isNull()) {
                if (PeltoUser *user = findByUserIdHash(hash))
                    return user;
            }
        }
    }
    PeltoUser *user = selfUserFromCore();
    if (!user)
        return nullptr;
    user->isHidden = true;
    user->modified = true;
    user->save();
    return user;
}

PeltoUser *PeltoUser::selfUserFromCore()
{
    int status = 0;
    PeltoUserStorage *record = activeSessionGetSelfUser(activeSessionHandle(), &status);
    if (!record)
        return nullptr;
    PeltoUser *user = peltoIsError(status) ? nullptr : importStorage(record, false, false, false);
    PeltoUserStorageFree(&record);
    return user;
}

QString PeltoUser::secureAlias(const QString &plainUserId, int *status)
{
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
    const QString hash = stringFromCFString(storage->userIDHash, false);
    const QString aliasHash = stringFromCFString(storage->userAliasHash, false);
    const QByteArray idSec = byteArrayFromCFData(storage->userIDSec, false);
    const QByteArray alias = byteArrayFromCFData(storage->userAlias, false);
    const QByteArray nameSec = byteArrayFromCFData(storage->userNameSec, false);
    const QByteArray signingKey = byteArrayFromCFData(storage->userSigningKey, false);
    const QByteArray usps = byteArrayFromCFData(storage->uspsSec, false);
    QByteArray picture;
    if (withDetails)
        picture = byteArrayFromCFData(storage->picture, false);

    PeltoUser *user = findByUserIdHash(hash);
    if (user) {
        user->updateIdentity(aliasHash, alias, nameSec, signingKey);
    } else {
        user = new PeltoUser();
        user->userIDHash = hash;
        user->userIDSec = idSec;
        user->userNameSec = nameSec;
        user->userSigningKey = signingKey;
        user->uspsSec = usps;
        if (stampTimeFound && user->timeFound == 0)
            user->timeFound = qint32(QDateTime::currentMSecsSinceEpoch() / 1000);
        user->updateIdentity(aliasHash, alias, nameSec, signingKey);
        if (user->userIdText.isEmpty())
            user->userId();
        user->applySupportRule(true);
        PeltoUser *held = cacheOrAdopt(user);
        if (held != user) {
            // Another thread stored this user meanwhile: continue with its object.
            user = held;
            user->updateIdentity(aliasHash, alias, nameSec, signingKey);
        }
    }

    if (withDetails) {
        user->userImageSec = picture;
        delete user->image;
        user->image = nullptr;
        user->imageLoaded = true;
        user->isStarred = storage->isStarred != 0;
        user->isHidden = storage->isHidden != 0;
        user->modified = true;
        user->save();
        user->imageLoaded = false;
        user->Verified = storage->Verified;
        user->modified = true;
        user->save();
    }
    if (replaceApps)
        user->validatedApps.clear();
    if (storage->apps) {
        const CFIndex count = CFArrayGetCount(storage->apps);
        for (CFIndex i = 0; i < count; ++i) {
            const auto *app = static_cast<const PeltoAppStorage *>(CFArrayGetValueAtIndex(storage->apps, i));
            if (app)
                user->mergeStorageApp(app, replaceApps);
        }
    }
    if (user->userIdText.isEmpty())
        user->userId();
    user->applySupportRule(true);
    return user;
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
        if (PeltoUser *user = importStorage(record, withDetails, false, stampTimeFound))
            users.append(user);
    }
    return users;
}

PeltoUserStorage *PeltoUser::buildUserStorage(PeltoUser *user, bool withImage)
{
    if (!user)
        return nullptr;
    CFStringRef hash = cfStringFromString(user->userIDHash);
    CFStringRef aliasHash = cfStringFromString(user->userAliasHash);
    CFDataRef idSec = cfDataFromByteArray(user->userIDSec);
    CFDataRef alias = cfDataFromByteArray(user->userAlias);
    CFDataRef nameSec = cfDataFromByteArray(user->userNameSec);
    CFDataRef signingKey = cfDataFromByteArray(user->userSigningKey);
    CFDataRef usps = cfDataFromByteArray(user->uspsSec);
    CFNumberRef verified = cfNumberFromInt(user->Verified);
    CFDataRef picture = nullptr;
    if (withImage) {
        if (!user->image && !user->imageLoaded)
            user->fetchStoredImage();
        user->imageLoaded = true;
        QByteArray sealed;
        if (user->image) {
            int status = 0;
            sealed = PeltoUtil::encryptBytes(jpegBytes(*user->image), &status);
        }
        // A user without a picture still passes picture data, empty.
        picture = CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(sealed.constData()), sealed.size());
    }

    int status = 0;
    PeltoUserStorage *record = activeSessionImportUserStorage(activeSessionHandle(), hash, idSec, alias, nameSec,
                                                              aliasHash, signingKey, usps, picture, &status);
    if (peltoIsError(status)) {
        if (record)
            PeltoUserStorageFree(&record);
        record = nullptr;
    } else if (record) {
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
    if (userAliasHash.isEmpty() || userAlias.isEmpty()) {
        userAliasHash = aliasHash;
        userAlias = alias;
        userNameSec = nameSec;
        PeltoUserLinks::backupNeeded();
        modified = true;
    } else {
        userId();
        if (idKind != 0 && !aliasHash.isEmpty() && !alias.isEmpty()) {
            userAliasHash = aliasHash;
            userAlias = alias;
            namesDecoded = false;
            PeltoUserLinks::backupNeeded();
            modified = true;
        }
        if (userNameSec.isEmpty()) {
            userNameSec = nameSec;
            namesDecoded = false;
            if (!nameSec.isEmpty())
                PeltoUserLinks::backupNeeded();
            modified = true;
        }
        save();
    }
    if (userSigningKey.isEmpty()) {
        userSigningKey = signingKey;
        modified = true;
    }
    save();
}

// ---------------------------------------------------------------------------
// The built-in support user

bool PeltoUser::isSupportUser()
{
    if (userIdText.isEmpty())
        userId();
    return userIdText.compare(supportUserId, Qt::CaseInsensitive) == 0;
}

void PeltoUser::applySupportRule(bool saving)
{
    if (!isSupportUser())
        return;
    int status = 0;
    const QByteArray name = PeltoUtil::encryptString(supportUserName, &status);
    if (status != 1)
        return;
    userNameSec = name;
    aliasText = supportUserName;
    const QImage picture = QImage(supportUserPicture).scaled(200, 200, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    int pictureStatus = 0;
    userImageSec = PeltoUtil::encryptBytes(jpegBytes(picture), &pictureStatus);
    if (saving) {
        imageLoaded = true;
        modified = true;
        save();
    }
    imageLoaded = false;
    isHidden = true;
}

// ---------------------------------------------------------------------------
// Names, pictures and flags

void PeltoUser::decodeNames(int *status)
{
    PeltoUserStorage *record = buildUserStorage(this, false);
    if (!record)
        return;
    int coreStatus = 0;
    PeltoUserInternal *internal = activeSessionDecodeUser(activeSessionHandle(), record, &coreStatus);
    if (!internal || peltoIsError(coreStatus)) {
        if (internal)
            PeltoUserInternalFree(&internal);
        PeltoUserStorageFree(&record);
        return;
    }
    aliasText = stringFromCFString(internal->displayName, false);
    userIdText = stringFromCFString(internal->userId, false);
    if (userIdText.isEmpty())
        userIdText = QStringLiteral("Unknown");
    namesDecoded = true;
    PeltoUserStorageFree(&record);
    PeltoUserInternalFree(&internal);
    if (status)
        *status = coreStatus;
}

void PeltoUser::refreshIdKind()
{
    const int at = userIdText.indexOf(QLatin1Char('@'));
    if (at >= 0 && userIdText.mid(at) == PeltoUtil::idSuffix) {
        idKind = PeltoUtil::isValidPeltoId(userIdText.left(at)) ? 0 : -1;
        return;
    }
    const int length = userIdText.length();
    if (length < 4 || length > 50)
        idKind = -1;
    else if (PeltoUtil::isValidEmail(userIdText))
        idKind = 1;
    else if (PeltoUtil::isValidPhoneNumber(userIdText))
        idKind = 2;
    else if (PeltoUtil::isValidPeltoId(userIdText))
        idKind = 0;
    else
        idKind = -1;
}

QString PeltoUser::userId()
{
    if (!namesDecoded)
        decodeNames(nullptr);
    refreshIdKind();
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
    return aliasText;
}

QString PeltoUser::displayName()
{
    const QString nickname = alias();
    return nickname.isEmpty() ? userId() : nickname;
}

bool PeltoUser::setAlias(const QString &text)
{
    if (aliasText.isEmpty() || aliasText != text)
        PeltoUserLinks::backupNeeded();
    if (!text.isEmpty()) {
        int status = 0;
        const QByteArray sealed = PeltoUtil::encryptString(text, &status);
        if (status != 1)
            return false;
        userNameSec = sealed;
        aliasText = text;
    } else {
        userNameSec.clear();
        aliasText.clear();
    }
    modified = true;
    save();
    notifyChanged();
    return true;
}

void PeltoUser::setImage(const QImage *picture)
{
    PeltoUserLinks::backupNeeded();
    imageLoaded = false;
    delete image;
    image = nullptr;
    userImageSec.clear();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (picture) {
        image = new QImage(*picture);
        PeltoUtil::writeJpeg(*image, &buffer);
    }
    int status = 0;
    userImageSec = PeltoUtil::encryptBytes(buffer.data(), &status);
    imageLoaded = true;
    modified = true;
    save();
    imageLoaded = false;
    notifyChanged();
}

void PeltoUser::setHidden(bool hidden)
{
    if (isHidden != hidden)
        PeltoUserLinks::backupNeeded();
    setHiddenLocal(hidden);
}

void PeltoUser::setHiddenLocal(bool hidden)
{
    if (userAlias.isEmpty())
        return;
    isHidden = hidden;
    emit userCache.changedItem(this);
    modified = true;
    save();
}

void PeltoUser::setStarred(bool starred)
{
    if (isStarred != starred)
        PeltoUserLinks::backupNeeded();
    if (userAlias.isEmpty())
        return;
    modified = true;
    isStarred = starred;
    save();
    notifyChanged();
}

void PeltoUser::setVerified()
{
    const qint32 previous = Verified;
    Verified = 1;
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
    Verified = 2;
    modified = true;
    save();
    notifyChanged();
    PeltoUserLinks::backupNow();
}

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
// Devices

void PeltoUser::loadApps()
{
    QSqlQuery query(databaseConnection);
    query.prepare(QStringLiteral("SELECT * from Pelto_App WHERE user = ?"));
    query.addBindValue(userIDHash);
    QStringList hashes;
    if (query.exec()) {
        while (query.next())
            hashes.append(query.value(QStringLiteral("appIDHash")).toString());
    }
    query.finish();
    for (const QString &hash : qAsConst(hashes)) {
        if (hash.isEmpty())
            continue;
        if (PeltoApp *app = PeltoApp::findByAppIdHash(hash, this))
            apps.append(app);
    }
}

void PeltoUser::loadAppsLocked()
{
    databaseSemaphore.acquire();
    loadApps();
    databaseSemaphore.release();
}

PeltoApp *PeltoUser::appByHash(const QString &appIDHash)
{
    if (apps.isEmpty())
        loadAppsLocked();
    for (PeltoApp *app : qAsConst(apps)) {
        if (app->appIDHash == appIDHash)
            return app;
    }
    return nullptr;
}

void PeltoUser::mergeStorageApp(const PeltoAppStorage *record, bool replaceApps)
{
    const QString hash = stringFromCFString(record->appIDHash, false);
    PeltoApp *app = PeltoApp::fromKeyMaterial(
        hash, byteArrayFromCFData(record->appIDSec, false), byteArrayFromCFData(record->pubKey, false),
        byteArrayFromCFData(record->pubKey2, false), byteArrayFromCFData(record->key1, false),
        byteArrayFromCFData(record->key2, false), byteArrayFromCFData(record->key3, false),
        byteArrayFromCFData(record->key4, false), byteArrayFromCFData(record->ecSigningKeySig, false),
        record->verified, this);
    if (!app)
        return;
    PeltoApp *mine = appByHash(hash);
    if (mine) {
        takeAppKeys(mine, app);
        mine->modified = true;
        mine->save();
    } else {
        modified = true;
        if (apps.isEmpty())
            loadAppsLocked();
        apps.append(app);
        save();
    }
    if (replaceApps)
        validatedApps.append(app);
}

void PeltoUser::clearAppKeyCache()
{
    if (apps.isEmpty())
        loadAppsLocked();
    for (PeltoApp *app : qAsConst(apps)) {
        app->unstoredKey2.clear();
        app->unstoredKey3.clear();
    }
}

void PeltoUser::dropAppsWithoutKey()
{
    for (int i = apps.size() - 1; i >= 0; --i) {
        if (apps.at(i)->unstoredKey1.isEmpty())
            apps.removeAt(i);
    }
}

void PeltoUser::mergeApps(const QList<PeltoApp *> &others)
{
    bool appended = false;
    for (PeltoApp *given : others) {
        PeltoApp *mine = nullptr;
        for (PeltoApp *app : qAsConst(apps)) {
            if (app->appIDHash == given->appIDHash) {
                mine = app;
                break;
            }
        }
        if (!mine) {
            apps.append(given);
            appended = true;
            continue;
        }
        takeAppKeys(mine, given);
        mine->modified = true;
        mine->save();
    }
    if (appended) {
        modified = true;
        save();
    }
}

bool PeltoUser::addAppsOf(PeltoUser *other)
{
    if (apps.isEmpty())
        loadAppsLocked();
    if (other->apps.isEmpty())
        other->loadAppsLocked();
    for (PeltoApp *theirs : qAsConst(other->apps)) {
        bool have = false;
        for (PeltoApp *mine : qAsConst(apps)) {
            if (mine->appIDHash == theirs->appIDHash) {
                have = true;
                break;
            }
        }
        if (!have)
            apps.append(theirs);
    }
    save();
    return true;
}

PeltoUserStorage *PeltoUser::toUserStorageWithApps(PeltoUser *user, const QList<PeltoApp *> &list)
{
    PeltoUserStorage *record = buildUserStorage(user, false);
    if (!record || list.isEmpty())
        return record;
    CFMutableArrayRef array = CFArrayCreateMutable(nullptr, list.size(), nullptr);
    for (PeltoApp *app : list) {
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
        if (withApps) {
            if (user && user->apps.isEmpty())
                user->loadAppsLocked();
            record = user ? toUserStorageWithApps(user, user->apps) : nullptr;
        } else {
            record = buildUserStorage(user, withImage);
        }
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

void PeltoUser::notifyChanged()
{
    emit userCache.changedItem(this);
    if (PeltoUserLinks::announceToConversations)
        PeltoUserLinks::announceToConversations(this);
}

} // namespace PeltoCore
