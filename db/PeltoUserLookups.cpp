#include "db/PeltoUser.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QVariant>

#include "db/PeltoApp.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUserLinks.h"
#include "db/PeltoUserWrappers.h"

// Finding users: the user cache (one object per userIDHash), rows read by
// hash or by the secure alias of a plain ID, and the account's own user.

namespace PeltoCore {

namespace {

PeltoUser *cachedUser(const QString &hash)
{
    userCache.semaphore.acquire();
    PeltoUser *user = static_cast<PeltoUser *>(userCache.items.value(hash, nullptr));
    userCache.semaphore.release();
    return user;
}

// The account's user name and the userIDHash that its alias last led to. An
// alias always leads to the same hash, so while the user cache holds that
// hash, asking the core for the alias and the table for the hash again (once
// per stored message) would find the same user.
QMutex selfLookupLock;
QString selfLookupName;
QString selfLookupHash;

QString rememberedSelfHash(const QString &name)
{
    QMutexLocker lock(&selfLookupLock);
    return name == selfLookupName ? selfLookupHash : QString();
}

void rememberSelfHash(const QString &name, const QString &hash)
{
    QMutexLocker lock(&selfLookupLock);
    selfLookupName = name;
    selfLookupHash = hash;
}

} // namespace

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
        // The object was never shared: its lists are read without the guard.
        for (const QList<PeltoApp *> *list : {&user->apps, &user->validatedApps}) {
            for (PeltoApp *app : *list) {
                PeltoUser *expected = user;
                app->owner.compare_exchange_strong(expected, held);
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
    if (!user->hasUserIdText())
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
        const QString remembered = rememberedSelfHash(name);
        if (!remembered.isEmpty()) {
            if (PeltoUser *user = cachedUser(remembered))
                return user;
        }
        int status = 0;
        const QString alias = secureAlias(name, &status);
        if (status == 1 && !alias.isEmpty()) {
            const QString hash = hashForAlias(alias);
            if (!hash.isNull()) {
                if (PeltoUser *user = findByUserIdHash(hash)) {
                    rememberSelfHash(name, hash);
                    return user;
                }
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

} // namespace PeltoCore
