/*
 * Keeps one shared object per device hash, backed by a row of Pelto_App, and guards the key values
 * that change while the device is in use. A look-up goes from the cache to the table and, for a
 * hash without a row, on to a new saved row; the resulting object is then published under the
 * cache's semaphore, where the first one in wins. Key values from a core record enter through
 * fromKeyMaterial, are merged under keyGuard and then saved, and save() reads them back as one
 * whole copy.
 */
#include "db/PeltoApp.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRelationalTableModel>
#include <QVariant>

#include "db/PeltoDatabase.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoUser.h"

namespace PeltoCore {

namespace {

// Serialises only the making of a device that has no row yet, so that two
// threads asking for the same new hash end with one row and one cached object.
QMutex newDeviceLock;

PeltoApp *cachedDevice(const QString &hash)
{
    appCache.semaphore.acquire();
    PeltoApp *app = static_cast<PeltoApp *>(appCache.items.value(hash, nullptr));
    appCache.semaphore.release();
    return app;
}

// Returns -1 when no row was read, the same value that makes the constructor load nothing.
int storedDeviceRow(const QString &hash)
{
    QSqlQuery query(databaseConnection);
    query.prepare(QStringLiteral("SELECT _id from Pelto_App WHERE appIDHash = ?"));
    query.addBindValue(hash);
    int row = -1;
    if (query.exec() && query.next())
        row = query.value(0).toInt();
    query.finish();
    return row;
}

} // namespace

// ownerHash is const, so it is fixed here from the owner given. Without an owner it stays a null
// string, which save() tests for.
PeltoApp::PeltoApp(int rowId, PeltoUser *owner_)
    : owner(owner_)
    , ownerHash(owner_ ? owner_->userIDHash : QString())
{
    if (rowId == -1)
        return;
    id = rowId;
    const bool found = loadRow(&PeltoApp::tableModel, [this](const QSqlRecord &r) {
        // Not shared yet: no guard.
        appIDHash = r.value(QStringLiteral("appIDHash")).toString();
        held.appIDSec = r.value(QStringLiteral("appIDSec")).toByteArray();
        held.pubKey = r.value(QStringLiteral("pubKey")).toByteArray();
        held.pubKey2 = r.value(QStringLiteral("pubKey2")).toByteArray();
        held.ecSigningKeySig = r.value(QStringLiteral("ecSigningKeySig")).toByteArray();
        held.verified = r.value(QStringLiteral("verified")).toInt();
    });
    // Without its row the object must not keep the row ID it was asked for; -1 marks it as not
    // stored.
    if (!found)
        id = -1;
}

PeltoApp::~PeltoApp() = default;

void PeltoApp::emptyOperation() {}

QSqlRelationalTableModel *PeltoApp::tableModel()
{
    return makeTableModel(QStringLiteral("Pelto_App"));
}

QSqlRecord PeltoApp::newRecord()
{
    QSqlRecord r;
    r.append(QSqlField(QStringLiteral("_id"), QVariant::Int));
    r.append(QSqlField(QStringLiteral("appIDHAsh"), QVariant::String));
    r.append(QSqlField(QStringLiteral("appIDSec"), QVariant::ByteArray));
    r.append(QSqlField(QStringLiteral("pubKey"), QVariant::ByteArray));
    r.append(QSqlField(QStringLiteral("user"), QVariant::String));
    r.append(QSqlField(QStringLiteral("pubKey2"), QVariant::ByteArray));
    r.append(QSqlField(QStringLiteral("ecSigningKeySig"), QVariant::ByteArray));
    appendPluginFields(r);
    return r;
}

bool PeltoApp::save()
{
    return saveRow(&PeltoApp::tableModel, &PeltoApp::newRecord, [this](QSqlRecord &record) {
        // Copied under databaseSemaphore: the last of two saves writes values
        // at least as new as its own change.
        const Keys k = keys();
        record.setValue(QStringLiteral("appIDHash"), appIDHash);
        record.setValue(QStringLiteral("appIDSec"), k.appIDSec);
        record.setValue(QStringLiteral("pubKey"), k.pubKey);
        record.setValue(QStringLiteral("pubKey2"), k.pubKey2);
        // A device loaded or made without an owner leaves the user column alone, so saving it does
        // not wipe an owner already in the row.
        if (!ownerHash.isNull())
            record.setValue(QStringLiteral("user"), ownerHash);
        record.setValue(QStringLiteral("verified"), k.verified);
        record.setValue(QStringLiteral("ecSigningKeySig"), k.ecSigningKeySig);
    });
}

PeltoApp *PeltoApp::findByAppIdHash(const QString &hash, PeltoUser *owner)
{
    if (PeltoApp *app = cachedDevice(hash))
        return app;
    if (hash.isEmpty())
        return nullptr;

    PeltoApp *app = nullptr;
    // A stored device is loaded without newDeviceLock. Two threads may both build an object for
    // it; the cache step below settles which one stays.
    const int row = storedDeviceRow(hash);
    if (row != -1) {
        app = new PeltoApp(row, owner);
    } else {
        QMutexLocker making(&newDeviceLock);
        if (PeltoApp *other = cachedDevice(hash))
            return other;
        // Asked again under the lock: the lock is let go before the new object is cached, so a
        // second thread can find the cache still empty but the row already there. It then loads
        // that row instead of inserting another.
        const int madeMeanwhile = storedDeviceRow(hash);
        if (madeMeanwhile != -1) {
            app = new PeltoApp(madeMeanwhile, owner);
        } else {
            app = new PeltoApp(-1, owner);
            app->appIDHash = hash;
            app->modified = true;
            app->save();
        }
    }

    // Another thread may have cached the same device meanwhile: keep the cached
    // object, so that every user points to the one object of a device.
    appCache.semaphore.acquire();
    // Look-up and insert share one hold of the semaphore; otherwise two threads could both see no
    // entry and the later insert would replace an object already handed out.
    PeltoApp *held = static_cast<PeltoApp *>(appCache.items.value(hash, nullptr));
    if (!held) {
        appCache.items.insert(hash, app);
        emit appCache.addedItem(app);
    }
    appCache.semaphore.release();
    if (held) {
        // The losing object was never shared, so it can be deleted here. The winner keeps the
        // owner it was made with, even if this call named another.
        delete app;
        return held;
    }
    return app;
}

PeltoApp *PeltoApp::fromKeyMaterial(const QString &hash, const QByteArray &appIDSec,
                                    const QByteArray &pubKey, const QByteArray &pubKey2,
                                    const QByteArray &key1, const QByteArray &key2,
                                    const QByteArray &key3, const QByteArray &key4,
                                    const QByteArray &signature, qint32 verified,
                                    PeltoUser *owner)
{
    // May return a device that other threads already use, so the values go in through the guarded
    // merge and not by assignment.
    PeltoApp *app = findByAppIdHash(hash, owner);
    if (!app)
        return nullptr;
    Keys given;
    given.appIDSec = appIDSec;
    given.pubKey = pubKey;
    given.pubKey2 = pubKey2;
    given.unstoredKey1 = key1;
    given.unstoredKey2 = key2;
    given.unstoredKey3 = key3;
    given.unstoredKey4 = key4;
    given.ecSigningKeySig = signature;
    given.verified = verified;
    app->takeKeyMaterial(given);
    app->modified = true;
    app->save();
    return app;
}

PeltoApp::Keys PeltoApp::keys() const
{
    // The copy is made under the guard, so a caller gets values that belong together and can use
    // them with no lock held.
    QMutexLocker guard(&keyGuard);
    return held;
}

// Public keys, signature and verification are kept once set; the unstored
// values follow the newest record. Called under keyGuard.
void PeltoApp::mergeKeptKeys(Keys &held, const Keys &given)
{
    // Each kept value is filled on its own: a device with pubKey but no pubKey2 takes only the
    // second from a new record.
    if (held.pubKey.isEmpty())
        held.pubKey = given.pubKey;
    if (held.pubKey2.isEmpty())
        held.pubKey2 = given.pubKey2;
    if (held.ecSigningKeySig.isEmpty())
        held.ecSigningKeySig = given.ecSigningKeySig;
    held.unstoredKey2 = given.unstoredKey2;
    held.unstoredKey3 = given.unstoredKey3;
    held.unstoredKey4 = given.unstoredKey4;
    // 0 counts as not set. With 0 held and 2 given the result is 2; a later record with 1 leaves
    // it at 2.
    if (held.verified == 0)
        held.verified = given.verified;
}

void PeltoApp::takeKeyMaterial(const Keys &given)
{
    QMutexLocker guard(&keyGuard);
    held.appIDSec = given.appIDSec;
    held.unstoredKey1 = given.unstoredKey1;
    mergeKeptKeys(held, given);
}

void PeltoApp::fillInKeys(const Keys &given)
{
    QMutexLocker guard(&keyGuard);
    // The first unstored value is taken only when missing, unlike in takeKeyMaterial, and appIDSec
    // is not touched at all.
    if (held.unstoredKey1.isEmpty())
        held.unstoredKey1 = given.unstoredKey1;
    mergeKeptKeys(held, given);
}

void PeltoApp::forgetCachedKeys()
{
    // save() writes neither of these two values, so clearing them needs no write to the row.
    QMutexLocker guard(&keyGuard);
    held.unstoredKey2.clear();
    held.unstoredKey3.clear();
}

void PeltoApp::setKeys(const Keys &given)
{
    QMutexLocker guard(&keyGuard);
    // No merge here: an empty value given also empties the one held, including those that the
    // other setters keep.
    held = given;
}

} // namespace PeltoCore
