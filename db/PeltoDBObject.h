#ifndef PELTODBOBJECT_H
#define PELTODBOBJECT_H

#include <QSqlRecord>
#include <QVariant>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>

class QSqlRelationalTableModel;

// Base of every stored object: one row of one table. Not a QObject.
//
// Threads: the base's own members are atomic (modified, id, deleted,
// saveFailed, the references) or written before the object is shared
// (pluginData). A changer sets the value first and `modified` after; the
// shared save clears `modified` before it reads the values, under
// databaseSemaphore, so a change that comes in meanwhile is written by its
// changer's own save and none is lost. Each derived class states its own
// members' rule.
//
// The shared steps below (saveRow, loadRow, removeRow) build a fresh table
// model per operation on the store's connection and delete it afterwards;
// every value goes into SQL through the model's prepared statements.
class PeltoDBObject
{
public:
    static constexpr int pluginCount = 20;

    PeltoDBObject();
    virtual ~PeltoDBObject();

    // Writes the row; true only when a new row was inserted. The base writes
    // nothing and says whether the object needs saving.
    virtual bool save();
    virtual void emptyOperation() = 0;

    // Set by whichever thread changes or saves the object: atomic. Set after
    // the changed value, cleared by a save before it reads the values.
    std::atomic<bool> modified{false};
    // A row id read and written whole by any thread; reads as an int or as
    // the value bound into SQL.
    class RowId
    {
    public:
        RowId() = default;
        RowId(const RowId &other) : stored(qint32(other)) {}
        RowId &operator=(qint32 value)
        {
            stored.store(value);
            return *this;
        }
        RowId &operator=(const RowId &other) { return *this = qint32(other); }
        operator qint32() const { return stored.load(); }
        operator QVariant() const { return QVariant(stored.load()); }

    private:
        std::atomic<qint32> stored{-1};
    };
    // The row's id, written by the insert. Atomic: an object whose first
    // insert failed is listed with -1, and a later save on another thread
    // sets it while rows and the cleaner read it.
    RowId id;
    // Set by whichever thread deletes the rows (the conversation cleaner at a
    // message's end) while others read it.
    std::atomic<bool> deleted{false};
    // Read from the row before the object is shared; only read afterwards.
    QString pluginData[pluginCount];
    // Set when the last save's write failed (the object then stays modified
    // and, when new, keeps id -1); cleared by a save that wrote its row.
    // Atomic: saves run on any thread that holds the object.
    std::atomic<bool> saveFailed{false};

    // An object leaves its list through drop(), not delete: a thread that
    // works on it for longer (a send on its outbox) holds it, and the last of
    // the list's and the holders' drops deletes it. Holding is only begun
    // while the object is known to be alive (on the thread that disposes of
    // it, while already holding it, or while it is listed and the list's
    // semaphore is held: the list's own reference goes only after it left).
    void hold();
    static void drop(PeltoDBObject *object);

    // A new table model on the store's connection for `table`, OnManualSubmit.
    static QSqlRelationalTableModel *makeTableModel(const QString &table);
    // Appends pluginData0..19 as text fields.
    static void appendPluginFields(QSqlRecord &record);
    // Appends one empty field of that name and type.
    static void appendField(QSqlRecord &record, const QString &name, QVariant::Type type);

protected:
    using ModelFactory = std::function<QSqlRelationalTableModel *()>;
    using RecordFactory = std::function<QSqlRecord()>;

    // The common save: takes the database semaphore, inserts (id -1) or
    // updates the row "_id=<id>", writes the values that `fill` sets plus the
    // plug-in values. Returns true only when a row was inserted.
    bool saveRow(const ModelFactory &tableModel, const RecordFactory &newRecord,
                 const std::function<void(QSqlRecord &)> &fill);
    // Selects "_id = <id>"; when exactly one row came back, hands it to
    // `read` and reads the plug-in values. Returns whether it did.
    // The database semaphore is taken only when `lock` is set.
    bool loadRow(const ModelFactory &tableModel, const std::function<void(const QSqlRecord &)> &read,
                 bool lock = false);
    // Deletes the row "_id=<id>" under the database semaphore and marks the
    // object deleted. Returns whether the delete was written.
    bool removeRow(const ModelFactory &tableModel);

    void writePluginData(QSqlRecord &record) const;
    void readPluginData(const QSqlRecord &record);

    // A column that holds 1 is true; anything else, null included, is false.
    static bool isOne(const QVariant &value);

private:
    // The list's own reference and one per holder.
    std::atomic<int> references{1};
};

#endif
