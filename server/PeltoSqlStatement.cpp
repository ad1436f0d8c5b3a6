/*
 * Wraps one SQLite statement from prepare to finalize. A failed bind, or a statement that did not
 * compile, makes next() and exec() return false without stepping, so a chain of binds needs no
 * check after each call. Column reads refer to the row the last step stopped on, so they belong
 * after next() has returned true.
 */
#include "server/PeltoSqlStatement.h"

#include <sqlite3.h>

PeltoSqlStatement::PeltoSqlStatement(sqlite3 *db, const char *sql)
    : db(db)
{
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
}

PeltoSqlStatement::~PeltoSqlStatement()
{
    sqlite3_finalize(stmt);
}

PeltoSqlStatement &PeltoSqlStatement::bind(int index, int64_t value)
{
    if (!stmt || sqlite3_bind_int64(stmt, index, value) != SQLITE_OK)
        failed = true;
    return *this;
}

PeltoSqlStatement &PeltoSqlStatement::bind(int index, const std::string &text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the string may be a
    // temporary.
    if (!stmt || sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        failed = true;
    return *this;
}

PeltoSqlStatement &PeltoSqlStatement::bindBlob(int index, const std::string &bytes)
{
    // A zero-length blob is still a blob, not NULL.
    if (!stmt || sqlite3_bind_blob(stmt, index, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()),
                                   SQLITE_TRANSIENT) != SQLITE_OK)
        failed = true;
    return *this;
}

PeltoSqlStatement &PeltoSqlStatement::bindNull(int index)
{
    if (!stmt || sqlite3_bind_null(stmt, index) != SQLITE_OK)
        failed = true;
    return *this;
}

bool PeltoSqlStatement::next()
{
    if (!stmt || failed)
        return false;
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        failed = true;
    return false;
}

bool PeltoSqlStatement::exec()
{
    if (!stmt || failed)
        return false;
    const int rc = sqlite3_step(stmt);
    // Stopping on a row counts as success too, and that row's columns can still be read.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        failed = true;
        return false;
    }
    return true;
}

int64_t PeltoSqlStatement::int64(int column) const
{
    return sqlite3_column_int64(stmt, column);
}

std::string PeltoSqlStatement::text(int column) const
{
    // The pointer is fetched before the size, so that the size belongs to the form just returned.
    // NULL and an empty value both give an empty string; isNull() tells them apart.
    const void *data = sqlite3_column_blob(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    if (!data || size <= 0)
        return std::string();
    return std::string(static_cast<const char *>(data), static_cast<size_t>(size));
}

bool PeltoSqlStatement::isNull(int column) const
{
    return sqlite3_column_type(stmt, column) == SQLITE_NULL;
}

int PeltoSqlStatement::changes() const
{
    // SQLite keeps this count per connection, so read it before another statement on the same db
    // changes rows.
    return sqlite3_changes(db);
}
