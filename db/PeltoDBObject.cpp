/*
 * Keeps one object and its table row in step, and counts the references that decide when the
 * object is deleted. Saving, loading and removing share one path: a factory supplies a fresh table
 * model, a filter on _id narrows it to the object's row, and callbacks move the values between
 * record and object. The id decides between insert and update, while the modified and deleted
 * flags decide whether a save does anything. Saves and removals take databaseSemaphore themselves;
 * a load takes it only on request.
 */
#include "db/PeltoDBObject.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoSchema.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRelationalTableModel>

#include <memory>

PeltoDBObject::PeltoDBObject() = default;

PeltoDBObject::~PeltoDBObject() = default;

void PeltoDBObject::hold()
{
    references.fetch_add(1);
}

void PeltoDBObject::drop(PeltoDBObject *object)
{
    // fetch_sub returns the count before the subtraction: with the list and one holder it is 2, so
    // the first drop sees 2 and leaves the object, and the second sees 1 and deletes it.
    if (object && object->references.fetch_sub(1) == 1)
        delete object;
}

bool PeltoDBObject::save()
{
    return !deleted && (id == -1 || modified);
}

QSqlRelationalTableModel *PeltoDBObject::makeTableModel(const QString &table)
{
    auto *model = new QSqlRelationalTableModel(nullptr, databaseConnection);
    model->setTable(table);
    // Edits stay in the model until submitAll, so saveRow and removeRow must both call it for
    // anything to reach the table.
    model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    return model;
}

void PeltoDBObject::appendField(QSqlRecord &record, const QString &name, QVariant::Type type)
{
    record.append(QSqlField(name, type));
}

void PeltoDBObject::appendPluginFields(QSqlRecord &record)
{
    for (int i = 0; i < pluginCount; ++i)
        record.append(QSqlField(PeltoSchema::pluginColumn(i), QVariant::String));
}

void PeltoDBObject::writePluginData(QSqlRecord &record) const
{
    for (int i = 0; i < pluginCount; ++i)
        record.setValue(PeltoSchema::pluginColumn(i), pluginData[i]);
}

void PeltoDBObject::readPluginData(const QSqlRecord &record)
{
    for (int i = 0; i < pluginCount; ++i)
        pluginData[i] = record.value(PeltoSchema::pluginColumn(i)).toString();
}

bool PeltoDBObject::isOne(const QVariant &value)
{
    return !value.isNull() && value.toLongLong() == 1;
}

namespace {

// Releases on every return path. The semaphore has a single permit and is not recursive, so a
// thread that already holds it would block forever here.
class SemaphoreHold
{
public:
    SemaphoreHold() { databaseSemaphore.acquire(); }
    ~SemaphoreHold() { databaseSemaphore.release(); }
    SemaphoreHold(const SemaphoreHold &) = delete;
    SemaphoreHold &operator=(const SemaphoreHold &) = delete;
};

} // namespace

// False covers an update that was written as well as a failure; after an attempted write,
// saveFailed tells the two apart.
bool PeltoDBObject::saveRow(const ModelFactory &tableModel, const RecordFactory &newRecord,
                            const std::function<void(QSqlRecord &)> &fill)
{
    if (deleted || (id != -1 && !modified))
        return false;

    SemaphoreHold hold;
    // Looked at again: a save on another thread may have written it meanwhile.
    if (deleted || (id != -1 && !modified))
        return false;
    std::unique_ptr<QSqlRelationalTableModel> model(tableModel());
    QSqlRecord record;
    const bool inserting = (id == -1);
    if (inserting) {
        record = newRecord();
        // The model selects again after submitting; with no row to match,
        // that select costs nothing however large the table is.
        model->setFilter(QStringLiteral("_id=-1"));
    } else {
        model->setFilter(QStringLiteral("_id=") + QString::number(id));
        if (!model->select() || model->rowCount() != 1) {
            saveFailed = true;
            return false;
        }
        // Starting from the stored row keeps the values of columns that the callback does not set.
        record = model->record(0);
    }

    // Cleared before the values are read: a change made from here on marks
    // the object again, so the changer's own save writes it.
    modified = false;
    fill(record);
    writePluginData(record);

    bool ok;
    if (inserting)
        ok = model->insertRecord(-1, record);
    else
        ok = model->setRecord(0, record);
    ok = ok && model->submitAll();

    if (!ok) {
        // Nothing was written: the object stays modified and unsaved.
        modified = true;
        saveFailed = true;
        return false;
    }
    if (inserting) {
        const QVariant insertId = model->query().lastInsertId();
        id = insertId.isValid() ? insertId.toInt() : -1;
        record.setValue(QStringLiteral("_id"), id);
    }
    saveFailed = false;
    return inserting;
}

bool PeltoDBObject::loadRow(const ModelFactory &tableModel, const std::function<void(const QSqlRecord &)> &read,
                            bool lock)
{
    std::unique_ptr<SemaphoreHold> hold(lock ? new SemaphoreHold : nullptr);
    std::unique_ptr<QSqlRelationalTableModel> model(tableModel());
    model->setFilter(QStringLiteral("_id = ") + QString::number(id));
    model->select();
    // With id -1 or a missing row the count is 0, and the object keeps the values it had.
    if (model->rowCount() != 1)
        return false;
    const QSqlRecord record = model->record(0);
    read(record);
    readPluginData(record);
    return true;
}

bool PeltoDBObject::removeRow(const ModelFactory &tableModel)
{
    SemaphoreHold hold;
    std::unique_ptr<QSqlRelationalTableModel> model(tableModel());
    model->setFilter(QStringLiteral("_id=") + QString::number(id));
    bool ok = model->select();
    // A row that is already gone counts as success, since the select itself worked.
    if (ok && model->rowCount() > 0)
        ok = model->removeRows(0, 1) && model->submitAll();
    // Set even when the delete failed: from here on saveRow writes nothing for this object.
    deleted = true;
    return ok;
}
