#include "db/PeltoAccount.h"
#include "db/PeltoSchema.h"

#include <QSqlField>
#include <QSqlRelationalTableModel>

#include <memory>

namespace PeltoCore {

namespace A = PeltoSchema::Account;

PeltoAccount::PeltoAccount() = default;

PeltoAccount::PeltoAccount(int rowId)
{
    id = rowId;
    loadRow(&PeltoAccount::tableModel, [this](const QSqlRecord &r) {
        userName = r.value(A::userName).toByteArray();
        appID = r.value(A::appID).toByteArray();
        wsSeed = r.value(A::wsSeed).toByteArray();
        privateKey = r.value(A::privateKey).toByteArray();
        ePrivateKey = r.value(A::ePrivateKey).toByteArray();
        defaultTTL = r.value(A::defaultTTL).toByteArray();
        sessionTimeout = r.value(A::sessionTimeout).toByteArray();
        highE = r.value(A::highE).toLongLong();
        lastAPID = r.value(A::lastAPID).toLongLong();
        afEnable = isOne(r.value(A::afEnable));
        afSpeed = r.value(A::afSpeed).toInt();
        needsBackup = isOne(r.value(A::needsBackup));
        isNewUser = isOne(r.value(A::isNewUser));
        connectPopup = isOne(r.value(A::connectPopup));
        wasSynced = isOne(r.value(A::wasSynced));
        vibrateEnabled = isOne(r.value(A::vibrateEnabled));
        gcmID = r.value(A::gcmID).toString();
        isFriendFinderEnabled = isOne(r.value(A::isFriendFinderEnabled));
        lastScanTime = qint32(r.value(A::lastScanTime).toLongLong());
        migrationDoneV3 = isOne(r.value(A::migrationDoneV3));
        lastLogoutTime = qint32(r.value(A::lastLogoutTime).toLongLong());
        ePrivateKeyMig = isOne(r.value(A::ePrivateKeyMig));
        userSigningKey = r.value(A::userSigningKey).toByteArray();
        bVersion = r.value(A::bVersion).toInt();
        bootTime = r.value(A::bootTime).toLongLong();
    });
}

PeltoAccount::~PeltoAccount() = default;

void PeltoAccount::emptyOperation()
{
}

QSqlRelationalTableModel *PeltoAccount::tableModel()
{
    return makeTableModel(PeltoSchema::accountTable);
}

QSqlRecord PeltoAccount::newRecord()
{
    QSqlRecord r;
    const auto add = [&r](const QString &name, QVariant::Type type) { r.append(QSqlField(name, type)); };
    add(PeltoSchema::idColumn, QVariant::Int);
    add(A::userName, QVariant::ByteArray);
    add(A::appID, QVariant::ByteArray);
    add(A::afEnable, QVariant::Int);
    add(A::afSpeed, QVariant::Int);
    add(A::needsBackup, QVariant::Int);
    add(A::isNewUser, QVariant::Int);
    add(A::connectPopup, QVariant::Int);
    add(A::wasSynced, QVariant::Int);
    add(A::devTest, QVariant::ByteArray);
    add(A::wsSeed, QVariant::ByteArray);
    add(A::defaultTTL, QVariant::ByteArray);
    add(A::sessionTimeout, QVariant::ByteArray);
    add(A::vibrateEnabled, QVariant::Int);
    add(A::privateKey, QVariant::ByteArray);
    add(A::ePrivateKey, QVariant::ByteArray);
    add(A::ePrivateKeyMig, QVariant::Int);
    add(A::highE, QVariant::Int);
    add(A::lastAPID, QVariant::Int);
    add(A::privacyMan, QVariant::Int);
    add(A::gcmID, QVariant::String);
    add(A::lastLogoutTime, QVariant::LongLong);
    add(A::lastScanTime, QVariant::LongLong);
    add(A::isFriendFinderEnabled, QVariant::Int);
    add(A::sortMode, QVariant::Int);
    add(A::migrationDoneV3, QVariant::Int);
    add(A::userSigningKey, QVariant::ByteArray);
    add(A::bVersion, QVariant::Int);
    add(A::bootTime, QVariant::LongLong);
    appendPluginFields(r);
    return r;
}

bool PeltoAccount::save()
{
    return saveRow(&PeltoAccount::tableModel, &PeltoAccount::newRecord, [this](QSqlRecord &r) {
        r.setValue(A::userName, userName);
        r.setValue(A::appID, appID);
        r.setValue(A::afEnable, afEnable ? 1 : 0);
        r.setValue(A::afSpeed, afSpeed);
        r.setValue(A::needsBackup, needsBackup ? 1 : 0);
        r.setValue(A::isNewUser, isNewUser ? 1 : 0);
        r.setValue(A::connectPopup, connectPopup ? 1 : 0);
        r.setValue(A::wasSynced, wasSynced ? 1 : 0);
        r.setValue(A::wsSeed, wsSeed);
        r.setValue(A::defaultTTL, defaultTTL);
        r.setValue(A::sessionTimeout, sessionTimeout);
        r.setValue(A::vibrateEnabled, vibrateEnabled ? 1 : 0);
        r.setValue(A::privateKey, privateKey);
        r.setValue(A::ePrivateKey, ePrivateKey);
        r.setValue(A::ePrivateKeyMig, ePrivateKeyMig ? 1 : 0);
        r.setValue(A::highE, qlonglong(highE));
        r.setValue(A::lastAPID, qlonglong(lastAPID));
        r.setValue(A::privacyMan, 1);
        r.setValue(A::gcmID, gcmID);
        r.setValue(A::lastScanTime, qlonglong(lastScanTime));
        r.setValue(A::isFriendFinderEnabled, isFriendFinderEnabled ? 1 : 0);
        r.setValue(A::migrationDoneV3, migrationDoneV3 ? 1 : 0);
        r.setValue(A::userSigningKey, userSigningKey);
        r.setValue(A::bVersion, qlonglong(bVersion));
        r.setValue(A::bootTime, qlonglong(bootTime));
    });
}

bool PeltoAccount::exists()
{
    std::unique_ptr<QSqlRelationalTableModel> model(tableModel());
    if (!model->select())
        return false;
    // The model fetches lazily; one more row means more than one account.
    while (model->canFetchMore())
        model->fetchMore();
    return model->rowCount() == 1 && model->record(0).value(PeltoSchema::idColumn).toLongLong() == 1;
}

} // namespace PeltoCore
