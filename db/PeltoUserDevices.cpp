/*
 * Fills and changes a user's device list in memory, from the database, from core records and from
 * other users. The calls devices and appByHash load the stored rows when the list is empty, while
 * listedDevice and listedDevices only look at what is already there. Merging either fills in the
 * keys of the listed device with the same hash or lists the given one and saves the user. Looking
 * up a hash and appending must share one hold of fieldGuard, or two threads could both list the
 * device.
 */
#include "db/PeltoUser.h"

#include <QMutexLocker>
#include <QSqlQuery>
#include <QVariant>

#include "db/PeltoApp.h"
#include "db/PeltoDatabase.h"

// The user's devices: loaded from their rows on first use and merged from
// core records or other users, one object per device and each listed once.
// The rows are read and the devices found outside fieldGuard; what was found
// is listed under it, where a device of a listed hash is not listed again.

namespace PeltoCore {

namespace {

// Takes no lock, so a caller that passes apps must hold fieldGuard during the scan.
PeltoApp *withHash(const QList<PeltoApp *> &list, const QString &appIDHash)
{
    for (PeltoApp *app : list) {
        if (app->appIDHash == appIDHash)
            return app;
    }
    return nullptr;
}

} // namespace

QList<PeltoApp *> PeltoUser::storedDevices()
{
    QSqlQuery query(databaseConnection);
    query.prepare(QStringLiteral("SELECT appIDHash from Pelto_App WHERE user = ?"));
    query.addBindValue(userIDHash);
    QStringList hashes;
    if (query.exec()) {
        while (query.next())
            hashes.append(query.value(0).toString());
    }
    // All hashes are copied out and the query finished before the lookups below, so no result set
    // stays open while findByAppIdHash runs. A failed query ends like one without rows, in an
    // empty list.
    query.finish();
    QList<PeltoApp *> found;
    for (const QString &hash : qAsConst(hashes)) {
        if (hash.isEmpty())
            continue;
        if (PeltoApp *app = PeltoApp::findByAppIdHash(hash, this))
            found.append(app);
    }
    return found;
}

void PeltoUser::listDevices(const QList<PeltoApp *> &found)
{
    QMutexLocker guard(&fieldGuard);
    // The test sees devices appended earlier in the same loop: with B listed and A, B, A found,
    // only the first A is added.
    for (PeltoApp *app : found) {
        if (!withHash(apps, app->appIDHash))
            apps.append(app);
    }
}

bool PeltoUser::listDevice(PeltoApp *app)
{
    QMutexLocker guard(&fieldGuard);
    if (withHash(apps, app->appIDHash))
        return false;
    apps.append(app);
    return true;
}

// Returns a copy of the list, so callers can walk it without the guard while others append; the
// device objects themselves are shared.
QList<PeltoApp *> PeltoUser::listedDevices() const
{
    QMutexLocker guard(&fieldGuard);
    return apps;
}

PeltoApp *PeltoUser::listedDevice(const QString &appIDHash) const
{
    QMutexLocker guard(&fieldGuard);
    return withHash(apps, appIDHash);
}

void PeltoUser::loadApps()
{
    listDevices(storedDevices());
}

void PeltoUser::loadAppsLocked()
{
    // The semaphore is taken before fieldGuard, which listDevices takes inside it, so a caller
    // must not arrive here holding fieldGuard.
    databaseSemaphore.acquire();
    const QList<PeltoApp *> found = storedDevices();
    listDevices(found);
    databaseSemaphore.release();
}

QList<PeltoApp *> PeltoUser::devices()
{
    QList<PeltoApp *> listed = listedDevices();
    // An empty list counts as not loaded, so a user without stored devices queries the table at
    // each call.
    if (listed.isEmpty()) {
        loadAppsLocked();
        listed = listedDevices();
    }
    return listed;
}

QList<PeltoApp *> PeltoUser::validatedDevices() const
{
    QMutexLocker guard(&fieldGuard);
    return validatedApps;
}

void PeltoUser::setValidatedDevices(const QList<PeltoApp *> &list)
{
    QMutexLocker guard(&fieldGuard);
    validatedApps = list;
}

PeltoApp *PeltoUser::appByHash(const QString &appIDHash)
{
    // Found or not listed, decided in one look: a list filled between two
    // looks would make a stored device read as none.
    {
        QMutexLocker guard(&fieldGuard);
        if (PeltoApp *app = withHash(apps, appIDHash))
            return app;
        if (!apps.isEmpty())
            return nullptr;
    }
    loadAppsLocked();
    return listedDevice(appIDHash);
}

PeltoApp *PeltoUser::mergeStorageApp(const PeltoAppStorage *record)
{
    // Passing false leaves the converted values with the record, which its owner still has to
    // free.
    const QString hash = stringFromCFString(record->appIDHash, false);
    PeltoApp *app = PeltoApp::fromKeyMaterial(
        hash, byteArrayFromCFData(record->appIDSec, false), byteArrayFromCFData(record->pubKey, false),
        byteArrayFromCFData(record->pubKey2, false), byteArrayFromCFData(record->key1, false),
        byteArrayFromCFData(record->key2, false), byteArrayFromCFData(record->key3, false),
        byteArrayFromCFData(record->key4, false), byteArrayFromCFData(record->ecSigningKeySig, false),
        record->verified, this);
    if (!app)
        return nullptr;
    // Filling an empty list from the rows happens in here too, so listDevice below does not add to
    // a list that was never loaded.
    PeltoApp *mine = appByHash(hash);
    if (mine) {
        // Mostly the very object just stored with the record's values; only
        // a separate copy has anything to add to it.
        if (mine != app) {
            mine->fillInKeys(app->keys());
            mine->modified = true;
        }
        // When listDevice returns false, another thread listed the hash after the look above, and
        // the user is not saved again.
        mine->save();
    } else if (listDevice(app)) {
        modified = true;
        save();
    }
    return app;
}

QList<PeltoApp *> PeltoUser::mergeStorageApps(CFArrayRef records)
{
    QList<PeltoApp *> merged;
    if (!records)
        return merged;
    const CFIndex count = CFArrayGetCount(records);
    for (CFIndex i = 0; i < count; ++i) {
        const auto *record = static_cast<const PeltoAppStorage *>(CFArrayGetValueAtIndex(records, i));
        // Null entries and records that give no device are skipped; two records leading to the
        // same object yield it once.
        PeltoApp *app = record ? mergeStorageApp(record) : nullptr;
        if (app && !merged.contains(app))
            merged.append(app);
    }
    return merged;
}

void PeltoUser::clearAppKeyCache()
{
    for (PeltoApp *app : devices())
        app->forgetCachedKeys();
}

void PeltoUser::dropAppsWithoutKey()
{
    QList<PeltoApp *> keyless;
    // Keys are read from a copy of the list, outside fieldGuard. Only devices already listed are
    // tested, and they are unlisted, not deleted.
    for (PeltoApp *app : listedDevices()) {
        if (app->keys().unstoredKey1.isEmpty())
            keyless.append(app);
    }
    QMutexLocker guard(&fieldGuard);
    for (PeltoApp *app : qAsConst(keyless))
        apps.removeAll(app);
}

void PeltoUser::mergeApps(const QList<PeltoApp *> &others)
{
    bool appended = false;
    for (PeltoApp *given : others) {
        PeltoApp *mine = nullptr;
        {
            QMutexLocker guard(&fieldGuard);
            mine = withHash(apps, given->appIDHash);
            if (!mine) {
                apps.append(given);
                appended = true;
            }
        }
        if (!mine)
            continue;
        // Filling in keys and saving wait until the guard is released. With A listed and another A
        // and B given, the listed A takes the missing keys and is saved, B is listed as the given
        // object, and the user is saved once at the end.
        if (mine != given)
            mine->fillInKeys(given->keys());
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
    // Called for its loading, not its result: if the other user's devices went into an empty list
    // first, the list would no longer be empty and this user's own rows would not be read.
    devices();
    listDevices(other->devices());
    save();
    return true;
}

} // namespace PeltoCore
