/*
 * Implements a Qt SQL driver directly on SQLite's C interface. open() turns a file name and
 * options into the connection m_db, which transactions, schema lookups and results then share
 * until close(). Results enter themselves in m_results through addResult, so that close() can
 * finalise their statements before it gives up the connection. Schema calls pass through
 * selectRows, which reads rows as text; record() and primaryIndex() build their Qt objects from
 * the column list that tableInfo makes of those rows.
 */
#include "platform/sqlcipher/PeltoSqlCipherDriver.h"
#include "platform/sqlcipher/PeltoSqlCipherResult.h"

#include <sqlite3.h>

#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlDriverCreator>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QStringList>
#include <QVector>

const char PeltoSqlCipherDriver::driverName[] = "QSQLCIPHER_PELTO";

namespace {
// Guards the flag and Qt's registration together, so the two cannot disagree when threads register
// and unregister at once.
QMutex registration;
bool registered = false;
} // namespace

void PeltoSqlCipherDriver::registerDriver()
{
    QMutexLocker lock(&registration);
    if (registered)
        return;
    QSqlDatabase::registerSqlDriver(QString::fromLatin1(driverName), new QSqlDriverCreator<PeltoSqlCipherDriver>);
    registered = true;
}

void PeltoSqlCipherDriver::unregisterDriver()
{
    QMutexLocker lock(&registration);
    if (!registered)
        return;
    // Qt deletes the creator it holds when a null one takes its place.
    QSqlDatabase::registerSqlDriver(QString::fromLatin1(driverName), nullptr);
    registered = false;
}

PeltoSqlCipherDriver::PeltoSqlCipherDriver(QObject *parent)
    : QSqlDriver(parent)
{
}

PeltoSqlCipherDriver::~PeltoSqlCipherDriver()
{
    close();
}

// With named placeholders reported as missing and positional ones as present, Qt rewrites :name
// markers to ? before the statement is prepared. The switch has no default, so a compiler that
// checks enum switches can point out a feature not listed here.
bool PeltoSqlCipherDriver::hasFeature(DriverFeature feature) const
{
    switch (feature) {
    case Transactions:
    case BLOB:
    case Unicode:
    case PreparedQueries:
    case PositionalPlaceholders:
    case LastInsertId:
    case FinishQuery:
    case LowPrecisionNumbers:
        return true;
    case QuerySize:
    case NamedPlaceholders:
    case BatchOperations:
    case SimpleLocking:
    case EventNotifications:
    case MultipleResultSets:
    case CancelQuery:
        return false;
    }
    return false;
}

QSqlError PeltoSqlCipherDriver::errorFromConnection(const QString &what, QSqlError::ErrorType type) const
{
    if (!m_db)
        return QSqlError(what, QString(), type);
    // The low byte is the primary code: an extended code such as 2067 (8 * 256 + 19) becomes 19.
    // Code and message describe the connection's latest call, so this must run before another call
    // replaces them.
    const int code = sqlite3_errcode(m_db) & 0xff;
    return QSqlError(what, QString::fromUtf8(sqlite3_errmsg(m_db)), type, QString::number(code));
}

bool PeltoSqlCipherDriver::open(const QString &db, const QString &, const QString &,
                                const QString &, int, const QString &connectOptions)
{
    if (isOpen())
        close();

    // Zero means no waiting: a call that meets a lock held by another connection returns busy at
    // once.
    int busyTimeout = 0;
    const QStringList options = connectOptions.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &raw : options) {
        const QString option = raw.trimmed();
        if (option.startsWith(QLatin1String("PELTO_BUSY_TIMEOUT="))) {
            bool ok = false;
            // The option name with its equals sign is 19 characters long, so
            // "PELTO_BUSY_TIMEOUT=250" leaves "250". A negative or non-numeric value is ignored,
            // and of several valid ones the last wins.
            const int value = option.mid(19).toInt(&ok);
            if (ok && value >= 0)
                busyTimeout = value;
        }
    }

    sqlite3 *handle = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(db.toUtf8().constData(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. It carries the detailed
        // message, so the text is copied before the handle is closed; without a handle only the
        // general text for rc is available.
        const QString text = handle ? QString::fromUtf8(sqlite3_errmsg(handle))
                                    : QString::fromUtf8(sqlite3_errstr(rc));
        if (handle)
            sqlite3_close_v2(handle);
        setLastError(QSqlError(tr("Error opening database"), text,
                               QSqlError::ConnectionError, QString::number(rc & 0xff)));
        setOpenError(true);
        return false;
    }
    sqlite3_busy_timeout(handle, busyTimeout);
    // With extended codes off, sqlite3_errcode reports primary codes for this connection.
    sqlite3_extended_result_codes(handle, 0);
    m_db = handle;
    setOpen(true);
    setOpenError(false);
    return true;
}

void PeltoSqlCipherDriver::close()
{
    // Makes a repeated close harmless, as when the destructor runs after an explicit close().
    if (!m_db)
        return;
    {
        // Statements still held by queries must go before the connection.
        QMutexLocker lock(&m_resultsLock);
        // This runs with m_resultsLock held, and the mutex is not recursive, so finalizeStatement
        // must not call addResult or removeResult. The result objects themselves stay alive; only
        // their statements go.
        for (PeltoSqlCipherResult *result : qAsConst(m_results))
            result->finalizeStatement();
        m_results.clear();
    }
    // The v2 call accepts a connection that still has unfinalised statements and delays its
    // release until they are gone.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    setOpen(false);
    setOpenError(false);
}

QSqlResult *PeltoSqlCipherDriver::createResult() const
{
    return new PeltoSqlCipherResult(this);
}

void PeltoSqlCipherDriver::addResult(PeltoSqlCipherResult *result) const
{
    QMutexLocker lock(&m_resultsLock);
    m_results.insert(result);
}

// Removing a result that is not in the set, for instance after close() has emptied it, does
// nothing.
void PeltoSqlCipherDriver::removeResult(PeltoSqlCipherResult *result) const
{
    QMutexLocker lock(&m_resultsLock);
    m_results.remove(result);
}

bool PeltoSqlCipherDriver::execSimple(const char *sql, const QString &what)
{
    if (!isOpen())
        return false;
    sqlite3_mutex *mutex = sqlite3_db_mutex(m_db);
    // Holding the connection's mutex from the statement to the reading of its error keeps another
    // thread's call from replacing the error in between. SQLite's connection mutex is recursive,
    // so sqlite3_exec can enter it again.
    sqlite3_mutex_enter(mutex);
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        setLastError(errorFromConnection(what, QSqlError::TransactionError));
    sqlite3_mutex_leave(mutex);
    return rc == SQLITE_OK;
}

// A plain BEGIN is deferred: SQLite takes no file lock until the first read or write, so a busy
// error can appear at that later statement instead of here.
bool PeltoSqlCipherDriver::beginTransaction()
{
    return execSimple("BEGIN", tr("Unable to begin transaction"));
}

// When COMMIT fails because the database is busy, SQLite keeps the transaction open, so it can be
// tried again or rolled back.
bool PeltoSqlCipherDriver::commitTransaction()
{
    return execSimple("COMMIT", tr("Unable to commit transaction"));
}

bool PeltoSqlCipherDriver::rollbackTransaction()
{
    return execSimple("ROLLBACK", tr("Unable to roll back transaction"));
}

namespace {

// Runs one read-only statement on the connection and returns its rows as text.
QVector<QStringList> selectRows(sqlite3 *db, const QString &sql)
{
    QVector<QStringList> rows;
    if (!db)
        return rows;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), text.size(), &stmt, nullptr) != SQLITE_OK) {
        // After a failed prepare stmt is null, which sqlite3_finalize accepts. The caller gets an
        // empty list, and the driver's last error is not set.
        sqlite3_finalize(stmt);
        return rows;
    }
    const int columns = sqlite3_column_count(stmt);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < columns; ++c) {
            const char *value = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            // An SQL NULL becomes a null QString, distinct from an empty one; record() relies on
            // this to tell a missing default. The byte count is asked for after the text, so it
            // measures the UTF-8 form.
            row << (value ? QString::fromUtf8(value, sqlite3_column_bytes(stmt, c)) : QString());
        }
        rows.append(row);
    }
    sqlite3_finalize(stmt);
    return rows;
}

} // namespace

QStringList PeltoSqlCipherDriver::tables(QSql::TableType type) const
{
    QStringList result;
    if (!isOpen())
        return result;
    QStringList kinds;
    if (type & QSql::Tables)
        kinds << QStringLiteral("type = 'table'");
    if (type & QSql::Views)
        kinds << QStringLiteral("type = 'view'");
    if (!kinds.isEmpty()) {
        // The parentheses keep the name filter applied to both kinds, since AND binds tighter than
        // OR. The escaped underscore matches only itself, so "sqlite_sequence" is hidden but a
        // table called "sqlitebackup" is listed.
        const QString sql = QStringLiteral("SELECT name FROM sqlite_master WHERE (")
                + kinds.join(QLatin1String(" OR "))
                + QStringLiteral(") AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name");
        const QVector<QStringList> rows = selectRows(m_db, sql);
        for (const QStringList &row : rows)
            result << row.value(0);
    }
    // Added by hand, because the schema table has no row for itself.
    if (type & QSql::SystemTables)
        result << QStringLiteral("sqlite_master");
    return result;
}

QString PeltoSqlCipherDriver::unescapedTableName(const QString &tableName) const
{
    // A quoted name loses its outer quotes and has its doubled ones halved: "my""table" becomes
    // my"table.
    if (isIdentifierEscaped(tableName, TableName))
        return stripDelimiters(tableName, TableName).replace(QLatin1String("\"\""), QLatin1String("\""));
    return tableName;
}

// The first match decides, so the order of the tests matters. BIGINT gives LongLong, VARCHAR(20)
// String and a column without a type ByteArray; a type that matches nothing, such as
// DECIMAL(10,2), falls through to String.
QVariant::Type PeltoSqlCipherDriver::typeForDeclaredType(const QString &declared)
{
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT")))
        return QVariant::LongLong;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT")))
        return QVariant::String;
    if (t.isEmpty() || t.contains(QLatin1String("BLOB")))
        return QVariant::ByteArray;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("DOUB")))
        return QVariant::Double;
    return QVariant::String;
}

namespace {

struct ColumnInfo {
    QString name;
    QString type;
    bool notNull;
    QString defaultValue;
    // Position within the primary key counted from 1, or 0 for a column outside it.
    int pk;
};

QVector<ColumnInfo> tableInfo(sqlite3 *db, const QString &escapedTable)
{
    QVector<ColumnInfo> columns;
    const QVector<QStringList> rows = selectRows(db, QStringLiteral("PRAGMA table_info(") + escapedTable + QLatin1Char(')'));
    for (const QStringList &row : rows) {
        // cid, name, type, notnull, dflt_value, pk
        columns.append({ row.value(1), row.value(2), row.value(3) == QLatin1String("1"),
                         row.value(4), row.value(5).toInt() });
    }
    return columns;
}

} // namespace

QSqlRecord PeltoSqlCipherDriver::record(const QString &tableName) const
{
    QSqlRecord rec;
    if (!isOpen())
        return rec;
    // Unescaping first and quoting again for the query lets callers pass the name either way,
    // while the fields carry the bare name.
    const QString table = unescapedTableName(tableName);
    const QVector<ColumnInfo> columns = tableInfo(m_db, escapeIdentifier(table, TableName));
    // Counted ahead of the main loop because a composite key also has a column at position 1, and
    // that one is not a row id.
    int pkCount = 0;
    for (const ColumnInfo &c : columns)
        pkCount += c.pk > 0 ? 1 : 0;
    for (const ColumnInfo &c : columns) {
        QSqlField field(c.name, typeForDeclaredType(c.type), table);
        field.setRequiredStatus(c.notNull ? QSqlField::Required : QSqlField::Optional);
        // A lone INTEGER PRIMARY KEY is the row id, assigned by SQLite.
        field.setAutoValue(pkCount == 1 && c.pk == 1 && c.type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0);
        if (!c.defaultValue.isNull())
            field.setDefaultValue(c.defaultValue);
        rec.append(field);
    }
    return rec;
}

QSqlIndex PeltoSqlCipherDriver::primaryIndex(const QString &tableName) const
{
    const QString table = unescapedTableName(tableName);
    QSqlIndex index(table);
    if (!isOpen())
        return index;
    QVector<ColumnInfo> columns = tableInfo(m_db, escapeIdentifier(table, TableName));
    // Sorting by key position gives the order of the key, not of the table: for columns a, b with
    // PRIMARY KEY (b, a) the index lists b, then a. Columns outside the key sort to the front and
    // are skipped below.
    std::sort(columns.begin(), columns.end(), [](const ColumnInfo &a, const ColumnInfo &b) { return a.pk < b.pk; });
    for (const ColumnInfo &c : columns) {
        if (c.pk > 0)
            index.append(QSqlField(c.name, typeForDeclaredType(c.type), table));
    }
    return index;
}

// The pointer is wrapped as void *, so a reader must ask the variant for void * and cast it; it is
// null while the connection is closed.
QVariant PeltoSqlCipherDriver::handle() const
{
    return QVariant::fromValue(static_cast<void *>(m_db));
}

QString PeltoSqlCipherDriver::escapeIdentifier(const QString &identifier, IdentifierType type) const
{
    // Returning a quoted name unchanged keeps a second pass from doubling its quotes.
    if (identifier.isEmpty() || isIdentifierEscaped(identifier, type))
        return identifier;
    // "schema.table" and "table.column" are quoted part by part.
    const QStringList parts = identifier.split(QLatin1Char('.'));
    QStringList quoted;
    for (QString part : parts) {
        // Inner quotes are doubled before the outer ones are added, so main.my"t becomes
        // "main"."my""t".
        part.replace(QLatin1Char('"'), QLatin1String("\"\""));
        quoted << QLatin1Char('"') + part + QLatin1Char('"');
    }
    return quoted.join(QLatin1Char('.'));
}

// Nulls of every type are handled first. Bytes 01 ff become X'01ff', whose prefix makes SQLite
// read a blob instead of text, and booleans become 1 or 0; other types take Qt's own formatting.
QString PeltoSqlCipherDriver::formatValue(const QSqlField &field, bool trimStrings) const
{
    if (field.isNull())
        return QStringLiteral("NULL");
    switch (field.type()) {
    case QVariant::ByteArray: {
        const QByteArray hex = field.value().toByteArray().toHex();
        return QStringLiteral("X'") + QString::fromLatin1(hex) + QLatin1Char('\'');
    }
    case QVariant::Bool:
        return field.value().toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return QSqlDriver::formatValue(field, trimStrings);
    }
}
