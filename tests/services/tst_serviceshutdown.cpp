// The request framework's end: a release whose reap is still queued when the
// reaper stops is handled, not dropped, and the framework's shutdown leaves no
// request, reaper or manager thread running when the program ends.

#include "ServiceTestSupport.h"

#include "services/PeltoReaper.h"
#include "services/PeltoServiceGlobals.h"

#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Any report, local or from the server, comes within this on a busy machine.
constexpr int boundMs = 60000;
constexpr int localType = 0;

std::atomic<int> destroyedCount{0};

// Reports at once from its own thread, as a local job does.
class LocalService : public PeltoService
{
    Q_OBJECT
public:
    LocalService() : PeltoService(0)
    {
        // Our threads' names begin with Pelto (the exit check knows them).
        setObjectName(QStringLiteral("PeltoLocalService"));
        type = localType;
    }
    ~LocalService() override { destroyedCount.fetch_add(1); }

    void serviceExecute(PeltoService *) override { emit serviceExecuted(this); }
};

// Holds the reaper's thread inside one event until let go, so reaps posted
// meanwhile wait in its queue. Let go once the stop has asked the reaper to
// end (the framework's seam, before the stop waits for it): a stop that ends
// the reaper without handing its queue drops them.
struct ReaperHold
{
    QSemaphore held;
    QSemaphore gate;
    QSemaphore stopAsked;
    std::thread opener;

    ~ReaperHold()
    {
        if (opener.joinable()) {
            stopAsked.release();
            opener.join();
            reaperStopAsked = nullptr;
        }
    }

    bool hold()
    {
        QMetaObject::invokeMethod(
            serviceReaper(), [this] { held.release(); gate.acquire(); }, Qt::QueuedConnection);
        return held.tryAcquire(1, boundMs);
    }
    // Before the stop. A stop that never asks is let go after the bound, so
    // the test ends and says so.
    void openOnStop()
    {
        reaperStopAsked = [this] { stopAsked.release(); };
        opener = std::thread([this] {
            asked = stopAsked.tryAcquire(1, boundMs);
            gate.release();
        });
    }
    // After the stop: whether the reaper was let go on the stop's ask.
    bool letGoOnTheStop()
    {
        opener.join();
        reaperStopAsked = nullptr;
        return asked;
    }

private:
    bool asked = false; // the opener's until joined
};

} // namespace

class tst_ServiceShutdown : public QObject
{
    Q_OBJECT

private:
    // Submits count services and waits until each has reported.
    bool runToReports(int count, ServiceTest::Completions *completions)
    {
        for (int i = 0; i < count; ++i) {
            auto *service = new LocalService;
            completions->watch(service);
            PeltoService::submit(service);
        }
        return QTest::qWaitFor([&] { return completions->done.size() == count; }, boundMs);
    }

private slots:
    void initTestCase()
    {
        ServiceTest::startServiceManager();
    }

    void stopReaperHandsQueuedReaps_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one queued") << 1;
        QTest::newRow("three queued") << 3;
    }

    // The reaper is busy while the services are released, so their reaps
    // wait in its queue when it is told to stop.
    void stopReaperHandsQueuedReaps()
    {
        QFETCH(int, count);
        destroyedCount = 0;
        ServiceTest::Completions completions;
        QVERIFY(runToReports(count, &completions));
        ReaperHold reaper;
        QVERIFY(reaper.hold());
        for (PeltoService *service : qAsConst(completions.done))
            PeltoService::release(service);
        reaper.openOnStop();
        stopServiceReaper();
        QVERIFY2(reaper.letGoOnTheStop(), "the stop never asked the reaper to end");
        QVERIFY2(destroyedCount.load() == count,
                 qPrintable(QStringLiteral("%1 of the %2 reaps queued behind the held reaper handled by the stop's end")
                                .arg(destroyedCount.load())
                                .arg(count)));
        QCOMPARE(ServiceTest::liveCount(localType), 0);
        QVERIFY(!serviceReaper());
    }

    // Runs last: the framework does not serve requests after it.
    void shutdownEndsEveryFrameworkThread()
    {
        destroyedCount = 0;
        ServiceTest::Completions completions;
        QVERIFY(runToReports(2, &completions));
        PeltoService *released = completions.done.at(0);
        PeltoService *kept = completions.done.at(1);
        ReaperHold reaper;
        QVERIFY(reaper.hold());
        PeltoService::release(released);
        reaper.openOnStop();
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("type 0 was never released")));
        stopServiceFramework();
        QVERIFY2(reaper.letGoOnTheStop(), "the stop never asked the reaper to end");
        // The released one is deleted; the one its requester still holds
        // has its thread ended and stays the requester's.
        QVERIFY2(destroyedCount.load() == 1,
                 qPrintable(QStringLiteral("%1 deleted by the framework's end where the one reap queued behind the "
                                           "held reaper is")
                                .arg(destroyedCount.load())));
        QVERIFY(kept->isFinished());
        QVERIFY(!serviceReaper());
        QVERIFY(serviceManager);
        QVERIFY(!serviceManager->threadRunning());
        delete kept;
    }
};

QTEST_GUILESS_MAIN(tst_ServiceShutdown)
#include "tst_serviceshutdown.moc"
