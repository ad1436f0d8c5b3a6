/*
 * Carries the account between its table row and the members. The loading constructor copies
 * columns into members, newRecord() lays out the columns, and save() fills such a record from the
 * members. The three lists are kept in step by hand: a new persistent value needs an entry in
 * each. exists() tells whether the table holds the one expected row.
 */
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
    // loadRow() is given no row id, so id has to be set before the call.
    id = rowId;
    loadRow(&PeltoAccount::tableModel, [this](const QSqlRecord &r) {
        // A NULL or absent column does not leave the member's default in place: it converts to an
        // empty value or 0. bVersion, for example, would become 0 instead of its initial -1.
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
        bootId = r.value(A::bootId).toString();
        serverBootTime = r.value(A::serverBootTime).toLongLong();
    });
}

PeltoAccount::~PeltoAccount() = default;

void PeltoAccount::emptyOperation()
{
}

// The caller owns the model and has to delete it, as exists() does through its unique_ptr.
QSqlRelationalTableModel *PeltoAccount::tableModel()
{
    return makeTableModel(PeltoSchema::accountTable);
}

QSqlRecord PeltoAccount::newRecord()
{
    QSqlRecord r;
    // QSqlRecord::setValue() silently ignores a name the record lacks, so a column that save()
    // sets but this list omits would be lost without an error. The reverse is allowed: save() sets
    // no value for devTest, sortMode and lastLogoutTime.
    appendField(r, PeltoSchema::idColumn, QVariant::Int);
    appendField(r, A::userName, QVariant::ByteArray);
    appendField(r, A::appID, QVariant::ByteArray);
    appendField(r, A::afEnable, QVariant::Int);
    appendField(r, A::afSpeed, QVariant::Int);
    appendField(r, A::needsBackup, QVariant::Int);
    appendField(r, A::isNewUser, QVariant::Int);
    appendField(r, A::connectPopup, QVariant::Int);
    appendField(r, A::wasSynced, QVariant::Int);
    appendField(r, A::devTest, QVariant::ByteArray);
    appendField(r, A::wsSeed, QVariant::ByteArray);
    appendField(r, A::defaultTTL, QVariant::ByteArray);
    appendField(r, A::sessionTimeout, QVariant::ByteArray);
    appendField(r, A::vibrateEnabled, QVariant::Int);
    appendField(r, A::privateKey, QVariant::ByteArray);
    appendField(r, A::ePrivateKey, QVariant::ByteArray);
    appendField(r, A::ePrivateKeyMig, QVariant::Int);
    appendField(r, A::highE, QVariant::Int);
    appendField(r, A::lastAPID, QVariant::Int);
    appendField(r, A::privacyMan, QVariant::Int);
    appendField(r, A::gcmID, QVariant::String);
    appendField(r, A::lastLogoutTime, QVariant::LongLong);
    appendField(r, A::lastScanTime, QVariant::LongLong);
    appendField(r, A::isFriendFinderEnabled, QVariant::Int);
    appendField(r, A::sortMode, QVariant::Int);
    appendField(r, A::migrationDoneV3, QVariant::Int);
    appendField(r, A::userSigningKey, QVariant::ByteArray);
    appendField(r, A::bVersion, QVariant::Int);
    appendField(r, A::bootTime, QVariant::LongLong);
    appendField(r, A::bootId, QVariant::String);
    appendField(r, A::serverBootTime, QVariant::LongLong);
    appendPluginFields(r);
    return r;
}

bool PeltoAccount::save()
{
    // Each member is read on its own, with valueGuard taken and released for every guarded value.
    // The record is therefore not a snapshot of one moment: a change made by another thread during
    // the save may be included for one column and missed for another.
    return saveRow(&PeltoAccount::tableModel, &PeltoAccount::newRecord, [this](QSqlRecord &r) {
        // value() and load() are spelled out because setValue() takes a QVariant, and C++ does not
        // chain two user-defined conversions, from wrapper to plain value and on to QVariant. The
        // flags need no such call, as the condition converts them to bool.
        r.setValue(A::userName, userName.value());
        r.setValue(A::appID, appID.value());
        r.setValue(A::afEnable, afEnable ? 1 : 0);
        r.setValue(A::afSpeed, afSpeed.load());
        r.setValue(A::needsBackup, needsBackup ? 1 : 0);
        r.setValue(A::isNewUser, isNewUser ? 1 : 0);
        r.setValue(A::connectPopup, connectPopup ? 1 : 0);
        r.setValue(A::wasSynced, wasSynced ? 1 : 0);
        r.setValue(A::wsSeed, wsSeed.value());
        r.setValue(A::defaultTTL, defaultTTL.value());
        r.setValue(A::sessionTimeout, sessionTimeout.value());
        r.setValue(A::vibrateEnabled, vibrateEnabled ? 1 : 0);
        r.setValue(A::privateKey, privateKey.value());
        r.setValue(A::ePrivateKey, ePrivateKey.value());
        r.setValue(A::ePrivateKeyMig, ePrivateKeyMig ? 1 : 0);
        r.setValue(A::highE, qlonglong(highE.load()));
        r.setValue(A::lastAPID, qlonglong(lastAPID.load()));
        // Written as a constant, with no member behind it; the loading constructor does not read
        // this column.
        r.setValue(A::privacyMan, 1);
        r.setValue(A::gcmID, gcmID.value());
        r.setValue(A::lastScanTime, qlonglong(lastScanTime.load()));
        r.setValue(A::isFriendFinderEnabled, isFriendFinderEnabled ? 1 : 0);
        r.setValue(A::migrationDoneV3, migrationDoneV3 ? 1 : 0);
        r.setValue(A::userSigningKey, userSigningKey.value());
        r.setValue(A::bVersion, qlonglong(bVersion.load()));
        r.setValue(A::bootTime, qlonglong(bootTime.load()));
        r.setValue(A::bootId, bootId.value());
        r.setValue(A::serverBootTime, qlonglong(serverBootTime.load()));
    });
}

bool PeltoAccount::raiseHighE(qint64 identifier)
{
    // The comparison and the write are one atomic step. With highE at 40, threads bringing 43 and
    // 41 leave 43 in either order, whereas a separate test and assignment could let 41 overwrite
    // 43. An equal or lower identifier returns false. Only memory changes here; the new value
    // reaches the table with the next save().
    return highE.raiseTo(identifier);
}

bool PeltoAccount::exists()
{
    std::unique_ptr<QSqlRelationalTableModel> model(tableModel());
    // A failed query gives the same false as an empty table, so callers cannot tell the two apart.
    if (!model->select())
        return false;
    // The model fetches lazily; one more row means more than one account.
    while (model->canFetchMore())
        model->fetchMore();
    // The count is tested first, so record(0) is read only when a row is there. A single row with
    // _id 2 gives false, as do two rows.
    return model->rowCount() == 1 && model->record(0).value(PeltoSchema::idColumn).toLongLong() == 1;
}

} // namespace PeltoCore
