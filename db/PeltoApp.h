#ifndef PELTOAPP_H
#define PELTOAPP_H

#include <QByteArray>
#include <QSqlRecord>
#include <QString>

#include "db/PeltoDBObject.h"

class QSqlRelationalTableModel;

namespace PeltoCore {

class PeltoUser;

// One device (installation) of a user: a row of "Pelto_App" and one object in
// the app cache, keyed by appIDHash. The cache owns the object; users only
// point to their devices.
class PeltoApp : public PeltoDBObject
{
public:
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
    // and saved: public keys, signature and verification are kept once set;
    // the sealed app ID and the four unstored values follow the latest record.
    static PeltoApp *fromKeyMaterial(const QString &appIDHash, const QByteArray &appIDSec,
                                     const QByteArray &pubKey, const QByteArray &pubKey2,
                                     const QByteArray &unstoredKey1, const QByteArray &unstoredKey2,
                                     const QByteArray &unstoredKey3, const QByteArray &unstoredKey4,
                                     const QByteArray &ecSigningKeySig, qint32 verified,
                                     PeltoUser *owner);

    // The user object the device was made for: compared, never followed (a
    // removed user is freed while its devices stay cached; its remove clears
    // this). The row names the owner by ownerHash, taken when it was made.
    PeltoUser *owner = nullptr;
    QString ownerHash;
    QString appIDHash;
    QByteArray appIDSec;
    QByteArray pubKey;
    QByteArray pubKey2;
    // Held only in memory: the core hands them over with each user record and
    // takes them back in the app storage record.
    QByteArray unstoredKey1;
    QByteArray unstoredKey2;
    QByteArray unstoredKey3;
    QByteArray unstoredKey4;
    QByteArray ecSigningKeySig;
    qint32 verified = 0;
};

} // namespace PeltoCore

#endif
