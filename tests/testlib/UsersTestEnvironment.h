#ifndef USERSTESTENVIRONMENT_H
#define USERSTESTENVIRONMENT_H

// Shared set-up of the user tests: a private data directory, an open encrypted
// database and a real core session of a freshly registered local account.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QTest>

#include "app/PeltoCoreBridge.h"
#include "testlib/CoreTestSession.h"
#include "db/PeltoDatabase.h"
#include "app/PeltoGlobals.h"
#include "db/PeltoNotifyList.h"

namespace UsersTest {

inline QString randomHex(int bytes)
{
    QByteArray raw(bytes, 0);
    for (int i = 0; i < bytes; ++i)
        raw[i] = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(raw.toHex());
}

inline void setUpDataDirectory(const QString &name)
{
    const QString home = qEnvironmentVariable("PELTO_TEST_HOME", QDir::tempPath());
    dataDirectory = home + QStringLiteral("/") + name;
    QDir(dataDirectory).removeRecursively();
    QDir().mkpath(dataDirectory);
}

// Opens a new database file under a random key; returns the key.
inline QString openFreshDatabase()
{
    QFile::remove(databaseFilePath());
    const QString key = randomHex(32);
    bool lockedOut = false;
    if (!openDatabase(key, lockedOut))
        return QString();
    return key;
}

// Registers a local account with the core (no server involved) and opens its
// session; the handle becomes the active one. Returns the core status.
inline int openCoreSession(const QString &userId, const QString &password, const QString &dbKey)
{
    int status = 0;
    const quint32 handle =
        CoreTestSession::openLocal(userId, password, dbKey, QStringLiteral("test-sid"), &status);
    if (handle && !peltoIsError(status))
        setActiveSessionHandle(handle);
    return status;
}

inline void closeCoreSession()
{
    const quint32 handle = activeSessionHandle();
    setActiveSessionHandle(0);
    if (handle)
        logoutActiveSession(handle);
}

// Reads one column of the user row with that hash, through SQL.
inline QVariant userColumn(const QString &hash, const QString &column)
{
    QSqlQuery query = execQuery(QStringLiteral("SELECT %1 FROM Pelto_User WHERE userIDHash = ?").arg(column),
                                {hash});
    QVariant value;
    if (query.next())
        value = query.value(0);
    query.finish();
    return value;
}

inline int rowCount(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query = execQuery(sql, values);
    int n = 0;
    while (query.next())
        ++n;
    query.finish();
    return n;
}

// Drops an object from a cache without deleting it, so that the next lookup
// reads the row again.
inline PeltoDBObject *takeFromCache(PeltoNotifyList &cache, const QString &key)
{
    cache.semaphore.acquire();
    PeltoDBObject *object = cache.items.take(key);
    cache.semaphore.release();
    return object;
}

} // namespace UsersTest

#endif
