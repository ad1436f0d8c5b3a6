/*
 * Owns the SQLite connection, creates its tables and provides transactions whose commits can be
 * waited for until they are on disk. A writer calls begin(), runs its statements and calls
 * commit(), which returns a running number; passing that number to waitDurable() blocks until the
 * write-ahead log has been synced at least that far. One sync can serve several waiting threads.
 * The counters behind this are shared under syncMutex, while the log is synced through a separate
 * file descriptor that open() obtains and close() gives up.
 */
#include "server/PeltoServerStore.h"

#include "server/PeltoSqlStatement.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

// Has to equal the user_version set at the end of the schema script. If only this constant were
// raised, createSchema would run the script again on every open.
const int PeltoServerStore::schemaVersion = 2;

PeltoServerStore::~PeltoServerStore()
{
    close();
}

// Can be called again on an open store, as it closes the old connection first. Every failure goes
// through close(), so the store is either fully usable or has neither connection nor descriptor.
bool PeltoServerStore::open(const std::string &path)
{
    close();
    // SQLite usually sets db even when opening fails, so the handle must be closed in that case
    // too. FULLMUTEX lets several threads use the one connection.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr)
        != SQLITE_OK) {
        close();
        return false;
    }
    // A statement that meets another connection's lock retries for up to five seconds before it
    // fails.
    sqlite3_busy_timeout(db, 5000);
    // WAL with synchronous NORMAL: a commit only writes the log; the log is
    // synced by waitDurable() for every commit that needs the disk, and by
    // SQLite itself before each checkpoint.
    // The log shrinks back after a checkpoint instead of keeping the size of
    // the largest message it ever held.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA journal_size_limit=67108864")
        || !exec("PRAGMA synchronous=NORMAL") || !exec("PRAGMA foreign_keys=ON") || !createSchema()) {
        close();
        return false;
    }
    // The log exists once the connection has read the database in WAL mode,
    // and stays while the connection is open.
    logFd = ::open((path + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
    // Without this descriptor waitDurable could not sync anything, so the store does not count as
    // open.
    if (logFd < 0) {
        close();
        return false;
    }
    return true;
}

// No thread may be inside waitDurable at this point, because it uses logFd with the mutex
// released.
void PeltoServerStore::close()
{
    if (logFd >= 0) {
        ::close(logFd);
        logFd = -1;
    }
    if (db) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
}

bool PeltoServerStore::exec(const char *sql)
{
    if (!db)
        return false;
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    return rc == SQLITE_OK;
}

// IMMEDIATE takes the write lock at once, so a conflict with another writer shows up here and not
// halfway through the transaction.
bool PeltoServerStore::begin()
{
    return exec("BEGIN IMMEDIATE");
}

// The number is given out only after COMMIT has succeeded, so every commit counted in committed is
// already in the log and the next sync covers it.
bool PeltoServerStore::commit(uint64_t *number)
{
    if (!exec("COMMIT")) {
        rollback();
        return false;
    }
    std::lock_guard<std::mutex> guard(syncMutex);
    ++committed;
    if (number)
        *number = committed;
    return true;
}

// Lets one thread sync for all. With durable at 4 and threads waiting for 5, 6 and 7, the first
// one syncs, durable becomes 7 and all three return. The loop tests again after each wake-up,
// since the sync just finished may have started before the caller's commit.
bool PeltoServerStore::waitDurable(uint64_t number)
{
    std::unique_lock<std::mutex> guard(syncMutex);
    while (durable < number) {
        if (syncing) {
            synced.wait(guard);
            continue;
        }
        syncing = true;
        // Noted before the sync begins: a commit that arrives while fdatasync runs may not be
        // covered and must wait for the next round. The mutex is released meanwhile so that such
        // commits are not held up.
        const uint64_t covered = committed;
        guard.unlock();
        const bool ok = logFd >= 0 && ::fdatasync(logFd) == 0;
        ++syncs;
        guard.lock();
        syncing = false;
        if (ok && covered > durable)
            durable = covered;
        // Waiters are woken after a failure as well; otherwise they would sleep on although nobody
        // is syncing any more.
        synced.notify_all();
        if (!ok)
            return false;
    }
    return true;
}

void PeltoServerStore::rollback()
{
    // Outside a transaction ROLLBACK is an error, and SQLite may already have ended the
    // transaction itself after a failed statement. The autocommit flag tells whether one is still
    // open.
    if (db && !sqlite3_get_autocommit(db))
        exec("ROLLBACK");
}

// A new file reports version 0 and gets all tables; a version 1 file gets only those it lacks. IF
// NOT EXISTS leaves existing tables as they are, so a column changed in the script would not reach
// older files.
bool PeltoServerStore::createSchema()
{
    int version = 0;
    {
        PeltoSqlStatement q(db, "PRAGMA user_version");
        if (q.next())
            version = static_cast<int>(q.int64(0));
    }
    if (version == schemaVersion)
        return true;
    if (version > schemaVersion)
        return false;   // made by a newer server; do not touch it

    // Tables and version number are written in one transaction, so a script that fails partway
    // leaves the old version in place and is run again on the next open.
    static const char *const schema = R"SQL(
BEGIN IMMEDIATE;
CREATE TABLE IF NOT EXISTS accounts (
    uh TEXT PRIMARY KEY,
    uid TEXT NOT NULL,
    upk BLOB NOT NULL,
    uesc BLOB NOT NULL,
    pv_salt BLOB NOT NULL,
    pv_hash BLOB NOT NULL,
    state INTEGER NOT NULL DEFAULT 0,          -- 0 active, 1 suspended, 2 terminated
    sync_on INTEGER NOT NULL DEFAULT 0,
    privacy_mode INTEGER NOT NULL DEFAULT 0,   -- 0 block list, other: allow list
    privacy_time INTEGER NOT NULL DEFAULT 0,
    backup_version INTEGER NOT NULL DEFAULT 0,
    backup BLOB,
    created INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS devices (
    app_id TEXT PRIMARY KEY,
    uh TEXT NOT NULL REFERENCES accounts(uh),
    dsk BLOB NOT NULL,
    dbk BLOB NOT NULL,
    cert BLOB NOT NULL,
    dinfo BLOB NOT NULL,
    active INTEGER NOT NULL DEFAULT 1,
    push_id TEXT NOT NULL DEFAULT '',
    last_login INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS devices_by_account ON devices(uh);
CREATE TABLE IF NOT EXISTS one_time_keys (
    app_id TEXT NOT NULL REFERENCES devices(app_id),
    key_id INTEGER NOT NULL,
    pub BLOB NOT NULL,
    sig BLOB NOT NULL,
    kind INTEGER NOT NULL,                     -- 0 one-time, 1 current fallback, 2 spent or replaced
    uploaded INTEGER NOT NULL,
    PRIMARY KEY (app_id, key_id)
);
CREATE INDEX IF NOT EXISTS keys_by_kind ON one_time_keys(app_id, kind, key_id);
CREATE TABLE IF NOT EXISTS privacy_list (
    uh TEXT NOT NULL REFERENCES accounts(uh),
    member TEXT NOT NULL,
    PRIMARY KEY (uh, member)
);
CREATE TABLE IF NOT EXISTS linked_ids (
    h TEXT PRIMARY KEY,
    uh TEXT NOT NULL REFERENCES accounts(uh),
    kind INTEGER NOT NULL,
    sealed BLOB NOT NULL,
    confirmed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS linked_by_account ON linked_ids(uh);
CREATE TABLE IF NOT EXISTS messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    sid TEXT NOT NULL UNIQUE,
    from_uh TEXT NOT NULL,
    from_app TEXT NOT NULL,
    g TEXT NOT NULL,
    type TEXT NOT NULL,
    ttl INTEGER NOT NULL,
    t INTEGER NOT NULL,
    ms INTEGER NOT NULL,
    size INTEGER NOT NULL,
    body BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS queue (
    app_id TEXT NOT NULL,
    message INTEGER NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
    PRIMARY KEY (app_id, message)
);
CREATE INDEX IF NOT EXISTS queue_by_message ON queue(message);
CREATE TABLE IF NOT EXISTS message_accounts (
    sid TEXT NOT NULL,
    uh TEXT NOT NULL,
    destruct INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (sid, uh)
);
CREATE TABLE IF NOT EXISTS nonces (
    app_id TEXT NOT NULL,
    nonce TEXT NOT NULL,
    seen INTEGER NOT NULL,
    PRIMARY KEY (app_id, nonce)
);
CREATE INDEX IF NOT EXISTS nonces_by_time ON nonces(seen);
-- Version 2: the sender's identifier of each post, so a repeat gets the
-- first reply; wrong password verifiers per account.
CREATE TABLE IF NOT EXISTS post_ids (
    from_app TEXT NOT NULL,
    pid TEXT NOT NULL,
    sid TEXT NOT NULL,
    created INTEGER NOT NULL,
    PRIMARY KEY (from_app, pid)
);
CREATE INDEX IF NOT EXISTS post_ids_by_time ON post_ids(created);
CREATE TABLE IF NOT EXISTS verifier_failures (
    uh TEXT PRIMARY KEY,
    failures INTEGER NOT NULL,
    last INTEGER NOT NULL,
    blocked_until INTEGER NOT NULL
);
PRAGMA user_version = 2;
COMMIT;
)SQL";
    if (!exec(schema)) {
        // sqlite3_exec stops at the first error, which can leave the script's BEGIN without its
        // COMMIT.
        rollback();
        return false;
    }
    return true;
}
