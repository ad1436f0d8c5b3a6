// Requests per second and p50/p99 latency of a message post and a message
// check against the real pelto-server over loopback HTTPS with keep-alive,
// for 1 and 8 concurrent clients. Every request text is signed before the
// clock starts, so the figures are the server's and the transport's.
//
//   bench_server [requests per client, default 300]

#include "testlib/PeltoTestDevice.h"
#include "testlib/PeltoTestServerProcess.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

int64_t unixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::unique_ptr<httplib::SSLClient> client(const PeltoTestServerProcess &server)
{
    auto c = std::make_unique<httplib::SSLClient>(server.host().toStdString(), server.port());
    c->set_ca_cert_path(server.caFile().toStdString());
    c->enable_server_certificate_verification(true);
    c->set_basic_auth(server.user().toStdString(), server.password().toStdString());
    c->set_keep_alive(true);
    // The client writes headers and body apart; without this each request
    // would wait for the server's delayed ACK.
    c->set_tcp_nodelay(true);
    c->set_read_timeout(30, 0);
    return c;
}

httplib::MultipartFormDataItems form(const PeltoServerRequest &r)
{
    httplib::MultipartFormDataItems items;
    if (r.hasJsonSecure)
        items.push_back({"json_secure", r.jsonSecure, "", "text/plain"});
    if (r.hasJsonId)
        items.push_back({"json_id", r.jsonId, "", "text/plain"});
    if (r.hasBlob)
        items.push_back({"blob", r.blob, "null", "application/octet-stream"});
    return items;
}

bool post(httplib::SSLClient &c, const PeltoServerRequest &r, std::string *body = nullptr)
{
    auto res = c.Post(("/service/110/src" + r.endpoint).c_str(), form(r));
    if (!res || res->status != 200)
        return false;
    if (body)
        *body = res->body;
    return Json::parse(res->body, nullptr, false).value("code", -1) == 0;
}

struct Figures {
    double seconds = 0;
    size_t requests = 0;
    size_t failures = 0;
    std::vector<double> latenciesMs;
};

// Runs one prepared request list per client, all clients at once.
Figures run(const PeltoTestServerProcess &server, const std::vector<std::vector<PeltoServerRequest>> &work)
{
    std::vector<std::vector<double>> latencies(work.size());
    std::atomic<size_t> failures{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < work.size(); ++i) {
        threads.emplace_back([&, i] {
            auto c = client(server);
            // Open the connection (TLS handshake) before the clock starts.
            c->Get("/service/110/src/");
            ++ready;
            while (!go)
                std::this_thread::yield();
            for (const PeltoServerRequest &r : work[i]) {
                const auto start = Clock::now();
                if (!post(*c, r))
                    ++failures;
                latencies[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    }
    while (ready < static_cast<int>(work.size()))
        std::this_thread::yield();
    const auto start = Clock::now();
    go = true;
    for (auto &t : threads)
        t.join();
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    f.failures = failures;
    for (auto &l : latencies)
        f.latenciesMs.insert(f.latenciesMs.end(), l.begin(), l.end());
    f.requests = f.latenciesMs.size();
    std::sort(f.latenciesMs.begin(), f.latenciesMs.end());
    return f;
}

double percentile(const std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    const size_t index = std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())));
    return sorted[index];
}

void print(const char *what, size_t clients, const Figures &f)
{
    std::printf("%-14s clients=%zu requests=%zu failures=%zu  %8.1f req/s  p50=%7.3f ms  p99=%7.3f ms\n", what,
                clients, f.requests, f.failures, static_cast<double>(f.requests) / f.seconds,
                percentile(f.latenciesMs, 0.50), percentile(f.latenciesMs, 0.99));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int perClient = argc > 1 ? std::max(1, std::min(5000, std::atoi(argv[1]))) : 300;
    QTemporaryDir dir;
    PeltoTestServerProcess server(dir.path());
    if (!server.start()) {
        std::fprintf(stderr, "bench_server: the server did not start\n");
        return 1;
    }
    std::printf("pelto-server on %s:%d, %d requests per client\n", qPrintable(server.host()), server.port(), perClient);

    const size_t maxClients = 8;
    auto setup = client(server);
    PeltoTestDevice recipient("recipient", "pw");
    std::vector<std::unique_ptr<PeltoTestDevice>> senders;
    auto enroll = [&](PeltoTestDevice &d) {
        return post(*setup, d.request("/registerUserCheck.php", "registerCheck", d.registerCheckBody(false), unixNow()))
            && post(*setup, d.request("/registerUser.php", "registerUser", d.registerUserBody(false, 2), unixNow()));
    };
    bool ok = enroll(recipient);
    for (size_t i = 0; i < maxClients && ok; ++i) {
        senders.push_back(std::make_unique<PeltoTestDevice>("sender" + std::to_string(i), "pw"));
        ok = enroll(*senders.back());
    }
    if (!ok) {
        std::fprintf(stderr, "bench_server: registration failed\n");
        return 1;
    }

    const std::string blob = PeltoTestDevice::messageBlob(std::string(1024, 'm'));
    for (size_t clients : {size_t(1), maxClients}) {
        std::vector<std::vector<PeltoServerRequest>> posts(clients), checks(clients);
        for (size_t c = 0; c < clients; ++c) {
            const PeltoTestDevice &d = *senders[c];
            for (int i = 0; i < perClient; ++i) {
                const Json body = {{"g", "bench"}, {"type", "1x"}, {"ttl", 600}, {"to", {recipient.appId}},
                                   {"bh", PeltoTestDevice::messageHash(blob)}, {"size", blob.size()}};
                posts[c].push_back(d.request("/postMessage.php", "post", body, unixNow(), blob));
                checks[c].push_back(d.request("/newMessageCheck.php", "check", Json::object(), unixNow()));
            }
        }
        print("message post", clients, run(server, posts));
        print("message check", clients, run(server, checks));
    }
    server.stop();
    return 0;
}
