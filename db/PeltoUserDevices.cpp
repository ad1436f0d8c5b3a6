#include "db/PeltoUser.h"

#include <QSqlQuery>
#include <QVariant>

#include "db/PeltoApp.h"
#include "db/PeltoDatabase.h"

// The user's devices: loaded from their rows on first use and merged from
// core records or other users, one object per device.

namespace PeltoCore {

namespace {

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

} // namespace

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
        // Mostly the very object just stored with the record's values; only
        // a separate copy has anything to add to it.
        if (mine != app) {
            takeAppKeys(mine, app);
            mine->modified = true;
        }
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

void PeltoUser::mergeStorageApps(CFArrayRef records, bool replaceApps)
{
    if (!records)
        return;
    const CFIndex count = CFArrayGetCount(records);
    for (CFIndex i = 0; i < count; ++i) {
        const auto *app = static_cast<const PeltoAppStorage *>(CFArrayGetValueAtIndex(records, i));
        if (app)
            mergeStorageApp(app, replaceApps);
    }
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

} // namespace PeltoCore
