#ifndef PELTODATABASE_H
#define PELTODATABASE_H

// The store: the one connection to the encrypted local database, its file
// and key file, the key while the program runs, and the write semaphore.
// Free functions; they run in the caller's thread.
//
// Threads: every thread that reaches a stored object (the GUI, each
// request's, the managers', the cleaner, the clock's, the console) shares
// databaseConnection.
// The driver opens SQLite fully serialised (platform/sqlcipher/
// PeltoSqlCipherDriver.h), so each statement is safe from any thread. The
// rule that keeps the rest sound:
//  - Each thread makes its own QSqlQuery or table model on databaseConnection
//    itself, the held statements below aside. Never look the connection up by
//    name (QSqlDatabase::database()): Qt refuses that outside the thread that
//    opened it.
//  - Reads need no lock. Every save and delete holds databaseSemaphore from
//    its first statement until it has read back what the connection reports
//    for it (a new row's id is the connection's last insert, shared by all
//    threads). Code that holds it and a cache's semaphore takes
//    databaseSemaphore first.
//  - No BEGIN ... COMMIT outside opening: a transaction is the connection's,
//    so it would take in the statements of every other thread.
//  - Opening, closing and the key functions run while no other thread uses
//    the store (start-up, login, logout): the connection object and the file
//    name are written only then and read after; closing disposes of the
//    cached objects. The key text is read as a copy and assigned whole under
//    its own guard: a registration request that goes away (on the reaper's
//    thread) forgets the key it made while a login may be reading it.
//  - The held statements are touched only under databaseSemaphore.

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include "db/PeltoDatabaseKeyFunctions.h"

class peltoDBEvent;
class PeltoNotifyList;

extern QSqlDatabase databaseConnection;
// Serialises every save and delete of a stored object (one permit).
extern QSemaphore databaseSemaphore;
extern QString databaseFileName;
// The database key while the program runs: 64 hex digits, or null. Read as a
// copy and assigned whole under its guard.
class DatabaseKeyText
{
public:
    DatabaseKeyText &operator=(const QString &key)
    {
        QMutexLocker lock(&guard);
        text = key;
        return *this;
    }
    QString value() const
    {
        QMutexLocker lock(&guard);
        return text;
    }
    operator QString() const { return value(); }
    bool isEmpty() const { return value().isEmpty(); }
    bool isNull() const { return value().isNull(); }
    bool operator==(const QString &other) const { return value() == other; }

private:
    mutable QMutex guard;
    QString text;
};
inline bool operator==(const QString &key, const DatabaseKeyText &held)
{
    return held == key;
}
extern DatabaseKeyText databaseKeyText;
extern bool databaseEncrypted;
extern bool databaseExclusive;
// Page size of an encrypted file ("PRAGMA cipher_page_size"); every tool
// that opens the file needs it after the key.
extern const int databaseCipherPageSize;

// The process-wide object caches, emptied when the database closes.
extern PeltoNotifyList convoCache;   // PeltoCore::PeltoConvo by vGroupID
extern PeltoNotifyList appCache;     // PeltoCore::PeltoApp by appIDHash
extern PeltoNotifyList userCache;    // PeltoCore::PeltoUser by userIDHash

// The key-file cryptography in use; the core library's unless replaced.
void setDatabaseKeyFunctions(const PeltoDatabaseKeyFunctions &functions);
PeltoDatabaseKeyFunctions databaseKeyFunctions();

// True for exactly 64 hexadecimal digits: the only text that goes into the
// key statement.
bool isValidDatabaseKeyText(const QString &key);

QString databaseName();
bool setDatabaseName(const QString &name);
bool setDatabaseNameSuffix(const QString &suffix);
QString databaseFilePath();
QString keyFilePath();
bool databaseFileExists();

// A query on the store's connection, prepared and run once; the caller reads
// its state and finishes it. Values go in as bound parameters ("?").
QSqlQuery execQuery(const QString &sql);
QSqlQuery execQuery(const QString &sql, const QVariantList &values);
// The same for a SELECT read once, front to back: forward-only, so the
// driver keeps no copy of the rows read so far (a long list's load).
QSqlQuery execForwardQuery(const QString &sql, const QVariantList &values);
void runStatement(const QString &sql);

// Statements kept prepared on the store's connection until it closes, for the
// writes that run once per stored message: preparing one costs more than
// running it. They are touched only while databaseSemaphore is held, which is
// what lets threads take turns on them; the holder binds, runs and finishes
// one before letting go.
//
// The held statement of this text, prepared the first time; null when it
// cannot be prepared. Under databaseSemaphore.
QSqlQuery *heldStatement(const QString &sql);
// The held INSERT of the columns `names` into `table`, or the held UPDATE of
// them in the row "_id=?" (the row's id bound last).
QSqlQuery *heldRowStatement(const QString &table, const QStringList &names, bool inserting);

QString loadDatabaseKey(const QString &password, const QString &sidText, bool useDerivedKey);
// Writes a new key file (atomically) and holds its key; false, holding
// nothing new, when the key could not be made or the file not written.
bool createKeyFile(const QByteArray &derivedKey, bool useDerivedKey);
bool checkDatabasePassword(const QString &password, const QString &sidText);
// Re-wraps the held key under a new password; true only when the new key
// file was written completely.
bool rewrapDatabaseKey(const QString &newPassword, const QString &sidText);
void forgetDatabaseKey();

bool openDatabase(const QString &key, bool &lockedOut);
bool openAndUpgradeDatabase(const QString &key, bool &lockedOut, peltoDBEvent *listener);
void closeDatabase();
void dropDatabase();
// Puts the store's committed writes on the disk itself. Commits reach the
// kernel at once but the disk only at checkpoints; before the server is told
// it may forget something, what was stored must outlive a power loss too.
bool syncDatabaseToDisk();

#endif
