// Compares the encrypted store with the same store on a plain (unkeyed) file,
// both through libsqlcipher in this one process, side by side:
//   open     the full open sequence on a database with 100,000 message rows
//   insert   10,000 rows through stored objects (one table model per save)
//   load     10,000 rows through stored objects (one table model per load)
//   scan     one query reading the 10,000 rows
// Usage: bench_db [directory] [rows in the big database] [rows inserted]
#include "db/PeltoDBObject.h"
#include "db/PeltoDatabase.h"
#include "app/PeltoGlobals.h"
#include "db/PeltoSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlField>
#include <QSqlRelationalTableModel>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Passed to every open, also for the plain files. Which kind of file results depends on
// databaseEncrypted alone, so both modes run the same code.
const QString keyHex = QStringLiteral("6b3a55d1c2e4f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f");

// A message-like row with the columns most messages fill.
class BenchMessage : public PeltoDBObject
{
public:
    BenchMessage() = default;
    // Loads one row through its own table model. The id must be set before loadRow, which gets no
    // other hint of the row wanted; the lambda then copies the columns into the fields.
    explicit BenchMessage(int rowId)
    {
        id = rowId;
        loadRow(&BenchMessage::tableModel, [this](const QSqlRecord &r) {
            msgID = r.value(PeltoSchema::Message::msgID).toString();
            timestamp = r.value(PeltoSchema::Message::timestamp).toLongLong();
            type = r.value(PeltoSchema::Message::type).toString();
            convo = r.value(PeltoSchema::Message::convo).toInt();
            bodyText = r.value(PeltoSchema::Message::bodyText).toByteArray();
        });
    }
    static QSqlRelationalTableModel *tableModel() { return makeTableModel(PeltoSchema::messageTable); }
    // The shape of a new row for saveRow. The plugin columns are added too, so that an insert is
    // as wide as that of a real message, although this class never sets them.
    static QSqlRecord newRecord()
    {
        QSqlRecord r;
        r.append(QSqlField(PeltoSchema::idColumn, QVariant::Int));
        r.append(QSqlField(PeltoSchema::Message::msgID, QVariant::String));
        r.append(QSqlField(PeltoSchema::Message::msgClass, QVariant::Int));
        r.append(QSqlField(PeltoSchema::Message::timestamp, QVariant::LongLong));
        r.append(QSqlField(PeltoSchema::Message::type, QVariant::String));
        r.append(QSqlField(PeltoSchema::Message::convo, QVariant::Int));
        r.append(QSqlField(PeltoSchema::Message::bodyText, QVariant::ByteArray));
        appendPluginFields(r);
        return r;
    }
    // Hands saveRow the model, the empty record and a lambda that fills it, and passes its result
    // on. The column names match those read in the constructor.
    bool save() override
    {
        return saveRow(&BenchMessage::tableModel, &BenchMessage::newRecord, [this](QSqlRecord &r) {
            r.setValue(PeltoSchema::Message::msgID, msgID);
            r.setValue(PeltoSchema::Message::msgClass, 1);
            r.setValue(PeltoSchema::Message::timestamp, timestamp);
            r.setValue(PeltoSchema::Message::type, type);
            r.setValue(PeltoSchema::Message::convo, convo);
            r.setValue(PeltoSchema::Message::bodyText, bodyText);
        });
    }
    void emptyOperation() override {}

    QString msgID;
    qint64 timestamp = 0;
    QString type;
    int convo = 0;
    QByteArray bodyText;
};

// The position in the table matters more than the name: 0 is plain and 1 encrypted in every array
// in main, and the ratio at the end relies on it.
struct Mode
{
    const char *name;
    bool encrypted;
};

// Opens whatever useFile chose, in the mode set by databaseEncrypted, so both have to be set
// before the call. Upgrading is part of it, which is how a new file gets its tables.
bool open()
{
    bool locked = false;
    return openAndUpgradeDatabase(keyHex, locked, nullptr);
}

void useFile(const char *name)
{
    setDatabaseName(QString::fromLatin1(name));
}

// Fills the big database with plain prepared inserts in one transaction.
void populate(int rows)
{
    // One transaction for all rows; otherwise SQLite would commit after each insert and the
    // preparation would take far longer.
    databaseConnection.transaction();
    QSqlQuery q(databaseConnection);
    q.prepare(QStringLiteral("INSERT INTO Pelto_Message (msgID, class, timestamp, type, convo, bodyText) VALUES (?, 1, ?, 'tx', ?, ?)"));
    const QByteArray body(96, 'b');
    // Row 123 becomes m123 with timestamp 1765000123 in conversation 23, so the rows spread evenly
    // over 50 conversations.
    for (int i = 0; i < rows; ++i) {
        q.addBindValue(QStringLiteral("m%1").arg(i));
        q.addBindValue(qint64(1765000000) + i);
        q.addBindValue(i % 50);
        q.addBindValue(body);
        q.exec();
    }
    // Ends the statement before the commit.
    q.finish();
    databaseConnection.commit();
}

// Works on a copy, so the caller's list keeps its order. The list must not be empty. For the 15
// opens it returns the eighth smallest time.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    dataDirectory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    QDir().mkpath(dataDirectory);
    const int bigRows = argc > 2 ? atoi(argv[2]) : 100000;
    const int rows = argc > 3 ? atoi(argv[3]) : 10000;
    const int openRounds = 15;

    const Mode modes[] = { { "plain", false }, { "encrypted", true } };
    // Times in milliseconds, one set per mode. The table printed at the end picks its columns by
    // pointers to these members.
    struct Result { double open, count, insert, load, scan; qint64 bigBytes; };
    Result results[2] = {};

    // The two big files first; then their opens alternate, so that a busy
    // machine slows both alike.
    for (int m = 0; m < 2; ++m) {
        databaseEncrypted = modes[m].encrypted;
        const QString big = QStringLiteral("big-%1.sqlite").arg(QLatin1String(modes[m].name));
        // A file left from an earlier run would keep its rows, and the count would no longer be
        // the one printed.
        QFile::remove(dataDirectory + QLatin1Char('/') + big);
        useFile(big.toLatin1().constData());
        if (!open()) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(big));
            return 1;
        }
        populate(bigRows);
        // Closed before the size is taken, so that the file on disk is complete.
        closeDatabase();
        results[m].bigBytes = QFileInfo(dataDirectory + QLatin1Char('/') + big).size();
    }
    std::vector<double> opens[2], counts[2];
    for (int r = 0; r < openRounds; ++r) {
        for (int m = 0; m < 2; ++m) {
            databaseEncrypted = modes[m].encrypted;
            useFile(QStringLiteral("big-%1.sqlite").arg(QLatin1String(modes[m].name)).toLatin1().constData());
            QElapsedTimer t;
            t.start();
            const bool ok = open();
            // The time is taken before the result is looked at, so the check adds nothing to it.
            opens[m].push_back(t.nsecsElapsed() / 1e6);
            if (!ok)
                return 1;
            // Then every page of the message table, read once after the open.
            t.restart();
            QSqlQuery q = execQuery(QStringLiteral("SELECT COUNT(*), SUM(length(bodyText)) FROM Pelto_Message"));
            // An aggregate gives a single row, and SQLite has to go through the whole table before
            // it can return it, so this one step does all the reading.
            q.next();
            q.finish();
            counts[m].push_back(t.nsecsElapsed() / 1e6);
            // Closing each time, outside the timing, makes the next round a real open with none of
            // this connection's cached pages.
            closeDatabase();
        }
    }
    for (int m = 0; m < 2; ++m) {
        results[m].open = median(opens[m]);
        results[m].count = median(counts[m]);
    }

    for (int m = 0; m < 2; ++m) {
        databaseEncrypted = modes[m].encrypted;
        const QString small = QStringLiteral("small-%1.sqlite").arg(QLatin1String(modes[m].name));
        // The load below asks for the ids 1 to rows, which only fits a file whose numbering starts
        // afresh.
        QFile::remove(dataDirectory + QLatin1Char('/') + small);
        useFile(small.toLatin1().constData());
        open();
        QElapsedTimer t;
        t.start();
        // No transaction is opened around the loop, so each object is saved on its own.
        for (int i = 0; i < rows; ++i) {
            BenchMessage message;
            message.msgID = QStringLiteral("m%1").arg(i);
            message.timestamp = 1765000000 + i;
            message.type = QStringLiteral("tx");
            message.convo = i % 50;
            // The letter changes from row to row but the length is always 96, which the load check
            // counts on. Row 27 gets the letter b.
            message.bodyText = QByteArray(96, char('a' + i % 26));
            message.save();
        }
        results[m].insert = t.nsecsElapsed() / 1e6;

        t.restart();
        qint64 check = 0;
        // Each round builds an object that reads its row and is gone again at the end of the
        // statement.
        for (int i = 1; i <= rows; ++i)
            check += BenchMessage(i).bodyText.size();
        results[m].load = t.nsecsElapsed() / 1e6;
        // With 10,000 rows the sum must be 960,000. A row that was not found has an empty body and
        // leaves it short.
        if (check != qint64(rows) * 96)
            std::fprintf(stderr, "load check failed (%lld)\n", static_cast<long long>(check));

        t.restart();
        QSqlQuery q(databaseConnection);
        // Has to be set before exec. It spares Qt from keeping rows it has already passed, which
        // would add to the time.
        q.setForwardOnly(true);
        q.exec(QStringLiteral("SELECT _id, msgID, timestamp, type, convo, bodyText FROM Pelto_Message"));
        int seen = 0;
        // Column 5 is bodyText in the SELECT above. Counting only rows with a body checks the
        // content as well as the number of rows.
        while (q.next())
            seen += q.value(5).toByteArray().isEmpty() ? 0 : 1;
        q.finish();
        results[m].scan = t.nsecsElapsed() / 1e6;
        if (seen != rows)
            std::fprintf(stderr, "scan check failed (%d)\n", seen);
        // The next round, or the end of the program, starts without an open database.
        closeDatabase();
    }

    std::printf("Database with %d message rows; %d rows inserted and loaded; median of %d opens\n",
                bigRows, rows, openRounds);
    std::printf("%-34s %12s %12s %8s\n", "operation", "plain ms", "encrypted ms", "ratio");
    // Pairs each label with the member it prints, so that the loop below can read the same field
    // from both results.
    const struct { const char *label; double Result::*field; } rowsOut[] = {
        { "open sequence (100k-row file)", &Result::open },
        { "first full read of 100k rows", &Result::count },
        { "insert (object saves)", &Result::insert },
        { "load by id (object loads)", &Result::load },
        { "scan (one query)", &Result::scan },
    };
    for (const auto &r : rowsOut) {
        const double plain = results[0].*(r.field);
        const double enc = results[1].*(r.field);
        // Encrypted over plain: 4.5 ms against 3 ms prints 1.50. A plain time of zero prints 0.00
        // and avoids the division.
        std::printf("%-34s %12.2f %12.2f %8.2f\n", r.label, plain, enc, plain > 0 ? enc / plain : 0.0);
    }
    std::printf("%-34s %12lld %12lld\n", "big file bytes", static_cast<long long>(results[0].bigBytes),
                static_cast<long long>(results[1].bigBytes));
    return 0;
}
