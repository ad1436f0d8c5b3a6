// Figures of the loopback messaging server over HTTPS with keep-alive:
//  - p50/p99 latency of a signed check with 0 and with 1,000 slow
//    connections open (idle before TLS, slow headers, slow bodies), against
//    the real pelto-server;
//  - posts per second and disk syncs per post with 1 and 8 clients, against
//    a server in this process so its syncs can be counted (the store's group
//    syncs plus every sync SQLite makes itself);
//  - peak and settled RSS of the real pelto-server while 64 clients upload a
//    24 MB message each at once, next to its idle RSS.
// Every request text is signed before the clock starts, so the figures are
// the server's and the transport's.
//
//   bench_server [requests per client, default 300] [uploads, default 64]

#include "PeltoWire.h"
#include "server/PeltoHttpsServer.h"
#include "server/PeltoRequestHandler.h"
#include "server/PeltoServerStore.h"
#include "testlib/PeltoTestDevice.h"
#include "testlib/PeltoTestRawClient.h"
#include "testlib/PeltoTestServerProcess.h"

#include <openssl/ssl.h>
#include <sqlite3.h>

#include <httplib.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <mutex>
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

// Wall-clock seconds, passed to each signed request. Durations are measured with the steady Clock
// instead, which a change of the system time does not move.
int64_t unixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Where a client connects: the server process or one in this process.
struct Target {
    int port = 0;
    std::string caFile, user, password;
};

Target targetOf(const PeltoTestServerProcess &server)
{
    return {server.port(), server.caFile().toStdString(), server.user().toStdString(),
            server.password().toStdString()};
}

// Each call makes a client with its own connection, which checks the server's certificate against
// the target's CA file. A reply that stalls for 30 s ends the request, and post() then reports a
// failure.
std::unique_ptr<httplib::SSLClient> client(const Target &server)
{
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", server.port);
    c->set_ca_cert_path(server.caFile);
    c->enable_server_certificate_verification(true);
    c->set_basic_auth(server.user.c_str(), server.password.c_str());
    c->set_keep_alive(true);
    // The client writes headers and body apart; without this each request
    // would wait for the server's delayed ACK.
    c->set_tcp_nodelay(true);
    c->set_read_timeout(30, 0);
    return c;
}

// Adds just the parts the request is flagged to have. The blob gets a file name, which marks it as
// a file part, while the two JSON texts go as plain fields.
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

// True needs more than HTTP 200: the reply's "code" must be 0, and an object without one counts as
// -1. `body` is filled before that check, so a caller also gets the text of a refused request.
bool post(httplib::SSLClient &c, const PeltoServerRequest &r, std::string *body = nullptr)
{
    auto res = c.Post((std::string(PeltoWire::basePath) + r.endpoint).c_str(), form(r));
    if (!res || res->status != 200)
        return false;
    if (body)
        *body = res->body;
    return Json::parse(res->body, nullptr, false).value("code", -1) == 0;
}

// Result of one run(). Failed requests count in `requests` and in the latencies too, and the
// latencies of all clients are merged and sorted ascending, as percentile() requires.
struct Figures {
    double seconds = 0;
    size_t requests = 0;
    size_t failures = 0;
    std::vector<double> latenciesMs;
};

// Runs one prepared request list per client, all clients at once.
Figures run(const Target &server, const std::vector<std::vector<PeltoServerRequest>> &work)
{
    // One vector per thread, sized before the threads start, so each thread appends to its own
    // without a lock.
    std::vector<std::vector<double>> latencies(work.size());
    std::atomic<size_t> failures{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < work.size(); ++i) {
        // `i` is captured by value because the loop goes on changing it. The captures by reference
        // stay valid since every thread is joined before this function returns.
        threads.emplace_back([&, i] {
            auto c = client(server);
            // Open the connection (TLS handshake) before the clock starts.
            c->Get(PeltoWire::basePath);
            // Together, `ready` and `go` form a starting gate: each thread reports its open
            // connection and spins until the main thread, having counted all of them, releases
            // them at once.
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
    // Taken before the gate opens, so no request can start ahead of the clock. The total runs
    // until the last thread is joined, which means the slowest client sets it.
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
    // For 300 samples, 0.50 picks index 150 and 0.99 picks index 297. The clamp matters for p = 1,
    // which would otherwise point one past the end.
    const size_t index = std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())));
    return sorted[index];
}

void print(const char *what, size_t clients, const Figures &f)
{
    std::printf("%-14s clients=%zu requests=%zu failures=%zu  %8.1f req/s  p50=%7.3f ms  p99=%7.3f ms\n", what,
                clients, f.requests, f.failures, static_cast<double>(f.requests) / f.seconds,
                percentile(f.latenciesMs, 0.50), percentile(f.latenciesMs, 0.99));
}

// ---- counting SQLite's own syncs -------------------------------------------

std::atomic<uint64_t> sqliteSyncs{0};
// The VFS that was the default before installSyncCounter() ran. countingOpen() and the size
// calculation depend on it, so it must be set before SQLite opens a file through the counter.
sqlite3_vfs *realVfs = nullptr;

// SQLite sees this as a plain sqlite3_file, so `base` has to stay the first member. Its method
// table is the counting one; the real file behind it keeps its own.
struct CountingFile {
    sqlite3_file base;
    // The real file follows, of realVfs->szOsFile bytes.
};

sqlite3_file *realFile(sqlite3_file *f)
{
    // The real file starts right after the wrapper. On a 64-bit platform the wrapper is one
    // pointer, so that is 8 bytes further on.
    return reinterpret_cast<sqlite3_file *>(reinterpret_cast<char *>(f) + sizeof(CountingFile));
}

const sqlite3_io_methods *real(sqlite3_file *f)
{
    return realFile(f)->pMethods;
}

// Every method forwards to the real file's own; xSync also counts. One table
// per table of the real files, so each keeps its version.
const sqlite3_io_methods *countingTableFor(const sqlite3_io_methods *of)
{
    // Open files keep pointers to these tables, so the map lives until the process ends, and each
    // table is allocated apart so its address holds as the map grows. The mutex covers files
    // opened from several threads.
    static std::mutex mutex;
    static std::map<const sqlite3_io_methods *, std::unique_ptr<sqlite3_io_methods>> tables;
    std::lock_guard<std::mutex> guard(mutex);
    auto &table = tables[of];
    if (table)
        return table.get();
    // Starting from a copy keeps iVersion, by which SQLite decides which of the later methods it
    // may call. The lambdas capture nothing, as they must convert to C function pointers; the
    // counter is therefore a global.
    table = std::make_unique<sqlite3_io_methods>(*of);
    sqlite3_io_methods &m = *table;
    m.xClose = [](sqlite3_file *f) { return real(f)->xClose(realFile(f)); };
    m.xRead = [](sqlite3_file *f, void *b, int n, sqlite3_int64 o) { return real(f)->xRead(realFile(f), b, n, o); };
    m.xWrite = [](sqlite3_file *f, const void *b, int n, sqlite3_int64 o) { return real(f)->xWrite(realFile(f), b, n, o); };
    m.xTruncate = [](sqlite3_file *f, sqlite3_int64 n) { return real(f)->xTruncate(realFile(f), n); };
    m.xSync = [](sqlite3_file *f, int flags) {
        // Counted before the call is forwarded, so a sync that fails is counted as well.
        ++sqliteSyncs;
        return real(f)->xSync(realFile(f), flags);
    };
    m.xFileSize = [](sqlite3_file *f, sqlite3_int64 *n) { return real(f)->xFileSize(realFile(f), n); };
    m.xLock = [](sqlite3_file *f, int l) { return real(f)->xLock(realFile(f), l); };
    m.xUnlock = [](sqlite3_file *f, int l) { return real(f)->xUnlock(realFile(f), l); };
    m.xCheckReservedLock = [](sqlite3_file *f, int *r) { return real(f)->xCheckReservedLock(realFile(f), r); };
    m.xFileControl = [](sqlite3_file *f, int op, void *a) { return real(f)->xFileControl(realFile(f), op, a); };
    m.xSectorSize = [](sqlite3_file *f) { return real(f)->xSectorSize(realFile(f)); };
    m.xDeviceCharacteristics = [](sqlite3_file *f) { return real(f)->xDeviceCharacteristics(realFile(f)); };
    // The shared-memory methods, which write-ahead logging uses, exist from version 2 of the table
    // on. An older table may end before these fields, so they are replaced only when the version
    // says they are there.
    if (of->iVersion >= 2) {
        m.xShmMap = [](sqlite3_file *f, int r, int s, int e, void volatile **p) { return real(f)->xShmMap(realFile(f), r, s, e, p); };
        m.xShmLock = [](sqlite3_file *f, int o, int n, int fl) { return real(f)->xShmLock(realFile(f), o, n, fl); };
        m.xShmBarrier = [](sqlite3_file *f) { real(f)->xShmBarrier(realFile(f)); };
        m.xShmUnmap = [](sqlite3_file *f, int d) { return real(f)->xShmUnmap(realFile(f), d); };
    }
    // Likewise for the memory-mapped reads, which came with version 3.
    if (of->iVersion >= 3) {
        m.xFetch = [](sqlite3_file *f, sqlite3_int64 o, int n, void **p) { return real(f)->xFetch(realFile(f), o, n, p); };
        m.xUnfetch = [](sqlite3_file *f, sqlite3_int64 o, void *p) { return real(f)->xUnfetch(realFile(f), o, p); };
    }
    return table.get();
}

int countingOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    sqlite3_file *inner = realFile(file);
    // The real VFS is passed in place of the counting one, so its open function works with its own
    // structure and file size.
    const int rc = realVfs->xOpen(realVfs, name, inner, flags, outFlags);
    // SQLite calls xClose whenever pMethods is set, even after a failed open. A null table must
    // therefore stay null, or closing would forward to a real file that has no methods.
    file->pMethods = inner->pMethods ? countingTableFor(inner->pMethods) : nullptr;
    return rc;
}

// Must run once, before the database is opened. A second call would find the counter itself as the
// default VFS, and countingOpen() would then call itself without end.
void installSyncCounter()
{
    // Static because SQLite keeps the pointer it is given at registration.
    static sqlite3_vfs counting;
    realVfs = sqlite3_vfs_find(nullptr);
    counting = *realVfs;
    counting.zName = "pelto-bench-counting";
    // SQLite allocates this many bytes for each file, so it must hold the wrapper and the real
    // file. With 120 bytes for the real one, a 64-bit build asks for 128.
    counting.szOsFile = static_cast<int>(sizeof(CountingFile)) + realVfs->szOsFile;
    counting.xOpen = countingOpen;
    // The 1 makes this the default VFS, so a database opened afterwards without naming a VFS goes
    // through the counter.
    sqlite3_vfs_register(&counting, 1);
}

// ---- the server's memory ----------------------------------------------------

long statusKb(qint64 pid, const char *field)
{
    // Reads one figure from Linux's process status. A line "VmRSS:   51200 kB" loses its label and
    // spaces, and the first word gives 51200. The result is -1 if the process is gone or the field
    // is missing.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<int>(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Registers a new device in two steps, the check first and then the registration itself, and
// returns it for signing later requests. Names used on one server must differ, as each call
// registers anew.
PeltoTestDevice enrollOrDie(httplib::SSLClient &c, const std::string &name)
{
    PeltoTestDevice d(name, "pw");
    if (!post(c, d.request("/registerUserCheck.php", "registerCheck", d.registerCheckBody(false), unixNow()))
        || !post(c, d.request("/registerUser.php", "registerUser", d.registerUserBody(false, 2), unixNow()))) {
        std::fprintf(stderr, "bench_server: registration of %s failed\n", name.c_str());
        std::exit(1);
    }
    return d;
}

// ---- the three measurements --------------------------------------------------

void checkLatency(const PeltoTestServerProcess &server, int perClient)
{
    const Target target = targetOf(server);
    auto setup = client(target);
    const PeltoTestDevice device = enrollOrDie(*setup, "checker");
    // Called once per run, so the second run gets newly signed requests with current times instead
    // of repeating those the server has already seen.
    auto checks = [&] {
        std::vector<std::vector<PeltoServerRequest>> work(1);
        for (int i = 0; i < perClient; ++i)
            work[0].push_back(device.request("/newMessageCheck.php", "check", Json::object(), unixNow()));
        return work;
    };
    print("signed check, 0 slow", 1, run(target, checks()));

    // 1,000 connections that send nothing useful, all open while the checks
    // run (well within the server's deadlines of 10 s).
    PeltoTestRawClient::raiseFileLimit();
    SSL_CTX *tls = PeltoTestRawClient::newContext(target.caFile);
    const std::string path = std::string(PeltoWire::basePath) + "/postMessage.php";
    const std::string credential = target.user + ":" + target.password;
    std::vector<std::unique_ptr<PeltoTestRawClient>> slow;
    const auto opening = Clock::now();
    for (int i = 0; i < 1000; ++i) {
        // Three kinds in turn: 0 connects without starting TLS, 1 sends headers without the
        // closing blank line, 2 announces a body of 100,000 bytes and sends just its first line.
        // Out of 1,000 that makes 334, 333 and 333.
        const int kind = i % 3;
        slow.push_back(std::make_unique<PeltoTestRawClient>(tls, target.port, kind != 0));
        if (kind == 1)
            slow.back()->send("POST " + path + " HTTP/1.1\r\nX-Slow: 1\r\n");
        else if (kind == 2)
            slow.back()->send(PeltoTestRawClient::formHead(path, credential, 100000) + "--XyZ\r\n");
    }
    int connected = 0;
    for (auto &c : slow)
        connected += c->isConnected() ? 1 : 0;
    std::printf("(%d slow connections opened in %.1f s)\n", connected,
                std::chrono::duration<double>(Clock::now() - opening).count());
    print("signed check, 1000 slow", 1, run(target, checks()));
    // The slow connections have to stay open until the second run has ended, so they are closed
    // here and not earlier.
    slow.clear();
    SSL_CTX_free(tls);
}

void postThroughput(const QString &dir, int perClient)
{
    // Comes before the store is opened, because a database connection keeps the VFS it was opened
    // with.
    installSyncCounter();
    PeltoServerStore store;
    if (!store.open((dir + QStringLiteral("/inprocess.sqlite")).toStdString())) {
        std::fprintf(stderr, "bench_server: cannot open the store\n");
        std::exit(1);
    }
    PeltoRequestHandler handler(store);
    const std::string certs = PELTO_BENCH_CERT_DIR;
    const std::string credential = "benchuser:bench-password-123";
    PeltoHttpsServer server(handler, certs + "/server.pem", certs + "/server-key.pem", credential);
    // Port 0 lets the system choose a free port; the chosen one is returned and goes into the
    // target below, whose user and password must match `credential`.
    const int port = server.bind("127.0.0.1", 0);
    if (!server.isValid() || port <= 0) {
        std::fprintf(stderr, "bench_server: the in-process server did not start\n");
        std::exit(1);
    }
    server.start();
    const Target target{port, certs + "/ca.pem", "benchuser", "bench-password-123"};
    auto setup = client(target);
    const PeltoTestDevice recipient = enrollOrDie(*setup, "recipient");
    // Eight senders, one for each client of the larger run, so every client posts with its own
    // device. The run with one client uses the first.
    std::vector<PeltoTestDevice> senders;
    for (int i = 0; i < 8; ++i)
        senders.push_back(enrollOrDie(*setup, "sender" + std::to_string(i)));

    const std::string blob = PeltoTestDevice::messageBlob(std::string(1024, 'm'));
    for (size_t clients : {size_t(1), size_t(8)}) {
        std::vector<std::vector<PeltoServerRequest>> posts(clients);
        for (size_t c = 0; c < clients; ++c) {
            for (int i = 0; i < perClient; ++i) {
                // The hash and size must describe exactly the blob sent along, so both are
                // computed from it.
                const Json body = {{"g", "bench"}, {"type", "1x"}, {"ttl", 600}, {"to", {recipient.appId}},
                                   {"bh", PeltoTestDevice::messageHash(blob)}, {"size", blob.size()}};
                posts[c].push_back(senders[c].request("/postMessage.php", "post", body, unixNow(), blob));
            }
        }
        // Read after registration and signing, so the difference covers the run alone. 600 syncs
        // for 2,400 posts would print 0.25; a figure below 1 means that posts shared a sync.
        const uint64_t syncsBefore = store.syncCount() + sqliteSyncs.load();
        const Figures f = run(target, posts);
        const uint64_t syncs = store.syncCount() + sqliteSyncs.load() - syncsBefore;
        print("message post", clients, f);
        std::printf("%-14s clients=%zu  %.2f disk syncs per post (%llu syncs)\n", "", clients,
                    static_cast<double>(syncs) / static_cast<double>(std::max<size_t>(1, f.requests)),
                    static_cast<unsigned long long>(syncs));
    }
    server.stop();
}

void uploadMemory(PeltoTestServerProcess &server, int uploads)
{
    const Target target = targetOf(server);
    auto setup = client(target);
    const PeltoTestDevice sender = enrollOrDie(*setup, "uploader");
    const PeltoTestDevice recipient = enrollOrDie(*setup, "receiver");
    const qint64 pid = server.pid();
    // Taken after the two registrations and before the first upload, as the base for the later
    // figures.
    const long idleKb = statusKb(pid, "VmRSS:");

    // One message body of just under 24 MB, shared by every upload; each
    // upload has its own post identifier and signature.
    const std::string blob = PeltoTestDevice::messageBlob(std::string(24u * 1024 * 1024 - 4096, 'u'));
    const std::string path = std::string(PeltoWire::basePath) + "/postMessage.php";
    const std::string credential = target.user + ":" + target.password;
    std::vector<std::string> heads, tails;
    for (int i = 0; i < uploads; ++i) {
        const Json body = {{"g", "bench"}, {"type", "1x"}, {"ttl", 600}, {"to", {recipient.appId}},
                           {"bh", PeltoTestDevice::messageHash(blob)}, {"size", blob.size()}};
        const PeltoServerRequest r = sender.request("/postMessage.php", "post", body, unixNow(), blob);
        // The multipart body is framed by hand, so that the large blob can be sent from one shared
        // copy between a small head and tail. With 64 uploads, separate copies would take about
        // 1.5 GB in this process.
        const std::string before = "--XyZ\r\nContent-Disposition: form-data; name=\"json_secure\"\r\n\r\n" + r.jsonSecure
            + "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"json_id\"\r\n\r\n" + r.jsonId
            + "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"blob\"; filename=\"null\"\r\n\r\n";
        const std::string after = "\r\n--XyZ--\r\n";
        // The announced length must equal the bytes sent: the part headers and JSON, the blob, and
        // the closing boundary. A larger figure would leave the server waiting for the rest.
        heads.push_back(PeltoTestRawClient::formHead(path, credential, before.size() + blob.size() + after.size(), false)
                        + before);
        tails.push_back(after);
    }
    SSL_CTX *tls = PeltoTestRawClient::newContext(target.caFile);
    std::atomic<int> accepted{0};
    std::atomic<long> peakSeenKb{0};
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            // Only this thread writes the value, so a separate load and store are enough. A
            // reading of -1 cannot win against the starting 0.
            peakSeenKb = std::max(peakSeenKb.load(), statusKb(pid, "VmRSS:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < uploads; ++i) {
        threads.emplace_back([&, i] {
            PeltoTestRawClient c(tls, target.port, true);
            bool ok = c.send(heads[size_t(i)]);
            // Sends pieces of 256 KiB and stops at the first failure; the last piece is what
            // remains. A blob of 600 KiB would go as 256, 256 and 88.
            for (size_t at = 0; ok && at < blob.size(); at += 256 * 1024)
                ok = c.send(blob.data() + at, std::min<size_t>(256 * 1024, blob.size() - at));
            ok = ok && c.send(tails[size_t(i)]);
            const std::string reply = ok ? c.readReply(120000) : std::string();
            // An upload counts as accepted when the reply contains a "sid" field. A failed send
            // leaves the reply empty and is not counted.
            if (reply.find("\"sid\"") != std::string::npos)
                ++accepted;
        });
    }
    for (auto &t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Set after all uploads have ended; joining the sampler then makes its last value final before
    // it is printed.
    done = true;
    sampler.join();
    // Gives the server two seconds to release memory before the settled figure is read.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long settledKb = statusKb(pid, "VmRSS:");
    // VmHWM is the kernel's own high-water mark, so it catches peaks between two samples. It
    // covers the whole life of the process, including the latency checks main() ran on it earlier,
    // whereas the sampled peak covers the uploads alone.
    const long peakKb = statusKb(pid, "VmHWM:");
    std::printf("uploads        %d x 24 MB in parallel, %d accepted in %.1f s\n", uploads, accepted.load(), seconds);
    std::printf("server RSS     idle %.1f MB, peak %.1f MB (sampled %.1f MB), settled %.1f MB\n", idleKb / 1024.0,
                peakKb / 1024.0, peakSeenKb.load() / 1024.0, settledKb / 1024.0);
    SSL_CTX_free(tls);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Both arguments are clamped: "0" or a word becomes 1, and "9000" becomes 5000 here or 256 for
    // the uploads.
    const int perClient = argc > 1 ? std::max(1, std::min(5000, std::atoi(argv[1]))) : 300;
    const int uploads = argc > 2 ? std::max(1, std::min(256, std::atoi(argv[2]))) : 64;
    // Declared before the server so it is destroyed after it, and the folder outlasts the process
    // that works in it.
    QTemporaryDir dir;
    PeltoTestServerProcess server(dir.filePath(QStringLiteral("process")));
    if (!server.start()) {
        std::fprintf(stderr, "bench_server: the server did not start\n");
        return 1;
    }
    std::printf("pelto-server on %s:%d, %d requests per client\n", qPrintable(server.host()), server.port(), perClient);
    checkLatency(server, perClient);
    uploadMemory(server, uploads);
    // The separate server is stopped first, so it takes no processor or disk time from the
    // in-process one measured next.
    server.stop();
    postThroughput(dir.path(), perClient);
    return 0;
}
