#ifndef PELTOAPP_H
#define PELTOAPP_H

#include <QByteArray>
#include <QMutex>
#include <QSqlRecord>
#include <QString>

#include <atomic>

#include "db/PeltoDBObject.h"

class QSqlRelationalTableModel;

namespace PeltoCore {

class PeltoUser;

// One device (installation) of a user: a row of "Pelto_App" and one object in
// the app cache, keyed by appIDHash. The cache owns the object; users only
// point to their devices.
//
// Threads: any. appIDHash and ownerHash are set before the device is cached
// and only read afterwards; the key values change after that (a validation's
// record on its thread, a send clearing the cached keys) while sends, the
// key update and openings read them, so they are held under keyGuard and
// read or written whole (keys(), takeKeyMaterial, fillInKeys,
// forgetCachedKeys). keyGuard is innermost: nothing is taken, no SQL runs and
// no core call is made under it, and it is never taken under a user's guard.
// `owner` is atomic.
class PeltoApp : public PeltoDBObject
{
public:
    // The key values of a device, copied whole.
    struct Keys
    {
        QByteArray appIDSec;
        QByteArray pubKey;
        QByteArray pubKey2;
        // Held only in memory: the core hands them over with each user record
        // and takes them back in the app storage record.
        QByteArray unstoredKey1;
        QByteArray unstoredKey2;
        QByteArray unstoredKey3;
        QByteArray unstoredKey4;
        QByteArray ecSigningKeySig;
        qint32 verified = 0;
    };

    // Loads the row with that _id (-1 loads nothing). Takes no lock and does
    // not touch the app cache.
    PeltoApp(int rowId, PeltoUser *owner);
    ~PeltoApp() override;

    bool save() override;
    void emptyOperation() override;

    static QSqlRelationalTableModel *tableModel();
    static QSqlRecord newRecord();

    // The cached or stored device with that hash, made and stored when new;
    // null only for an empty hash. A cached device keeps its first owner.
    static PeltoApp *findByAppIdHash(const QString &appIDHash, PeltoUser *owner);

    // The device for that hash, updated with the key values of a core record
    // and saved (see takeKeyMaterial).
    static PeltoApp *fromKeyMaterial(const QString &appIDHash, const QByteArray &appIDSec,
                                     const QByteArray &pubKey, const QByteArray &pubKey2,
                                     const QByteArray &unstoredKey1, const QByteArray &unstoredKey2,
                                     const QByteArray &unstoredKey3, const QByteArray &unstoredKey4,
                                     const QByteArray &ecSigningKeySig, qint32 verified,
                                     PeltoUser *owner);

    Keys keys() const;
    // A core record's values: public keys, signature and verification are
    // kept once set; the sealed app ID and the four unstored values follow the
    // latest record.
    void takeKeyMaterial(const Keys &given);
    // Another copy of this device: fills in what this one lacks and takes its
    // unstored values but the first.
    void fillInKeys(const Keys &given);
    // Forgets the second and third unstored values.
    void forgetCachedKeys();
    // Replaces every key value.
    void setKeys(const Keys &given);

    // The user object the device was made for: compared, never followed (a
    // removed user is freed while its devices stay cached; its remove clears
    // this). The row names the owner by ownerHash, taken when it was made.
    std::atomic<PeltoUser *> owner{nullptr};
    const QString ownerHash;
    QString appIDHash;

private:
    static void mergeKeptKeys(Keys &held, const Keys &given);
    mutable QMutex keyGuard;
    Keys held;
};

} // namespace PeltoCore

#endif
