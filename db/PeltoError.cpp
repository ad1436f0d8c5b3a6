/*
 * Saves, loads and deletes the failures attached to messages, through table models on Pelto_Error.
 * setText() seals the text before save() writes it, and text() unseals it when first asked and
 * keeps the result. Loading reads the row first and resolves its user in a second step. A msgRef
 * of -1 stands for no message row.
 */
#include "db/PeltoError.h"

#include <QSqlField>
#include <QSqlRelationalTableModel>
#include <QVariant>

#include "db/PeltoDatabase.h"
#include "db/PeltoUser.h"
#include "app/PeltoUtil.h"

namespace PeltoCore {

PeltoError::PeltoError() = default;

PeltoError::PeltoError(int rowId, PeltoMessage *message_)
{
    if (rowId == -1)
        return;
    id = rowId;
    QString userRef;
    const bool found = loadRow(&PeltoError::tableModel, [&](const QSqlRecord &r) {
        stringSec = r.value(QStringLiteral("stringSec")).toByteArray();
        code = r.value(QStringLiteral("code")).toInt();
        userRef = r.value(QStringLiteral("userRef")).toString();
        const QVariant ref = r.value(QStringLiteral("msgRef"));
        // A null column would convert to 0, which looks like a row id, so it becomes -1 instead.
        msgRef = ref.isNull() ? -1 : ref.toInt();
        if (message_)
            message = message_;
    }, true);
    if (!found) {
        id = -1;
        return;
    }
    // Looked up after the database semaphore is given back: loading a user
    // takes it again, and it is not recursive.
    if (!userRef.isEmpty())
        user = PeltoUser::findByUserIdHash(userRef);
}

PeltoError::PeltoError(int code_, const QString &text_, int msgRowId)
{
    code = code_;
    setText(text_);
    // There is no message object here; save() still writes the reference, because a row id above 0
    // is enough for it.
    msgRef = msgRowId;
    save();
}

PeltoError::~PeltoError() = default;

void PeltoError::emptyOperation() {}

QSqlRelationalTableModel *PeltoError::tableModel()
{
    return makeTableModel(QStringLiteral("Pelto_Error"));
}

QSqlRecord PeltoError::newRecord()
{
    QSqlRecord r;
    r.append(QSqlField(QStringLiteral("_id"), QVariant::Int));
    r.append(QSqlField(QStringLiteral("msgRef"), QVariant::Int));
    r.append(QSqlField(QStringLiteral("userRef"), QVariant::String));
    r.append(QSqlField(QStringLiteral("code"), QVariant::Int));
    r.append(QSqlField(QStringLiteral("stringSec"), QVariant::ByteArray));
    appendPluginFields(r);
    return r;
}

void PeltoError::setAndSaveWithRow(int code_, const QString &text_, PeltoMessage *message_, int messageRow,
                                   PeltoUser *user_)
{
    user = nullptr;
    message = nullptr;
    // Without a message this stays at -1, so a reference left from an earlier use of the object is
    // not saved again.
    msgRef = -1;
    code = code_;
    setText(text_);
    message = message_;
    if (message)
        msgRef = messageRow;
    user = user_;
    save();
}

void PeltoError::setText(const QString &text_)
{
    plainText = text_;
    int status = 0;
    stringSec = PeltoUtil::encryptString(text_, &status);
}

// The fixed message is kept in plainText too, so a text that failed once is not decrypted again by
// this object. An empty text cannot be told from one not yet decrypted and is decrypted on each
// call.
QString PeltoError::text()
{
    if (!plainText.isEmpty())
        return plainText;
    int status = 0;
    plainText = PeltoUtil::decryptString(stringSec, &status);
    if (status != 1)
        plainText = QStringLiteral("An unknown error has occured");
    return plainText;
}

bool PeltoError::save()
{
    return saveRow(&PeltoError::tableModel, &PeltoError::newRecord, [this](QSqlRecord &record) {
        record.setValue(QStringLiteral("code"), code);
        record.setValue(QStringLiteral("stringSec"), stringSec);
        // The user and message columns are put in the record only when there is something to refer
        // to.
        if (user)
            record.setValue(QStringLiteral("userRef"), user->userIDHash);
        if (message || msgRef > 0)
            record.setValue(QStringLiteral("msgRef"), msgRef);
    });
}

void PeltoError::remove()
{
    removeRow(&PeltoError::tableModel);
}

void PeltoError::removeByMsgRef(int msgRef)
{
    QSqlRelationalTableModel *model = tableModel();
    databaseSemaphore.acquire();
    model->setFilter(QStringLiteral("msgRef=%1").arg(msgRef));
    model->select();
    // The model fetches rows in batches and rowCount() counts those fetched so far; without this
    // loop a long list of errors would be deleted only in part.
    while (model->canFetchMore())
        model->fetchMore();
    if (model->rowCount() > 0)
        model->removeRows(0, model->rowCount());
    model->submitAll();
    databaseSemaphore.release();
    delete model;
}

} // namespace PeltoCore
