#ifndef PELTOSQLCIPHERRESULT_H
#define PELTOSQLCIPHERRESULT_H

#include <QSqlError>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>
#include <QVector>

struct sqlite3_stmt;
class PeltoSqlCipherDriver;

// One statement of PeltoSqlCipherDriver. Rows already stepped over are kept so
// that models can move back and forth; forward-only queries keep only the
// current row.
class PeltoSqlCipherResult : public QSqlResult
{
public:
    explicit PeltoSqlCipherResult(const PeltoSqlCipherDriver *driver);
    ~PeltoSqlCipherResult() override;

    QVariant handle() const override;

    // Called by the driver when it closes the connection under this query.
    void finalizeStatement();

protected:
    bool reset(const QString &query) override;
    bool prepare(const QString &query) override;
    bool exec() override;
    QVariant data(int field) override;
    bool isNull(int field) override;
    bool fetch(int index) override;
    bool fetchFirst() override;
    bool fetchLast() override;
    int size() override;
    int numRowsAffected() override;
    QSqlRecord record() const override;
    QVariant lastInsertId() const override;
    void detachFromResultSet() override;
    void virtual_hook(int id, void *data) override;

private:
    const PeltoSqlCipherDriver *cipherDriver() const;
    void clearRows();
    // Steps once; reads the row into m_current. False at the end or on error.
    bool step();
    void readCurrentRow();
    bool fetchIntoCache(int index);
    QSqlError statementError(const QString &what, QSqlError::ErrorType type, int rc) const;

    sqlite3_stmt *m_stmt = nullptr;
    QSqlRecord m_record;
    QVector<QVariant> m_current;
    QVector<QVector<QVariant>> m_rows;   // rows read so far, when not forward-only
    bool m_hasPending = false;           // exec() already stepped onto the first row
    bool m_done = true;
    bool m_keyStatement = false;
    int m_changes = 0;
    int m_columns = 0;
};

#endif
