/*
 * Decides when the stock of uploaded keys needs refilling and passes each request to a maker
 * function installed from outside. The two checks run in the caller's thread and only emit
 * acceptkeyrequests; the object itself lives in its own thread, so makerequest runs there from the
 * event loop. Maker and release are file-wide, shared under makerGuard, and a request that arrives
 * before a maker is installed is only counted.
 */
#include "db/PeltoKeyPairFactory.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSqlQuery>

#include "db/PeltoDatabase.h"
#include "db/PeltoKeyPair.h"

namespace PeltoCore {

namespace {

// Fallback keys whose recorded stock lies above this are left from an older
// rule and are not used as fallback keys any more.
constexpr int fallbackStockLimit = 200;

QMutex makerGuard;
PeltoKeyPairFactory::RequestMaker requestMaker;
PeltoKeyPairFactory::RequestRelease requestRelease;
std::atomic<PeltoKeyPairFactory *> factoryInstance{nullptr};

int countRows(const QString &sql)
{
    QSqlQuery query = execQuery(sql);
    const int n = query.next() ? query.value(0).toInt() : 0;
    query.finish();
    return n;
}

} // namespace

PeltoKeyPairFactory::PeltoKeyPairFactory()
    : QObject(nullptr)
{
    thread.setObjectName(QStringLiteral("PeltoKeyPairFactory"));
    connect(this, &PeltoKeyPairFactory::acceptkeyrequests, this, &PeltoKeyPairFactory::makerequest);
    moveToThread(&thread);
    thread.start(QThread::InheritPriority);
    factoryInstance.store(this);
}

PeltoKeyPairFactory::~PeltoKeyPairFactory()
{
    // Clears the instance only while it still points here, so a factory built since then stays
    // reachable.
    PeltoKeyPairFactory *self = this;
    factoryInstance.compare_exchange_strong(self, nullptr);
    thread.quit();
    thread.wait();
}

void PeltoKeyPairFactory::setRequestMaker(RequestMaker maker, RequestRelease release)
{
    QMutexLocker lock(&makerGuard);
    requestMaker = std::move(maker);
    requestRelease = std::move(release);
}

PeltoKeyPairFactory *PeltoKeyPairFactory::instance()
{
    return factoryInstance.load();
}

void PeltoKeyPairFactory::checkLocalKeys()
{
    const QString limit = QString::number(fallbackStockLimit);
    const int above = countRows(QStringLiteral("SELECT COUNT(*) FROM Pelto_KeyPair WHERE dnd=1 AND threshold > ") + limit);
    const int within =
        countRows(QStringLiteral("SELECT COUNT(*) FROM Pelto_KeyPair WHERE dnd=1 AND threshold <= ") + limit);
    // One fallback key within the limit and none above it needs nothing. Otherwise the keys above
    // 200 become ordinary ones (dnd 0), and a request for 20 keys goes out.
    if (within > 0 && above == 0)
        return;
    databaseSemaphore.acquire();
    runStatement(QStringLiteral("UPDATE Pelto_KeyPair SET dnd=0 WHERE dnd=1 AND threshold > ") + limit);
    databaseSemaphore.release();
    emit acceptkeyrequests(20, true);
}

void PeltoKeyPairFactory::checkServerKeyCount(int serverKeyCount)
{
    // Counts from 1 to 100 change nothing.
    if (serverKeyCount > 100)
        enoughKeys = true;
    else if (serverKeyCount == 0)
        emit acceptkeyrequests(PeltoKeyPair::fallbackStockSize(), true);
}

void PeltoKeyPairFactory::makerequest(int number, bool fallback)
{
    // Works on a copy, so makerGuard is free while the maker blocks.
    RequestMaker maker;
    {
        QMutexLocker lock(&makerGuard);
        maker = requestMaker;
    }
    ++requestsMade;
    if (maker)
        maker(this, number, fallback);
}

void PeltoKeyPairFactory::cleanupreq(PeltoService *svc)
{
    RequestRelease release;
    {
        QMutexLocker lock(&makerGuard);
        release = requestRelease;
    }
    if (release && svc)
        release(svc);
}

} // namespace PeltoCore
