#ifndef PELTOSQLCIPHERDRIVER_H
#define PELTOSQLCIPHERDRIVER_H

#include <QMutex>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

struct sqlite3;
class PeltoSqlCipherResult;

// Qt SQL driver over SQLCipher. Registered in-process under driverName; no
// plug-in is involved, so Qt's own SQLite plug-in (which links the plain
// SQLite library exporting the same symbols) is never loaded next to it.
//
// The connection is opened in serialized mode: one connection is shared by
// every thread. open() runs no statement: the key must be the first one.
// Errors carry SQLite's primary result code as nativeErrorCode (26 for a
// wrong key, 5 or 6 when another process holds the file).
//
// Connect options (';'-separated): PELTO_BUSY_TIMEOUT=<ms> (default 0).
class PeltoSqlCipherDriver : public QSqlDriver
{
    Q_OBJECT
public:
    static const char driverName[];

    // Registers the driver under driverName; safe to call more than once.
    static void registerDriver();

    explicit PeltoSqlCipherDriver(QObject *parent = nullptr);
    ~PeltoSqlCipherDriver() override;

    bool hasFeature(DriverFeature feature) const override;
    bool open(const QString &db, const QString &user, const QString &password,
              const QString &host, int port, const QString &connectOptions) override;
    void close() override;
    QSqlResult *createResult() const override;

    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;

    QStringList tables(QSql::TableType type) const override;
    QSqlRecord record(const QString &tableName) const override;
    QSqlIndex primaryIndex(const QString &tableName) const override;
    QVariant handle() const override;
    QString escapeIdentifier(const QString &identifier, IdentifierType type) const override;
    QString formatValue(const QSqlField &field, bool trimStrings = false) const override;

    sqlite3 *connection() const { return m_db; }

    // Qt value type for an SQLite declared column type, by SQLite's affinity rules.
    static QVariant::Type typeForDeclaredType(const QString &declared);

private:
    friend class PeltoSqlCipherResult;

    bool execSimple(const char *sql, const QString &what);
    QSqlError errorFromConnection(const QString &what, QSqlError::ErrorType type) const;
    QString unescapedTableName(const QString &tableName) const;
    void addResult(PeltoSqlCipherResult *result) const;
    void removeResult(PeltoSqlCipherResult *result) const;

    sqlite3 *m_db = nullptr;
    mutable QMutex m_resultsLock;
    mutable QSet<PeltoSqlCipherResult *> m_results;
};

#endif
