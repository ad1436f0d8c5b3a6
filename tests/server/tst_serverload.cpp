// The HTTPS front under hostile load, in-process: many slow, idle or
// half-open connections hold nothing that a valid request needs, every phase
// of a connection ends at its deadline, and an oversized body is refused
// before it is read. Everything runs on loopback and stops by itself. Every
// thread the server starts is named as ours, so the exit check knows it.

#include "PeltoWire.h"
#include "server/PeltoHttpsServer.h"
#include "server/PeltoRequestHandler.h"
#include "server/PeltoServerStore.h"
#include "testlib/PeltoTestDevice.h"
#include "testlib/ExitThreadCheck.h"
#include "testlib/PeltoTestRawClient.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>

#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Json = nlohmann::json;
Q_DECLARE_METATYPE(std::string)

namespace {

const std::string user = "loaduser";
const std::string password = "load-password-123";
const std::string credential = user + ":" + password;
constexpr int answerBoundSeconds = 60;

std::string certDir()
{
    return qEnvironmentVariable("PELTO_BUILD_DIR").toStdString() + "/server-certs";
}

int64_t unixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string head(const std::string &path, size_t contentLength)
{
    return PeltoTestRawClient::formHead(path, credential, contentLength);
}

// This process's threads: ID and name.
std::map<long, std::string> threadNames()
{
    std::map<long, std::string> names;
    if (DIR *tasks = opendir("/proc/self/task")) {
        while (const dirent *entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name))
                names[std::atol(entry->d_name)] = name;
        }
        closedir(tasks);
    }
    return names;
}

} // namespace

class TestServerLoad : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<PeltoServerStore> store;
    std::unique_ptr<PeltoRequestHandler> handler;
    std::unique_ptr<PeltoHttpsServer> server;
    SSL_CTX *clientTls = nullptr;
    int port = -1;
    std::unique_ptr<PeltoTestDevice> alice;

    void startServer(const PeltoServerDeadlines &deadlines)
    {
        server.reset();
        handler.reset();
        store = std::make_unique<PeltoServerStore>();
        QVERIFY(store->open(dir.filePath(QStringLiteral("load-%1.sqlite").arg(QTest::currentDataTag()
                                                                               ? QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')
                                                                               : QString::fromLatin1(QTest::currentTestFunction())))
                                .toStdString()));
        handler = std::make_unique<PeltoRequestHandler>(*store);
        PeltoServerLimits limits;
        limits.maxBodyBytes = 1024 * 1024;
        server = std::make_unique<PeltoHttpsServer>(*handler, certDir() + "/server.pem", certDir() + "/server-key.pem",
                                                    credential, limits, deadlines);
        QVERIFY(server->isValid());
        port = server->bind("127.0.0.1", 0);
        QVERIFY(port > 0);
        server->start();
        alice = std::make_unique<PeltoTestDevice>("alice", "pw");
        for (const auto &[path, op, body] :
             {std::make_tuple("/registerUserCheck.php", "registerCheck", alice->registerCheckBody(false)),
              std::make_tuple("/registerUser.php", "registerUser", alice->registerUserBody(false, 4))}) {
            const Json reply = Json::parse(handler->handle(alice->request(path, op, body, unixNow())));
            QCOMPARE(reply["code"], Json(0));
        }
    }

    // A signed check over HTTPS on a fresh connection; its reply code.
    int signedCheck()
    {
        httplib::SSLClient client("127.0.0.1", port);
        client.set_ca_cert_path((certDir() + "/ca.pem").c_str());
        client.enable_server_certificate_verification(true);
        client.set_basic_auth(user.c_str(), password.c_str());
        // A bound on the wait for the answer, not a time the server must
        // keep: behind a thousand slow connections on a busy machine the
        // answer can take many seconds.
        client.set_connection_timeout(answerBoundSeconds, 0);
        client.set_read_timeout(answerBoundSeconds, 0);
        const PeltoServerRequest request = alice->request("/newMessageCheck.php", "check", Json::object(), unixNow());
        auto res = client.Post((std::string(PeltoWire::basePath) + request.endpoint).c_str(),
                               httplib::MultipartFormDataItems{{"json_secure", request.jsonSecure, "", "text/plain"},
                                                               {"json_id", request.jsonId, "", "text/plain"}});
        if (!res || res->status != 200)
            return -1;
        return Json::parse(res->body, nullptr, false).value("code", -1);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Both ends of every connection live in this process.
        QVERIFY2(PeltoTestRawClient::raiseFileLimit() >= 2600, "the test needs 2,600 descriptors");
        clientTls = PeltoTestRawClient::newContext(certDir() + "/ca.pem");
        QVERIFY(clientTls);
    }

    void cleanupTestCase()
    {
        server.reset();
        SSL_CTX_free(clientTls);
    }

    void answersWhileManySlowConnectionsAreOpen_data()
    {
        QTest::addColumn<std::string>("kind");
        QTest::newRow("never start TLS") << std::string("idle");
        QTest::newRow("TLS but no request") << std::string("tls");
        QTest::newRow("slow headers") << std::string("headers");
        QTest::newRow("slow body") << std::string("body");
    }

    void answersWhileManySlowConnectionsAreOpen()
    {
        QFETCH(std::string, kind);
        constexpr int slowCount = 1000;
        // Deadlines beyond the longest a test function may run, so none of
        // them ends a slow connection however long the row takes on a busy
        // machine: the slow connections must still be open when the valid
        // request is answered.
        PeltoServerDeadlines deadlines;
        deadlines.handshake = deadlines.headers = deadlines.bodyProgress = deadlines.body = std::chrono::minutes(10);
        startServer(deadlines);

        std::vector<std::unique_ptr<PeltoTestRawClient>> slow;
        const std::string path = std::string(PeltoWire::basePath) + "/postMessage.php";
        for (int i = 0; i < slowCount; ++i) {
            slow.push_back(std::make_unique<PeltoTestRawClient>(clientTls, port, kind != "idle"));
            QVERIFY(slow.back()->isConnected());
            if (kind == "headers")
                QVERIFY(slow.back()->send("POST " + path + " HTTP/1.1\r\n"));
            else if (kind == "body")
                QVERIFY(slow.back()->send(head(path, 100000) + "--XyZ\r\n"));
        }
        // One more line from each slow client, then the valid request.
        for (int round = 0; round < 2; ++round) {
            for (auto &client : slow) {
                if (kind == "headers")
                    QVERIFY(client->send("X-Slow: " + std::to_string(round) + "\r\n"));
                else if (kind == "body")
                    QVERIFY(client->send(std::string(100, 'b')));
            }
            QCOMPARE(signedCheck(), 0);
        }
        QVERIFY2(server->openConnections() >= slowCount, qPrintable(QString::number(server->openConnections())));

        slow.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, answerBoundSeconds * 1000);
    }

    void eachPhaseHasItsDeadline_data()
    {
        QTest::addColumn<std::string>("phase");
        QTest::newRow("handshake") << std::string("handshake");
        QTest::newRow("headers") << std::string("headers");
        QTest::newRow("body") << std::string("body");
        QTest::newRow("keep-alive idle") << std::string("idle");
    }

    void eachPhaseHasItsDeadline()
    {
        QFETCH(std::string, phase);
        PeltoServerDeadlines deadlines;
        deadlines.handshake = deadlines.headers = deadlines.idle = std::chrono::milliseconds(300);
        deadlines.body = std::chrono::milliseconds(500);
        // Longer than the trickle's pause: only the whole-phase deadlines
        // can end these connections.
        deadlines.bodyProgress = std::chrono::milliseconds(400);
        startServer(deadlines);

        const std::string path = std::string(PeltoWire::basePath) + "/newMessageCheck.php";
        PeltoTestRawClient client(clientTls, port, phase != "handshake");
        QVERIFY(client.isConnected());
        if (phase == "body")
            QVERIFY(client.send(head(path, 100000)));
        if (phase == "idle") {
            // A whole request on a kept-alive connection, then nothing.
            const PeltoServerRequest request = alice->request("/newMessageCheck.php", "check", Json::object(), unixNow());
            const std::string form = "--XyZ\r\nContent-Disposition: form-data; name=\"json_secure\"\r\n\r\n"
                + request.jsonSecure + "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"json_id\"\r\n\r\n"
                + request.jsonId + "\r\n--XyZ--\r\n";
            QVERIFY(client.send(head(path, form.size()) + form));
        }
        // Trickle well within every per-read wait, for at most 5 s.
        bool closed = false;
        for (int i = 0; i < 50 && !closed; ++i) {
            if (phase == "headers")
                closed = !client.send(i == 0 ? "POST " + path + " HTTP/1.1\r\n" : "X-Slow: 1\r\n");
            else if (phase == "body")
                closed = !client.send("x");
            if (!closed)
                closed = client.closedByServer(100) && (phase != "idle" || i > 0);
        }
        QVERIFY(closed);
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, answerBoundSeconds * 1000);
    }

    // Clients keep connecting while the server stops: the stop closes the
    // listening socket on the I/O threads' turn, so no accept runs beside the
    // close, and once stop() returns nothing connects any more.
    void stopsWhileConnectionsArrive()
    {
        constexpr int rounds = 12;
        constexpr int connectors = 4;
        for (int round = 0; round < rounds; ++round) {
            PeltoServerStore roundStore;
            QVERIFY(roundStore.open(dir.filePath(QStringLiteral("stop-%1.sqlite").arg(round)).toStdString()));
            PeltoRequestHandler roundHandler(roundStore);
            PeltoHttpsServer local(roundHandler, certDir() + "/server.pem", certDir() + "/server-key.pem", credential);
            QVERIFY(local.isValid());
            const int localPort = local.bind("127.0.0.1", 0);
            QVERIFY(localPort > 0);
            local.start();
            std::atomic<bool> done{false};
            std::atomic<int> connected{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < connectors; ++i) {
                threads.emplace_back([&] {
                    // Each keeps one connection open while it makes the next.
                    std::unique_ptr<PeltoTestRawClient> held;
                    while (!done.load()) {
                        auto client = std::make_unique<PeltoTestRawClient>(clientTls, localPort, false);
                        if (client->isConnected())
                            ++connected;
                        held = std::move(client);
                    }
                });
            }
            // Stopped while it accepts, not before it serves.
            QTRY_VERIFY_WITH_TIMEOUT(connected.load() >= 40 && local.openConnections() > 0, 30000);
            local.stop();
            PeltoTestRawClient late(clientTls, localPort, false);
            done = true;
            for (std::thread &t : threads)
                t.join();
            QVERIFY2(!late.isConnected(), qPrintable(QStringLiteral("round %1").arg(round)));
        }
    }

    void threadsKnownToExitCheck()
    {
        const std::map<long, std::string> before = threadNames();
        PeltoServerStore localStore;
        QVERIFY(localStore.open(dir.filePath(QStringLiteral("threads.sqlite")).toStdString()));
        PeltoRequestHandler localHandler(localStore);
        PeltoHttpsServer local(localHandler, certDir() + "/server.pem", certDir() + "/server-key.pem", credential);
        QVERIFY(local.isValid());
        QVERIFY(local.bind("127.0.0.1", 0) > 0);
        local.start();
        // The names of the server's threads that the exit check would not know.
        const auto strangers = [&before] {
            std::string names;
            int started = 0;
            for (const auto &[id, name] : threadNames()) {
                if (before.count(id))
                    continue;
                ++started;
                if (!ExitThreadCheck::isOurs(name.c_str()))
                    names += " [" + name + "]";
            }
            return QString::fromStdString(started ? names : std::string(" none started"));
        };
        // Each thread names itself as it starts.
        QTRY_COMPARE_WITH_TIMEOUT(strangers(), QString(), 10000);
        local.stop();
    }

    void oversizedDeclaredLengthIsRefusedUnread()
    {
        startServer(PeltoServerDeadlines());
        PeltoTestRawClient client(clientTls, port, true);
        QVERIFY(client.isConnected());
        // 100 MB announced, not one byte of it sent.
        QVERIFY(client.send(head(std::string(PeltoWire::basePath) + "/postMessage.php", 100u * 1024 * 1024)));
        // Read until the server closes the connection.
        const std::string reply = client.readAll(answerBoundSeconds * 1000);
        QVERIFY2(reply.compare(0, 15, "HTTP/1.1 200 OK") == 0, reply.c_str());
        const Json body = Json::parse(reply.substr(reply.find("\r\n\r\n") + 4), nullptr, false);
        QCOMPARE(body.value("code", -1), int(PeltoWire::Code::ValidationError));
        QCOMPARE(body.value("reason", std::string()), std::string("too large"));
        // The connection is closed after the refusal, and the server serves on.
        QCOMPARE(signedCheck(), 0);
    }
};

QTEST_GUILESS_MAIN(TestServerLoad)
#include "tst_serverload.moc"
