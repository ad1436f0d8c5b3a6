// The HTTPS front under hostile load, in-process: many slow, idle or
// half-open connections hold nothing that a valid request needs, every phase
// of a connection ends at its deadline, and an oversized body is refused
// before it is read. Everything runs on loopback and stops by itself.

#include "PeltoWire.h"
#include "server/PeltoHttpsServer.h"
#include "server/PeltoRequestHandler.h"
#include "server/PeltoServerStore.h"
#include "testlib/PeltoTestDevice.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using Json = nlohmann::json;
Q_DECLARE_METATYPE(std::string)

namespace {

const std::string user = "loaduser";
const std::string password = "load-password-123";
const std::string credential = user + ":" + password;

std::string certDir()
{
    return qEnvironmentVariable("PELTO_BUILD_DIR").toStdString() + "/server-certs";
}

int64_t unixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One client connection driven by hand: plain TCP, optionally TLS on top.
class RawClient {
public:
    RawClient(SSL_CTX *ctx, int port, bool withTls)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return;
        if (!withTls) {
            connected = true;
            return;
        }
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        connected = SSL_connect(ssl) == 1;
    }
    ~RawClient()
    {
        if (ssl)
            SSL_free(ssl);
        if (fd >= 0)
            ::close(fd);
    }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool send(const std::string &bytes)
    {
        if (!connected)
            return false;
        if (!ssl)
            return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
        return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    }

    // Whether the server has closed its end (waits at most waitMs).
    bool closedByServer(int waitMs)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return false;
        char buffer[4096];
        if (!ssl)
            return ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        return n <= 0;
    }

    // Reads until the server closes or waitMs pass.
    std::string readAll(int waitMs)
    {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        char buffer[4096];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (SSL_pending(ssl) == 0 && ::poll(&p, 1, 50) <= 0)
                continue;
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

    bool connected = false;

private:
    int fd = -1;
    SSL *ssl = nullptr;
};

std::string authorization()
{
    return "Authorization: Basic " + QByteArray::fromStdString(credential).toBase64().toStdString() + "\r\n";
}

std::string head(const std::string &path, size_t contentLength)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authorization()
        + "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " + std::to_string(contentLength)
        + "\r\n\r\n";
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
        client.set_connection_timeout(10, 0);
        client.set_read_timeout(10, 0);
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
        rlimit files{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &files), 0);
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        QVERIFY2(files.rlim_cur >= 2600, "the test needs 2,600 descriptors");
        clientTls = SSL_CTX_new(TLS_client_method());
        QVERIFY(SSL_CTX_load_verify_locations(clientTls, (certDir() + "/ca.pem").c_str(), nullptr) == 1);
        SSL_CTX_set_verify(clientTls, SSL_VERIFY_PEER, nullptr);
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
        // Deadlines far beyond the test's length: the slow connections must
        // still be open when the valid request is answered.
        PeltoServerDeadlines deadlines;
        deadlines.handshake = deadlines.headers = deadlines.bodyProgress = deadlines.body = std::chrono::seconds(60);
        startServer(deadlines);

        std::vector<std::unique_ptr<RawClient>> slow;
        const std::string path = std::string(PeltoWire::basePath) + "/postMessage.php";
        for (int i = 0; i < slowCount; ++i) {
            slow.push_back(std::make_unique<RawClient>(clientTls, port, kind != "idle"));
            QVERIFY(slow.back()->connected);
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
        QVERIFY(server->openConnections() >= slowCount);

        slow.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, 10000);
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
        RawClient client(clientTls, port, phase != "handshake");
        QVERIFY(client.connected);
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
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, 5000);
    }

    void oversizedDeclaredLengthIsRefusedUnread()
    {
        startServer(PeltoServerDeadlines());
        RawClient client(clientTls, port, true);
        QVERIFY(client.connected);
        // 100 MB announced, not one byte of it sent.
        QVERIFY(client.send(head(std::string(PeltoWire::basePath) + "/postMessage.php", 100u * 1024 * 1024)));
        const std::string reply = client.readAll(5000);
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
