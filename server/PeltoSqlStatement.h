#pragma once
// A prepared SQLite statement with bound values; every value reaches SQL only
// through binding.

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

class PeltoSqlStatement {
public:
    PeltoSqlStatement(sqlite3 *db, const char *sql);
    ~PeltoSqlStatement();

    PeltoSqlStatement(const PeltoSqlStatement &) = delete;
    PeltoSqlStatement &operator=(const PeltoSqlStatement &) = delete;

    bool isValid() const { return stmt != nullptr; }

    // Binding positions count from 1, as in SQLite.
    PeltoSqlStatement &bind(int index, int64_t value);
    PeltoSqlStatement &bind(int index, const std::string &text);
    PeltoSqlStatement &bindBlob(int index, const std::string &bytes);
    PeltoSqlStatement &bindNull(int index);

    // Steps once: true while a row is available.
    bool next();
    // Runs a statement that returns no rows; false on any error.
    bool exec();

    int64_t int64(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

    // Rows changed by the last exec().
    int changes() const;

private:
    sqlite3 *db;
    sqlite3_stmt *stmt = nullptr;
    bool failed = false;
};
