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
// open() runs no statement: the key must be the first one.
// Errors carry SQLite's primary result code as nativeErrorCode (26 for a
// wrong key, 5 or 6 when another process holds the file).
//
// Connect options (';'-separated): PELTO_BUSY_TIMEOUT=<ms> (default 0).
//
// Threads: one connection shared by every thread. open() passes
// SQLITE_OPEN_FULLMUTEX, so SQLite runs the connection serialised: each call
// on it, and each statement step with the reading of its result and error
// code (the results hold the connection's mutex for that), is atomic with
// respect to other threads. That is what lets pooled threads share it; it
// does not make everything safe to share:
//  - A query and its statement belong to the thread that made it; threads
//    share the connection, never a QSqlQuery or a table model, unless a lock
//    of their own hands the query from one to the next (the store's held
//    statements, db/PeltoDatabase.h).
//  - What the connection holds for all threads at once (the last inserted row
//    id, an open transaction) is only meaningful to a thread that keeps other
//    writers out from its statement to its read; the store's write semaphore
//    does that (db/PeltoDatabase.h).
//  - open() and close() run while no other thread uses the connection;
//    close() finalises the statements that queries still hold.
class PeltoSqlCipherDriver : public QSqlDriver
{
    Q_OBJECT
public:
    static const char driverName[];

    // Registers the driver under driverName; safe to call more than once.
    static void registerDriver();
    // Takes the registration back and frees it. Qt frees registrations only
    // as the application object is destroyed; a program that leaves that
    // object to the process exit calls this at its end. Connections already
    // open keep their driver.
    static void unregisterDriver();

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
