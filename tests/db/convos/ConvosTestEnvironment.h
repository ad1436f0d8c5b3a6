#ifndef CONVOSTESTENVIRONMENT_H
#define CONVOSTESTENVIRONMENT_H

// Shared set-up of the conversation tests: a private data directory, an open
// encrypted database, a real core session of a freshly registered local
// account, and a real application clock driven by a fake tick source.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QString>
#include <QTest>
#include <QThread>

#include "PeltoAppClockWorker.h"
#include "PeltoCoreBridge.h"
#include "PeltoDatabase.h"
#include "PeltoGlobals.h"
#include "PeltoNotifyList.h"
#include "PeltoUser.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoInbox.h"
#include "db/PeltoOutbox.h"

namespace ConvosTest {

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

inline QString openFreshDatabase()
{
    QFile::remove(databaseFilePath());
    const QString key = randomHex(32);
    bool lockedOut = false;
    return openDatabase(key, lockedOut) ? key : QString();
}

// Registers a local account with the core (no server) and opens its session.
inline int openCoreSession(const QString &userId, const QString &password, const QString &dbKey)
{
    CFStringRef sidCF = cfStringFromString(QStringLiteral("test-sid"));
    CFStringRef keyCF = cfStringFromString(dbKey);
    CFStringRef userCF = cfStringFromString(userId);
    CFStringRef passwordCF = cfStringFromString(password);
    CFStringRef platformCF = cfStringFromString(QStringLiteral("Linux"));
    CFStringRef deviceCF = cfStringFromString(QStringLiteral("Desktop test"));
    PeltoRegistrationHandle reg = 0;
    int status = peltoInitRegistrationWithPasshash(&reg, sidCF, keyCF, 0);
    if (status == 1)
        status = peltoUpdateRegistration(reg, userCF, passwordCF, platformCF, deviceCF);
    PeltoRegReceipt *receipt = nullptr;
    if (status == 1)
        receipt = peltoCommitRegistration(reg, &status);
    peltoCloseRegistration(&reg);
    quint32 handle = 0;
    if (receipt && status == 1) {
        PeltoSavedCtx *ctx = nullptr;
        initSavedCtxDisk(&ctx, receipt->userName, receipt->appID, receipt->wsSeed, receipt->privateKey,
                         receipt->ePrivateKey, receipt->userSigningKey, receipt->lastAPID);
        CFNumberRef option = numberFromLong(260);
        handle = initSessionWithSavedCtxAndPasshash(ctx, option, sidCF, passwordCF, keyCF, &status);
        CFRelease(option);
        if (ctx)
            freeSavedCtx(&ctx);
    }
    if (receipt)
        freePeltoRegReceipt(&receipt);
    releaseCFValues({sidCF, keyCF, userCF, passwordCF, platformCF, deviceCF});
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

inline int rowCount(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query = execQuery(sql, values);
    int n = 0;
    while (query.next())
        ++n;
    query.finish();
    return n;
}

inline QVariant column(const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query = execQuery(sql, values);
    const QVariant value = query.next() ? query.value(0) : QVariant();
    query.finish();
    return value;
}

inline PeltoCore::PeltoUser *newUser(const QString &plainId)
{
    int status = 0;
    return PeltoCore::PeltoUser::createWithUserName(plainId, &status);
}

// A fake boot-time tick source: tests move it, the clock follows on tick().
struct FakeTicks
{
    static quint64 &now()
    {
        static quint64 value = 1000000;
        return value;
    }
    static quint64 read() { return now(); }
};

// The session's application clock, set to `start` and linked for the stored
// objects. Its cleaner thread runs; nothing ticks until the test says so.
class TestClock
{
public:
    explicit TestClock(qint64 start)
    {
        PeltoAppClockWorker::setTickSource(&FakeTicks::read);
        worker = new PeltoAppClockWorker(&thread, start, 0, 1000);
        worker->lastTick = FakeTicks::now();
        PeltoClockLink::setClock(worker);
    }
    ~TestClock()
    {
        PeltoClockLink::setClock(nullptr);
        delete worker;
        PeltoAppClockWorker::setTickSource(nullptr);
    }
    // Moves the tick source on and ticks once: the cleaner runs in its thread.
    void advance(int seconds)
    {
        FakeTicks::now() += quint64(seconds) * 1000;
        worker->tick();
    }
    qint64 now() const { return worker->currentTime.load(); }

    QThread thread;
    PeltoAppClockWorker *worker = nullptr;
};

inline QString bodyPath(const QString &fileName)
{
    return dataDirectory + QStringLiteral("/") + fileName + QStringLiteral(".pel");
}

// An incoming message as the download stores it: row, body file and the
// sealed destruct state (`state`: -(3 + T) locked, > 0 opened until then).
inline PeltoCore::PeltoInbox *storedInbox(const QString &id, qint32 timestamp, int state, PeltoCore::PeltoUser *from,
                                          const QByteArray &body = QByteArray("sealed body bytes"))
{
    auto *inbox = PeltoCore::PeltoInbox::PeltoInboxFromCheck(
        QStringLiteral("srv") + id, QStringLiteral("obs") + id, QString(), QStringLiteral("1000"), timestamp, 0,
        QString(), from ? from->userIDHash : QString(), QByteArray(), QByteArray(), false, 0);
    inbox->updateDestructTime(state);
    inbox->encryptedBodyData = body;
    inbox->writeBodyFile();
    inbox->modified = true;
    inbox->save();
    return inbox;
}

// An outgoing message accepted by the server, destroyed at `cleanup`.
inline PeltoCore::PeltoOutbox *storedOutbox(const QString &id, qint32 timestamp, qint32 cleanup)
{
    auto *outbox = new PeltoCore::PeltoOutbox();
    outbox->msgID = QStringLiteral("srv") + id;
    outbox->msgIDs = QStringLiteral("obs") + id;
    outbox->timestamp = timestamp;
    outbox->type = QStringLiteral("1000");
    outbox->cleanup = cleanup;
    outbox->encryptedBodyData = "outgoing body";
    outbox->writeBodyFile();
    outbox->save();
    return outbox;
}

} // namespace ConvosTest

#endif
