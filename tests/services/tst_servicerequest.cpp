// The request framework against real loopback HTTPS: one report per request,
// the form and credential on the wire, trust in exactly the configured CA,
// the inactivity time-out, a server that dies mid-request, per-type permits,
// the reaper and the session close's wait.

#include "ServiceTestSupport.h"

#include "app/PeltoUtil.h"
#include "app/PeltoAppClockWorker.h"
#include "testlib/PeltoTestServerProcess.h"
#include "services/PeltoReaper.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include <atomic>
#include <memory>

using namespace ServiceTest;

namespace {

std::atomic<int> probesRunning{0};
std::atomic<int> probesRunningMost{0};

bool typeTakesPermitInConstructor(int type)
{
    return type == 1 || type == 3 || type == 5 || type == 7;
}

} // namespace

// Posts one form ("json_secure" and a "blob") and reports its outcome, as a
// network service does.
class ProbeService : public PeltoService
{
    Q_OBJECT
public:
    ProbeService(int serviceType, int timeout, const QString &target)
        : PeltoService(timeout), target(target)
    {
        type = serviceType;
        if (typeTakesPermitInConstructor(type))
            serviceLimit(type)->acquire();
    }

    QString target;
    QByteArray body;
    int executions = 0;
    int statusReports = 0;
    int lastStatus = 0;

    void serviceExecute(PeltoService *svc) override
    {
        if (svc != this)
            return;
        ++executions;
        const int now = ++probesRunning;
        int most = probesRunningMost.load();
        while (now > most && !probesRunningMost.compare_exchange_weak(most, now)) {
        }
        initRequest(target);
        connect(this, &PeltoService::sendReply, this, &ProbeService::onReply);
        connect(this, &PeltoService::sendError, this, &ProbeService::onError);
        connect(this, &PeltoService::networkStatusSignal, this, [this](PeltoService::svcNetStatus_t s) {
            ++statusReports;
            lastStatus = s;
        });
        addTextPart(QStringLiteral("json_secure"), QStringLiteral("{\"probe\":1}"));
        addFilePart(QStringLiteral("blob"), QByteArray("\x00\x01probe", 7));
        sendRequest();
    }

private slots:
    void onReply(QNetworkReply *reply, QByteArray bytes)
    {
        if (reply != currentReply)
            return;
        disconnectPair();
        body = bytes;
        success = true;
        finish();
    }

    void onError(QNetworkReply *reply, QByteArray bytes)
    {
        if (reply != currentReply)
            return;
        disconnectPair();
        errorText = errorBytesText(bytes);
        finish();
    }

private:
    void disconnectPair()
    {
        disconnect(this, &PeltoService::sendReply, this, &ProbeService::onReply);
        disconnect(this, &PeltoService::sendError, this, &ProbeService::onError);
    }

    void finish()
    {
        --probesRunning;
        emit serviceExecuted(this);
    }
};

class TestServiceRequest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<PeltoTestServerProcess> server;
    QByteArray realCredential;

    QString checkUrl() const { return server->baseUrl() + QStringLiteral("/registerUserCheck.php"); }

    // Submits, waits for the one report and returns the service unreleased.
    ProbeService *run(ProbeService *probe, Completions &completions, int waitMs = 20000)
    {
        completions.watch(probe);
        PeltoService::submit(probe);
        [&] { QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), 1, waitMs); }();
        return probe;
    }

    void releaseAndWaitReaped(PeltoService *probe, int type)
    {
        PeltoService::release(probe);
        QTRY_COMPARE(liveCount(type), 0);
    }

private slots:
    void initTestCase()
    {
        startServiceManager();
        QVERIFY(dir.isValid());
        server = std::make_unique<PeltoTestServerProcess>(dir.filePath(QStringLiteral("server")));
        QVERIFY(server->start());
        realCredential = server->credential().toUtf8();
        serverCredential = realCredential;
        PeltoUtil::baseUrl = server->baseUrl();
        PeltoUtil::buildEndpointUrls();
    }

    void cleanup()
    {
        serverCredential = realCredential;
        for (int type = 0; type < PeltoServiceTypeCount; ++type)
            QTRY_COMPARE(liveCount(type), 0);
    }

    void cleanupTestCase()
    {
        stopServiceReaper();
    }

    void replyReportedOnceThenReaped()
    {
        Completions completions;
        ProbeService *probe = run(new ProbeService(0, requestTimeoutMs, PeltoUtil::registerUserCheckUrl), completions);
        QVERIFY2(probe->success, qPrintable(probe->errorText));
        QVERIFY(!probe->body.isEmpty());
        QCOMPARE(probe->executions, 1);
        QCOMPARE(probe->statusReports, 1);
        QCOMPARE(probe->lastStatus, int(PeltoService::svcNetConnected));
        QCOMPARE(liveCount(0), 1);

        QElapsedTimer sinceRelease;
        sinceRelease.start();
        PeltoService::release(probe);
        QTRY_COMPARE(liveCount(0), 0);
        QVERIFY(sinceRelease.elapsed() >= PeltoReaper::reapDelayMs);
        QTest::qWait(50);
        QCOMPARE(completions.done.size(), 1);
    }

    void refusedRequestsGiveTheirText_data()
    {
        QTest::addColumn<QByteArray>("credential");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrong credential") << QByteArray("abcdefghij:abcdefghijkl")
                                          << QStringLiteral("Network Connectivity Error 401: Please check your Internet access");
        QTest::newRow("no credential") << QByteArray()
                                       << QStringLiteral("Network Connectivity Error 401: Please check your Internet access");
    }

    void refusedRequestsGiveTheirText()
    {
        QFETCH(QByteArray, credential);
        QFETCH(QString, expected);
        serverCredential = credential;
        Completions completions;
        ProbeService *probe = run(new ProbeService(0, requestTimeoutMs, checkUrl()), completions);
        QVERIFY(!probe->success);
        QCOMPARE(probe->errorText, expected);
        QCOMPARE(probe->lastStatus, int(PeltoService::svcNetError));
        releaseAndWaitReaped(probe, 0);
    }

    // The client trusts the configured CA only: a server whose certificate
    // comes from another CA is refused before anything is sent.
    void certificateOfAnotherCaRefused()
    {
        PeltoTestServerProcess foreign(dir.filePath(QStringLiteral("foreign")));
        QVERIFY(foreign.start({QStringLiteral("--cert"), QStringLiteral(PELTO_FOREIGN_CERT_DIR "/server.pem"),
                               QStringLiteral("--key"), QStringLiteral(PELTO_FOREIGN_CERT_DIR "/server-key.pem")}));
        serverCredential = foreign.credential().toUtf8();
        Completions completions;
        ProbeService *probe = run(
            new ProbeService(0, requestTimeoutMs, foreign.baseUrl() + QStringLiteral("/registerUserCheck.php")),
            completions);
        QVERIFY(!probe->success);
        QCOMPARE(probe->errorText, QStringLiteral("Network Connectivity Error : Please check your Internet access"));
        releaseAndWaitReaped(probe, 0);
    }

    void silentServerTimesOut_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("no handshake") << false;
        QTest::newRow("takes the whole request, never answers") << true;
    }

    void silentServerTimesOut()
    {
        QFETCH(bool, tls);
        SilentServer silent(tls);
        QVERIFY(silent.isListening());
        Completions completions;
        QElapsedTimer elapsed;
        elapsed.start();
        ProbeService *probe = run(new ProbeService(0, 300, silent.baseUrl() + QStringLiteral("/doLogin.php")),
                                  completions, 10000);
        QVERIFY(elapsed.elapsed() >= 300);
        QVERIFY(elapsed.elapsed() < 5000);
        QVERIFY(!probe->success);
        QCOMPARE(probe->errorText, QStringLiteral("Network Connectivity Error: Please check your Internet access"));
        QCOMPARE(probe->lastStatus, int(PeltoService::svcNetError));
        if (tls) {
            // The request went up whole, laid out as the server expects.
            const QByteArray wire = silent.received;
            QVERIFY(wire.startsWith("POST /service/110/src/doLogin.php "));
            QVERIFY(wire.contains("Authorization: Basic " + realCredential.toBase64() + "\r\n"));
            QVERIFY(wire.contains("Content-Type: text/plain\r\nContent-Disposition: form-data; name=\"json_secure\"\r\n\r\n{\"probe\":1}"));
            QVERIFY(wire.contains("Content-Disposition: form-data; name=\"blob\"; filename=\"null\"\r\n"
                                  "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n"
                                  + QByteArray("\x00\x01probe", 7)));
        }
        releaseAndWaitReaped(probe, 0);
    }

    // The server process dies while the request waits on it: the request
    // reports a network error at once, is reaped, and the next request to a
    // restarted server goes through.
    void serverStoppedMidRequest()
    {
        QVERIFY(::kill(pid_t(server->pid()), SIGSTOP) == 0);
        Completions completions;
        auto *probe = new ProbeService(7, requestTimeoutMs, checkUrl());
        completions.watch(probe);
        QElapsedTimer elapsed;
        elapsed.start();
        PeltoService::submit(probe);
        QTest::qWait(300);
        QCOMPARE(completions.done.size(), 0);
        server->killHard();
        QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), 1, 5000);
        QVERIFY(elapsed.elapsed() < requestTimeoutMs);
        QVERIFY(!probe->success);
        QVERIFY2(probe->errorText.startsWith(QStringLiteral("Network Connectivity Error")), qPrintable(probe->errorText));
        releaseAndWaitReaped(probe, 7);

        QVERIFY(server->start());
        PeltoUtil::baseUrl = server->baseUrl();
        PeltoUtil::buildEndpointUrls();
        Completions again;
        ProbeService *next = run(new ProbeService(7, requestTimeoutMs, checkUrl()), again);
        QVERIFY2(next->success, qPrintable(next->errorText));
        releaseAndWaitReaped(next, 7);
    }

    // Six requesters of a one-permit type: each constructor waits for the
    // permit, at most one request runs at a time, and every one completes.
    void limitedTypeWaitsForPermits()
    {
        const int requesters = 6;
        probesRunningMost = 0;
        Completions completions;
        completions.releaseAtOnce = true;
        QList<QThread *> threads;
        for (int i = 0; i < requesters; ++i) {
            threads.append(QThread::create([this, &completions] {
                auto *probe = new ProbeService(5, requestTimeoutMs, checkUrl());
                completions.watch(probe);
                PeltoService::submit(probe);
            }));
            threads.last()->start();
        }
        QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), requesters, 30000);
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(5000));
            delete thread;
        }
        QCOMPARE(probesRunningMost.load(), 1);
        QTRY_COMPARE(liveCount(5), 0);
        QCOMPARE(serviceLimit(5)->available(), 1);
        QCOMPARE(serviceLimit(0), nullptr);
    }

    // The session close returns once the account's requests are over, and a
    // request of an unwaited type does not hold it.
    void sessionCloseWaitsForAccountServices()
    {
        SilentServer silent(true);
        Completions completions;
        completions.releaseAtOnce = true;
        auto *login = new ProbeService(7, 300, silent.baseUrl() + QStringLiteral("/doLogin.php"));
        auto *other = new ProbeService(0, 3000, silent.baseUrl() + QStringLiteral("/getSelfInfo.php"));
        completions.watch(login);
        completions.watch(other);
        PeltoService::submit(login);
        PeltoService::submit(other);
        QVERIFY(accountServicesAlive());
        QElapsedTimer elapsed;
        elapsed.start();
        loggingOut = true;
        waitForAccountServices();
        loggingOut = false;
        QVERIFY(elapsed.elapsed() >= 250);
        QVERIFY(elapsed.elapsed() < 2500);
        QCOMPARE(liveCount(7), 0);
        QCOMPARE(liveCount(0), 1);
        QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), 2, 10000);
    }

    void stoppedReaperIsMadeAgain()
    {
        stopServiceReaper();
        QCOMPARE(serviceReaper(), nullptr);
        Completions completions;
        ProbeService *probe = run(new ProbeService(0, requestTimeoutMs, checkUrl()), completions);
        QVERIFY(serviceReaper() != nullptr);
        releaseAndWaitReaped(probe, 0);
    }

    // The application clock's hand-back slot releases like the requester.
    void clockHandsFinishedRequestBack()
    {
        Completions completions;
        ProbeService *probe = run(new ProbeService(0, requestTimeoutMs, checkUrl()), completions);
        QThread clockThread;
        PeltoAppClockWorker worker(&clockThread, 1, 1, 1000);
        QVERIFY(QMetaObject::invokeMethod(&worker, "msgsdone", Q_ARG(PeltoService *, probe)));
        QTRY_COMPARE(liveCount(0), 0);
    }
};

QTEST_GUILESS_MAIN(TestServiceRequest)
#include "tst_servicerequest.moc"
