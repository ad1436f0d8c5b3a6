// Schema of a new file, and the upgrade of files made by earlier versions.
// The earlier layouts are made here from today's statements, column by column.
#include "db/PeltoDatabase.h"
#include "app/PeltoGlobals.h"
#include "db/PeltoSchema.h"
#include "platform/sqlcipher/PeltoSqlCipherDriver.h"
#include "db/peltoDBEvent.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString keyHex = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90");

// Keeps the announcements in the order they came, so that a test can compare the whole sequence:
// {true, false} for one upgrade begun and ended, an empty list for a file that needed none.
class RecordingListener : public peltoDBEvent
{
public:
    void dbDownloadStarted(bool value) override { calls << value; }
    QList<bool> calls;
};

// Builds "pluginData0 TEXT, pluginData1 TEXT, ..." up to pluginData19. olderStatements searches
// for this exact text, so order, spacing and the count of 20 have to agree with the schema
// statements.
QString pluginClause()
{
    QStringList parts;
    for (int i = 0; i < 20; ++i)
        parts << QStringLiteral("pluginData%1 TEXT").arg(i);
    return parts.join(QStringLiteral(", "));
}

// Today's statements without the columns that later versions added.
QStringList olderStatements(const QStringList &missing)
{
    // Each step below is a text replacement that does nothing when its text is not found, so a
    // reworded column definition would leave the column in place. In a row of upgrade_data with
    // that one key, the {true, false} announcement would then be missing and the test would fail.
    QStringList statements = PeltoSchema::schemaStatements();
    const QString p = pluginClause();
    for (QString &s : statements) {
        if (missing.contains(QLatin1String("uspsSec")))
            s.replace(QLatin1String("uspsSec BLOB, "), QString());
        if (missing.contains(QLatin1String("msec")))
            s.replace(QLatin1String("msec INTEGER DEFAULT 0, "), QString());
        if (missing.contains(QLatin1String("bootTime")))
            s.replace(QLatin1String("bootTime BIGINT DEFAULT 0, "), QString());
        if (missing.contains(QLatin1String("needsSync")))
            s.replace(QLatin1String("needsSync INTEGER DEFAULT 0, "), QString());
        // One key stands for two neighbouring columns, which leave the layout together.
        if (missing.contains(QLatin1String("bootId")))
            s.replace(QLatin1String("bootId TEXT DEFAULT '', serverBootTime BIGINT DEFAULT 0, "), QString());
        if (missing.contains(QLatin1String("destructTime")))
            s.replace(QLatin1String("destructTime INTEGER, "), QString());
        // The separator before the clause goes with it; taking out the clause alone would leave a
        // dangling comma and SQLite would refuse the CREATE TABLE.
        if (missing.contains(QLatin1String("plugins")))
            s.replace(QStringLiteral(", ") + p, QString());
        // The key "plugins" strips this table along with the others. This one strips it alone, for
        // a file whose other tables already have the columns.
        if (missing.contains(QLatin1String("errorPlugins")) && s.startsWith(QLatin1String("CREATE TABLE Pelto_Error")))
            s.replace(QStringLiteral(", ") + p, QString());
    }
    return statements;
}

} // namespace

// The upgrade tests write their file over a separate connection and then let the store open it, so
// the layout they start from does not depend on the store's own opening code.
class TestSchemaMigration : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Column count of each table, taken from a new file in initTestCase. upgrade() holds every
    // upgraded file to these counts.
    QMap<QString, int> m_currentColumns;

    // Writes a file with the given statements and a few rows, outside the store.
    bool makeFixture(const QStringList &statements)
    {
        QFile::remove(databaseFilePath());
        bool ok = true;
        {
            // A named connection, apart from the store's. The inner block ends the lives of db and
            // q before removeDatabase is called, because Qt wants nothing to use a connection when
            // it is removed.
            QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromLatin1(PeltoSqlCipherDriver::driverName),
                                                        QStringLiteral("fixture"));
            db.setDatabaseName(databaseFilePath());
            ok = db.open();
            QSqlQuery q(db);
            // The key has to come first and the page size before anything touches the file's
            // pages; set later, it would not apply to the file being made.
            ok = ok && q.exec(QStringLiteral("PRAGMA key = \"x'") + keyHex + QStringLiteral("'\""));
            ok = ok && q.exec(QStringLiteral("PRAGMA cipher_page_size = %1").arg(databaseCipherPageSize));
            for (const QString &s : statements) {
                // A failing statement is reported and the loop goes on, so one run shows each
                // statement that fails. The cleared flag then keeps the rows below from being
                // inserted.
                if (!q.exec(s)) {
                    qWarning("%s: %s", qPrintable(s.left(40)), qPrintable(q.lastError().text()));
                    ok = false;
                }
            }
            // These inserts name only columns that every layout has, so they serve all fixtures.
            // The values show damage easily: the blob starts with a zero byte, and '0042' would
            // become 42 if it were taken for a number.
            ok = ok && q.exec(QStringLiteral("INSERT INTO Pelto_Account (_id, userName) VALUES (1, X'0001')"));
            ok = ok && q.exec(QStringLiteral("INSERT INTO Pelto_User (userIDHash, userIDSec) VALUES ('0042', X'ff')"));
            ok = ok && q.exec(QStringLiteral("INSERT INTO Pelto_Convo (vGroupID, unreadMessages) VALUES ('g1', 3)"));
            ok = ok && q.exec(QStringLiteral("INSERT INTO Pelto_Message (msgID, class, convo) VALUES ('m1', 1, 1)"));
            ok = ok && q.exec(QStringLiteral("INSERT INTO Pelto_Error (msgRef, code) VALUES (1, 7)"));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
        return ok;
    }

    static QStringList masterSql()
    {
        QStringList result;
        // Indexes that SQLite makes by itself have no SQL text and are left out. Rowid order is
        // the order of creation, which lets the result be compared with schemaStatements() entry
        // by entry.
        QSqlQuery q = execQuery(QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid"));
        while (q.next())
            result << q.value(0).toString();
        q.finish();
        return result;
    }

    // Without a row the result is an invalid QVariant, for which isNull() is true just as for a
    // stored NULL. The value is copied out before finish() ends the statement.
    static QVariant single(const QString &sql)
    {
        QSqlQuery q = execQuery(sql);
        const QVariant v = q.next() ? q.value(0) : QVariant();
        q.finish();
        return v;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        dataDirectory = m_dir.path();
        // makeFixture asks for the driver by name, so it has to be registered before the first
        // fixture is made.
        PeltoSqlCipherDriver::registerDriver();
        bool locked = true;
        // The file does not exist yet, so this open creates it with today's layout, the measure
        // for upgrade(). It is deleted again so that the first test starts without a file.
        QVERIFY(openDatabase(keyHex, locked));
        for (const QString &table : PeltoSchema::upgradeTables + QStringList{ PeltoSchema::convoUserTable })
            m_currentColumns.insert(table, databaseConnection.record(table).count());
        closeDatabase();
        QFile::remove(databaseFilePath());
    }

    // QTest calls this after each test and each data row, also when a failed check left the test
    // early with the store open. The close comes first because some platforms refuse to delete an
    // open file.
    void cleanup()
    {
        closeDatabase();
        QFile::remove(databaseFilePath());
    }

    void newFileHasTheTenStatements()
    {
        RecordingListener listener;
        bool locked = true;
        QVERIFY(openAndUpgradeDatabase(keyHex, locked, &listener));
        QVERIFY(listener.calls.isEmpty());
        QStringList expected = PeltoSchema::schemaStatements();
        // SQLite keeps the text of a CREATE statement without its closing semicolon, so the
        // expected text loses it too.
        for (QString &s : expected) {
            if (s.endsWith(QLatin1Char(';')))
                s.chop(1);
        }
        QCOMPARE(masterSql(), expected);
        // Fixed counts notice a column added to or dropped from the schema; the comparison above
        // takes its expectation from the schema itself and would still pass.
        QCOMPARE(m_currentColumns.value(QStringLiteral("Pelto_Account")), 53);
        QCOMPARE(m_currentColumns.value(QStringLiteral("Pelto_ConvoUser")), 2);
    }

    void constantsAddressTheColumns()
    {
        bool locked = true;
        QVERIFY(openDatabase(keyHex, locked));
        const QSqlRecord user = databaseConnection.record(PeltoSchema::userTable);
        // The constant and the column name differ in the case of the first letter, and QSqlRecord
        // looks names up without regard to case. Two failed lookups would both give -1 and compare
        // equal, so the next line asks for a real index.
        QCOMPARE(user.indexOf(PeltoSchema::User::UserIDSec), user.indexOf(QStringLiteral("userIDSec")));
        QVERIFY(user.indexOf(PeltoSchema::User::UserIDSec) >= 0);
        const QSqlRecord app = databaseConnection.record(PeltoSchema::appTable);
        QVERIFY(app.indexOf(PeltoSchema::App::appIDHash) >= 0);
        // Every column constant names a column of its table.
        const QList<QPair<QString, QStringList>> tables = {
            { PeltoSchema::accountTable, { PeltoSchema::Account::userName, PeltoSchema::Account::bootTime, PeltoSchema::Account::lastLogoutTime } },
            { PeltoSchema::messageTable, { PeltoSchema::Message::msgClass, PeltoSchema::Message::tMsgID, PeltoSchema::Message::needsSync } },
            { PeltoSchema::keyPairTable, { PeltoSchema::KeyPair::threshold, PeltoSchema::KeyPair::dnd } },
            { PeltoSchema::errorTable, { PeltoSchema::Error::stringSec, PeltoSchema::pluginColumn(19) } },
        };
        for (const auto &t : tables) {
            const QSqlRecord rec = databaseConnection.record(t.first);
            for (const QString &column : t.second)
                QVERIFY2(rec.indexOf(column) >= 0, qPrintable(t.first + QLatin1Char('.') + column));
        }
        // The user query by "UserIDSec" reads the userIDSec column.
        QVERIFY(execQuery(QStringLiteral("INSERT INTO Pelto_User (userIDHash, userIDSec) VALUES (?, ?)"),
                          { QStringLiteral("h"), QByteArray("sec") }).isActive());
        QSqlQuery q = execQuery(QStringLiteral("SELECT * FROM Pelto_User"));
        QVERIFY(q.next());
        QCOMPARE(q.value(PeltoSchema::User::UserIDSec).toByteArray(), QByteArray("sec"));
        q.finish();
    }

    // The lists hold keys of olderStatements, not plain column names. Rows with one key test one
    // change alone; the layouts are cumulative, each with one key fewer than the one before, from
    // seven in layout 1 to one in layout 7.
    void upgrade_data()
    {
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("current") << QStringList();
        QTest::newRow("no uspsSec") << QStringList{ "uspsSec" };
        QTest::newRow("no plug-in columns") << QStringList{ "plugins" };
        QTest::newRow("no plug-in columns on errors only") << QStringList{ "errorPlugins" };
        QTest::newRow("no msec") << QStringList{ "msec" };
        QTest::newRow("no bootTime") << QStringList{ "bootTime" };
        QTest::newRow("no needsSync") << QStringList{ "needsSync" };
        QTest::newRow("no destructTime") << QStringList{ "destructTime" };
        QTest::newRow("no bootId and serverBootTime") << QStringList{ "bootId" };
        // Each earlier layout, oldest first.
        QTest::newRow("layout 1") << QStringList{ "uspsSec", "plugins", "msec", "bootTime", "needsSync", "destructTime", "bootId" };
        QTest::newRow("layout 2") << QStringList{ "plugins", "msec", "bootTime", "needsSync", "destructTime", "bootId" };
        QTest::newRow("layout 3") << QStringList{ "msec", "bootTime", "needsSync", "destructTime", "bootId" };
        QTest::newRow("layout 4") << QStringList{ "bootTime", "needsSync", "destructTime", "bootId" };
        QTest::newRow("layout 5") << QStringList{ "needsSync", "destructTime", "bootId" };
        QTest::newRow("layout 6") << QStringList{ "destructTime", "bootId" };
        QTest::newRow("layout 7") << QStringList{ "bootId" };
    }

    void upgrade()
    {
        QFETCH(QStringList, missing);
        QVERIFY(makeFixture(olderStatements(missing)));

        RecordingListener listener;
        bool locked = true;
        QVERIFY(openAndUpgradeDatabase(keyHex, locked, &listener));
        // One pair of calls is expected however much is missing: layout 1 lacks seven groups of
        // columns and still gets a single true and a single false.
        if (missing.isEmpty())
            QVERIFY(listener.calls.isEmpty());
        else
            QCOMPARE(listener.calls, (QList<bool>{ true, false }));

        // Every table has today's columns.
        for (auto it = m_currentColumns.constBegin(); it != m_currentColumns.constEnd(); ++it)
            QCOMPARE(databaseConnection.record(it.key()).count(), it.value());

        // Rows survive; added columns take their defaults.
        QCOMPARE(single(QStringLiteral("SELECT userName FROM Pelto_Account WHERE _id = 1")).toByteArray(), QByteArray("\x00\x01", 2));
        QCOMPARE(single(QStringLiteral("SELECT bootTime FROM Pelto_Account")).toLongLong(), 0);
        QCOMPARE(single(QStringLiteral("SELECT bootId FROM Pelto_Account")).toString(), QString());
        QCOMPARE(single(QStringLiteral("SELECT serverBootTime FROM Pelto_Account")).toLongLong(), 0);
        QCOMPARE(single(QStringLiteral("SELECT userIDHash FROM Pelto_User")).toString(), QStringLiteral("0042"));
        QVERIFY(single(QStringLiteral("SELECT uspsSec FROM Pelto_User")).isNull());
        QCOMPARE(single(QStringLiteral("SELECT unreadMessages FROM Pelto_Convo WHERE vGroupID = 'g1'")).toInt(), 3);
        QCOMPARE(single(QStringLiteral("SELECT msec FROM Pelto_Message WHERE msgID = 'm1'")).toInt(), 0);
        QCOMPARE(single(QStringLiteral("SELECT needsSync FROM Pelto_Message WHERE msgID = 'm1'")).toInt(), 0);
        QCOMPARE(single(QStringLiteral("SELECT code FROM Pelto_Error")).toInt(), 7);
        // The column ends up differently on the two paths. An upgrade adds it with -1 for rows
        // already there, while today's CREATE TABLE gives it no default, so the fixture's row
        // holds NULL.
        const QVariant destruct = single(QStringLiteral("SELECT destructTime FROM Pelto_Convo"));
        if (missing.contains(QLatin1String("destructTime")))
            QCOMPARE(destruct.toInt(), -1);
        else
            QVERIFY(destruct.isNull());
        QVERIFY(single(QStringLiteral("SELECT pluginData19 FROM Pelto_Error")).isNull());

        // Plug-in values keep their exact text, also in added columns.
        for (const QString &table : PeltoSchema::upgradeTables) {
            // In a numeric column SQLite would turn "00123" into 123 and "1e3" into 1000, so these
            // strings prove that the added columns are text. The fixture's rows have no
            // pluginData0, so the WHERE below finds just the row inserted here.
            QVERIFY(execQuery(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (pluginData0, pluginData19) VALUES (?, ?)"),
                              { QStringLiteral("00123"), QStringLiteral("1e3") }).isActive());
            QSqlQuery q = execQuery(QStringLiteral("SELECT pluginData0, pluginData19 FROM ") + table + QStringLiteral(" WHERE pluginData0 IS NOT NULL"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("00123"));
            QCOMPARE(q.value(1).toString(), QStringLiteral("1e3"));
            q.finish();
        }

        // The next open finds the file current: no calls, no change.
        const QStringList layout = masterSql();
        closeDatabase();
        listener.calls.clear();
        QVERIFY(openAndUpgradeDatabase(keyHex, locked, &listener));
        QVERIFY(listener.calls.isEmpty());
        QCOMPARE(masterSql(), layout);
    }

    void failedChangeIsRepeatedNextTime()
    {
        // A change that cannot be made is not noticed: the open succeeds and
        // the next open tries (and announces) it again.
        QVERIFY(makeFixture(olderStatements({})));
        bool locked = true;
        QVERIFY(openDatabase(keyHex, locked));
        // The fixture is current, so the view is the sole reason for an upgrade: it bears the
        // table's name but lacks uspsSec, and SQLite refuses to add a column to a view.
        runStatement(QStringLiteral("ALTER TABLE Pelto_User RENAME TO Pelto_User_old"));
        runStatement(QStringLiteral("CREATE VIEW Pelto_User AS SELECT _id, userIDHash FROM Pelto_User_old"));
        closeDatabase();
        for (int round = 0; round < 2; ++round) {
            RecordingListener listener;
            QVERIFY(openAndUpgradeDatabase(keyHex, locked, &listener));
            QCOMPARE(listener.calls, (QList<bool>{ true, false }));
            // A query that names an absent column cannot be prepared and stays inactive, which
            // shows that the change was really not made.
            QVERIFY(!execQuery(QStringLiteral("SELECT uspsSec from Pelto_User")).isActive());
            closeDatabase();
        }
    }
};

QTEST_GUILESS_MAIN(TestSchemaMigration)
#include "tst_schemamigration.moc"
