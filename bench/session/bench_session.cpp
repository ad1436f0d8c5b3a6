// Figures of the logged-in session: storing 1,000 downloaded messages (the
// download path one by one, all rows in one transaction, and the floor of a
// plain multi-row insert), and logging in to a ready session for an account
// with 10,000 stored messages, with the resident memory after it.
// Storing one by one is printed against the multi-row INSERT floor, with its
// fsync and fdatasync calls per stored message (counted in-process; the
// total at exit matches `strace -f -c -e trace=fsync,fdatasync`).
// Real core library, real encrypted database, in-process fake server.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>

#include "bench/BenchResident.h"
#include "testlib/SessionTestAccounts.h"
#include "app/PeltoCoreBridge.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "db/PeltoAccount.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoInbox.h"
#include "db/PeltoMessageWrappers.h"

using namespace SessionTest;
using PeltoCore::PeltoInbox;

namespace {

const QString sid = QStringLiteral("bench-sid");

// The first column of the first row as an int, or -1 when the query gives no row. Both uses are
// COUNT(*) queries, which yield exactly one row.
int scalar(const QString &sql)
{
    QSqlQuery query = execQuery(sql);
    const int n = query.next() ? query.value(0).toInt() : -1;
    query.finish();
    return n;
}

// Opens the database with the account's key, builds the context for account 1 and puts one login
// request through the fake server. Null means that the database did not open or that the context's
// status was not 1; the outcome of the login reply is not part of the result. main() ends the
// session with closeSession(), not by deleting the pointer.
PeltoSessionContext *login(FakeServer &server, const RegisteredAccount &bob)
{
    bool lockedOut = false;
    if (!openDatabase(bob.dbKey, lockedOut))
        return nullptr;
    databaseKeyText = bob.dbKey;
    // The 1 is the account number under which main() stored the account before the first login.
    auto *context = new PeltoSessionContext(new PeltoCore::PeltoAccount(1), bob.password, sid, nullptr);
    if (context->status != 1)
        return nullptr;
    const QString request = context->loginRequest(QStringLiteral("push"), false);
    delete context->processLoginResponse(serverReply(server, request));
    return context;
}

// A copy of a downloaded message under a new ID, not stored.
PeltoInbox *copyOf(const PeltoInbox *m, int n)
{
    // Three suffixes keep the cloned rows apart: "c" for these copies, "p" for the floor's rows
    // and "g" for the rows that grow the table. For a server ID X the copies are Xc0 to Xc999. The
    // later DELETE relies on the "p" to remove the floor's rows alone.
    PeltoInbox *copy = PeltoInbox::PeltoInboxFromCheck(
        m->serverMsgId() + QStringLiteral("c") + QString::number(n),
        m->localMsgId() + QStringLiteral("c") + QString::number(n),
        m->groupId, m->type, m->timestamp, m->msec, m->senderAppID, m->senderUserID, m->sealedTtl(), m->sealedUl(), false,
        m->verifiedSender);
    copy->setSealedCh(m->sealedCh());
    copy->bodyTextData = m->bodyTextData;
    copy->convo = m->convo;
    copy->modified = true;
    return copy;
}

// A blob as an SQL literal for the statement text built below: the bytes 01 AB become X'01ab', and
// empty input becomes NULL.
QString hexLiteral(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("X'") + QString::fromLatin1(bytes.toHex()) + "'";
}

// The floor: the same 1,000 rows in one plain multi-row INSERT.
qint64 plainInsertMs(const PeltoInbox *m, int convoId)
{
    // The whole statement is built before the timer starts, so formatting the text does not count
    // towards the floor.
    QString sql = QStringLiteral("INSERT INTO Pelto_Message (msgID, msgIDs, class, timestamp, msec, type, convo, "
                                 "verifiedSender, senderAppID, senderUserID, bodyText, ch, ttl, ul, bEnc, needsSync) "
                                 "VALUES ");
    for (int n = 0; n < 1000; ++n) {
        // %3 stands in both IDs, so one row number serves both: row 0 begins ('Xp0', 'Yp0', 1 and
        // row 1 begins , ('Xp1', 'Yp1', 1. The chained arg() calls fill %1 to %8, and the last
        // call fills %9 to %13 in a single pass. A new column needs its place in the column list,
        // the row pattern and the arguments alike.
        sql += QStringLiteral("%1('%2p%3', '%4p%3', 1, %5, %6, '%7', %8, 0, '%9', '%10', NULL, %11, %12, %13, NULL, 0)")
                   .arg(n ? QStringLiteral(", ") : QString(), m->serverMsgId()).arg(n).arg(m->localMsgId())
                   .arg(m->timestamp).arg(m->msec).arg(m->type).arg(convoId)
                   .arg(m->senderAppID, m->senderUserID, hexLiteral(m->sealedCh()), hexLiteral(m->sealedTtl()), hexLiteral(m->sealedUl()));
    }
    QElapsedTimer timer;
    timer.start();
    databaseSemaphore.acquire();
    databaseConnection.transaction();
    QSqlQuery query = execQuery(sql);
    // The statement is finished before the commit, so it is no longer active on the connection
    // when the transaction ends.
    query.finish();
    databaseConnection.commit();
    databaseSemaphore.release();
    // Read after the commit, so the cost of making the rows durable is part of the floor.
    return timer.elapsed();
}

// How many messages are sent, and how many must be stored for either verdict to be met. The floor
// and the saveAll batch use a literal 1000, so the ratio compares equal amounts only while this is
// 1000 too.
constexpr int timedStores = 1000;

// fsync and fdatasync calls of this process. The benchmark defines both, so
// every call from a shared library (the SQLite engine, Qt) binds here first
// and is counted before it goes on to the C library.
std::atomic<long> syncCalls{0};

} // namespace

// C linkage and a place outside the unnamed namespace give this the symbol name that the libraries
// look up. The count goes up before the real call, so a call that fails is counted as well; its
// result is passed on unchanged.
extern "C" int fsync(int fd)
{
    // RTLD_NEXT finds the definition after this one in the search order; calling fsync by name
    // here would only recurse. The lookup runs once, on the first call.
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    ++syncCalls;
    return next(fd);
}

// Shares the counter with fsync, so the printed figures are the sum of both kinds.
extern "C" int fdatasync(int fd)
{
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
    ++syncCalls;
    return next(fd);
}

namespace {

const char *verdict(bool met)
{
    return met ? "meets the target" : "MISSES the target";
}

} // namespace

// Alice first queues the messages for Bob on the server. Bob then logs in, and his downloads are
// timed against the saveAll batch and the plain insert. Last, the table is grown and a second
// login is timed. Each stage uses the rows and files that the one before it left behind.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    // All files of the run go to the temporary directory, which is removed when `home` goes out of
    // scope.
    dataDirectory = home.path();

    FakeServer server;
    const RegisteredAccount bob = registerAccount(server, QStringLiteral("bobby"), QStringLiteral("bench password bob"), sid);
    const RegisteredAccount alice = registerAccount(server, QStringLiteral("alice"), QStringLiteral("bench password alice"), sid);
    int status = 0;
    quint32 h = openSession(alice, &status);
    PeltoUserStorage *bobAtAlice = validateUser(server, h, bob.userId);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < timedStores; ++i)
        sendText(server, h, bobAtAlice, QStringLiteral("message number %1").arg(i), 6 * 86400);
    std::printf("encoded and posted %d messages: %lld ms\n", timedStores, static_cast<long long>(timer.elapsed()));
    logoutActiveSession(h);
    PeltoUserStorageFree(&bobAtAlice);

    bool lockedOut = false;
    // The account row has to exist before login() can build a context for account 1, so the
    // database is opened once just to store it and closed again.
    openDatabase(bob.dbKey, lockedOut);
    delete storeAccount(bob, 1);
    closeDatabase();
    PeltoSessionContext *context = login(server, bob);
    if (!context) {
        std::printf("login failed\n");
        return 1;
    }
    const QList<PeltoInbox *> inboxes = messageCheckResults(
        serverReply(server, messageCheckRequest(&status)), &status, &status);
    // All bodies are fetched before the timer restarts, so the one-by-one figure covers processing
    // and storing but not the server's replies.
    QList<QByteArray> bodies;
    for (PeltoInbox *inbox : inboxes)
        bodies.append(serverReply(server, PeltoInbox::downloadRequest(inbox->serverMsgId(), &status)));
    std::printf("messages checked and downloaded: %d\n", int(inboxes.size()));

    timer.restart();
    int stored = 0;
    // The difference between two readings leaves out the syncs of registration and login. It
    // covers the whole process, so a sync from another thread during the loop would count too.
    const long syncsBefore = syncCalls.load();
    for (int i = 0; i < inboxes.size(); ++i)
        stored += inboxes.at(i)->processDownload(bodies.at(i)) == 1 ? 1 : 0;
    const qint64 oneByOneMs = timer.elapsed();
    const long syncs = syncCalls.load() - syncsBefore;
    std::printf("download path, %d messages stored one by one (row, body file, conversation): %lld ms (%d stored)\n",
                int(inboxes.size()), static_cast<long long>(oneByOneMs), stored);

    // The first message is the pattern for all later rows, so at least one must have arrived by
    // now.
    const PeltoInbox *model = inboxes.first();
    QList<PeltoCore::PeltoMessage *> copies;
    const QByteArray modelBody = PeltoInbox(model->id, nullptr).encryptedBody();
    for (int n = 0; n < 1000; ++n)
        copies.append(copyOf(model, n));
    timer.restart();
    const bool all = PeltoCore::PeltoMessage::saveAll(copies);
    // The timer keeps running after this reading, so the second printed figure includes the first:
    // 40 ms for rows and 60 ms for files would print as 40 and 100.
    const qint64 rowsMs = timer.elapsed();
    for (PeltoCore::PeltoMessage *copy : copies) {
        copy->setEncryptedBody(modelBody);
        copy->writeBodyFile();
    }
    std::printf("1000 downloaded messages stored in one transaction (saveAll): rows %lld ms, with body files %lld ms (%s)\n",
                static_cast<long long>(rowsMs), static_cast<long long>(timer.elapsed()),
                all ? "all written" : "failed");
    // Frees only the objects; the rows they wrote stay in the table and count towards the 10,000
    // below.
    qDeleteAll(copies);
    const qint64 floorMs = plainInsertMs(model, model->convo ? model->convo->id : -1);
    std::printf("floor, the same 1000 rows in one plain multi-row INSERT: %lld ms\n", static_cast<long long>(floorMs));
    // A floor below one millisecond reads as 0 and is taken as 1 to keep the division defined. For
    // example, 450 ms against a floor of 60 ms gives 7.5, which is within the target.
    const double ratio = double(oneByOneMs) / qMax<qint64>(floorMs, 1);
    std::printf("  stored one by one against the floor: ratio %.1f (target at most 10): %s\n", ratio,
                verdict(stored == timedStores && ratio <= 10));
    // 2,000 calls for 1,000 stored messages give 2.00, which still meets the target. With nothing
    // stored the divisor is 1, and the verdict fails on the count.
    const double perMessage = double(syncs) / qMax(stored, 1);
    std::printf("  fsync and fdatasync calls per stored message: %.2f (%ld for %d; target at most 2): %s\n",
                perMessage, syncs, stored, verdict(stored == timedStores && perMessage <= 2));
    {
        // The floor's rows have no body files; they are not kept.
        databaseSemaphore.acquire();
        QSqlQuery query = execQuery(QStringLiteral("DELETE FROM Pelto_Message WHERE msgID GLOB ?"),
                                    {model->serverMsgId() + QStringLiteral("p*")});
        query.finish();
        databaseSemaphore.release();
    }

    // Grow the table to 10,000 incoming messages, each with its body file,
    // then log in again.
    const int have = scalar(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message WHERE class=1"));
    const QString modelFile = model->bodyFilePath();
    databaseSemaphore.acquire();
    databaseConnection.transaction();
    // With 1,000 downloads and 1,000 copies stored, `have` is 2,000 and 8,000 rows are added. One
    // transaction around the loop avoids a commit for each row.
    for (int n = 0; n < 10000 - have; ++n) {
        const QString ids = model->localMsgId() + QStringLiteral("g") + QString::number(n);
        QSqlQuery query = execQuery(
            QStringLiteral("INSERT INTO Pelto_Message (msgID, msgIDs, class, timestamp, msec, type, convo, "
                           "verifiedSender, senderAppID, senderUserID, ch, ttl, ul, needsSync) "
                           "VALUES (?, ?, 1, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, 0)"),
            {model->serverMsgId() + QStringLiteral("g") + QString::number(n), ids, model->timestamp.load(), model->msec.load(),
             model->type, model->convo->id, model->senderAppID, model->senderUserID, model->sealedCh(), model->sealedTtl(),
             model->sealedUl()});
        query.finish();
        // The body file is named after the row's msgIDs value, so both must be built from the same
        // `ids`.
        QFile::copy(modelFile, dataDirectory + QStringLiteral("/") + ids + QStringLiteral(".pel"));
    }
    databaseConnection.commit();
    databaseSemaphore.release();
    PeltoSessionContext::closeSession();
    // Drops what is still queued on the server, so the second login meets only stored messages.
    server.queues.clear();

    const long before = residentKb();
    timer.restart();
    context = login(server, bob);
    // Taken before the messages are counted, so the count does not lengthen the login time.
    const qint64 loginMs = timer.elapsed();
    if (!context) {
        std::printf("second login failed\n");
        return 1;
    }
    const int held = [] {
        int n = 0;
        PeltoNotifyList *cache = PeltoCore::PeltoConvo::convoList();
        for (PeltoDBObject *object : cache->items)
            n += static_cast<PeltoCore::PeltoConvo *>(object)->messages()->items.size();
        return n;
    }();
    // Read after the count, so memory that the count itself brings in is part of this figure.
    const long after = residentKb();
    std::printf("login to a ready session with %d stored messages (%d loaded): %lld ms\n",
                scalar(QStringLiteral("SELECT COUNT(*) FROM Pelto_Message")), held, static_cast<long long>(loginMs));
    std::printf("resident memory: %ld kB before login, %ld kB after (+%ld kB)\n", before, after, after - before);
    PeltoSessionContext::closeSession();
    std::printf("resident memory after logout: %ld kB\n", residentKb());
    std::printf("fsync and fdatasync calls in the whole run: %ld\n", syncCalls.load());
    // A missed target shows only in the printed verdicts; the exit code is 1 only when a login
    // returns null.
    return 0;
}
