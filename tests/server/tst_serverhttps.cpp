// The real pelto-server program over real HTTPS: the client's own form layout
// (Qt multipart), cpp-httplib's client, the Basic credential, TLS trust,
// malformed and oversized bodies, and a hard kill that loses nothing.

#include "server/PeltoHttpsServer.h"
#include "server/PeltoRequestHandler.h"
#include "PeltoWire.h"
#include "server/PeltoServerStore.h"
#include "testlib/PeltoTestDevice.h"
#include "testlib/PeltoTestFormPost.h"
#include "testlib/PeltoTestServerProcess.h"

#include <httplib.h>

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using Json = nlohmann::json;

namespace {

using HttpResult = PeltoTestFormReply;

// Whole seconds on the system clock. The tests stamp requests with it and hold it against the time
// in the server's login reply, so client and server have to share a clock.
int64_t unixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

// Each test function runs against its own server process: init() starts it, the test talks to it
// through Qt (qtPost, qtCall) or cpp-httplib (httplibClient), and cleanup() drops the pooled
// connections and then the process. PeltoTestDevice builds the requests, so the tests decide only
// what is sent, when, and over which client. Nearly every refusal is expected as HTTP 200 with a
// code in the JSON body; 401, 404 and 405 are reserved for the credential, the path and the
// method.
class TestServerHttps : public QObject {
    Q_OBJECT

private:
    // One temporary directory for the whole run; init() gives each test function a work path
    // inside it. Declared before the server, so it is destroyed after it.
    QTemporaryDir dir;
    std::unique_ptr<PeltoTestServerProcess> server;
    // Shared by the Qt posts of the whole run. It pools keep-alive connections, so the pool has to
    // be cleared whenever the server process behind it goes away.
    QNetworkAccessManager manager;

    // Posts the form exactly as the client's request framework lays it out.
    HttpResult qtPost(const PeltoServerRequest &request, const QByteArray &credential, bool trustCa = true)
    {
        // A part is set only if the request has it, so an absent field stays distinct from one
        // that is present but empty.
        PeltoTestForm form;
        if (request.hasJsonSecure)
            form.jsonSecure = request.jsonSecure;
        if (request.hasJsonId)
            form.jsonId = request.jsonId;
        if (request.hasBlob)
            form.blob = request.blob;
        // With trustCa false the CA path is a null string, and the post is then expected to fail
        // in the handshake; tlsIsNeverSkipped relies on that.
        return peltoTestPostForm(manager, QUrl(server->baseUrl() + QString::fromStdString(request.endpoint)),
                                 credential, trustCa ? server->caFile() : QString(), form);
    }

    HttpResult qtPost(const PeltoServerRequest &request) { return qtPost(request, server->credential().toUtf8()); }

    // Builds a new request on each call, so calling it twice with the same body is not a replay;
    // only sending one PeltoServerRequest twice is. A status other than 200 comes back as {"http":
    // status}, which has no "code" and so cannot pass for a success.
    Json qtCall(const PeltoTestDevice &device, const std::string &endpoint, const std::string &op, const Json &body,
                const std::string &blob = std::string())
    {
        const HttpResult result = qtPost(device.request(endpoint, op, body, unixNow(), blob));
        if (result.status != 200)
            return Json{{"http", result.status}};
        return Json::parse(result.body.toStdString(), nullptr, false);
    }

    // The second, independent client. Each call returns a new object with its own connection, so
    // threads can take one each and a test can ask for a fresh connection.
    std::unique_ptr<httplib::SSLClient> httplibClient()
    {
        auto client = std::make_unique<httplib::SSLClient>(server->host().toStdString(), server->port());
        client->set_ca_cert_path(server->caFile().toStdString());
        client->enable_server_certificate_verification(true);
        client->set_basic_auth(server->user().toStdString(), server->password().toStdString());
        client->set_keep_alive(true);
        // Twenty seconds without data ends the read, so a server that never answers gives an empty
        // result instead of a hanging test.
        client->set_read_timeout(20, 0);
        return client;
    }

    // cpp-httplib clients are given only host and port, so the path needs the service prefix:
    // "/doLogin.php" becomes "/service/110/src/doLogin.php". The Qt side appends the bare endpoint
    // to the server's base URL instead.
    static std::string path(const char *endpoint) { return std::string("/service/110/src") + endpoint; }

    // Check first, then the registration itself. A failed QCOMPARE returns from this helper only:
    // the failure is recorded, but the calling test carries on with an unregistered device.
    void registerDevice(PeltoTestDevice &device)
    {
        QCOMPARE(qtCall(device, "/registerUserCheck.php", "registerCheck", device.registerCheckBody(false))["code"], Json(0));
        QCOMPARE(qtCall(device, "/registerUser.php", "registerUser", device.registerUserBody(false, 4))["code"], Json(0));
    }

    // Queues one message and returns the server's id for it. Hash and size are both taken from the
    // finished blob, the same bytes that are sent along.
    std::string post(const PeltoTestDevice &from, const PeltoTestDevice &to, const std::string &blob)
    {
        const Json body = {{"g", "g1"}, {"type", "1x"}, {"ttl", 600}, {"to", {to.appId}},
                           {"bh", PeltoTestDevice::messageHash(blob)}, {"size", blob.size()}};
        const Json reply = qtCall(from, "/postMessage.php", "post", body, blob);
        // A failing QCOMPARE executes a plain return, which does not compile in a function that
        // returns a string. The lambda takes that return, so after a failure the code below still
        // runs and yields whatever sid the reply has, or an empty string.
        [&] { QCOMPARE(reply.value("code", -1), 0); }();
        return reply.value("sid", std::string());
    }

    // Bytes of every value, including zero and high bytes.
    static std::string binaryBlob(size_t size)
    {
        // The step 7 shares no factor with 256, so 256 bytes in a row are all different: 3, 10, 17
        // and so on, with the zero at index 219 (219 * 7 + 3 = 1536 = 6 * 256). Content shorter
        // than 220 bytes therefore holds no zero. The size counts the content before messageBlob()
        // processes it, which is why callers send blob.size().
        std::string content;
        for (size_t i = 0; content.size() < size; ++i)
            content.push_back(static_cast<char>(i * 7 + 3));
        return PeltoTestDevice::messageBlob(content);
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        // The path is named after the test function, not the data row, so the rows of one
        // data-driven test share a work path.
        const QString work = dir.filePath(QString::fromLatin1(QTest::currentTestFunction()));
        server = std::make_unique<PeltoTestServerProcess>(work);
        // The limit is 1 MiB. The oversized cases below are sized against it, so changing it means
        // changing them too. If the start fails, Qt Test does not run the test function.
        QVERIFY(server->start({QStringLiteral("--max-body-bytes"), QStringLiteral("1048576")}));
    }

    void cleanup()
    {
        // Idle keep-alive connections would hold the server's stop back.
        manager.clearConnectionCache();
        server.reset();
    }

    // The whole life of a message: register, log in, add keys, look up the receiver, post, check,
    // download, acknowledge, and report it opened. Each step uses state left by the ones before
    // it, so the order matters.
    void registerSendReceiveOverHttps()
    {
        PeltoTestDevice alice("alice", "pw a");
        PeltoTestDevice bob("bob", "pw b");
        registerDevice(alice);
        registerDevice(bob);
        const Json login = qtCall(alice, "/doLogin.php", "login",
                                  {{"pushId", ""}, {"relogin", 0}, {"verified", Json::array()}, {"pv", alice.pv}});
        QCOMPARE(login["code"], Json(0));
        // Both processes read the same machine's clock; the two seconds allow for the round trip
        // and for rounding to whole seconds.
        QVERIFY(std::abs(login["now"].get<int64_t>() - unixNow()) <= 2);
        QCOMPARE(qtCall(bob, "/rotateKey.php", "rotateKey", {{"keys", bob.newKeys(3)}, {"fallback", 0}})["count"], Json(6));
        const Json users = qtCall(alice, "/getUserInfo.php", "validate", {{"mode", "update"}, {"users", {bob.uh}}});
        QCOMPARE(users["users"][0]["devices"][0]["appId"].get<std::string>(), bob.appId);

        const std::string blob = binaryBlob(200000);
        const std::string sid = post(alice, bob, blob);
        const Json check = qtCall(bob, "/newMessageCheck.php", "check", Json::object());
        QCOMPARE(check["msgs"].size(), size_t(1));
        QCOMPARE(check["msgs"][0]["sid"].get<std::string>(), sid);
        QCOMPARE(check["msgs"][0]["size"].get<size_t>(), blob.size());
        // Checks the test data itself: without a zero byte in the blob, the comparison below would
        // not show that the download survives one.
        QVERIFY(blob.find('\0') != std::string::npos);

        // Goes through qtPost because a successful download answers with the raw blob, which
        // qtCall would try to parse as JSON.
        const HttpResult download = qtPost(bob.request("/downloadMessage.php", "download", {{"sid", sid}}, unixNow()));
        QCOMPARE(download.status, 200);
        QVERIFY(download.body == QByteArray::fromStdString(blob));

        QCOMPARE(qtCall(bob, "/ackMessage.php", "ack", {{"sids", {sid}}})["code"], Json(0));
        QCOMPARE(qtCall(bob, "/newMessageCheck.php", "check", Json::object())["msgs"].size(), size_t(0));
        // Same endpoint as the check, but another operation: the op inside the request selects it.
        // It is expected to succeed although the acknowledged message is no longer listed.
        QCOMPARE(qtCall(bob, "/newMessageCheck.php", "openAck", {{"sid", sid}, {"destruct", unixNow() + 30}})["code"],
                 Json(0));
    }

    // The wrong password here is the account's, not the one in the Basic credential. The request
    // therefore gets past the HTTP layer, and the refusal arrives as a code with status 200.
    void wrongPasswordIsCode13()
    {
        PeltoTestDevice alice("alice", "right");
        registerDevice(alice);
        PeltoTestDevice wrong("alice", "wrong");
        const HttpResult result = qtPost(wrong.request("/registerUserCheck.php", "registerCheck",
                                                       wrong.registerCheckBody(true), unixNow()));
        QCOMPARE(result.status, 200);
        QCOMPARE(Json::parse(result.body.toStdString())["code"], Json(PeltoWire::Code::InvalidLogin));
    }

    void credentialIsCheckedOnEveryRequest_data()
    {
        QTest::addColumn<QByteArray>("credential");
        QTest::newRow("wrong password") << QByteArray("abcdefghij:abcdefghijkl");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("user only") << QByteArray("abcdefghij");
    }

    void credentialIsCheckedOnEveryRequest()
    {
        QFETCH(QByteArray, credential);
        PeltoTestDevice alice("alice", "pw");
        const PeltoServerRequest request
            = alice.request("/registerUserCheck.php", "registerCheck", alice.registerCheckBody(false), unixNow());
        QByteArray wrong = credential;
        // The server's real user and password are known only at run time, so this row is turned
        // into them here, with an "x" added to the password. That leaves a single wrong character
        // at the end, which a comparison of only the user or a prefix would let through.
        if (wrong == "abcdefghij:abcdefghijkl")
            wrong = server->user().toUtf8() + ":" + server->password().toUtf8() + "x";
        const HttpResult refused = qtPost(request, wrong);
        QCOMPARE(refused.status, 401);
        QCOMPARE(refused.error, QNetworkReply::AuthenticationRequiredError);

        // No credential at all, through another client.
        httplib::SSLClient bare(server->host().toStdString(), server->port());
        bare.set_ca_cert_path(server->caFile().toStdString());
        bare.enable_server_certificate_verification(true);
        auto res = bare.Post(path("/registerUserCheck.php").c_str(), httplib::MultipartFormDataItems{
                                                                         {"json_secure", request.jsonSecure, "", "text/plain"}});
        // An empty result means that no HTTP answer arrived at all, for example after a failed
        // handshake. The check keeps that apart from the 401 expected next.
        QVERIFY(res);
        QCOMPARE(res->status, 401);

        // The right credential still works afterwards.
        QCOMPARE(qtPost(request).status, 200);
    }

    void tlsIsNeverSkipped()
    {
        PeltoTestDevice alice("alice", "pw");
        const HttpResult untrusted = qtPost(
            alice.request("/registerUserCheck.php", "registerCheck", alice.registerCheckBody(false), unixNow()),
            server->credential().toUtf8(), false);
        QCOMPARE(untrusted.error, QNetworkReply::SslHandshakeFailedError);

        httplib::SSLClient client(server->host().toStdString(), server->port());
        client.enable_server_certificate_verification(true);
        client.set_ca_cert_path("/nonexistent-ca.pem");
        auto res = client.Post(path("/doLogin.php").c_str(), "x", "text/plain");
        // The CA file does not exist, so the connection must fail before any HTTP exchange: an
        // answer of whatever status would mean the certificate went unverified.
        QVERIFY(!res);
    }

    void refusalsKeepTheServerServing_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("code");
        const QByteArray type = "multipart/form-data; boundary=XyZ";
        // The parts are written by hand so that rows can break the format. Each part opens with
        // "--XyZ" and the form closes with "--XyZ--", matching the boundary in the content type.
        // An empty list of parts would leave just the closing line.
        auto form = [](const QByteArray &parts) { return parts + "--XyZ--\r\n"; };
        auto part = [](const QByteArray &name, const QByteArray &value) {
            return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        };
        QTest::newRow("not a form") << QByteArray("text/plain") << QByteArray("hello") << 200 << 9;
        QTest::newRow("json_secure missing") << type << form(part("json_id", "a")) << 200 << 9;
        QTest::newRow("garbage request text") << type << form(part("json_secure", "\x01\x02{{{")) << 200 << 9;
        QTest::newRow("unknown field") << type << form(part("json_secure", "{}") + part("other", "x")) << 200 << 9;
        QTest::newRow("field twice") << type << form(part("json_secure", "{}") + part("json_secure", "{}")) << 200 << 9;
        QTest::newRow("app id too long") << type << form(part("json_secure", "{}") + part("json_id", QByteArray(2000, 'a')))
                                         << 200 << 9;
        QTest::newRow("broken boundary") << type << QByteArray("--Other\r\nxx") << 200 << 9;
        QTest::newRow("no boundary") << QByteArray("multipart/form-data") << QByteArray("--XyZ--\r\n") << 200 << 9;
        // The value alone is 2097152 bytes, twice the server's limit. Even this is expected as a
        // normal reply with code 9, not as an HTTP error or a dropped connection.
        QTest::newRow("oversized body") << type << form(part("json_secure", QByteArray(2 * 1024 * 1024, 'x'))) << 200 << 9;
    }

    void refusalsKeepTheServerServing()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(int, code);
        auto client = httplibClient();
        auto res = client->Post(path("/doLogin.php").c_str(), body.toStdString(), contentType.constData());
        QVERIFY(res);
        QCOMPARE(res->status, status);
        // A negative code in a row would skip the body check. The default of -1 makes a JSON
        // object without a code fail the comparison.
        if (code >= 0)
            QCOMPARE(Json::parse(res->body, nullptr, false).value("code", -1), code);

        // A fresh connection gets a proper answer afterwards.
        PeltoTestDevice alice("alice", "pw");
        auto next = httplibClient();
        // The four values of an item are name, content, file name and content type. An empty file
        // name makes the part a plain field, not a file upload.
        auto ok = next->Post(path("/registerUserCheck.php").c_str(),
                             httplib::MultipartFormDataItems{{"json_secure",
                                                              alice.envelope("registerCheck", alice.registerCheckBody(false), unixNow()),
                                                              "", "text/plain"}});
        QVERIFY(ok);
        QCOMPARE(ok->status, 200);
        QCOMPARE(Json::parse(ok->body)["code"], Json(0));
    }

    void oversizedFormFromTheClient()
    {
        PeltoTestDevice alice("alice", "pw");
        registerDevice(alice);
        // 1536 * 1024 is 1572864 bytes of content, half as much again as the limit allows.
        const std::string blob = binaryBlob(1536 * 1024);   // the server was started with a 1 MiB limit
        const Json body = {{"g", "g1"}, {"type", "1x"}, {"ttl", 600}, {"to", {alice.appId}},
                           {"bh", PeltoTestDevice::messageHash(blob)}, {"size", blob.size()}};
        const HttpResult result = qtPost(alice.request("/postMessage.php", "post", body, unixNow(), blob));
        QCOMPARE(result.status, 200);
        const Json reply = Json::parse(result.body.toStdString(), nullptr, false);
        QCOMPARE(reply.value("code", -1), 9);
        // Malformed forms get code 9 as well, so the reason is what shows that the size caused
        // this refusal.
        QCOMPARE(reply.value("reason", std::string()), std::string("too large"));
        QCOMPARE(qtCall(alice, "/newMessageCheck.php", "check", Json::object())["code"], Json(0));
    }

    void concurrentPostsAreAllQueued()
    {
        PeltoTestDevice bob("bobby", "pw");
        registerDevice(bob);
        const int senders = 8;
        const int perSender = 10;
        std::vector<std::unique_ptr<PeltoTestDevice>> devices;
        // All requests are built here, before a thread starts. The threads then only read their
        // own list, and neither the devices nor the Qt manager, which belongs to the main thread,
        // is touched concurrently.
        std::vector<std::vector<PeltoServerRequest>> work(senders);
        for (int i = 0; i < senders; ++i) {
            devices.push_back(std::make_unique<PeltoTestDevice>("sender" + std::to_string(i), "pw"));
            registerDevice(*devices.back());
            for (int j = 0; j < perSender; ++j) {
                // The content sizes run from 100 to 179 bytes, so no two of the 80 messages are
                // alike.
                const std::string blob = binaryBlob(100 + static_cast<size_t>(i * perSender + j));
                const Json body = {{"g", "g"}, {"type", "1x"}, {"ttl", 60}, {"to", {bob.appId}},
                                   {"bh", PeltoTestDevice::messageHash(blob)}, {"size", blob.size()}};
                work[size_t(i)].push_back(devices.back()->request("/postMessage.php", "post", body, unixNow(), blob));
            }
        }
        std::atomic<int> accepted{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < senders; ++i) {
            // The index is captured by value because the loop changes it while the threads run.
            // Each thread makes its own client, so eight connections post at the same time; the
            // atomic counter is the only thing they write in common.
            threads.emplace_back([&, i] {
                auto client = httplibClient();
                for (const PeltoServerRequest &r : work[size_t(i)]) {
                    auto res = client->Post(path(r.endpoint.c_str()).c_str(),
                                            httplib::MultipartFormDataItems{{"json_secure", r.jsonSecure, "", "text/plain"},
                                                                            {"json_id", r.jsonId, "", "text/plain"},
                                                                            {"blob", r.blob, "null", "application/octet-stream"}});
                    if (res && res->status == 200 && Json::parse(res->body, nullptr, false).value("code", -1) == 0)
                        ++accepted;
                }
            });
        }
        for (auto &t : threads)
            t.join();
        // Read after the joins, so the count is final: 8 * 10 = 80. The check that follows
        // compares the receiver's queue with the same number, so a message accepted but not stored
        // would show.
        QCOMPARE(accepted.load(), senders * perSender);
        const Json check = qtCall(bob, "/newMessageCheck.php", "check", Json::object());
        QCOMPARE(check["msgs"].size(), size_t(senders * perSender));
    }

    void repliesAreNotHeldBackByNagle()
    {
        // In-process, so this process can look at the server's own sockets.
        PeltoServerStore store;
        QVERIFY(store.open(dir.filePath(QStringLiteral("nodelay.sqlite")).toStdString()));
        PeltoRequestHandler handler(store);
        // The in-process server reuses the certificate and key lying next to the CA file of the
        // server started by init(), so the client below can trust it through that same CA.
        const QString certDir = QFileInfo(server->caFile()).absolutePath();
        PeltoHttpsServer local(handler, (certDir + QStringLiteral("/server.pem")).toStdString(),
                               (certDir + QStringLiteral("/server-key.pem")).toStdString(), "abcdefghij:abcdefghijkl");
        QVERIFY(local.isValid());
        // Port 0 lets the system pick a free one, and bind() returns it. The port is needed below
        // both to connect and to recognise the server's socket.
        const int port = local.bind("127.0.0.1", 0);
        QVERIFY(port > 0);
        local.start();
        httplib::SSLClient client("127.0.0.1", port);
        client.set_ca_cert_path(server->caFile().toStdString());
        client.enable_server_certificate_verification(true);
        client.set_basic_auth("abcdefghij", "abcdefghijkl");
        // Without keep-alive the connection could be closed after the reply, leaving no
        // server-side socket to inspect.
        client.set_keep_alive(true);
        auto res = client.Post(path("/doLogin.php").c_str(),
                               httplib::MultipartFormDataItems{{"json_secure", "{}", "", "text/plain"}});
        QVERIFY(res);
        QCOMPARE(res->status, 200);

        // The connection is still open: find the server's end of it.
        int serverSide = 0;
        // Linux lists the open descriptors of a process here, one entry per number. Those of
        // sockets are links to targets that do not exist as files, and QDir leaves them out unless
        // System is set.
        for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System)) {
            const int fd = name.toInt();
            sockaddr_in self{}, peer{};
            socklen_t selfSize = sizeof self, peerSize = sizeof peer;
            // Having the server's port as the local port rules out the client's end, where it is
            // the peer's port. The listening socket has it too, but no peer, so getpeername()
            // fails and skips it. What remains is the accepted connection.
            if (getsockname(fd, reinterpret_cast<sockaddr *>(&self), &selfSize) != 0 || self.sin_family != AF_INET
                || ntohs(self.sin_port) != port
                || getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
                continue;
            int noDelay = 0;
            socklen_t size = sizeof noDelay;
            QCOMPARE(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
            QCOMPARE(noDelay, 1);
            ++serverSide;
        }
        // Also guards the loop: had it matched no socket, the option checks inside would never
        // have run.
        QCOMPARE(serverSide, 1);
        // The client goes first, since an open keep-alive connection would hold back the server's
        // stop.
        client.stop();
        local.stop();
    }

    void pathsAndMethods()
    {
        auto client = httplibClient();
        auto unknown = client->Post(path("/nothing.php").c_str(), "x", "text/plain");
        QVERIFY(unknown);
        QCOMPARE(unknown->status, 404);
        auto get = httplibClient()->Get(path("/doLogin.php").c_str());
        QVERIFY(get);
        QCOMPARE(get->status, 405);
        // Every path of the endpoint table answers a form post with a code.
        for (const char *endpoint : {"/getUserInfoSingle.php", "/setUserSig.php", "/getEnv.php", "/doKill.php"}) {
            auto res = httplibClient()->Post(path(endpoint).c_str(),
                                             httplib::MultipartFormDataItems{{"json_secure", "{}", "", "text/plain"}});
            QVERIFY(res);
            QCOMPARE(res->status, 200);
            QCOMPARE(Json::parse(res->body)["code"], Json(9));
        }
        auto killx = httplibClient()->Post(path("/doKillx.php").c_str(),
                                           httplib::MultipartFormDataItems{{"json_secure", "{}", "", "text/plain"}});
        QVERIFY(killx);
        // This endpoint answers with the bare number as text, not with a JSON object like the
        // others.
        QCOMPARE(killx->body, std::string("9"));
    }

    // Sends the very same request object twice, unlike qtCall, which would build a new one. The
    // first is accepted, the second refused with a reason that sets it apart from other uses of
    // code 9.
    void replayOverHttpsIsRefused()
    {
        PeltoTestDevice alice("alice", "pw");
        registerDevice(alice);
        const PeltoServerRequest request = alice.request("/newMessageCheck.php", "check", Json::object(), unixNow());
        QCOMPARE(Json::parse(qtPost(request).body.toStdString())["code"], Json(0));
        const Json again = Json::parse(qtPost(request).body.toStdString());
        QCOMPARE(again["code"], Json(9));
        QCOMPARE(again["reason"], Json("replay"));
    }

    void hardKillLosesNoAcceptedMessage()
    {
        PeltoTestDevice alice("alice", "pw");
        PeltoTestDevice bob("bob", "pw");
        registerDevice(alice);
        registerDevice(bob);
        std::vector<std::string> sids;
        std::vector<std::string> blobs;
        for (int i = 0; i < 4; ++i) {
            // Contents of 1000, 6000, 11000 and 16000 bytes, so that mixed-up or cut-off blobs
            // would not compare equal.
            blobs.push_back(binaryBlob(1000 + static_cast<size_t>(i) * 5000));
            sids.push_back(post(alice, bob, blobs.back()));
        }
        // Right after the last reply: SIGKILL, then a new process on the same store.
        server->killHard();
        // The pooled connections lead to the killed process and must go before the next post.
        manager.clearConnectionCache();
        QVERIFY(server->start());
        const Json check = qtCall(bob, "/newMessageCheck.php", "check", Json::object());
        QCOMPARE(check["msgs"].size(), sids.size());
        for (size_t i = 0; i < sids.size(); ++i) {
            // Comparing by index also requires the queue to keep the order of posting across the
            // restart.
            QCOMPARE(check["msgs"][i]["sid"].get<std::string>(), sids[i]);
            const HttpResult body = qtPost(bob.request("/downloadMessage.php", "download", {{"sid", sids[i]}}, unixNow()));
            QVERIFY(body.body == QByteArray::fromStdString(blobs[i]));
        }
        // Nonces survive too: a request seen before the kill stays refused.
        const PeltoServerRequest request = alice.request("/newMessageCheck.php", "check", Json::object(), unixNow());
        QCOMPARE(Json::parse(qtPost(request).body.toStdString())["code"], Json(0));
        server->killHard();
        manager.clearConnectionCache();
        QVERIFY(server->start());
        // The same request as before the kill. Its refusal shows that the record of seen requests
        // was on disk and not just in the memory of the dead process.
        QCOMPARE(Json::parse(qtPost(request).body.toStdString())["reason"], Json("replay"));
    }
    void retriedPostAfterALostReplyIsDeliveredOnce()
    {
        PeltoTestDevice alice("alice", "pw");
        PeltoTestDevice bob("bob", "pw");
        registerDevice(alice);
        registerDevice(bob);
        const std::string blob = binaryBlob(3000);
        // The body carries a post id and is reused unchanged for the retry, so both attempts have
        // the same one.
        const Json body = {{"g", "g1"}, {"type", "1x"}, {"ttl", 600}, {"to", {bob.appId}},
                           {"bh", PeltoTestDevice::messageHash(blob)}, {"size", blob.size()},
                           {"pid", PeltoTestDevice::newPostId()}};
        const Json first = qtCall(alice, "/postMessage.php", "post", body, blob);
        QCOMPARE(first.value("code", -1), 0);
        // The reply never reached the sender: the server died right after
        // storing the message. The sender retries the same post.
        server->killHard();
        manager.clearConnectionCache();
        QVERIFY(server->start());
        // A new request around the same body, so it is not refused as a replay. The post id lets
        // the server recognise the message: it answers with the first sid, and the receiver's
        // queue holds one entry, not two.
        const Json retry = qtCall(alice, "/postMessage.php", "post", body, blob);
        QCOMPARE(retry.value("code", -1), 0);
        QCOMPARE(retry["sid"], first["sid"]);
        const Json check = qtCall(bob, "/newMessageCheck.php", "check", Json::object());
        QCOMPARE(check["msgs"].size(), size_t(1));
        QCOMPARE(check["msgs"][0]["sid"], first["sid"]);
    }
};

// Creates an application object without a GUI: the network manager needs its event loop, and no
// display is required.
QTEST_GUILESS_MAIN(TestServerHttps)
#include "tst_serverhttps.moc"
