#pragma once
// The server's SQLite store: one connection, its schema and transactions.
// Accounts, devices with their public keys, one-time keys, queued messages,
// privacy lists, contact backups, linked external IDs, open states and the
// nonces of recent requests all live here, so a restart loses nothing that
// was accepted.

#include <mutex>
#include <string>

struct sqlite3;

class PeltoServerStore {
public:
    PeltoServerStore() = default;
    ~PeltoServerStore();

    PeltoServerStore(const PeltoServerStore &) = delete;
    PeltoServerStore &operator=(const PeltoServerStore &) = delete;

    // Opens or creates the file and brings its schema up to date.
    bool open(const std::string &path);
    void close();
    bool isOpen() const { return db != nullptr; }

    sqlite3 *handle() const { return db; }
    // Held by whoever runs a request's statements; one request at a time.
    std::mutex &lock() { return mutex; }

    // Durable commits reach the disk before they return; the others only
    // the operating system, which still survives a kill of the process.
    bool setDurable(bool durable);
    bool begin();
    bool commit();
    void rollback();
    bool exec(const char *sql);

    static const int schemaVersion;

private:
    bool createSchema();

    sqlite3 *db = nullptr;
    std::mutex mutex;
    int durability = -1;
};
