// Driver tests against real database files.
#include "testlib/OnlySqlCipherLoaded.h"
#include "platform/sqlcipher/PeltoSqlCipherDriver.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlRelationalTableModel>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

// Both keys are 64 hex digits, which is 32 bytes, the length SQLCipher needs to use a blob literal
// directly as the key instead of deriving one from a passphrase. They have to differ, because the
// wrong-key test opens a file written under one with the other.
const QString keyHex = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
const QString otherKeyHex = QStringLiteral("ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");

QString keyStatement(const QString &hex)
{
    return QStringLiteral("PRAGMA key = \"x'") + hex + QStringLiteral("'\"");
}

} // namespace

// Each test opens its own named connection to a file in the temporary directory, keys it, drives
// it through the Qt SQL classes and then removes the connection. Qt Test runs the slots in
// declaration order on one object, so the files and the driver registration outlive a single test:
// a test that reuses a file name must cope with what is already there, and one that changes the
// registration must restore it. A failed check returns from the slot at once and skips the closing
// steps below it.
class TestSqlCipherDriver : public QObject
{
    Q_OBJECT

private:
    // Owns the directory for all database files; it is deleted with its contents when the test
    // object is destroyed.
    QTemporaryDir m_dir;
    // Makes connection names unique. Adding a connection under a name already in use would replace
    // the earlier one, which matters when a test holds two at once.
    int m_connections = 0;

    // Returns the handle whether or not opening worked, so callers can inspect isOpen() and
    // lastError(). An empty key means that no statement at all is sent. A rejected key statement
    // only logs a warning, and the caller still gets an open connection.
    QSqlDatabase openConnection(const QString &file, const QString &key, const QString &options = QString())
    {
        const QString name = QStringLiteral("c%1").arg(++m_connections);
        QSqlDatabase db = QSqlDatabase::addDatabase(QString::fromLatin1(PeltoSqlCipherDriver::driverName), name);
        db.setDatabaseName(m_dir.filePath(file));
        // Connect options are read while opening, so they have to be set before open().
        db.setConnectOptions(options);
        if (!db.open())
            return db;
        if (!key.isEmpty()) {
            // The query lives only in this block, so none is left on the connection when the
            // handle is returned.
            QSqlQuery q(db);
            if (!q.exec(keyStatement(key)))
                qWarning("key statement failed");
        }
        return db;
    }

    // Removes the connection behind the handle, which must be the last one referring to it: Qt
    // warns that a connection is still in use if other copies exist.
    static void closeConnection(QSqlDatabase &db)
    {
        // The name is copied first because it can no longer be read once the handle has been
        // reset.
        const QString name = db.connectionName();
        db.close();
        // Dropping the caller's handle before removeDatabase() is what releases the last
        // reference; the other order would trigger the warning about a connection in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

private slots:
    // Qt Test calls this before the first test, and a failure here stops the others from running.
    // Every openConnection() call depends on the registration made here.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        PeltoSqlCipherDriver::registerDriver();
        PeltoSqlCipherDriver::registerDriver(); // twice is harmless
        // The name is spelled out instead of taken from driverName, so a change to the constant
        // shows up as a failure.
        QVERIFY(QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLCIPHER_PELTO")));
    }

    void openRunsNoStatement()
    {
        // Opening must not touch the file: the key has to be the first statement.
        QSqlDatabase db = openConnection(QStringLiteral("untouched.db"), QString());
        QVERIFY(db.isOpen());
        // QFileInfo reports size 0 for an absent file as well as an empty one, so the check
        // accepts either and fails only if something was written.
        QCOMPARE(QFileInfo(m_dir.filePath(QStringLiteral("untouched.db"))).size(), qint64(0));
        closeConnection(db);
    }

    // SQLite creates a missing file but not a missing directory, so this path fails in open()
    // itself, before any key or query. The native code is the SQLite result code as decimal text.
    void openFailureReportsCode()
    {
        QSqlDatabase db = openConnection(QStringLiteral("missing-dir/x.db"), QString());
        QVERIFY(!db.isOpen());
        QCOMPARE(db.lastError().type(), QSqlError::ConnectionError);
        QCOMPARE(db.lastError().nativeErrorCode(), QStringLiteral("14")); // SQLITE_CANTOPEN
        closeConnection(db);
    }

    // The two columns differ where SQLite has no matching type: int and bool are stored as 64-bit
    // integers, so -7 comes back as a qlonglong and true as qlonglong 1.
    void valuesRoundTrip_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("int64 max") << QVariant(qlonglong(Q_INT64_C(9223372036854775807))) << QVariant(qlonglong(Q_INT64_C(9223372036854775807)));
        // Written as -max - 1 because 9223372036854775808 does not fit a signed 64-bit literal,
        // even with a minus sign in front.
        QTest::newRow("int64 min") << QVariant(qlonglong(Q_INT64_C(-9223372036854775807) - 1)) << QVariant(qlonglong(Q_INT64_C(-9223372036854775807) - 1));
        QTest::newRow("int") << QVariant(-7) << QVariant(qlonglong(-7));
        QTest::newRow("bool") << QVariant(true) << QVariant(qlonglong(1));
        QTest::newRow("double") << QVariant(2.5) << QVariant(2.5);
        QTest::newRow("unicode") << QVariant(QStringLiteral("Grüße, Привет, 你好 \U0001F600")) << QVariant(QStringLiteral("Grüße, Привет, 你好 \U0001F600"));
        QTest::newRow("empty text") << QVariant(QLatin1String("")) << QVariant(QLatin1String(""));
        QTest::newRow("quote text") << QVariant(QStringLiteral("a'b\"c; DROP TABLE t")) << QVariant(QStringLiteral("a'b\"c; DROP TABLE t"));
        // The length 5 is passed explicitly because the data starts with a zero byte; measured as
        // a C string it would be empty.
        QTest::newRow("blob with zeros") << QVariant(QByteArray("\x00\x01\xff\x00z", 5)) << QVariant(QByteArray("\x00\x01\xff\x00z", 5));
        // An empty array built from a non-null pointer is empty but not null, so this row and
        // "empty text" check that empty values are kept apart from NULL.
        QTest::newRow("empty blob") << QVariant(QByteArray("", 0)) << QVariant(QByteArray("", 0));
        // The input is a null that still carries the String type, while the expected value is an
        // invalid variant. Only its nullness is compared, not its type.
        QTest::newRow("null") << QVariant(QVariant::String) << QVariant();
    }

    // Runs once per data row, each time on a new connection to the same values.db. It inserts with
    // a positional placeholder and reads back with a named one, so both binding styles are
    // covered.
    void valuesRoundTrip()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);
        QSqlDatabase db = openConnection(QStringLiteral("values.db"), keyHex);
        QSqlQuery q(db);
        // The table survives from the previous data row, hence IF NOT EXISTS. Column x has no
        // declared type, so SQLite applies no conversion and the value keeps the type it was bound
        // with.
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS v (_id INTEGER PRIMARY KEY, x)")));
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO v (x) VALUES (?)")));
        q.addBindValue(value);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        // Rows from earlier data sets are still in the table, so the new row is found by its id
        // and not by position.
        const qlonglong id = q.lastInsertId().toLongLong();
        QVERIFY(id > 0);
        QVERIFY(q.prepare(QStringLiteral("SELECT x FROM v WHERE _id = :id")));
        q.bindValue(QStringLiteral(":id"), id);
        QVERIFY(q.exec());
        QVERIFY(q.next());
        const QVariant got = q.value(0);
        if (expected.isNull()) {
            QVERIFY(got.isNull());
        } else {
            QCOMPARE(got.isNull(), false);
            // The type is checked separately because QVariant comparison converts between numeric
            // types: int -7 would equal qlonglong -7.
            QCOMPARE(got.userType(), expected.userType());
            QCOMPARE(got, expected);
        }
        q.finish();
        closeConnection(db);
    }

    // The leading zeros are the point: numeric handling anywhere on the way would turn 00123 into
    // 123. typeof() asks SQLite how the value is stored, independently of the conversion done by
    // toString().
    void idTextStaysText()
    {
        // A TEXT column keeps a numeric-looking ID exactly as written.
        QSqlDatabase db = openConnection(QStringLiteral("ids.db"), keyHex);
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE ids (id TEXT)")));
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO ids VALUES (?)")));
        q.addBindValue(QStringLiteral("00123"));
        QVERIFY(q.exec());
        QVERIFY(q.exec(QStringLiteral("SELECT id, typeof(id) FROM ids")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("00123"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("text"));
        q.finish();
        closeConnection(db);
    }

    void wrongKeyAndKeyNeverInErrors()
    {
        {
            // The first connection is fully closed before the file is read as raw bytes and opened
            // again under the other key.
            QSqlDatabase db = openConnection(QStringLiteral("keyed.db"), keyHex);
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (a)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES ('secret row')")));
            q.finish();
            closeConnection(db);
        }
        const QByteArray raw = [this] {
            QFile f(m_dir.filePath(QStringLiteral("keyed.db")));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        QVERIFY(!raw.isEmpty());
        QVERIFY(!raw.contains("secret row"));
        // An unencrypted SQLite file begins with this text, so its absence, together with the
        // missing row text, shows that the pages were encrypted.
        QVERIFY(!raw.startsWith("SQLite format 3"));

        QSqlDatabase db = openConnection(QStringLiteral("keyed.db"), otherKeyHex);
        QSqlQuery q(db);
        // SQLCipher accepts a wrong key without complaint; the mismatch appears only when the
        // first page is read. That is why the SELECT fails, with 26 (SQLITE_NOTADB), and not the
        // key statement.
        QVERIFY(!q.exec(QStringLiteral("SELECT COUNT(*) FROM t")));
        QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("26"));
        QVERIFY(!q.lastError().text().contains(otherKeyHex));

        // A malformed key statement must not echo its text.
        QSqlQuery bad(db);
        // The double quote is never closed, so the parser rejects the statement. SQLite's own
        // message for such an error quotes the offending token, which here would contain the key.
        const QString leaking = QStringLiteral("PRAGMA key = \"x'") + otherKeyHex + QStringLiteral("' junk junk");
        QVERIFY(!bad.exec(leaking));
        // Looking for just the first 16 digits also catches a message that repeats a shortened
        // part of the key.
        QVERIFY(!bad.lastError().text().contains(otherKeyHex.left(16)));
        QVERIFY(!bad.lastError().databaseText().contains(QLatin1String("junk")));
        q.finish();
        bad.finish();
        closeConnection(db);
    }

    void lockedFileReportsBusy()
    {
        QSqlDatabase first = openConnection(QStringLiteral("locked.db"), keyHex);
        QSqlQuery q(first);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (a)")));
        // In this mode SQLite keeps its file locks when a transaction ends. The empty exclusive
        // transaction below takes the lock, and COMMIT does not give it back, so the file stays
        // locked while the first connection is open.
        QVERIFY(q.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(q.exec(QStringLiteral("COMMIT")));
        q.finish();

        QSqlDatabase second = openConnection(QStringLiteral("locked.db"), keyHex);
        QSqlQuery p(second);
        QVERIFY(!p.exec(QStringLiteral("SELECT COUNT(*) FROM t")));
        const QString code = p.lastError().nativeErrorCode();
        // 5 is SQLITE_BUSY and 6 is SQLITE_LOCKED; either counts as a report of the lock.
        QVERIFY2(code == QLatin1String("5") || code == QLatin1String("6"), qPrintable(code));
        p.finish();
        closeConnection(second);
        closeConnection(first);
    }

    // The binds column gives the number of values to supply; 0 means the text is executed directly
    // without a prepare step.
    void statementErrors_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("binds");
        QTest::addColumn<QString>("code");
        // SQLite's prepare call compiles the first statement and merely points at the rest, so
        // rejecting the text with 21 (SQLITE_MISUSE) is a rule on top of SQLite's own.
        QTest::newRow("two statements") << QStringLiteral("SELECT 1; SELECT 2") << 0 << QStringLiteral("21");
        QTest::newRow("syntax") << QStringLiteral("SELEKT 1") << 0 << QStringLiteral("1");
        QTest::newRow("missing table") << QStringLiteral("SELECT * FROM nowhere") << 0 << QStringLiteral("1");
        // One value for two placeholders. SQLite would treat the unbound one as NULL, so the error
        // 25 (SQLITE_RANGE) shows that the counts are compared.
        QTest::newRow("too few binds") << QStringLiteral("SELECT ?, ?") << 1 << QStringLiteral("25");
        QTest::newRow("empty") << QStringLiteral("  ") << 0 << QStringLiteral("21");
    }

    void statementErrors()
    {
        QFETCH(QString, sql);
        QFETCH(int, binds);
        QFETCH(QString, code);
        QSqlDatabase db = openConnection(QStringLiteral("errors.db"), keyHex);
        QSqlQuery q(db);
        bool ok;
        if (binds > 0) {
            ok = q.prepare(sql);
            // If prepare fails, ok is already false and the checks below read that error; binding
            // and executing would only overwrite it.
            if (ok) {
                for (int i = 0; i < binds; ++i)
                    q.addBindValue(i);
                ok = q.exec();
            }
        } else {
            ok = q.exec(sql);
        }
        QVERIFY(!ok);
        QVERIFY(!q.isActive());
        QCOMPARE(q.lastError().nativeErrorCode(), code);
        q.finish();
        closeConnection(db);
    }

    // The counterpart of the "two statements" row: after the semicolon only blanks follow, which
    // must not count as a second statement.
    void trailingSemicolonAccepted()
    {
        QSqlDatabase db = openConnection(QStringLiteral("errors.db"), keyHex);
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT 1;  ")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        q.finish();
        closeConnection(db);
    }

    void navigation()
    {
        QSqlDatabase db = openConnection(QStringLiteral("nav.db"), keyHex);
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE n (a INTEGER)")));
        // One transaction around the ten inserts, so they are committed together and the commit
        // path is exercised with a prepared query still alive.
        QVERIFY(db.transaction());
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO n VALUES (?)")));
        for (int i = 0; i < 10; ++i) {
            // Executing resets the position for addBindValue(), so each pass fills the first
            // placeholder again without a new prepare.
            q.addBindValue(i);
            QVERIFY(q.exec());
        }
        QVERIFY(db.commit());
        // The count belongs to the last execution, which inserted one row; it is not the total of
        // ten.
        QCOMPARE(q.numRowsAffected(), 1);

        QSqlQuery s(db);
        QVERIFY(s.exec(QStringLiteral("SELECT a FROM n ORDER BY a")));
        // -1 means that the number of rows is not known in advance, so callers have to step
        // through the result to count it.
        QCOMPARE(s.size(), -1);
        // Positions start at 0 and the values are 0 to 9, so row 5 holds 5. Moving back to 4 then
        // needs rows that were already passed, which SQLite itself cannot step back to.
        QVERIFY(s.seek(5));
        QCOMPARE(s.value(0).toInt(), 5);
        QVERIFY(s.previous());
        QCOMPARE(s.value(0).toInt(), 4);
        QVERIFY(s.last());
        QCOMPARE(s.value(0).toInt(), 9);
        QVERIFY(s.first());
        QCOMPARE(s.value(0).toInt(), 0);
        // The last valid position is 9.
        QVERIFY(!s.seek(10));

        QSqlQuery f(db);
        // Has to be set before exec(), since it decides how the result is fetched.
        f.setForwardOnly(true);
        QVERIFY(f.exec(QStringLiteral("SELECT a FROM n ORDER BY a")));
        int count = 0;
        while (f.next())
            QCOMPARE(f.value(0).toInt(), count++);
        QCOMPARE(count, 10);
        // The loop has used up the result, and a forward-only query cannot go back, so it is
        // executed again before last().
        QVERIFY(f.exec(QStringLiteral("SELECT a FROM n ORDER BY a")));
        QVERIFY(f.last());
        QCOMPARE(f.value(0).toInt(), 9);

        QSqlQuery e(db);
        QVERIFY(e.exec(QStringLiteral("SELECT a FROM n WHERE a > 100")));
        QVERIFY(!e.next());
        QVERIFY(!e.first());
        // Finishing the queries ends their reads, so none is pending while the next transaction is
        // rolled back.
        s.finish();
        f.finish();
        e.finish();
        q.finish();

        // Rolled-back rows are gone.
        QVERIFY(db.transaction());
        QVERIFY(q.exec(QStringLiteral("DELETE FROM n")));
        QCOMPARE(q.numRowsAffected(), 10);
        QVERIFY(db.rollback());
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM n")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 10);
        q.finish();
        closeConnection(db);
    }

    void catalogue()
    {
        QSqlDatabase db = openConnection(QStringLiteral("catalogue.db"), keyHex);
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE Pelto_User (_id INTEGER PRIMARY KEY,  userIDHash TEXT UNIQUE, userIDSec BLOB, isHidden INTEGER, tMsgID STRING, score REAL)")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE Pelto_KeyPair (dnd INTEGER, identifier INTEGER)")));
        // The doubled quotes make the table name odd"name. The key lists b before a, the reverse
        // of the column order, so that the index check below can tell the two orders apart.
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE \"odd\"\"name\" (a TEXT, b TEXT, PRIMARY KEY (b, a))")));
        QVERIFY(q.exec(QStringLiteral("CREATE VIEW users_view AS SELECT _id FROM Pelto_User")));
        q.finish();

        // The comparison depends on order: capital letters sort before small ones, so both Pelto_
        // tables precede odd"name. The view must not appear in this list.
        QCOMPARE(db.tables(), (QStringList{ QStringLiteral("Pelto_KeyPair"), QStringLiteral("Pelto_User"), QStringLiteral("odd\"name") }));
        QCOMPARE(db.tables(QSql::Views), QStringList{ QStringLiteral("users_view") });
        QVERIFY(db.tables(QSql::SystemTables).contains(QStringLiteral("sqlite_master")));

        const QSqlRecord rec = db.record(QStringLiteral("Pelto_User"));
        QCOMPARE(rec.count(), 6);
        QCOMPARE(rec.field(0).name(), QStringLiteral("_id"));
        QCOMPARE(rec.field(0).type(), QVariant::LongLong);
        // An INTEGER PRIMARY KEY column is an alias for SQLite's row id and is filled in when no
        // value is given.
        QVERIFY(rec.field(0).isAutoValue());
        QCOMPARE(rec.field(1).type(), QVariant::String);
        QCOMPARE(rec.field(2).type(), QVariant::ByteArray);
        QCOMPARE(rec.field(5).type(), QVariant::Double);
        // Column names are matched without regard to case.
        QCOMPARE(rec.indexOf(QStringLiteral("UserIDSec")), 2);
        QCOMPARE(db.record(QStringLiteral("\"Pelto_User\"")).count(), 6);
        QVERIFY(db.record(QStringLiteral("nowhere")).isEmpty());

        QSqlIndex pk = db.primaryIndex(QStringLiteral("Pelto_User"));
        QCOMPARE(pk.count(), 1);
        QCOMPARE(pk.fieldName(0), QStringLiteral("_id"));
        QVERIFY(db.primaryIndex(QStringLiteral("Pelto_KeyPair")).isEmpty());
        pk = db.primaryIndex(QStringLiteral("odd\"name"));
        QCOMPARE(pk.count(), 2);
        // Fields follow the order of the key (b, a), not that of the table (a, b).
        QCOMPARE(pk.fieldName(0), QStringLiteral("b"));

        // The connection owns this driver object, so the pointer must not be used after
        // closeConnection().
        QSqlDriver *driver = db.driver();
        QCOMPARE(driver->escapeIdentifier(QStringLiteral("a\"b"), QSqlDriver::TableName), QStringLiteral("\"a\"\"b\""));
        // A name already in quotes is left alone, so escaping twice does no harm; the line above
        // shows an inner quote being doubled.
        QCOMPARE(driver->escapeIdentifier(QStringLiteral("\"x\""), QSqlDriver::FieldName), QStringLiteral("\"x\""));
        QSqlField blob(QStringLiteral("b"), QVariant::ByteArray);
        blob.setValue(QByteArray("\x01\xab", 2));
        QCOMPARE(driver->formatValue(blob), QStringLiteral("X'01ab'"));
        QSqlField text(QStringLiteral("t"), QVariant::String);
        text.setValue(QStringLiteral("it's"));
        QCOMPARE(driver->formatValue(text), QStringLiteral("'it''s'"));
        // No value is set, so the field is null and is written as NULL and not as an empty string.
        QSqlField nothing(QStringLiteral("n"), QVariant::String);
        QCOMPARE(driver->formatValue(nothing), QStringLiteral("NULL"));
        closeConnection(db);
    }

    void generatedStatements()
    {
        // Statements built by the driver from a record, with values written
        // into the text (formatValue) and with placeholders.
        QSqlDatabase db = openConnection(QStringLiteral("generated.db"), keyHex);
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE \"we\"\"ird\" (_id INTEGER PRIMARY KEY, t TEXT, b BLOB, n INTEGER)")));
        QSqlRecord rec;
        rec.append(QSqlField(QStringLiteral("t"), QVariant::String));
        rec.append(QSqlField(QStringLiteral("b"), QVariant::ByteArray));
        // This field never gets a value, which is why the expected INSERT has NULL in third place.
        // Column _id is left out of the record, so SQLite assigns it.
        rec.append(QSqlField(QStringLiteral("n"), QVariant::LongLong));
        rec.setValue(0, QStringLiteral("it's \"quoted\""));
        rec.setValue(1, QByteArray("\x00\xfe", 2));
        QSqlDriver *driver = db.driver();
        // The plain name is passed in; quoting it and doubling its inner quote is left to the
        // driver.
        const QString table = QStringLiteral("we\"ird");
        const QString insert = driver->sqlStatement(QSqlDriver::InsertStatement, table, rec, false);
        QCOMPARE(insert, QStringLiteral("INSERT INTO \"we\"\"ird\" (\"t\", \"b\", \"n\") VALUES ('it''s \"quoted\"', X'00fe', NULL)"));
        QVERIFY2(q.exec(insert), qPrintable(q.lastError().text()));
        // The last argument selects placeholders instead of values, so the same record gives three
        // question marks and no data in the text.
        QCOMPARE(driver->sqlStatement(QSqlDriver::InsertStatement, table, rec, true),
                 QStringLiteral("INSERT INTO \"we\"\"ird\" (\"t\", \"b\", \"n\") VALUES (?, ?, ?)"));
        // The columns come from the record, so positions 0, 1 and 2 below are t, b and n, without
        // _id.
        const QString select = driver->sqlStatement(QSqlDriver::SelectStatement, table, rec, false);
        QVERIFY2(q.exec(select), qPrintable(select));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("it's \"quoted\""));
        QCOMPARE(q.value(1).toByteArray(), QByteArray("\x00\xfe", 2));
        QVERIFY(q.value(2).isNull());
        q.finish();
        closeConnection(db);
    }

    void tableModelEditing()
    {
        QSqlDatabase db = openConnection(QStringLiteral("model.db"), keyHex);
        {
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE Pelto_Error (_id INTEGER PRIMARY KEY, msgRef INTEGER, userRef TEXT, code INTEGER, stringSec BLOB)")));
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE Pelto_KeyPair (identifier INTEGER, privateKey BLOB, timestamp INTEGER)")));
        }
        // Insert through a relational model, as the stored objects do.
        for (int i = 0; i < 3; ++i) {
            QSqlRelationalTableModel model(nullptr, db);
            model.setTable(QStringLiteral("Pelto_Error"));
            // Edits stay in the model until submitAll(), so the statement runs there and that is
            // the call whose result matters.
            model.setEditStrategy(QSqlTableModel::OnManualSubmit);
            QSqlRecord rec;
            // Given no value, so SQLite numbers the rows itself: 1, 2 and 3 for i = 0, 1 and 2.
            rec.append(QSqlField(QStringLiteral("_id"), QVariant::Int));
            rec.append(QSqlField(QStringLiteral("userRef"), QVariant::String));
            rec.append(QSqlField(QStringLiteral("code"), QVariant::Int));
            rec.append(QSqlField(QStringLiteral("stringSec"), QVariant::ByteArray));
            rec.setValue(1, QStringLiteral("0%1").arg(i));
            // Larger than a 32-bit integer can hold (2147483647) although the field is declared
            // Int; the update step reads back 5000000001, so nothing may narrow it on the way.
            rec.setValue(2, Q_INT64_C(5000000000) + i);
            rec.setValue(3, QByteArray("\x00sec", 4));
            QVERIFY(model.insertRecord(-1, rec));
            QVERIFY2(model.submitAll(), qPrintable(model.lastError().text()));
            QCOMPARE(model.query().lastInsertId().toInt(), i + 1);
        }
        // Update one row by filter.
        {
            QSqlRelationalTableModel model(nullptr, db);
            model.setTable(QStringLiteral("Pelto_Error"));
            model.setEditStrategy(QSqlTableModel::OnManualSubmit);
            // Row 2 came from the pass with i = 1, hence "01" and 5000000001 below. The filter
            // takes effect with the following select().
            model.setFilter(QStringLiteral("_id=2"));
            QVERIFY(model.select());
            QCOMPARE(model.rowCount(), 1);
            QSqlRecord rec = model.record(0);
            QCOMPARE(rec.value(QStringLiteral("userRef")).toString(), QStringLiteral("01"));
            QCOMPARE(rec.value(QStringLiteral("code")).toLongLong(), Q_INT64_C(5000000001));
            QCOMPARE(rec.value(QStringLiteral("stringSec")).toByteArray(), QByteArray("\x00sec", 4));
            rec.setValue(QStringLiteral("userRef"), QStringLiteral("changed"));
            QVERIFY(model.setRecord(0, rec));
            QVERIFY2(model.submitAll(), qPrintable(model.lastError().text()));
        }
        // Delete one row.
        {
            QSqlRelationalTableModel model(nullptr, db);
            model.setTable(QStringLiteral("Pelto_Error"));
            model.setEditStrategy(QSqlTableModel::OnManualSubmit);
            model.setFilter(QStringLiteral("_id=3"));
            QVERIFY(model.select());
            QVERIFY(model.removeRows(0, 1));
            QVERIFY(model.submitAll());
        }
        {
            QSqlRelationalTableModel model(nullptr, db);
            model.setTable(QStringLiteral("Pelto_Error"));
            QVERIFY(model.select());
            // Three rows were inserted and one deleted; the first is untouched and the second
            // carries the update.
            QCOMPARE(model.rowCount(), 2);
            QCOMPARE(model.record(0).value(QStringLiteral("userRef")).toString(), QStringLiteral("00"));
            QCOMPARE(model.record(1).value(QStringLiteral("userRef")).toString(), QStringLiteral("changed"));
        }
        // A table without a primary key is updated by matching every column.
        {
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("INSERT INTO Pelto_KeyPair VALUES (7, X'00ff', 100)")));
            // The NULL matters: with no key, the update has to match this column too, and in SQL
            // "= NULL" is never true, so the condition must use IS NULL.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO Pelto_KeyPair VALUES (8, NULL, 200)")));
            QSqlRelationalTableModel model(nullptr, db);
            model.setTable(QStringLiteral("Pelto_KeyPair"));
            model.setEditStrategy(QSqlTableModel::OnManualSubmit);
            model.setFilter(QStringLiteral("identifier=8"));
            QVERIFY(model.select());
            QCOMPARE(model.rowCount(), 1);
            QSqlRecord rec = model.record(0);
            rec.setValue(QStringLiteral("timestamp"), 300);
            QVERIFY(model.setRecord(0, rec));
            QVERIFY2(model.submitAll(), qPrintable(model.lastError().text()));
            QVERIFY(q.exec(QStringLiteral("SELECT identifier, timestamp FROM Pelto_KeyPair ORDER BY identifier")));
            QVERIFY(q.next());
            // Row 7 keeps 100, which shows that the update matched only the row with identifier 8.
            QCOMPARE(q.value(1).toInt(), 100);
            QVERIFY(q.next());
            QCOMPARE(q.value(1).toInt(), 300);
        }
        // A failed insert is reported as failed.
        {
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE u (_id INTEGER PRIMARY KEY, name TEXT UNIQUE)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO u (name) VALUES ('taken')")));
            QSqlRelationalTableModel model(nullptr, db);
            model.setTable(QStringLiteral("u"));
            model.setEditStrategy(QSqlTableModel::OnManualSubmit);
            QSqlRecord rec;
            rec.append(QSqlField(QStringLiteral("name"), QVariant::String));
            rec.setValue(0, QStringLiteral("taken"));
            QVERIFY(model.insertRecord(-1, rec));
            // The UNIQUE column already holds 'taken', so the insert fails when submitted, not
            // when the record is added to the model.
            QVERIFY(!model.submitAll());
            QCOMPARE(model.lastError().nativeErrorCode(), QStringLiteral("19")); // SQLITE_CONSTRAINT
        }
        closeConnection(db);
    }

    void sharedAcrossThreads()
    {
        // One connection, used by several threads at once.
        QSqlDatabase db = openConnection(QStringLiteral("threads.db"), keyHex);
        {
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (worker INTEGER, n INTEGER)")));
        }
        // Both counts feed the final check: 4 workers with 200 inserts each must leave 800 rows.
        const int workers = 4;
        const int perWorker = 200;
        {
        // The lambda holds a copy of db, which refers to the same connection. The surrounding
        // block destroys it before closeConnection() needs the last reference.
        auto work = [db](int worker) {
            // Failures are counted and returned because the test macros leave a void function with
            // a plain return and belong on the test's own thread.
            int failed = 0;
            QSqlQuery q(db);
            for (int n = 0; n < perWorker; ++n) {
                if (!q.prepare(QStringLiteral("INSERT INTO t VALUES (?, ?)"))) {
                    ++failed;
                    continue;
                }
                q.addBindValue(worker);
                q.addBindValue(n);
                if (!q.exec())
                    ++failed;
                // A second query reads while other threads insert, so preparing, stepping and
                // resetting of different statements overlap on the one connection.
                QSqlQuery r(db);
                if (!r.exec(QStringLiteral("SELECT COUNT(*) FROM t")) || !r.next())
                    ++failed;
            }
            return failed;
        };
        // Joined before the function returns, not at exit after OpenSSL's clean-up.
        QThreadPool pool;
        // One thread per worker, so all four can run at the same time instead of queueing.
        pool.setMaxThreadCount(workers);
        QList<QFuture<int>> futures;
        for (int i = 0; i < workers; ++i)
            futures << QtConcurrent::run(&pool, work, i);
        // result() blocks until that worker has finished, so every insert is done before the rows
        // are counted.
        for (QFuture<int> &f : futures)
            QCOMPARE(f.result(), 0);
        }
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT worker) FROM t")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), workers * perWorker);
        QCOMPARE(q.value(1).toInt(), workers);
        q.finish();
        closeConnection(db);
    }

    void closeWithLiveQuery()
    {
        QSqlDatabase db = openConnection(QStringLiteral("live.db"), keyHex);
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (a)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES (1)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES (2)")));
        QVERIFY(q.exec(QStringLiteral("SELECT a FROM t")));
        QVERIFY(q.next());
        db.close();   // the statement goes with the connection
        QVERIFY(!db.isOpen());
        // The query object outlives its connection's closing; using it must fail cleanly, not
        // touch the released statement.
        QVERIFY(!q.exec(QStringLiteral("SELECT 1")));
        // Reopening through the same handle starts an unkeyed connection, so the key is sent again
        // before the table is read.
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(keyStatement(keyHex)));
        QSqlQuery again(db);
        QVERIFY(again.exec(QStringLiteral("SELECT COUNT(*) FROM t")));
        QVERIFY(again.next());
        QCOMPARE(again.value(0).toInt(), 2);
        again.finish();
        // Drops the old query, which was created before the close, ahead of removing the
        // connection.
        q = QSqlQuery();
        closeConnection(db);
    }

    void plainSqliteNeverLoaded() { verifyOnlySqlCipherLoaded(); }

    // A program that never destroys its application object takes the
    // registration back itself; a connection already open keeps working.
    void unregisterKeepsOpenConnections()
    {
        // The key is not 64 hex digits, so SQLCipher takes the quoted text as a passphrase instead
        // of a raw key.
        QSqlDatabase db = openConnection(QStringLiteral("unregister.db"), QStringLiteral("k"));
        QVERIFY(db.isOpen());
        PeltoSqlCipherDriver::unregisterDriver();
        QVERIFY(!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLCIPHER_PELTO")));
        QSqlQuery query(db);
        QVERIFY2(query.exec(QStringLiteral("CREATE TABLE t (a INTEGER)")), qPrintable(query.lastError().text()));
        // Releases the query before the connection is removed, while the driver is still
        // unregistered; closing must work in that state too.
        query = QSqlQuery();
        closeConnection(db);
        PeltoSqlCipherDriver::unregisterDriver(); // twice is harmless
        // Puts the registration back, since openConnection() in any test that runs later depends
        // on it.
        PeltoSqlCipherDriver::registerDriver();
        QVERIFY(QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLCIPHER_PELTO")));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSqlCipherDriver)
#include "tst_sqlcipherdriver.moc"
