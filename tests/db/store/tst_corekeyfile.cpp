// The key file with the core library's own key derivation and encryption.
#include "app/PeltoCoreBridge.h"
#include "db/PeltoDatabase.h"
#include "app/PeltoGlobals.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Takes registration and login through the core's real functions; the tests share m_dir and m_sid,
// and cleanup() runs after each one.
class TestCoreKeyFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    const QString m_sid = QStringLiteral("uid-1000-0123456789abcdef");

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        dataDirectory = m_dir.path();
        // The store uses the core's functions unless told otherwise.
        QVERIFY(databaseKeyFunctions().derivedKey != nullptr);
    }

    // The connection closes before its files go; with no held key and no key file, the next test
    // starts like a first run.
    void cleanup()
    {
        closeDatabase();
        databaseKeyText = QString();
        QFile::remove(databaseFilePath());
        QFile::remove(keyFilePath());
    }

    void registration()
    {
        // The last argument tells registration (false) from login (true); while there is no key
        // file, it decides which key is made.
        const QString key = loadDatabaseKey(QStringLiteral("correct horse"), m_sid, false);
        QVERIFY2(isValidDatabaseKeyText(key), qPrintable(key));
        int status = 0;
        // The key made at registration is not the one derived from password and m_sid; the derived
        // one only encrypts it in the key file.
        QVERIFY(key != coreDatabaseKey(&status, QStringLiteral("correct horse"), m_sid));
        QVERIFY(checkDatabasePassword(QStringLiteral("correct horse"), m_sid));
        QVERIFY(!checkDatabasePassword(QStringLiteral("correct horsE"), m_sid));

        bool locked = true;
        QVERIFY(openDatabase(key, locked));
        QVERIFY(execQuery(QStringLiteral("INSERT INTO Pelto_User (userIDHash) VALUES (?)"), { QStringLiteral("h1") }).isActive());
        closeDatabase();

        // The next login reads the same key back; a wrong password gets none.
        databaseKeyText = QString();
        QCOMPARE(loadDatabaseKey(QStringLiteral("correct horse"), m_sid, true), key);
        databaseKeyText = QString();
        QVERIFY(loadDatabaseKey(QStringLiteral("wrong"), m_sid, true).isEmpty());

        // A new password wraps the same key.
        databaseKeyText = key;
        QVERIFY(rewrapDatabaseKey(QStringLiteral("battery staple"), m_sid));
        databaseKeyText = QString();
        // The held key was cleared, so this one has to come from the re-wrapped file, and it still
        // opens the database with its row.
        QCOMPARE(loadDatabaseKey(QStringLiteral("battery staple"), m_sid, true), key);
        QVERIFY(openDatabase(key, locked));
        QSqlQuery q = execQuery(QStringLiteral("SELECT userIDHash FROM Pelto_User"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("h1"));
        q.finish();
    }

    // With no key file, a login takes the derived key itself as the database key and leaves it in
    // a new key file, encrypted under itself.
    void loginWithoutKeyFile()
    {
        int status = 0;
        const QString derived = coreDatabaseKey(&status, QStringLiteral("pw"), m_sid);
        QVERIFY(isValidDatabaseKeyText(derived));
        QCOMPARE(loadDatabaseKey(QStringLiteral("pw"), m_sid, true), derived);
        QFile file(keyFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(coreDecodeCipherText(file.readAll(), derived.toUtf8()), derived.toUtf8());
        bool locked = true;
        QVERIFY(openDatabase(derived, locked));
    }
};

QTEST_GUILESS_MAIN(TestCoreKeyFile)
#include "tst_corekeyfile.moc"
