#pragma once
// The server's SQLite store: one connection, its schema and transactions.
// Accounts, devices with their public keys, one-time keys, queued messages,
// privacy lists, contact backups, linked external IDs, open states and the
// nonces of recent requests all live here, so a restart loses nothing that
// was accepted.

#include <atomic>
#include <condition_variable>
#include <cstdint>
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

    // A commit reaches the operating system, which survives a kill of the
    // process; it reaches the disk only with a later sync. Group commit:
    // commit() under the lock returns the commit's number, and
    // waitDurable(number), called without the lock, returns once a sync
    // that began after that commit has finished. Whoever finds no sync
    // running starts one for every commit made so far, so the requests that
    // arrive together share one sync.
    bool begin();
    bool commit(uint64_t *number = nullptr);
    void rollback();
    bool exec(const char *sql);
    bool waitDurable(uint64_t number);
    // Syncs made by waitDurable() since the store was opened.
    uint64_t syncCount() const { return syncs.load(); }

    static const int schemaVersion;

private:
    bool createSchema();

    sqlite3 *db = nullptr;
    std::mutex mutex;
    int logFd = -1;                  // the write-ahead log, synced on its own
    std::mutex syncMutex;
    std::condition_variable synced;
    uint64_t committed = 0;          // guarded by syncMutex
    uint64_t durable = 0;            // guarded by syncMutex
    bool syncing = false;            // guarded by syncMutex
    std::atomic<uint64_t> syncs{0};
};
