// The request framework against real loopback HTTPS: one report per request,
// the form and credential on the wire, trust in exactly the configured CA,
// the inactivity time-out, a server that dies mid-request, per-type permits,
// the reaper and the session close's wait; the kept-alive connections that
// the requests share, across a server restart, a time-out and a service
// deleted while its request is out.

#include "ServiceTestSupport.h"

#include "app/PeltoUtil.h"
#include "app/PeltoAppClockWorker.h"
#include "testlib/PeltoTestServerProcess.h"
#include "services/PeltoReaper.h"

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <signal.h>

#include <atomic>
#include <memory>

using namespace ServiceTest;

namespace {

std::atomic<int> probesRunning{0};
std::atomic<int> probesRunningMost{0};

// The bound on every wait for a report, a reaping or a server's turn: a
// sanitized run on a busy machine can take many seconds for what takes
// milliseconds alone, and each wait ends as soon as its condition holds.
constexpr int busyBoundMs = 60000;

// A time-out long enough that a request reaches a silent server before it
// runs out, the TLS handshake on a busy machine included.
constexpr int pastHandshakeMs = 5000;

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
        // Our threads' names begin with Pelto (the exit check knows them).
        setObjectName(QStringLiteral("PeltoProbeService"));
        type = serviceType;
        if (typeTakesPermitInConstructor(type))
            serviceLimit(type)->acquire();
    }

    QString target;
    QByteArray body;
    int executions = 0;
    // Every call of serviceExecute, those for other services included.
    std::atomic<int> calls{0};
    int statusReports = 0;
    int lastStatus = 0;

    // Reports done while its request is still out, as a service that gives
    // up on it; the reply, should it come, reaches no slot of the probe.
    void reportWithoutReply()
    {
        disconnectPair();
        finish();
    }

    void serviceExecute(PeltoService *svc) override
    {
        ++calls;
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
    ProbeService *run(ProbeService *probe, Completions &completions, int waitMs = busyBoundMs)
    {
        completions.watch(probe);
        PeltoService::submit(probe);
        [&] { QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), 1, waitMs); }();
        return probe;
    }

    void releaseAndWaitReaped(PeltoService *probe, int type)
    {
        PeltoService::release(probe);
        QTRY_COMPARE_WITH_TIMEOUT(liveCount(type), 0, busyBoundMs);
    }

private slots:
    void initTestCase()
    {
        startServiceManager();
        QVERIFY(dir.isValid());
        server = std::make_unique<PeltoTestServerProcess>(dir.filePath(QStringLiteral("server")));
        QVERIFY(server->start());
        realCredential = server->credential().toUtf8();
        PeltoUtil::useServer(server->baseUrl(), realCredential);
    }

    void cleanup()
    {
        PeltoUtil::useServer(PeltoUtil::baseUrl, realCredential);
        for (int type = 0; type < PeltoServiceTypeCount; ++type)
            QTRY_COMPARE_WITH_TIMEOUT(liveCount(type), 0, busyBoundMs);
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
        QTRY_COMPARE_WITH_TIMEOUT(liveCount(0), 0, busyBoundMs);
        QVERIFY(sinceRelease.elapsed() >= PeltoReaper::reapDelayMs);
        QTest::qWait(50);
        QCOMPARE(completions.done.size(), 1);
    }

    // The manager's call that starts a service reaches that service alone:
    // one still alive is not sent the calls of those submitted after it.
    void startCallReachesOnlyItsService()
    {
        Completions completions;
        QList<ProbeService *> probes;
        auto releaseAll = qScopeGuard([&probes] {
            for (ProbeService *probe : qAsConst(probes))
                PeltoService::release(probe);
        });
        for (int i = 0; i < 4; ++i) {
            auto *probe = new ProbeService(0, requestTimeoutMs, PeltoUtil::registerUserCheckUrl);
            probes.append(probe);
            completions.watch(probe);
            PeltoService::submit(probe);
            // The first is done before the others start.
            if (i == 0)
                QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), 1, busyBoundMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), 4, busyBoundMs);
        for (ProbeService *probe : qAsConst(probes)) {
            // Whatever was posted to the service's thread has run after this.
            QVERIFY(QMetaObject::invokeMethod(probe, [] {}, Qt::BlockingQueuedConnection));
            QVERIFY2(probe->success, qPrintable(probe->errorText));
            QCOMPARE(probe->executions, 1);
            QCOMPARE(probe->calls.load(), 1);
        }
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
        PeltoUtil::useServer(PeltoUtil::baseUrl, credential);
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
        PeltoUtil::useServer(PeltoUtil::baseUrl, foreign.credential().toUtf8());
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
        QTest::addColumn<int>("timeoutMs");
        // Silent from the first byte: the time-out runs from the request.
        QTest::newRow("no handshake") << false << 300;
        // The request must be up whole before the silence is timed.
        QTest::newRow("takes the whole request, never answers") << true << pastHandshakeMs;
    }

    void silentServerTimesOut()
    {
        QFETCH(bool, tls);
        QFETCH(int, timeoutMs);
        SilentServer silent(tls);
        QVERIFY(silent.isListening());
        Completions completions;
        QElapsedTimer elapsed;
        elapsed.start();
        ProbeService *probe = run(new ProbeService(0, timeoutMs, silent.baseUrl() + QStringLiteral("/doLogin.php")),
                                  completions);
        // Not before its time (a coarse timer may fire 5% early). That the
        // time-out ended it, and not a transport error, the text tells: only
        // the time-out's has no space before its colon.
        QVERIFY2(elapsed.elapsed() >= timeoutMs - timeoutMs / 20, qPrintable(QString::number(elapsed.elapsed())));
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
        // No time-out of its own: only the server's end can report it.
        auto *probe = new ProbeService(7, 0, checkUrl());
        completions.watch(probe);
        PeltoService::submit(probe);
        QTest::qWait(300);
        QCOMPARE(completions.done.size(), 0);
        server->killHard();
        QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), 1, busyBoundMs);
        QVERIFY(!probe->success);
        QVERIFY2(probe->errorText.startsWith(QStringLiteral("Network Connectivity Error")), qPrintable(probe->errorText));
        releaseAndWaitReaped(probe, 7);

        QVERIFY(server->start());
        PeltoUtil::useServer(server->baseUrl(), serverCredential);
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
        QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), requesters, busyBoundMs);
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(busyBoundMs));
            delete thread;
        }
        QCOMPARE(probesRunningMost.load(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(liveCount(5), 0, busyBoundMs);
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
        // The login ends by its time-out; the other request has none and
        // ends only when this test drops its connection, however long the
        // close takes on a busy machine.
        auto *login = new ProbeService(7, 300, silent.baseUrl() + QStringLiteral("/doLogin.php"));
        auto *other = new ProbeService(0, 0, silent.baseUrl() + QStringLiteral("/getSelfInfo.php"));
        completions.watch(login);
        completions.watch(other);
        // Should the close wait for the other request, the drop ends that
        // wait and the count below fails.
        QTimer::singleShot(60000, &silent, &SilentServer::dropConnections);
        QElapsedTimer elapsed;
        elapsed.start();
        PeltoService::submit(login);
        PeltoService::submit(other);
        QVERIFY(accountServicesAlive());
        loggingOut = true;
        waitForAccountServices();
        loggingOut = false;
        QVERIFY(elapsed.elapsed() >= 250);
        QCOMPARE(liveCount(7), 0);
        QCOMPARE(liveCount(0), 1);
        QCOMPARE(completions.done.size(), 1);
        silent.dropConnections();
        QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), 2, busyBoundMs);
    }

    // What a request posted to the closing thread before it ended (a sent
    // message's removal) is delivered by the close's wait, also when the
    // request was gone before this thread looked again.
    void sessionCloseDeliversWhatEndedRequestsPosted()
    {
        bool delivered = false;
        liveServiceCounts[7].fetch_add(1);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&delivered] { delivered = true; }, Qt::QueuedConnection);
        QThread *ending = QThread::create([] { liveServiceCounts[7].fetch_sub(1); });
        ending->start();
        QVERIFY(ending->wait(busyBoundMs));
        delete ending;
        loggingOut = true;
        waitForAccountServices();
        loggingOut = false;
        QVERIFY(delivered);
    }

    // The requests share kept-alive connections: one after another they
    // travel on one, each with exactly its own headers, also after the
    // server refused one (Qt closes the connection of a refusal).
    void requestsShareOneConnection()
    {
        AnsweringServer answering;
        const QStringList paths = {QStringLiteral("registerUserCheck.php"), QStringLiteral("getUserInfo.php"),
                                   answering.refusedPath, QStringLiteral("getSelfInfo.php")};
        for (const QString &path : paths) {
            Completions completions;
            ProbeService *probe = run(new ProbeService(0, requestTimeoutMs, answering.url(path)), completions);
            if (path == answering.refusedPath) {
                QVERIFY(!probe->success);
                QCOMPARE(probe->errorText,
                         QStringLiteral("Network Connectivity Error 401: Please check your Internet access"));
            } else {
                QVERIFY2(probe->success, qPrintable(probe->errorText));
                QCOMPARE(probe->body, QByteArray("ok"));
            }
            releaseAndWaitReaped(probe, 0);
            if (path == answering.refusedPath)
                QCOMPARE(answering.connections, 1);
        }
        QCOMPARE(answering.heads.size(), paths.size());
        for (const QByteArray &head : qAsConst(answering.heads)) {
            QCOMPARE(head.count("Authorization:"), 1);
            QVERIFY(head.contains("Authorization: Basic " + realCredential.toBase64() + "\r\n"));
            QVERIFY(!head.toLower().contains("cookie"));
        }
    }

    // A kept-alive connection that the server closed, by restarting or
    // just as the next request arrives, costs the requester nothing: the
    // next request goes through on a new connection.
    void requestAfterServerRestart_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("server stopped") << false;
        QTest::newRow("server killed") << true;
    }

    void requestAfterServerRestart()
    {
        QFETCH(bool, killed);
        Completions completions;
        ProbeService *first = run(new ProbeService(0, requestTimeoutMs, checkUrl()), completions);
        QVERIFY2(first->success, qPrintable(first->errorText));
        releaseAndWaitReaped(first, 0);
        const int port = server->port();
        if (killed)
            server->killHard();
        else
            server->stop();
        QVERIFY(server->start({QStringLiteral("--port"), QString::number(port)}));
        QCOMPARE(server->port(), port);
        Completions again;
        ProbeService *next = run(new ProbeService(0, requestTimeoutMs, checkUrl()), again);
        QVERIFY2(next->success, qPrintable(next->errorText));
        QCOMPARE(next->lastStatus, int(PeltoService::svcNetConnected));
        releaseAndWaitReaped(next, 0);
    }

    void requestOnConnectionClosedUnderIt()
    {
        AnsweringServer answering;
        Completions completions;
        ProbeService *first = run(new ProbeService(0, requestTimeoutMs, answering.url(QStringLiteral("a.php"))),
                                  completions);
        QVERIFY2(first->success, qPrintable(first->errorText));
        releaseAndWaitReaped(first, 0);
        answering.dropReused = true;
        Completions again;
        ProbeService *next = run(new ProbeService(0, requestTimeoutMs, answering.url(QStringLiteral("b.php"))),
                                 again);
        QVERIFY2(next->success, qPrintable(next->errorText));
        QCOMPARE(next->body, QByteArray("ok"));
        releaseAndWaitReaped(next, 0);
        QCOMPARE(answering.dropped, 1);
        QCOMPARE(answering.connections, 2);
    }

    // A time-out aborts its own request in the network thread; another
    // request in flight to the same server carries on and is answered.
    void timeOutAbortsOnlyItsRequest()
    {
        AnsweringServer answering;
        Completions completions;
        // Held until this test releases it, with no time-out to run out
        // meanwhile; the stuck one's time-out lets its request up first.
        auto *waiting = new ProbeService(0, 0, answering.url(answering.heldPath));
        completions.watch(waiting);
        PeltoService::submit(waiting);
        QTRY_COMPARE_WITH_TIMEOUT(answering.held.size(), 1, busyBoundMs);
        auto *stuck = new ProbeService(0, pastHandshakeMs, answering.url(answering.silentPath));
        completions.watch(stuck);
        PeltoService::submit(stuck);
        QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), 1, busyBoundMs);
        QCOMPARE(completions.done.first(), stuck);
        QVERIFY(!stuck->success);
        QCOMPARE(stuck->errorText, QStringLiteral("Network Connectivity Error: Please check your Internet access"));
        QCOMPARE(answering.silent.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(answering.silent.first()->state(), QAbstractSocket::UnconnectedState, busyBoundMs);
        QCOMPARE(answering.held.first()->state(), QAbstractSocket::ConnectedState);
        answering.releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), 2, busyBoundMs);
        QVERIFY2(waiting->success, qPrintable(waiting->errorText));
        QCOMPARE(waiting->body, QByteArray("ok"));
        QCOMPARE(stuck->statusReports, 1);
        PeltoService::release(stuck);
        releaseAndWaitReaped(waiting, 0);
    }

    // A service released and deleted while its request is still out: the
    // request ends in the network thread, its answer (before or after the
    // deletion) reaches nothing freed, and the next request goes through.
    void serviceDeletedWhileItsRequestRuns_data()
    {
        QTest::addColumn<bool>("answerAfterDeletion");
        QTest::newRow("answered after the deletion") << true;
        QTest::newRow("answered while it is deleted") << false;
    }

    void serviceDeletedWhileItsRequestRuns()
    {
        QFETCH(bool, answerAfterDeletion);
        AnsweringServer answering;
        Completions completions;
        completions.releaseAtOnce = true;
        // No time-out: the request is out until the test ends it.
        auto *gone = new ProbeService(0, 0, answering.url(answering.heldPath));
        completions.watch(gone);
        PeltoService::submit(gone);
        QTRY_COMPARE_WITH_TIMEOUT(answering.held.size(), 1, busyBoundMs);
        QSslSocket *heldSocket = answering.held.first();
        QVERIFY(QMetaObject::invokeMethod(gone, [gone] { gone->reportWithoutReply(); }, Qt::QueuedConnection));
        QTRY_COMPARE_WITH_TIMEOUT(completions.done.size(), 1, busyBoundMs);
        if (!answerAfterDeletion)
            answering.releaseHeld();
        QTRY_COMPARE_WITH_TIMEOUT(liveCount(0), 0, busyBoundMs);
        if (answerAfterDeletion) {
            // Deleting the service ended its request: the connection closes.
            QTRY_COMPARE_WITH_TIMEOUT(heldSocket->state(), QAbstractSocket::UnconnectedState, busyBoundMs);
            answering.releaseHeld();
        }
        Completions again;
        ProbeService *next = run(new ProbeService(0, requestTimeoutMs, answering.url(QStringLiteral("next.php"))),
                                 again);
        QVERIFY2(next->success, qPrintable(next->errorText));
        releaseAndWaitReaped(next, 0);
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
        QTRY_COMPARE_WITH_TIMEOUT(liveCount(0), 0, busyBoundMs);
    }
};

QTEST_GUILESS_MAIN(TestServiceRequest)
#include "tst_servicerequest.moc"
