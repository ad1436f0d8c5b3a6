/*
 * Runs one SQLite statement at a time for Qt's SQL classes and returns its rows as QVariants.
 * prepare() compiles the text and describes the columns, exec() binds the values and takes the
 * first step, and the fetch methods then move on through step(), which leaves each new row in
 * m_current. Scrollable queries also copy rows into m_rows, so going back never runs the statement
 * again. m_hasPending and m_done tell step() whether a row is already waiting or the run is over.
 * prepare(), exec() and step() hold the connection's mutex, so the error text they read belongs to
 * their own call.
 */
#include "platform/sqlcipher/PeltoSqlCipherResult.h"
#include "platform/sqlcipher/PeltoSqlCipherDriver.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlField>

namespace {

// Statements that carry key material: their SQLite messages are never passed
// on, since a message may quote the statement's text.
bool isKeyStatement(const QString &sql)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(PRAGMA\\s+(\\w+\\s*\\.\\s*)?(key|rekey|hexkey|hexrekey)\\b|ATTACH\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(sql).hasMatch();
}

// True when only blanks and semicolons follow the first statement.
bool onlyBlanks(const char *tail)
{
    // For "SELECT 1; \n" the tail holds only blanks and the result is true; for "SELECT 1; SELECT
    // 2" the loop stops at the second S. A null tail counts as blank.
    for (; tail && *tail; ++tail) {
        if (*tail != ';' && *tail != ' ' && *tail != '\t' && *tail != '\n' && *tail != '\r')
            return false;
    }
    return true;
}

// Holds the connection's mutex for the length of a scope. SQLite's connection mutex is recursive,
// so sqlite3 calls made inside the scope can enter it again. Without a connection, or when SQLite
// gives no mutex, both ends do nothing.
class DbLock
{
public:
    explicit DbLock(sqlite3 *db) : m_mutex(db ? sqlite3_db_mutex(db) : nullptr)
    {
        if (m_mutex)
            sqlite3_mutex_enter(m_mutex);
    }
    ~DbLock()
    {
        if (m_mutex)
            sqlite3_mutex_leave(m_mutex);
    }
    // A copy would leave the mutex a second time, so copying is ruled out.
    DbLock(const DbLock &) = delete;
    DbLock &operator=(const DbLock &) = delete;

private:
    sqlite3_mutex *m_mutex;
};

} // namespace

PeltoSqlCipherResult::PeltoSqlCipherResult(const PeltoSqlCipherDriver *driver)
    : QSqlResult(driver)
{
    driver->addResult(this);
}

PeltoSqlCipherResult::~PeltoSqlCipherResult()
{
    // The result leaves the driver's list before it dies, so the driver keeps no pointer to it.
    // The check covers a driver that is already gone.
    if (const PeltoSqlCipherDriver *d = cipherDriver())
        d->removeResult(this);
    finalizeStatement();
}

const PeltoSqlCipherDriver *PeltoSqlCipherResult::cipherDriver() const
{
    // The cast needs no check because the constructor takes no other kind of driver.
    return static_cast<const PeltoSqlCipherDriver *>(driver());
}

QVariant PeltoSqlCipherResult::handle() const
{
    // The statement is boxed as void *, so a caller has to ask the QVariant for that type and not
    // for sqlite3_stmt *. The pointer ends with the next prepare() or finalizeStatement().
    return QVariant::fromValue(static_cast<void *>(m_stmt));
}

// May be called repeatedly, since m_stmt is cleared after the first time. m_rows stays, so a
// scrollable query can still return the rows it has cached after the connection closes; fetching
// beyond them fails because m_done is set.
void PeltoSqlCipherResult::finalizeStatement()
{
    if (m_stmt) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
    m_done = true;
    m_hasPending = false;
}

// Leaves the statement, m_record and m_columns alone, so exec() can run the same prepared
// statement again. With m_done set, step() gives nothing until exec() starts a new run.
void PeltoSqlCipherResult::clearRows()
{
    m_rows.clear();
    m_current.clear();
    m_hasPending = false;
    m_done = true;
    m_changes = 0;
}

QSqlError PeltoSqlCipherResult::statementError(const QString &what, QSqlError::ErrorType type, int rc) const
{
    // Extended result codes keep the primary code in the low byte: SQLITE_IOERR_READ is 266, and
    // 266 & 0xff gives 10, SQLITE_IOERR.
    const int code = rc & 0xff;
    QString text;
    if (m_keyStatement) {
        // sqlite3_errstr() returns a fixed text for the code, so nothing of the statement can
        // appear in it.
        text = QStringLiteral("The key statement failed (%1)").arg(QString::fromUtf8(sqlite3_errstr(code)));
    } else {
        const PeltoSqlCipherDriver *d = cipherDriver();
        // sqlite3_errmsg() describes the connection's latest call. Callers therefore build the
        // error under DbLock and before they reset or finalize the statement.
        text = (d && d->connection()) ? QString::fromUtf8(sqlite3_errmsg(d->connection()))
                                      : QString::fromUtf8(sqlite3_errstr(code));
    }
    return QSqlError(what, text, type, QString::number(code));
}

bool PeltoSqlCipherResult::reset(const QString &query)
{
    if (!prepare(query))
        return false;
    return exec();
}

bool PeltoSqlCipherResult::prepare(const QString &query)
{
    // The old statement goes first, so after a failed prepare() none is left and exec() refuses to
    // run.
    finalizeStatement();
    clearRows();
    m_record = QSqlRecord();
    m_columns = 0;
    setActive(false);
    setAt(QSql::BeforeFirstRow);

    const PeltoSqlCipherDriver *d = cipherDriver();
    if (!d || !d->isOpen() || !d->connection()) {
        setLastError(QSqlError(QStringLiteral("Unable to prepare statement"),
                               QStringLiteral("The database is not open"), QSqlError::ConnectionError));
        return false;
    }
    // Must be set before compiling, because statementError() already consults it when the compile
    // fails.
    m_keyStatement = isKeyStatement(query);
    sqlite3 *db = d->connection();
    // tail will point into this buffer, so it has to live until onlyBlanks() has run.
    const QByteArray text = query.toUtf8();
    const char *tail = nullptr;
    DbLock lock(db);
    const int rc = sqlite3_prepare_v2(db, text.constData(), text.size(), &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        setLastError(statementError(QStringLiteral("Unable to prepare statement"), QSqlError::StatementError, rc));
        finalizeStatement();
        return false;
    }
    // SQLite compiles only the first statement and would silently ignore the rest. "BEGIN; DELETE
    // FROM t" is refused as a whole, before any of it runs.
    if (!onlyBlanks(tail)) {
        setLastError(QSqlError(QStringLiteral("Unable to prepare statement"),
                               QStringLiteral("Only one statement can be run at a time"),
                               QSqlError::StatementError, QString::number(SQLITE_MISUSE)));
        finalizeStatement();
        return false;
    }
    if (!m_stmt) {
        // Blank or comment-only text: nothing to run.
        setLastError(QSqlError(QStringLiteral("Unable to prepare statement"),
                               QStringLiteral("The statement is empty"),
                               QSqlError::StatementError, QString::number(SQLITE_MISUSE)));
        return false;
    }
    m_columns = sqlite3_column_count(m_stmt);
    for (int c = 0; c < m_columns; ++c) {
        const char *name = sqlite3_column_name(m_stmt, c);
        // Null for expressions such as count(*), whose field is then typed as a string. This
        // affects the record and typed nulls only; readCurrentRow() goes by the stored value.
        const char *declared = sqlite3_column_decltype(m_stmt, c);
        const char *table = sqlite3_column_table_name(m_stmt, c);
        QSqlField field(QString::fromUtf8(name),
                        declared ? PeltoSqlCipherDriver::typeForDeclaredType(QString::fromUtf8(declared))
                                 : QVariant::String,
                        table ? QString::fromUtf8(table) : QString());
        m_record.append(field);
    }
    return true;
}

bool PeltoSqlCipherResult::exec()
{
    if (!m_stmt) {
        setLastError(QSqlError(QStringLiteral("Unable to execute statement"),
                               QStringLiteral("No statement is prepared"), QSqlError::StatementError));
        return false;
    }
    const PeltoSqlCipherDriver *d = cipherDriver();
    if (!d || !d->isOpen() || !d->connection()) {
        setLastError(QSqlError(QStringLiteral("Unable to execute statement"),
                               QStringLiteral("The database is not open"), QSqlError::ConnectionError));
        return false;
    }
    sqlite3 *db = d->connection();
    clearRows();
    setActive(false);
    setAt(QSql::BeforeFirstRow);

    DbLock lock(db);
    // SQLite refuses to bind to a statement that is still in the middle of a run, so the reset
    // comes before any binding.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);

    const QVector<QVariant> &values = boundValues();
    const int expected = sqlite3_bind_parameter_count(m_stmt);
    // SQLite treats an unbound parameter as NULL, so "a = ? AND b = ?" with one value would run
    // and quietly match nothing. The count is checked to turn that into an error.
    if (values.size() != expected) {
        setLastError(QSqlError(QStringLiteral("Unable to bind parameters"),
                               QStringLiteral("Parameter count mismatch"),
                               QSqlError::StatementError, QString::number(SQLITE_RANGE)));
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        // Qt numbers the values from 0, SQLite its parameters from 1.
        const int pos = i + 1;
        int rc = SQLITE_OK;
        // A null of any type becomes NULL, so a null QString is stored as NULL while an empty,
        // non-null one is stored as ''.
        if (v.isNull()) {
            rc = sqlite3_bind_null(m_stmt, pos);
        } else {
            switch (v.userType()) {
            case QMetaType::QByteArray: {
                const QByteArray bytes = v.toByteArray();
                // SQLITE_TRANSIENT makes SQLite take its own copy; bytes is destroyed at the end
                // of this case, before the statement runs.
                rc = sqlite3_bind_blob64(m_stmt, pos, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
            case QMetaType::Long:
                rc = sqlite3_bind_int64(m_stmt, pos, v.toLongLong());
                break;
            case QMetaType::ULongLong:
            case QMetaType::ULong:
                // SQLite integers are signed 64-bit, so values above 9223372036854775807 keep
                // their bits but read back negative: 18446744073709551615 becomes -1.
                rc = sqlite3_bind_int64(m_stmt, pos, static_cast<sqlite3_int64>(v.toULongLong()));
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(m_stmt, pos, v.toDouble());
                break;
            case QMetaType::QDateTime: {
                const QByteArray text = v.toDateTime().toString(Qt::ISODateWithMs).toUtf8();
                rc = sqlite3_bind_text64(m_stmt, pos, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            default: {
                const QByteArray text = v.toString().toUtf8();
                rc = sqlite3_bind_text64(m_stmt, pos, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            }
        }
        if (rc != SQLITE_OK) {
            setLastError(statementError(QStringLiteral("Unable to bind parameters"), QSqlError::StatementError, rc));
            return false;
        }
    }

    m_done = false;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        // The first row is read now, so that the statement has really run.
        readCurrentRow();
        // step() hands this row out once without stepping. Otherwise the first fetch would move on
        // to the second row.
        m_hasPending = true;
    } else if (rc == SQLITE_DONE) {
        m_done = true;
        // Read under the lock, before another statement on the connection can replace the count.
        m_changes = sqlite3_changes(db);
        sqlite3_reset(m_stmt);
    } else {
        // The message is taken before the reset.
        setLastError(statementError(QStringLiteral("Unable to execute statement"), QSqlError::StatementError, rc));
        sqlite3_reset(m_stmt);
        m_done = true;
        return false;
    }
    setSelect(m_columns > 0);
    setActive(true);
    return true;
}

void PeltoSqlCipherResult::readCurrentRow()
{
    m_current.resize(m_columns);
    for (int c = 0; c < m_columns; ++c) {
        // The type is asked for each value, since SQLite lets one column hold different types from
        // row to row.
        switch (sqlite3_column_type(m_stmt, c)) {
        case SQLITE_INTEGER: {
            const qint64 value = sqlite3_column_int64(m_stmt, c);
            // The int cast drops the high bits, so 4294967297 reads as 1. Other policies keep all
            // 64 bits.
            if (numericalPrecisionPolicy() == QSql::LowPrecisionInt32)
                m_current[c] = QVariant(int(value));
            else
                m_current[c] = QVariant(qlonglong(value));
            break;
        }
        case SQLITE_FLOAT: {
            const double value = sqlite3_column_double(m_stmt, c);
            // Seventeen significant digits are enough to get the same double back; 0.1 is returned
            // as the string "0.10000000000000001".
            if (numericalPrecisionPolicy() == QSql::HighPrecision)
                m_current[c] = QVariant(QString::number(value, 'g', 17));
            else
                m_current[c] = QVariant(value);
            break;
        }
        case SQLITE_TEXT: {
            const char *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c));
            // Asked after sqlite3_column_text(), so that it counts the UTF-8 bytes. Passing the
            // length keeps text with embedded zero bytes whole.
            const int bytes = sqlite3_column_bytes(m_stmt, c);
            m_current[c] = QVariant(text ? QString::fromUtf8(text, bytes) : QString(QLatin1String("")));
            break;
        }
        case SQLITE_BLOB: {
            const char *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, c));
            const int bytes = sqlite3_column_bytes(m_stmt, c);
            // An empty blob is a value, not a null.
            m_current[c] = QVariant(data ? QByteArray(data, bytes) : QByteArray("", 0));
            break;
        }
        default:
            // A NULL becomes a null QVariant of the column's declared type, so isNull() is true
            // and the type is still known.
            m_current[c] = QVariant(m_record.field(c).type());
            break;
        }
    }
}

bool PeltoSqlCipherResult::step()
{
    if (m_hasPending) {
        m_hasPending = false;
        return true;
    }
    // Stepping a finished statement again would make SQLite restart it from its first row, so
    // m_done has to stop the call here.
    if (m_done || !m_stmt)
        return false;
    const PeltoSqlCipherDriver *d = cipherDriver();
    if (!d || !d->connection())
        return false;
    DbLock lock(d->connection());
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        readCurrentRow();
        return true;
    }
    m_done = true;
    // The end of the rows and a failure both return false; only a failure sets the last error.
    if (rc != SQLITE_DONE)
        setLastError(statementError(QStringLiteral("Unable to fetch row"), QSqlError::StatementError, rc));
    // Ending the statement releases its read lock.
    sqlite3_reset(m_stmt);
    return false;
}

bool PeltoSqlCipherResult::fetchIntoCache(int index)
{
    // Reads no further than needed: with 2 rows cached, index 4 takes three steps. If the rows run
    // out, those read so far stay cached.
    while (m_rows.size() <= index) {
        if (!step())
            return false;
        m_rows.append(m_current);
    }
    return true;
}

bool PeltoSqlCipherResult::fetch(int index)
{
    if (index < 0 || !isActive() || !isSelect())
        return false;
    if (isForwardOnly()) {
        // Rows already passed are gone, so moving back fails; asking for the current index
        // succeeds without a step. AfterLastRow is -2 and needs its own test, as no index is below
        // it.
        if (at() == QSql::AfterLastRow || index < at())
            return false;
        // From BeforeFirstRow, which is -1, fetch(2) steps three times and at() goes 0, 1, 2.
        while (at() < index) {
            if (!step()) {
                setAt(QSql::AfterLastRow);
                return false;
            }
            setAt(at() + 1);
        }
        return true;
    }
    if (!fetchIntoCache(index)) {
        setAt(QSql::AfterLastRow);
        return false;
    }
    m_current = m_rows.at(index);
    setAt(index);
    return true;
}

bool PeltoSqlCipherResult::fetchFirst()
{
    return fetch(0);
}

bool PeltoSqlCipherResult::fetchLast()
{
    if (!isActive() || !isSelect())
        return false;
    if (isForwardOnly()) {
        if (at() == QSql::AfterLastRow)
            return false;
        // at() is -1 before the first row, so an empty result leaves last negative and fails
        // below. Standing on row 1 with two rows to come ends on 3; standing on the last row keeps
        // it.
        int last = at();
        QVector<QVariant> lastRow = m_current;
        while (step()) {
            ++last;
            lastRow = m_current;
        }
        if (last < 0) {
            setAt(QSql::AfterLastRow);
            return false;
        }
        m_current = lastRow;
        setAt(last);
        return true;
    }
    // Each row stepped over in this mode is appended, here or in fetchIntoCache(), so a row's
    // place in m_rows is its index.
    while (step())
        m_rows.append(m_current);
    if (m_rows.isEmpty()) {
        setAt(QSql::AfterLastRow);
        return false;
    }
    m_current = m_rows.constLast();
    setAt(m_rows.size() - 1);
    return true;
}

QVariant PeltoSqlCipherResult::data(int field)
{
    if (field < 0 || field >= m_current.size())
        return QVariant();
    return m_current.at(field);
}

bool PeltoSqlCipherResult::isNull(int field)
{
    return data(field).isNull();
}

int PeltoSqlCipherResult::size()
{
    // SQLite does not know the number of rows before stepping through them all; -1 tells Qt that
    // the size is unknown.
    return -1;
}

int PeltoSqlCipherResult::numRowsAffected()
{
    return isSelect() ? -1 : m_changes;
}

QSqlRecord PeltoSqlCipherResult::record() const
{
    if (!isActive() || !isSelect())
        return QSqlRecord();
    return m_record;
}

QVariant PeltoSqlCipherResult::lastInsertId() const
{
    const PeltoSqlCipherDriver *d = cipherDriver();
    if (!isActive() || !d || !d->connection())
        return QVariant();
    const qint64 id = sqlite3_last_insert_rowid(d->connection());
    // The id belongs to the connection's latest insert, whichever statement made it. SQLite gives
    // 0 when there has been none, which becomes an invalid QVariant.
    return id ? QVariant(qlonglong(id)) : QVariant();
}

void PeltoSqlCipherResult::detachFromResultSet()
{
    // Ends the run and lets go of its read lock but keeps the statement compiled, so exec() can
    // run it again.
    if (m_stmt) {
        const PeltoSqlCipherDriver *d = cipherDriver();
        DbLock lock(d ? d->connection() : nullptr);
        sqlite3_reset(m_stmt);
    }
    m_done = true;
    m_hasPending = false;
}

void PeltoSqlCipherResult::virtual_hook(int id, void *data)
{
    QSqlResult::virtual_hook(id, data);
}
