#ifndef PELTOACCOUNT_H
#define PELTOACCOUNT_H

#include "db/PeltoDBObject.h"

#include <QByteArray>
#include <QSqlRecord>
#include <QString>

class QSqlRelationalTableModel;

namespace PeltoCore {

// The one row of "Pelto_Account": the saved login context the core hands over
// at registration and gets back at each login, plus account settings.
// Members are public: a changer assigns, sets `modified` and saves.
class PeltoAccount : public PeltoDBObject
{
public:
    PeltoAccount();
    explicit PeltoAccount(int rowId);
    ~PeltoAccount() override;

    bool save() override;
    void emptyOperation() override;

    // True when the table holds exactly one row and its _id is 1.
    static bool exists();
    static QSqlRelationalTableModel *tableModel();
    static QSqlRecord newRecord();

    QByteArray userName;
    QByteArray appID;
    QByteArray wsSeed;
    QByteArray privateKey;
    QByteArray ePrivateKey;
    bool ePrivateKeyMig = false;
    QByteArray defaultTTL;       // sealed with the session's number encryption
    QByteArray sessionTimeout;   // sealed with the session's number encryption
    qint64 highE = 0;
    qint64 lastAPID = 0;
    QString gcmID;
    QByteArray userSigningKey;
    bool afEnable = true;
    qint32 afSpeed = 3;
    bool needsBackup = false;
    bool isNewUser = true;
    bool connectPopup = false;
    bool wasSynced = false;
    bool vibrateEnabled = true;
    bool migrationDoneV3 = true;
    qint32 bVersion = -1;
    qint32 lastLogoutTime = 0;   // loaded only, never written
    qint32 lastScanTime = 0;
    bool isFriendFinderEnabled = true;
    qint64 bootTime = 0;
};

} // namespace PeltoCore

#endif
