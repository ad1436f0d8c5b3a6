// Conversations and messages on an encrypted database with a real core
// session, each figure next to its floor measured in the same run:
//   load     a conversation of 10,000 messages (PeltoConvo::messages, which
//            also runs the expiry check) against one plain query reading the
//            same columns of the same rows
//   cleanup  one pass of the conversation cleaner, in its own thread, over
//            100 conversations holding 1,000 due messages, against one
//            transaction deleting the same number of rows and files
//   save     1,000 new messages with PeltoMessage::saveAll against one
//            multi-row transaction of plain prepared inserts of the same
//            columns and values
// Usage: bench_convos [directory]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

#include "testlib/UsersTestEnvironment.h"
#include "app/PeltoAppClockWorker.h"
#include "app/PeltoCleanConvos.h"
#include "app/PeltoCoreBridge.h"
#include "db/PeltoDatabase.h"
#include "app/PeltoGlobals.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoInbox.h"

using PeltoCore::PeltoConvo;
using PeltoCore::PeltoInbox;
using PeltoCore::PeltoMessage;

namespace {

// The database and the core session are both opened with this key. It is 64 hex digits, that is 32
// bytes.
const QString keyHex = QStringLiteral("5d2c1b0a99887766554433221100ffeeddccbbaa00112233445566778899aabb");
// This count never moves, so no real time leaks into the clock. benchCleanup moves the time
// itself, which keeps it certain which messages are due.
quint64 fakeTicks = 1000000;
quint64 readTicks() { return fakeTicks; }

// New incoming messages of one conversation, opened, destroyed at `destructTime`.
QList<PeltoMessage *> openedMessages(PeltoConvo *convo, const QString &prefix, int count, qint32 timestamp,
                                     qint32 destructTime, bool withBody)
{
    // The destruct time is set once on this helper, and each message of the batch then takes its
    // sealed form from it.
    PeltoInbox sealer;
    sealer.updateDestructTime(destructTime);
    QList<PeltoMessage *> list;
    for (int i = 0; i < count; ++i) {
        auto *inbox = new PeltoInbox();
        // The prefix keeps the batches apart: message 7 of batch L gets the ids L7 and oL7.
        // benchCleanup also counts its rows by prefix.
        inbox->setIds(prefix + QString::number(i), QStringLiteral("o") + prefix + QString::number(i));
        inbox->type = QStringLiteral("1000");
        // One second apart, so ordering by timestamp gives the order of creation.
        inbox->timestamp = timestamp + i;
        inbox->senderUserID = QStringLiteral("sender-hash");
        inbox->senderAppID = QStringLiteral("sender-app");
        inbox->bodyTextData = QByteArray(120, 'b');
        inbox->setSealedCh(QByteArray(48, 'c'));
        inbox->setSealedTtl(sealer.sealedTtl());
        inbox->convo = convo;
        inbox->groupId = convo->vGroupID;
        if (withBody) {
            // The body must be in memory for writeBodyFile. It is emptied again afterwards, so
            // that the message saved later has its body in the file and not in the object.
            inbox->setEncryptedBody(QByteArray(512, 'x'));
            inbox->writeBodyFile();
            inbox->setEncryptedBody(QByteArray());
        }
        list.append(inbox);
    }
    // The caller owns the messages and has to delete them; saving does not take them over.
    return list;
}

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The ratio is value over floor: 20 ms against a floor of 4 ms prints 5.00x. The goal is only
// printed beside it, and nothing here compares the two.
void figure(const char *name, double value, double floor, const char *goal)
{
    std::printf("%-8s %9.2f ms   floor %9.2f ms   ratio %6.2fx   goal %s\n", name, value, floor, value / floor, goal);
}

// Reads the columns that PeltoMessage itself selects, in timestamp order, but builds no objects.
// What messages() takes beyond this is the cost of the object layer.
double plainScan(int convoId)
{
    QElapsedTimer timer;
    timer.start();
    QSqlQuery query = execQuery(QStringLiteral("SELECT ") + PeltoMessage::selectColumns()
                                    + QStringLiteral(" from Pelto_Message WHERE convo=? ORDER BY timestamp"),
                                {convoId});
    const int columns = query.record().count();
    qint64 sink = 0;
    while (query.next()) {
        // Fetching each value as bytes makes the scan pay for copying the data out, not just for
        // stepping over the rows.
        for (int c = 0; c < columns; ++c)
            sink += query.value(c).toByteArray().size();
    }
    query.finish();
    const double elapsed = ms(timer);
    // Sizes add up to zero or more, so this prints nothing. It uses the sum, so that the reads
    // above cannot be dropped as having no effect.
    if (sink < 0)
        std::printf("?");
    return elapsed;
}

void benchLoad(qint64 now)
{
    PeltoConvo *convo = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("bench-load"), QString(), {}, -1);
    // With 10,000 messages one second apart, the timestamps run from now - 20000 to now - 10001,
    // all in the past. They are destroyed only a day from now, so the expiry check inside
    // messages() finds nothing to remove.
    QList<PeltoMessage *> batch = openedMessages(convo, QStringLiteral("L"), 10000, qint32(now) - 20000,
                                                 qint32(now) + 86400, false);
    PeltoMessage::saveAll(batch);
    // The written objects go before the timing, and their memory is what the trim further down
    // gives back.
    qDeleteAll(batch);

    plainScan(convo->id);  // warm the page cache for both
    // The floor and the load each start from a heap given back to the
    // system: where the allocator would trim on its own depends on the
    // heap's layout, which any change to a class's size moves, and a trim
    // inside one of them makes it refault the pages the batch freed.
    malloc_trim(0);
    const double floor = plainScan(convo->id);
    // A separate object made from the row id, so that the load does not start from the
    // conversation object used for writing.
    PeltoConvo fresh(convo->id);
    malloc_trim(0);
    QElapsedTimer timer;
    timer.start();
    PeltoNotifyList *list = fresh.messages();
    const double load = ms(timer);
    int decoded = 0;
    for (PeltoDBObject *object : qAsConst(list->items)) {
        auto *message = static_cast<PeltoMessage *>(object);
        // Counts messages whose content was opened, as text or as a body in memory. It shows how
        // much decoding the listing did on top of reading rows.
        decoded += (message->isDecodeOpen() || !message->decodedText().isEmpty() || message->bodyInMemory());
    }
    figure("load", load, floor, "<= 10x");
    std::printf("         %d messages listed, content decoded for %d\n", int(list->items.size()), decoded);
}

void benchCleanup(PeltoAppClockWorker *worker)
{
    const qint32 now = qint32(worker->currentTime.load());
    QList<PeltoConvo *> convos;
    for (int c = 0; c < 100; ++c) {
        PeltoConvo *convo =
            PeltoConvo::PeltoConvoFromMembers(QStringLiteral("bench-clean-") + QString::number(c), QString(), {}, -1);
        // Ten due and ten later messages in each of 100 conversations make 1,000 of each. The due
        // ones end at now + 5 and the others at now + 3600, and the clock is later moved by 10,
        // between the two. The x splits the numbers in an id: D3x7 is message 7 of conversation 3.
        QList<PeltoMessage *> due = openedMessages(convo, QStringLiteral("D%1x").arg(c), 10, now - 100, now + 5, true);
        QList<PeltoMessage *> later = openedMessages(convo, QStringLiteral("K%1x").arg(c), 10, now - 90, now + 3600, false);
        PeltoMessage::saveAll(due + later);
        qDeleteAll(due);
        qDeleteAll(later);
        // Lists the messages in memory before the pass, because the check at the end counts what
        // is left in these lists.
        convo->messages();
        convos.append(convo);
    }
    // Floor: the same number of rows and files, deleted in one transaction.
    QList<int> rows;
    // These rows have body files like the due ones. They are gone again before the cleaner runs,
    // so they do not add to its work.
    QList<PeltoMessage *> spare = openedMessages(convos.first(), QStringLiteral("F"), 1000, now - 100, now + 5, true);
    // Saved before the timer starts; the DELETE below binds the row ids.
    PeltoMessage::saveAll(spare);
    QElapsedTimer floorTimer;
    floorTimer.start();
    databaseConnection.transaction();
    // Blocks of 500 keep the number of placeholders in a statement bounded. The 1,000 rows take
    // two statements, and qMin would shorten a last, incomplete block.
    for (int from = 0; from < spare.size(); from += 500) {
        QStringList marks;
        QSqlQuery query(databaseConnection);
        const int n = qMin(500, spare.size() - from);
        for (int i = 0; i < n; ++i)
            marks.append(QStringLiteral("?"));
        query.prepare(QStringLiteral("DELETE FROM Pelto_Message WHERE _id IN (") + marks.join(QLatin1Char(',')) + ")");
        for (int i = 0; i < n; ++i)
            query.addBindValue(spare.at(from + i)->id);
        query.exec();
    }
    databaseConnection.commit();
    // Inside the timed part, since the floor stands for rows and files together. The files go only
    // after the commit.
    for (PeltoMessage *message : spare)
        ::unlink(QFile::encodeName(message->bodyFilePath()).constData());
    const double floor = ms(floorTimer);
    qDeleteAll(spare);

    // The pass that a clock tick starts, run and timed in the cleaner thread.
    worker->currentTime += 10;
    double pass = 0;
    // The call blocks until the cleaner thread has finished, so the lambda may write to the local
    // pass and the value can be read right after. The same connection type would deadlock if the
    // cleaner lived in the calling thread.
    QMetaObject::invokeMethod(
        convoCleaner,
        [&pass, worker] {
            // Started inside the cleaner thread, so that the wait in its event queue is not
            // counted.
            QElapsedTimer timer;
            timer.start();
            convoCleaner->doConvoCleanup(worker->currentTime.load());
            pass = ms(timer);
        },
        Qt::BlockingQueuedConnection);
    int left = 0;
    // Reading the lists here does not race with the pass, which ended before the blocking call
    // returned.
    for (PeltoConvo *convo : convos)
        left += convo->messageList.items.size();
    figure("cleanup", pass, floor, "< 100 ms, cleaner thread");
    std::printf("         %d messages left listed (1000 expected)\n", left);
    // Only the due batch has ids that start with D; the others start with K, F or L. A complete
    // pass leaves 0.
    QSqlQuery count = execQuery(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE msgID LIKE 'D%'"));
    if (count.next())
        std::printf("         due rows in the database after the pass: %d\n", count.value(0).toInt());
    count.finish();
}

void benchSave(qint64 now)
{
    PeltoConvo *convo = PeltoConvo::PeltoConvoFromMembers(QStringLiteral("bench-save"), QString(), {}, -1);
    // Floor: one transaction of plain prepared inserts of the same values.
    QList<PeltoMessage *> plain = openedMessages(convo, QStringLiteral("P"), 1000, qint32(now), qint32(now) + 60, false);
    QElapsedTimer floorTimer;
    floorTimer.start();
    databaseConnection.transaction();
    // Columns and marks go together by position. Of these 16 columns four have fixed values
    // (class, msec, verifiedSender, needsSync), which leaves 12 to bind per row.
    QString columns = QStringLiteral("msgID,class,timestamp,msec,type,convo,verifiedSender,msgIDs,senderAppID,"
                                     "senderUserID,bodyText,ch,ttl,ul,bEnc,needsSync");
    QString marks = QStringLiteral("?,1,?,0,?,?,0,?,?,?,?,?,?,?,?,0");
    // The 20 plugin columns bring a row to 36 columns and 32 bound values.
    for (int i = 0; i < 20; ++i) {
        columns += QStringLiteral(",pluginData") + QString::number(i);
        marks += QStringLiteral(",?");
    }
    QSqlQuery insert(databaseConnection);
    // Prepared once and run 1,000 times, so the floor pays for parsing the statement a single
    // time.
    insert.prepare(QStringLiteral("INSERT INTO Pelto_Message (") + columns + QStringLiteral(") VALUES (") + marks
                   + QStringLiteral(")"));
    for (PeltoMessage *m : plain) {
        auto *inbox = static_cast<PeltoInbox *>(m);
        // The order of this list is the order of the question marks above. Swapping two entries
        // would put values into the wrong columns without an error.
        for (const QVariant &v : {QVariant(inbox->serverMsgId()), QVariant(qint64(inbox->timestamp)),
                                  QVariant(inbox->type), QVariant(convo->id), QVariant(inbox->localMsgId()), QVariant(inbox->senderAppID),
                                  QVariant(inbox->senderUserID), QVariant(inbox->bodyTextData), QVariant(inbox->sealedCh()),
                                  QVariant(inbox->sealedTtl()), QVariant(inbox->sealedUl()), QVariant(inbox->sealedBodyKey())})
            insert.addBindValue(v);
        for (int i = 0; i < 20; ++i)
            insert.addBindValue(QString());
        insert.exec();
    }
    insert.finish();
    databaseConnection.commit();
    const double floor = ms(floorTimer);
    qDeleteAll(plain);

    // A new batch under its own prefix, built before the timer starts, so that only saveAll is
    // measured.
    QList<PeltoMessage *> batch = openedMessages(convo, QStringLiteral("S"), 1000, qint32(now), qint32(now) + 60, false);
    QElapsedTimer timer;
    timer.start();
    const bool ok = PeltoMessage::saveAll(batch);
    const double save = ms(timer);
    qDeleteAll(batch);
    figure("save", save, floor, "<= 3x");

    // Only 100 messages, and the figure is the mean of one: 250 ms in all would print 2.500 ms per
    // message. It stands beside the saveAll figure and has no goal.
    QList<PeltoMessage *> single = openedMessages(convo, QStringLiteral("I"), 100, qint32(now), qint32(now) + 60, false);
    QElapsedTimer singleTimer;
    singleTimer.start();
    for (PeltoMessage *m : single)
        m->save();
    std::printf("         saveAll %s; for comparison, one save() at a time: %.3f ms per message\n",
                ok ? "wrote every row" : "FAILED", ms(singleTimer) / single.size());
    qDeleteAll(single);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    // A directory given by the caller keeps its database after the run; the temporary one is
    // removed with its contents.
    dataDirectory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    QDir().mkpath(dataDirectory);
    // Must follow the choice of directory. Rows left from an earlier run would carry the same
    // message ids and change the counts.
    QFile::remove(databaseFilePath());
    bool lockedOut = false;
    // The core session is tried only if the database opened, and 1 is its only good result.
    if (!openDatabase(keyHex, lockedOut) || UsersTest::openCoreSession(QStringLiteral("bench01"), QStringLiteral("bench password"), keyHex) != 1) {
        std::fprintf(stderr, "cannot open the database or the core session\n");
        return 1;
    }
    PeltoAppClockWorker::setTickSource(&readTicks);
    QThread clockThread;
    auto *worker = new PeltoAppClockWorker(&clockThread, 1800000000, 0, 1000);
    // Starts level with the tick source, so the first difference the worker sees is zero.
    worker->lastTick = fakeTicks;
    // The clock is in place before the conversations attach to the session and before any
    // benchmark creates messages.
    PeltoClockLink::setClock(worker);
    PeltoConvo::attachToSession();

    std::printf("bench_convos: encrypted database in %s\n", qPrintable(dataDirectory));
    benchLoad(worker->currentTime.load());
    benchCleanup(worker);
    // The time is read again, since benchCleanup has moved it on by 10 seconds.
    benchSave(worker->currentTime.load());

    // The reverse of the start: conversations detach first, then the clock link is cleared, and
    // only then is the worker deleted, so that nothing is left pointing to it.
    PeltoConvo::detachFromSession();
    PeltoClockLink::setClock(nullptr);
    delete worker;
    closeDatabase();
    UsersTest::closeCoreSession();
    return 0;
}
