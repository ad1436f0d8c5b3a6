#include "db/PeltoDatabase.h"

#include "db/PeltoDBObject.h"
#include "app/PeltoGlobals.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoSchema.h"
#include "platform/sqlcipher/PeltoSqlCipherDriver.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlError>

#include <cerrno>
#include <mutex>
#include <fcntl.h>
#include <unistd.h>

QSqlDatabase databaseConnection;
QSemaphore databaseSemaphore(1);
QString databaseFileName = QStringLiteral("pelto_db.sqlite");
DatabaseKeyText databaseKeyText;
bool databaseEncrypted = true;
bool databaseExclusive = true;
const int databaseCipherPageSize = 4096;

PeltoNotifyList convoCache;
PeltoNotifyList appCache;
PeltoNotifyList userCache;

namespace {

const QString defaultDatabaseFileName = QStringLiteral("pelto_db.sqlite");

QMutex keyFunctionsLock;
PeltoDatabaseKeyFunctions keyFunctions = PeltoDatabaseKeyFunctions::core();

QByteArray derivedKeyBytes(const QString &password, const QString &sidText)
{
    const PeltoDatabaseKeyFunctions f = databaseKeyFunctions();
    if (!f.derivedKey)
        return QByteArray();
    return f.derivedKey(password, sidText).toUtf8();
}

QByteArray encode(const QByteArray &data, const QByteArray &key)
{
    const PeltoDatabaseKeyFunctions f = databaseKeyFunctions();
    return (f.encodePlainText && !key.isEmpty()) ? f.encodePlainText(data, key) : QByteArray();
}

// The bytes up to the first zero byte, as Latin-1.
QString keyTextOf(QByteArray bytes)
{
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(bytes);
}

// The decrypted key text.
QString decodeKeyText(const QByteArray &cipher, const QByteArray &key)
{
    const PeltoDatabaseKeyFunctions f = databaseKeyFunctions();
    if (!f.decodeCipherText || key.isEmpty())
        return QString();
    return keyTextOf(f.decodeCipherText(cipher, key));
}

QByteArray readKeyFile(bool *readable)
{
    QFile file(keyFilePath());
    *readable = file.open(QIODevice::ReadOnly);
    return *readable ? file.readAll() : QByteArray();
}

// Replaces the key file in one step: a crash leaves either the old file or
// the new one, never a truncated key.
bool writeKeyFile(const QByteArray &cipher)
{
    if (cipher.isEmpty())
        return false;
    QSaveFile file(keyFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(cipher) != cipher.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    // The rename itself must reach the disk too.
    const int dir = ::open(QFile::encodeName(QFileInfo(keyFilePath()).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace

void setDatabaseKeyFunctions(const PeltoDatabaseKeyFunctions &functions)
{
    QMutexLocker lock(&keyFunctionsLock);
    keyFunctions = functions;
}

PeltoDatabaseKeyFunctions databaseKeyFunctions()
{
    QMutexLocker lock(&keyFunctionsLock);
    return keyFunctions;
}

bool isValidDatabaseKeyText(const QString &key)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    return hex.match(key).hasMatch();
}

QString databaseName()
{
    return databaseFileName;
}

bool setDatabaseName(const QString &name)
{
    if (databaseConnection.isOpen())
        return false;
    databaseFileName = name;
    return true;
}

bool setDatabaseNameSuffix(const QString &suffix)
{
    return setDatabaseName(defaultDatabaseFileName + QLatin1Char('.') + suffix);
}

QString databaseFilePath()
{
    return dataDirectory + QLatin1Char('/') + databaseFileName;
}

QString keyFilePath()
{
    return dataDirectory + QLatin1Char('/') + databaseFileName + QStringLiteral(".pel");
}

bool databaseFileExists()
{
    return QFile::exists(databaseFilePath());
}

QSqlQuery execQuery(const QString &sql)
{
    return execQuery(sql, QVariantList());
}

namespace {

QSqlQuery runQuery(const QString &sql, const QVariantList &values, bool forwardOnly)
{
    QSqlQuery query(databaseConnection);
    query.setForwardOnly(forwardOnly);
    if (query.prepare(sql)) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        query.exec();
    }
    return query;
}

} // namespace

QSqlQuery execQuery(const QString &sql, const QVariantList &values)
{
    return runQuery(sql, values, false);
}

QSqlQuery execForwardQuery(const QString &sql, const QVariantList &values)
{
    return runQuery(sql, values, true);
}

void runStatement(const QString &sql)
{
    QSqlQuery query = execQuery(sql);
    query.finish();
}

namespace {

QHash<QString, QSqlQuery *> heldStatementsOfConnection;

// Before the connection closes: a statement must not outlive it. A save
// still running on another thread ends with its statement first.
void dropHeldStatements()
{
    databaseSemaphore.acquire();
    qDeleteAll(heldStatementsOfConnection);
    heldStatementsOfConnection.clear();
    databaseSemaphore.release();
}

} // namespace

QSqlQuery *heldStatement(const QString &sql)
{
    QSqlQuery *query = heldStatementsOfConnection.value(sql, nullptr);
    if (query)
        return query;
    query = new QSqlQuery(databaseConnection);
    if (!query->prepare(sql)) {
        delete query;
        return nullptr;
    }
    heldStatementsOfConnection.insert(sql, query);
    // A process that ends with the store still open frees its statements as
    // the application object goes: later, at static destruction, Qt's SQL
    // module has already let go of what deleting a statement needs.
    static std::once_flag atExit;
    if (QCoreApplication::instance())
        std::call_once(atExit, [] { qAddPostRoutine(dropHeldStatements); });
    return query;
}

QSqlQuery *heldRowStatement(const QString &table, const QStringList &names, bool inserting)
{
    if (inserting) {
        QString marks;
        for (int i = 0; i < names.size(); ++i)
            marks += i ? QStringLiteral(",?") : QStringLiteral("?");
        return heldStatement(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (")
                             + names.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") + marks + QLatin1Char(')'));
    }
    return heldStatement(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ")
                         + names.join(QStringLiteral("=?,")) + QStringLiteral("=? WHERE _id=?"));
}

bool createKeyFile(const QByteArray &derivedKey, bool useDerivedKey)
{
    QString keyText;
    QByteArray cipher;
    if (useDerivedKey) {
        keyText = keyTextOf(derivedKey);
        cipher = encode(derivedKey, derivedKey);
    } else {
        const PeltoDatabaseKeyFunctions f = databaseKeyFunctions();
        keyText = f.randomKeyText ? f.randomKeyText() : QString();
        cipher = encode(keyText.toUtf8(), derivedKey);
    }
    // Hold the key only when it can key a database and is safely on disk;
    // otherwise the account it would create could never be opened again.
    if (!isValidDatabaseKeyText(keyText) || !writeKeyFile(cipher))
        return false;
    databaseKeyText = keyText;
    return true;
}

QString loadDatabaseKey(const QString &password, const QString &sidText, bool useDerivedKey)
{
    const QByteArray derived = derivedKeyBytes(password, sidText);
    if (!QFile::exists(keyFilePath())) {
        createKeyFile(derived, useDerivedKey);
    } else {
        bool readable = false;
        const QByteArray content = readKeyFile(&readable);
        if (readable && !content.isEmpty())
            databaseKeyText = decodeKeyText(content, derived);
    }
    return databaseKeyText.value();
}

bool checkDatabasePassword(const QString &password, const QString &sidText)
{
    const QByteArray derived = derivedKeyBytes(password, sidText);
    bool readable = false;
    const QByteArray content = readKeyFile(&readable);
    const QString key = databaseKeyText.value();
    if (!readable || content.isEmpty() || key.isEmpty())
        return false;
    return decodeKeyText(content, derived) == key;
}

bool rewrapDatabaseKey(const QString &newPassword, const QString &sidText)
{
    const QString key = databaseKeyText.value();
    if (!isValidDatabaseKeyText(key))
        return false;
    const QByteArray derived = derivedKeyBytes(newPassword, sidText);
    return writeKeyFile(encode(key.toUtf8(), derived));
}

void forgetDatabaseKey()
{
    databaseKeyText = QString();
    QFile::remove(keyFilePath());
}

namespace {

// The one connection, under Qt's default name, replacing an earlier one.
void replaceConnection()
{
    const QString defaultName = QString::fromLatin1(QSqlDatabase::defaultConnection);
    dropHeldStatements();
    if (databaseConnection.isOpen())
        databaseConnection.close();
    databaseConnection = QSqlDatabase();
    if (QSqlDatabase::contains(defaultName))
        QSqlDatabase::removeDatabase(defaultName);
    databaseConnection = QSqlDatabase::addDatabase(QString::fromLatin1(PeltoSqlCipherDriver::driverName), defaultName);
}

// The key, first statement on the connection: only 64 hex digits ever reach
// it. False when the key was refused or could not be set.
bool applyKey(const QString &key)
{
    if (!isValidDatabaseKeyText(key))
        return false;
    QSqlQuery query(databaseConnection);
    bool keyed = query.exec(QStringLiteral("PRAGMA key = \"x'") + key + QStringLiteral("'\""));
    // Part of the file format: pages of 4096 bytes halve the cost of
    // reading through the cipher compared with its default of 1024.
    keyed = keyed && query.exec(QStringLiteral("PRAGMA cipher_page_size = ") + QString::number(databaseCipherPageSize));
    query.finish();
    return keyed;
}

// Reads through the key: a wrong key fails here. A file held by another
// process answers "busy" or "locked" here, before any lock of ours: that is
// not a wrong key, and sets lockedOut.
bool probeWithKey(bool &lockedOut)
{
    QSqlQuery probe = execQuery(QStringLiteral("SELECT COUNT(*) from Pelto_User"));
    const bool active = probe.isActive();
    const QString code = probe.lastError().nativeErrorCode();
    probe.finish();
    if (!active)
        lockedOut = (code == QLatin1String("5") || code == QLatin1String("6"));
    return active;
}

// Takes the file for this process alone; lockedOut when another holds it.
bool takeFileExclusively(bool &lockedOut)
{
    lockedOut = true;
    QSqlQuery query(databaseConnection);
    if (query.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"))
        && query.exec(QStringLiteral("begin EXCLUSIVE"))
        && query.exec(QStringLiteral("commit")))
        lockedOut = false;
    query.finish();
    return !lockedOut;
}

// Commits are appended to a write-ahead log and reach the disk's cache at
// each checkpoint rather than with three or four syncs per statement: a
// committed write is in the kernel's hands when the call returns, so it
// outlives the process being killed; a power loss may lose the last commits
// but leaves the file whole. Set after the exclusive lock, so the log's index
// stays in this process's memory. A file that cannot change mode keeps its
// journal and its full syncs.
void useWriteAheadLog()
{
    QSqlQuery query(databaseConnection);
    if (query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) && query.next()
        && query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
        query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    query.finish();
}

} // namespace

bool openDatabase(const QString &key, bool &lockedOut)
{
    PeltoSqlCipherDriver::registerDriver();
    replaceConnection();

    const QString path = databaseFilePath();
    databaseConnection.setDatabaseName(path);
    lockedOut = false;
    // An empty file holds no schema yet (a first open that failed after the
    // engine created the file): it is made like a new one.
    const QFileInfo before(path);
    const bool existed = before.exists() && before.size() > 0;
    // A log left beside a missing or empty file belongs to no database this
    // file will be: it must not be replayed into the new one.
    if (!existed)
        QFile::remove(path + QStringLiteral("-wal"));

    if (!databaseConnection.open())
        return false;
    // A new file is the user's alone.
    if (!existed)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    if (databaseEncrypted && !applyKey(key)) {
        closeDatabase();
        return false;
    }
    // Deleted rows are overwritten, not left in free pages.
    runStatement(QStringLiteral("PRAGMA secure_delete = ON"));

    if (!existed)
        PeltoSchema::createSchema();

    if (databaseEncrypted && !probeWithKey(lockedOut)) {
        closeDatabase();
        return false;
    }
    if (databaseExclusive && !takeFileExclusively(lockedOut)) {
        closeDatabase();
        return false;
    }
    useWriteAheadLog();
    return true;
}

bool openAndUpgradeDatabase(const QString &key, bool &lockedOut, peltoDBEvent *listener)
{
    if (databaseConnection.isOpen())
        return false;
    if (!openDatabase(key, lockedOut))
        return false;
    PeltoSchema::upgradeSchema(listener);
    return true;
}

void closeDatabase()
{
    appCache.takeAllAndDispose();
    convoCache.takeAllAndDispose();
    userCache.takeAllAndDispose();

    dropHeldStatements();
    if (databaseConnection.isOpen()) {
        const QString name = databaseConnection.connectionName();
        databaseConnection.close();
        databaseConnection = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
}

bool syncDatabaseToDisk()
{
    if (!databaseConnection.isOpen())
        return false;
    // The log holds every commit since the last checkpoint; without one the
    // file itself was synced by the engine.
    const QByteArray log = QFile::encodeName(databaseFilePath() + QStringLiteral("-wal"));
    const int fd = ::open(log.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const bool synced = ::fdatasync(fd) == 0;
    ::close(fd);
    return synced;
}

void dropDatabase()
{
    if (databaseConnection.isOpen())
        closeDatabase();
}
