// The store against real files: open, key, lock, key file, close, crash.
#include "testlib/OnlySqlCipherLoaded.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoDBObject.h"
#include "app/PeltoGlobals.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoSchema.h"
#include "TestKeyFunctions.h"
#include "db/peltoDBEvent.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <thread>
#include <sys/types.h>
#include <unistd.h>

namespace {

// 64 hex digits, the only form the store accepts. The letters among them matter: without any, the
// upper-case row of openWithKeys would test nothing. otherKeyHex has the right form too, so it
// fails as a wrong key and not as a malformed one.
const QString keyHex = QStringLiteral("4f1c2a3b4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8");
const QString otherKeyHex = QStringLiteral("0000000000000000000000000000000000000000000000000000000000000001");

// Adds one to a counter owned by the test when it is destroyed, so the test can tell the moment a
// cached object is freed from the moment its removal is announced.
class CountingObject : public PeltoDBObject
{
public:
    explicit CountingObject(int *deaths) : m_deaths(deaths) {}
    ~CountingObject() override { ++*m_deaths; }
    void emptyOperation() override {}

private:
    int *m_deaths;
};

// Keeps each announcement it gets, so an empty list proves that no upgrade was reported.
class RecordingListener : public peltoDBEvent
{
public:
    void dbDownloadStarted(bool value) override { calls << value; }
    QList<bool> calls;
};

} // namespace

// Each test starts with an empty directory, the default database name and no held key, because
// cleanup() runs after each test function and each data row. The database, its name and the held
// key are process-wide, so a test that changes other global state has to put it back itself.
class TestDatabaseStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_sqlcipher;

    // Runs the sqlcipher command-line tool on the database with the given input.
    QString runCli(const QString &input, QString *errors = nullptr)
    {
        QProcess cli;
        cli.start(m_sqlcipher, { databaseFilePath() });
        if (!cli.waitForStarted(10000))
            return QString();
        cli.write(input.toUtf8());
        // The end of input makes the tool finish; without it the wait below would run into its
        // timeout.
        cli.closeWriteChannel();
        cli.waitForFinished(30000);
        if (errors)
            *errors = QString::fromUtf8(cli.readAllStandardError());
        return QString::fromUtf8(cli.readAllStandardOutput());
    }

    // The arguments follow the order in which the helper reads them: directory, key, mode. A true
    // result only means the process runs; callers that need the database open wait for its "open"
    // line.
    static bool startHelper(QProcess &helper, const QString &mode, const QString &key)
    {
        helper.start(QStringLiteral(PELTO_DBWRITER), { dataDirectory, key, mode });
        return helper.waitForStarted(10000);
    }

    static QByteArray readLine(QProcess &helper)
    {
        // Output can arrive in pieces, so this waits until a whole line is there. An empty result
        // means that nothing came for 20 seconds or that the helper ended.
        while (!helper.canReadLine()) {
            if (!helper.waitForReadyRead(20000))
                return QByteArray();
        }
        return helper.readLine().trimmed();
    }

    static QStringList tableNames()
    {
        QStringList names;
        QSqlQuery q = execQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
        while (q.next())
            names << q.value(0).toString();
        // Ends the statement, so that no open read is left on the connection when a test closes
        // it.
        q.finish();
        return names;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before any test asks for a path: the database and key file names are built on this
        // directory.
        dataDirectory = m_dir.path();
        TestKeys::install();
        m_sqlcipher = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
        QVERIFY2(!m_sqlcipher.isEmpty(), "the sqlcipher command-line tool is needed (scripts/install-deps.sh)");
    }

    void cleanup()
    {
        // The close has to come first: setDatabaseName() refuses while the database is open, and
        // the files below should no longer be in use when they are removed.
        closeDatabase();
        setDatabaseName(QStringLiteral("pelto_db.sqlite"));
        databaseKeyText = QString();
        QDir dir(m_dir.path());
        for (const QString &name : dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFileInfo info(dir.filePath(name));
            if (info.isDir())
                QDir(info.filePath()).removeRecursively();
            else
                QFile::remove(info.filePath());
        }
    }

    void names()
    {
        QCOMPARE(databaseName(), QStringLiteral("pelto_db.sqlite"));
        QCOMPARE(keyFilePath(), m_dir.path() + QStringLiteral("/pelto_db.sqlite.pel"));
        QVERIFY(!databaseFileExists());
        QVERIFY(setDatabaseName(QStringLiteral("other.sqlite")));
        // The suffix always builds on the default name.
        QVERIFY(setDatabaseNameSuffix(QStringLiteral("abc")));
        QCOMPARE(databaseName(), QStringLiteral("pelto_db.sqlite.abc"));
        QCOMPARE(keyFilePath(), m_dir.path() + QStringLiteral("/pelto_db.sqlite.abc.pel"));

        bool locked = true;
        QVERIFY(openDatabase(keyHex, locked));
        // While the database is open both setters return false and change nothing, so the paths
        // keep naming the files in use. After the close the same call succeeds.
        QVERIFY(!setDatabaseName(QStringLiteral("x.sqlite")));
        QVERIFY(!setDatabaseNameSuffix(QStringLiteral("x")));
        QCOMPARE(databaseName(), QStringLiteral("pelto_db.sqlite.abc"));
        closeDatabase();
        QVERIFY(setDatabaseName(QStringLiteral("x.sqlite")));
        QCOMPARE(databaseName(), QStringLiteral("x.sqlite"));
    }

    void newDatabaseHasSchema()
    {
        // Starts as true so that the check below proves openDatabase() cleared it. The other tests
        // do the same, with the opposite start value where a lock is expected.
        bool locked = true;
        QVERIFY(openDatabase(keyHex, locked));
        QVERIFY(!locked);
        QVERIFY(databaseConnection.isOpen());
        QCOMPARE(databaseConnection.connectionName(), QString::fromLatin1(QSqlDatabase::defaultConnection));
        QVERIFY(databaseFileExists());
        // The whole list is compared, so an extra table fails as well as a missing one; the query
        // sorts by name, and this list has to stay in that order.
        QCOMPARE(tableNames(), (QStringList{ "Pelto_Account", "Pelto_App", "Pelto_Convo", "Pelto_ConvoUser",
                                             "Pelto_Error", "Pelto_KeyPair", "Pelto_Message", "Pelto_PrivacyMan",
                                             "Pelto_User" }));
        // Column counts per table; a column added to the schema has to be counted here too.
        const QList<QPair<QString, int>> columns = {
            { "Pelto_Account", 53 }, { "Pelto_Convo", 33 }, { "Pelto_Message", 42 }, { "Pelto_App", 29 },
            { "Pelto_User", 39 }, { "Pelto_ConvoUser", 2 }, { "Pelto_PrivacyMan", 24 }, { "Pelto_KeyPair", 28 },
            { "Pelto_Error", 25 },
        };
        for (const auto &c : columns)
            QCOMPARE(databaseConnection.record(c.first).count(), c.second);
        QSqlQuery q = execQuery(QStringLiteral("SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = ?"),
                                { QStringLiteral("Pelto_App_user_Index") });
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("Pelto_App"));
        q = execQuery(QStringLiteral("PRAGMA secure_delete"));
        QVERIFY(q.next());
        // With 1, SQLite overwrites deleted content with zeros instead of leaving it in free
        // pages.
        QCOMPARE(q.value(0).toInt(), 1);
        q = execQuery(QStringLiteral("PRAGMA locking_mode"));
        QVERIFY(q.next());
        // In exclusive mode SQLite keeps its file lock until the connection closes, which is what
        // the tests with a second process build on.
        QCOMPARE(q.value(0).toString(), QStringLiteral("exclusive"));
        q.finish();
        const QFile::Permissions perms = QFileInfo(databaseFilePath()).permissions();
        QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
    }

    void openWithKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("opens");
        QTest::newRow("same key") << keyHex << true;
        // Hex digits mean the same in either case, so this is the same 32-byte key.
        QTest::newRow("same key, upper case") << keyHex.toUpper() << true;
        // The one failing row with a well-formed key; the rows after it break the form, by length
        // or by a character that is no hex digit.
        QTest::newRow("other key") << otherKeyHex << false;
        QTest::newRow("63 digits") << keyHex.left(63) << false;
        QTest::newRow("65 digits") << keyHex + QLatin1Char('0') << false;
        QTest::newRow("not hex") << QString(keyHex).replace(0, 1, QLatin1Char('g')) << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("injection") << keyHex.left(60) + QStringLiteral("'\"; DROP TABLE Pelto_User; --") << false;
        // A pattern that ends in $ can match before a final line break, so this row makes sure the
        // check covers the whole text.
        QTest::newRow("trailing newline") << keyHex + QLatin1Char('\n') << false;
    }

    // Makes a database under keyHex, tries the row's key on it, then opens it with keyHex again.
    // The last step shows that a refused key neither replaced nor damaged the file.
    void openWithKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, opens);
        bool locked = true;
        QVERIFY(openDatabase(keyHex, locked));
        QVERIFY(execQuery(QStringLiteral("INSERT INTO Pelto_User (userIDHash) VALUES (?)"), { QStringLiteral("u1") }).isActive());
        closeDatabase();

        locked = true;
        QCOMPARE(openDatabase(key, locked), opens);
        // A refused key must not be reported as a lock: the caller tells a wrong password from a
        // busy file by this flag alone.
        QVERIFY(!locked);
        QCOMPARE(databaseConnection.isOpen(), opens);
        closeDatabase();

        // Whatever was tried, the data is intact under the right key.
        QVERIFY(openDatabase(keyHex, locked));
        QSqlQuery q = execQuery(QStringLiteral("SELECT userIDHash FROM Pelto_User"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("u1"));
        q.finish();
    }

    // A file of zero bytes counts as a new database: it gets the key and all nine tables instead
    // of being refused as a wrong password.
    void emptyFileIsMadeNew()
    {
        QFile empty(databaseFilePath());
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        bool locked = true;
        QVERIFY(openDatabase(keyHex, locked));
        QCOMPARE(tableNames().size(), 9);
    }

    void commandLineTool()
    {
        bool locked = true;
        QVERIFY(openDatabase(keyHex, locked));
        QVERIFY(execQuery(QStringLiteral("INSERT INTO Pelto_Convo (vGroupID) VALUES (?)"), { QStringLiteral("plainly-visible-group") }).isActive());
        // Closed before the tool runs, since the exclusive lock would keep it out, and so that the
        // row is in the file when the raw bytes are read below.
        closeDatabase();

        // The x'...' form hands SQLCipher the 32 bytes themselves, with no derivation from a
        // passphrase. The key has to be set before anything is read, and the page size has to
        // match the one the store wrote with, or the pages do not decrypt.
        const QString keyed = QStringLiteral("PRAGMA key = \"x'") + keyHex + QStringLiteral("'\";\n")
                + QStringLiteral("PRAGMA cipher_page_size = %1;\n").arg(databaseCipherPageSize);
        QString errors;
        const QString tables = runCli(keyed + QStringLiteral(".tables\nSELECT vGroupID FROM Pelto_Convo;\n"), &errors);
        for (const char *name : { "Pelto_Account", "Pelto_App", "Pelto_Convo", "Pelto_ConvoUser", "Pelto_Error",
                                      "Pelto_KeyPair", "Pelto_Message", "Pelto_PrivacyMan", "Pelto_User" })
            QVERIFY2(tables.contains(QLatin1String(name)), qPrintable(tables + errors));
        QVERIFY(tables.contains(QLatin1String("plainly-visible-group")));

        // The same queries without a key must show neither table names nor the row. The error text
        // differs between SQLCipher versions, so either wording passes.
        const QString unkeyed = runCli(QStringLiteral(".tables\nSELECT vGroupID FROM Pelto_Convo;\n"), &errors);
        QVERIFY(!unkeyed.contains(QLatin1String("Pelto_")));
        QVERIFY(!unkeyed.contains(QLatin1String("plainly-visible-group")));
        QVERIFY2(errors.contains(QLatin1String("encrypted")) || errors.contains(QLatin1String("not a database")), qPrintable(errors));

        QFile raw(databaseFilePath());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        QVERIFY(!bytes.contains("plainly-visible-group"));
        QVERIFY(!bytes.contains("Pelto_"));
        // A plain SQLite file starts with this text; SQLCipher keeps its salt there instead.
        QVERIFY(!bytes.contains("SQLite format"));
    }

    void secondProcessHoldsTheFile_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("right key") << keyHex;
        QTest::newRow("wrong key") << otherKeyHex;   // a lock, not a wrong password
    }

    // While another process holds the file, both keys fail in the same way, with locked set: the
    // store cannot read the file to judge the key. Once the holder is gone, only keyHex opens it,
    // and the other key fails without a lock.
    void secondProcessHoldsTheFile()
    {
        QFETCH(QString, key);
        bool locked = true;
        // Makes the file beforehand, so the holder opens an existing database, then closes it to
        // give up this process's own lock.
        QVERIFY(openDatabase(keyHex, locked));
        closeDatabase();

        QProcess holder;
        QVERIFY(startHelper(holder, QStringLiteral("hold"), keyHex));
        // The helper prints this only after its openDatabase() succeeded, so from here on the lock
        // is held.
        QCOMPARE(readLine(holder), QByteArray("open"));

        locked = false;
        QVERIFY(!openDatabase(key, locked));
        QVERIFY(locked);
        QVERIFY(!databaseConnection.isOpen());

        RecordingListener listener;
        locked = false;
        QVERIFY(!openAndUpgradeDatabase(key, locked, &listener));
        QVERIFY(locked);
        // The lock is met before any upgrade starts, so the listener hears nothing.
        QVERIFY(listener.calls.isEmpty());

        // The end of its input ends the helper's read loop; it then closes the database and exits
        // with 0.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(20000));
        QCOMPARE(holder.exitCode(), 0);

        locked = true;
        QCOMPARE(openDatabase(key, locked), key == keyHex);
        QVERIFY(!locked);
    }

    // The reverse case: the helper finds the file locked, prints "failed 1", where the 1 is its
    // lockedOut flag, and exits with 1 before it looks at the mode.
    void thisProcessHoldsTheFile()
    {
        bool locked = true;
        QVERIFY(openDatabase(keyHex, locked));
        QProcess other;
        QVERIFY(startHelper(other, QStringLiteral("hold"), keyHex));
        QVERIFY(other.waitForFinished(20000));
        QCOMPARE(other.exitCode(), 1);
        QCOMPARE(other.readAllStandardOutput().trimmed(), QByteArray("failed 1"));
    }

    void openAndUpgradeWhileOpen()
    {
        RecordingListener listener;
        bool locked = false;
        QVERIFY(openAndUpgradeDatabase(keyHex, locked, &listener));
        QVERIFY(listener.calls.isEmpty());   // a new file is current
        locked = true;
        // A second open on an open store is refused before anything happens: the flag keeps its
        // value, the listener is not called and the first connection stays usable.
        QVERIFY(!openAndUpgradeDatabase(keyHex, locked, &listener));
        QVERIFY(locked);                     // untouched
        QVERIFY(listener.calls.isEmpty());
        QVERIFY(databaseConnection.isOpen());
    }

    // Closing empties the three caches in a fixed order and announces each object, but frees the
    // objects only later, when events are handled. Listeners may therefore still use an announced
    // object.
    void closeEmptiesCaches()
    {
        bool locked = true;
        QVERIFY(openDatabase(keyHex, locked));
        int deaths = 0;
        PeltoNotifyList *caches[] = { &appCache, &convoCache, &userCache };
        QList<PeltoDBObject *> made;
        int n = 0;
        for (PeltoNotifyList *cache : caches) {
            for (int i = 0; i < 3; ++i) {
                auto *object = new CountingObject(&deaths);
                made << object;
                // The running number gives the app cache k0 to k2, the conversations k3 to k5 and
                // the users k6 to k8. From here the cache owns the object; the test never deletes
                // it.
                cache->items.insert(QStringLiteral("k%1").arg(n++), object);
            }
        }
        QSignalSpy appSpy(&appCache, &PeltoNotifyList::deletedItem);
        QSignalSpy convoSpy(&convoCache, &PeltoNotifyList::deletedItem);
        QSignalSpy userSpy(&userCache, &PeltoNotifyList::deletedItem);
        // The cache's order: app, conversations, users.
        QList<int> order;
        // The spies count per cache but cannot tell which cache came first, so these connections
        // write one common list.
        connect(&appCache, &PeltoNotifyList::deletedItem, this, [&] { order << 0; });
        connect(&convoCache, &PeltoNotifyList::deletedItem, this, [&] { order << 1; });
        connect(&userCache, &PeltoNotifyList::deletedItem, this, [&] { order << 2; });

        closeDatabase();
        QVERIFY(!databaseConnection.isOpen());
        // The connection is taken off Qt's list as well as closed, so a later open can register
        // the default name afresh.
        QVERIFY(!QSqlDatabase::contains(QString::fromLatin1(QSqlDatabase::defaultConnection)));
        QCOMPARE(appSpy.count(), 3);
        QCOMPARE(convoSpy.count(), 3);
        QCOMPARE(userSpy.count(), 3);
        QCOMPARE(order, (QList<int>{ 0, 0, 0, 1, 1, 1, 2, 2, 2 }));
        // The announcement carries the object itself, here the first one put into the app cache.
        QCOMPARE(appSpy.at(0).at(0).value<PeltoDBObject *>(), made.at(0));
        // Freed behind the notifications, once the application's thread
        // handles its events: a row may still read what it showed.
        QCOMPARE(deaths, 0);
        // Runs the event loop until the posted deletions are done: three objects in each of three
        // caches make 9.
        QTRY_COMPARE(deaths, 9);
        for (PeltoNotifyList *cache : caches)
            QVERIFY(cache->keys().isEmpty());
        // The lambdas refer to the local list, while the receiver lives as long as the test class.
        // Left connected, they would write to a dead variable when a later test closes the
        // database.
        disconnect(&appCache, nullptr, this, nullptr);
        disconnect(&convoCache, nullptr, this, nullptr);
        disconnect(&userCache, nullptr, this, nullptr);

        // Closing while closed only empties the caches.
        auto *late = new CountingObject(&deaths);
        userCache.items.insert(QStringLiteral("late"), late);
        // There is no connection to close now, yet the late object is still announced, as the
        // fourth user, and freed, as the tenth death.
        closeDatabase();
        QCOMPARE(userSpy.count(), 4);
        QTRY_COMPARE(deaths, 10);
        QVERIFY(!databaseConnection.isOpen());
    }

    void registrationKeyFile()
    {
        const QString sid = QStringLiteral("uid-1000-machine");
        const QString key = loadDatabaseKey(QStringLiteral("pass word"), sid, false);
        QVERIFY(isValidDatabaseKeyText(key));
        QCOMPARE(databaseKeyText, key);
        // At registration the database key is made separately from the password; the derived key
        // only encrypts it. That is what lets rewrapDatabaseKey() change the password without
        // touching the database.
        QVERIFY(key != TestKeys::derivedKey(QStringLiteral("pass word"), sid));
        QVERIFY(QFile::exists(keyFilePath()));
        QVERIFY(!(QFileInfo(keyFilePath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
        QVERIFY(checkDatabasePassword(QStringLiteral("pass word"), sid));
        QVERIFY(!checkDatabasePassword(QStringLiteral("pass wore"), sid));
        // The sid goes into the derivation as well, so the right password with another sid fails
        // like a wrong one.
        QVERIFY(!checkDatabasePassword(QStringLiteral("pass word"), sid + QStringLiteral(":x")));

        // The key opens the database it made, and a second load returns it.
        bool locked = true;
        QVERIFY(openDatabase(key, locked));
        closeDatabase();
        databaseKeyText = QString();
        // Even with the registration argument, an existing key file is read and not replaced; a
        // new key here would leave the database unreadable.
        QCOMPARE(loadDatabaseKey(QStringLiteral("pass word"), sid, false), key);
        // A wrong password decodes to nothing.
        databaseKeyText = QString();
        QVERIFY(loadDatabaseKey(QStringLiteral("wrong"), sid, true).isEmpty());
    }

    // A login without a key file uses the derived key as the database key, unlike a registration,
    // and saves it so that later loads find a file.
    void loginKeyFile()
    {
        const QString sid = QStringLiteral("uid-1000-machine");
        const QString derived = TestKeys::derivedKey(QStringLiteral("pw"), sid);
        QCOMPARE(loadDatabaseKey(QStringLiteral("pw"), sid, true), derived);
        QFile file(keyFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The derived key, encrypted under itself.
        QCOMPARE(TestKeys::decode(file.readAll(), derived.toUtf8()), derived.toUtf8());
        bool locked = true;
        QVERIFY(openDatabase(derived, locked));
    }

    void rewrapKeepsTheKey()
    {
        const QString sid = QStringLiteral("sid");
        const QString key = loadDatabaseKey(QStringLiteral("old"), sid, false);
        QFile before(keyFilePath());
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray oldCipher = before.readAll();
        before.close();

        QVERIFY(rewrapDatabaseKey(QStringLiteral("new"), sid));
        QFile after(keyFilePath());
        QVERIFY(after.open(QIODevice::ReadOnly));
        const QByteArray newCipher = after.readAll();
        // Skips the 16-byte nonce and takes 32 bytes of the encrypted key. Both files hold the
        // same 64 digits, so finding these bytes again would mean that the old encryption was
        // reused.
        QVERIFY(!newCipher.contains(oldCipher.mid(16, 32)));
        QVERIFY(checkDatabasePassword(QStringLiteral("new"), sid));
        QVERIFY(!checkDatabasePassword(QStringLiteral("old"), sid));
        databaseKeyText = QString();
        // The held key was cleared first, so the file alone has to give back the key, now under
        // the new password.
        QCOMPARE(loadDatabaseKey(QStringLiteral("new"), sid, true), key);
        // No temporary files are left beside it.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList{ QStringLiteral("pelto_db.sqlite.pel") });
    }

    void forgetRemovesTheKey()
    {
        loadDatabaseKey(QStringLiteral("pw"), QStringLiteral("sid"), false);
        QVERIFY(!databaseKeyText.isNull());
        forgetDatabaseKey();
        QVERIFY(databaseKeyText.isNull());
        QVERIFY(!QFile::exists(keyFilePath()));
        forgetDatabaseKey();   // a missing file is no error
        // With neither a held key nor a file there is nothing to wrap, so this has to fail instead
        // of writing a file with an empty key.
        QVERIFY(!rewrapDatabaseKey(QStringLiteral("pw"), QStringLiteral("sid")));
    }

    // A registration request that goes away on the reaper's thread forgets
    // the key it made while a login reads the key.
    void keyForgottenWhileRead()
    {
        const int rounds = 100000;
        std::atomic<bool> done{false};
        std::thread reaper([&] {
            for (int i = 1; i <= rounds; ++i)
                databaseKeyText = (i % 2) ? QString::number(i).repeated(8) : QString();
            done = true;
        });
        qint64 reads = 0;
        while (!done) {
            // Takes a copy while the other thread assigns. A plain QString would be a data race
            // here, so databaseKeyText has to guard both the read and the assignment.
            const QString seen = databaseKeyText;
            Q_UNUSED(seen);
            ++reads;
        }
        reaper.join();
        QVERIFY(reads > 0);
        QVERIFY(databaseKeyText.isNull());
    }

    void unwritableKeyFile()
    {
        // A key that cannot be saved is not held: an account made with it
        // could never be opened again.
        QVERIFY(setDatabaseName(QStringLiteral("sub/pelto_db.sqlite")));   // directory missing
        QVERIFY(!createKeyFile(TestKeys::derivedKey(QStringLiteral("pw"), QStringLiteral("sid")).toUtf8(), false));
        QVERIFY(databaseKeyText.isNull());
        QVERIFY(loadDatabaseKey(QStringLiteral("pw"), QStringLiteral("sid"), false).isEmpty());

        // With a held key, a failed re-wrap says so and leaves the old file whole.
        QVERIFY(setDatabaseName(QStringLiteral("pelto_db.sqlite")));
        const QString key = loadDatabaseKey(QStringLiteral("pw"), QStringLiteral("sid"), false);
        QVERIFY(!key.isEmpty());
        const QString keyFile = keyFilePath();
        // Without write permission on the directory no new file can be made beside the key file,
        // so the re-wrap fails before it can replace the old one.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const bool rewrapped = rewrapDatabaseKey(QStringLiteral("new"), QStringLiteral("sid"));
        // Permissions go back before any check, because a failing check leaves the function at
        // once and cleanup() could then not empty the directory.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (::geteuid() != 0) {   // root writes anyway
            QVERIFY(!rewrapped);
            QVERIFY(checkDatabasePassword(QStringLiteral("pw"), QStringLiteral("sid")));
        }
        QVERIFY(QFile::exists(keyFile));
    }

    void decodedGarbageIsAWrongPassword()
    {
        // A key file that decodes to something other than hex digits never
        // reaches the key statement.
        const QString sid = QStringLiteral("sid");
        const QByteArray derived = TestKeys::derivedKey(QStringLiteral("pw"), sid).toUtf8();
        QFile file(keyFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Encrypted under the right derived key, so decoding succeeds and only the content is bad.
        file.write(TestKeys::encode(QByteArray("0'\"; ATTACH DATABASE 'x' AS y; --"), derived));
        file.close();
        const QString key = loadDatabaseKey(QStringLiteral("pw"), sid, true);
        // The load hands the decoded text on as it is; openDatabase() is the one that checks its
        // form and refuses it, without reporting a lock.
        QVERIFY(!key.isEmpty());
        bool locked = true;
        QVERIFY(!openDatabase(key, locked));
        QVERIFY(!locked);
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("x"))));
    }

    void withoutKeyFunctionsNothingIsHeld()
    {
        // Takes all four functions away. Making or loading a key must then fail without leaving a
        // file behind.
        setDatabaseKeyFunctions(PeltoDatabaseKeyFunctions());
        QVERIFY(!createKeyFile(QByteArray("abc"), false));
        QVERIFY(loadDatabaseKey(QStringLiteral("pw"), QStringLiteral("sid"), true).isEmpty());
        QVERIFY(!QFile::exists(keyFilePath()));
        // The functions are process-wide, and the tests below still expect these.
        TestKeys::install();
    }

    // Different row counts stop the writer at different states of its file.
    void killedWriterLosesNothingCommitted_data()
    {
        QTest::addColumn<int>("killAfter");
        QTest::newRow("early") << 20;
        QTest::newRow("later") << 157;
        QTest::newRow("again") << 333;
    }

    // Kills the helper in the middle of its loop and compares what it had reported with what a new
    // open finds. Reported rows have to be there, and nothing half-written may be.
    void killedWriterLosesNothingCommitted()
    {
        QFETCH(int, killAfter);
        bool locked = true;
        QVERIFY(openDatabase(keyHex, locked));
        // Gives up the lock, so that the helper can open the file.
        closeDatabase();

        QProcess writer;
        QVERIFY(startHelper(writer, QStringLiteral("write"), keyHex));
        QCOMPARE(readLine(writer), QByteArray("open"));
        int committed = 0;
        while (committed < killAfter) {
            const QByteArray line = readLine(writer);
            // An "error" line fails here, and so does the empty line that readLine() returns on a
            // timeout, so the loop cannot spin forever.
            QVERIFY2(line.startsWith("committed "), line.constData());
            // "committed " is ten characters long, so "committed 157" gives 157.
            committed = line.mid(10).toInt();
        }
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(20000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        // Anything it still reported before dying was committed too.
        while (writer.canReadLine()) {
            // The writer runs ahead of this process, so lines can still wait in the pipe after the
            // kill; without them the upper bound below would be too low.
            const QByteArray line = writer.readLine().trimmed();
            if (line.startsWith("committed "))
                committed = line.mid(10).toInt();
        }

        locked = true;
        QVERIFY(openDatabase(keyHex, locked));
        // The open above already had to recover from whatever the killed process left behind; this
        // checks the structure of the result.
        QSqlQuery q = execQuery(QStringLiteral("PRAGMA integrity_check"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        q = execQuery(QStringLiteral("SELECT class, msgID, bodyText FROM Pelto_Message ORDER BY class"));
        int n = 0;
        while (q.next()) {
            ++n;
            // The helper stores its counter in class, so sorted rows have to read 1, 2, 3 without
            // a gap, each with the payload worked out again from its number: a 32-byte hash
            // repeated to 2048 bytes.
            QCOMPARE(q.value(0).toInt(), n);
            QCOMPARE(q.value(1).toString(), QStringLiteral("m%1").arg(n));
            QCOMPARE(q.value(2).toByteArray(),
                     QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Sha256).repeated(64));
        }
        q.finish();
        QVERIFY2(n >= committed, qPrintable(QStringLiteral("%1 rows, %2 committed").arg(n).arg(committed)));
        // The kill can fall between a commit and its report, but the helper reports each row
        // before it starts the next, so one extra row at most: 157 reported allows 157 or 158
        // rows.
        QVERIFY(n <= committed + 1);
    }

    // Qt Test runs the slots in the order they are declared, so this comes last, after the other
    // tests have had the database driver in use.
    void plainSqliteNeverLoaded() { verifyOnlySqlCipherLoaded(); }
};

// Gives a QCoreApplication without a GUI, enough for the events that the deferred deletions and
// QProcess depend on.
QTEST_GUILESS_MAIN(TestDatabaseStore)
#include "tst_databasestore.moc"
