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

PeltoApp::PeltoApp(int rowId, PeltoUser *owner_)
    : owner(owner_)
    , ownerHash(owner_ ? owner_->userIDHash : QString())
{
    if (rowId == -1)
        return;
    id = rowId;
    const bool found = loadRow(&PeltoApp::tableModel, [this](const QSqlRecord &r) {
        appIDHash = r.value(QStringLiteral("appIDHash")).toString();
        appIDSec = r.value(QStringLiteral("appIDSec")).toByteArray();
        pubKey = r.value(QStringLiteral("pubKey")).toByteArray();
        pubKey2 = r.value(QStringLiteral("pubKey2")).toByteArray();
        ecSigningKeySig = r.value(QStringLiteral("ecSigningKeySig")).toByteArray();
        verified = r.value(QStringLiteral("verified")).toInt();
    });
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
        record.setValue(QStringLiteral("appIDHash"), appIDHash);
        record.setValue(QStringLiteral("appIDSec"), appIDSec);
        record.setValue(QStringLiteral("pubKey"), pubKey);
        record.setValue(QStringLiteral("pubKey2"), pubKey2);
        if (!ownerHash.isNull())
            record.setValue(QStringLiteral("user"), ownerHash);
        record.setValue(QStringLiteral("verified"), verified);
        record.setValue(QStringLiteral("ecSigningKeySig"), ecSigningKeySig);
    });
}

PeltoApp *PeltoApp::findByAppIdHash(const QString &hash, PeltoUser *owner)
{
    if (PeltoApp *app = cachedDevice(hash))
        return app;
    if (hash.isEmpty())
        return nullptr;

    PeltoApp *app = nullptr;
    const int row = storedDeviceRow(hash);
    if (row != -1) {
        app = new PeltoApp(row, owner);
    } else {
        QMutexLocker making(&newDeviceLock);
        if (PeltoApp *other = cachedDevice(hash))
            return other;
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
    PeltoApp *held = static_cast<PeltoApp *>(appCache.items.value(hash, nullptr));
    if (!held) {
        appCache.items.insert(hash, app);
        emit appCache.addedItem(app);
    }
    appCache.semaphore.release();
    if (held) {
        delete app;
        return held;
    }
    return app;
}

PeltoApp *PeltoApp::fromKeyMaterial(const QString &hash, const QByteArray &appIDSec_,
                                    const QByteArray &pubKey_, const QByteArray &pubKey2_,
                                    const QByteArray &key1, const QByteArray &key2,
                                    const QByteArray &key3, const QByteArray &key4,
                                    const QByteArray &signature, qint32 verified_,
                                    PeltoUser *owner)
{
    PeltoApp *app = findByAppIdHash(hash, owner);
    if (!app)
        return nullptr;
    app->appIDSec = appIDSec_;
    app->unstoredKey1 = key1;
    if (app->pubKey.isEmpty())
        app->pubKey = pubKey_;
    if (app->pubKey2.isEmpty())
        app->pubKey2 = pubKey2_;
    if (app->ecSigningKeySig.isEmpty())
        app->ecSigningKeySig = signature;
    app->unstoredKey2 = key2;
    app->unstoredKey3 = key3;
    app->unstoredKey4 = key4;
    if (app->verified == 0)
        app->verified = verified_;
    app->modified = true;
    app->save();
    return app;
}

} // namespace PeltoCore
