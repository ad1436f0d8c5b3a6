#include "server/PeltoHttpsServer.h"

#include "PeltoWire.h"
#include "server/PeltoHttpsConnection.h"
#include "server/PeltoRequestHandler.h"
#include "server/PeltoWireCrypto.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <pthread.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace net = boost::asio;
using tcp = net::ip::tcp;

const char *const PeltoHttpsServer::basePath = PeltoWire::basePath;

namespace {

// TLS handshakes are the only real work on the I/O threads.
constexpr unsigned ioThreads = 2;
// Requests wait for the store's lock and the shared disk sync; enough of
// them run at once that the posts arriving together share one sync.
constexpr unsigned workerThreads = 16;
// Forms with a blob past the in-memory size are read back whole by their
// worker; two at a time bound the memory that parallel uploads can take.
constexpr unsigned bigWorkerThreads = 2;
constexpr int listenBacklog = 1024;

bool equalsIgnoreCase(const std::string &a, const char *b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string defaultSpoolDir()
{
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

} // namespace

struct PeltoHttpsServer::Impl {
    Impl(PeltoRequestHandler &handler, const std::string &credential, PeltoServerLimits limits,
         PeltoServerDeadlines deadlines)
        : tls(net::ssl::context::tls_server), workers(workerThreads, "PeltoServerWork"),
          bigWorkers(bigWorkerThreads, "PeltoServerBig"),
          shared{handler, tls, credential, limits, deadlines, defaultSpoolDir(), workers, bigWorkers, open}
    {
    }

    void accept();

    net::ssl::context tls;
    PeltoServerWorkers workers;
    PeltoServerWorkers bigWorkers;
    std::atomic<int> open{0};
    PeltoHttpsShared shared;
    bool tlsLoaded = false;
    std::atomic<bool> stopped{false};
    std::thread thread;
    std::mutex runMutex;
    // Destroyed first: the connections its pending handlers still hold
    // refer to everything above.
    net::io_context io;
    // The acceptor is used on this strand only: its accepts and the close
    // of a stop() never run at once on two I/O threads.
    net::strand<net::io_context::executor_type> acceptStrand{io.get_executor()};
    std::unique_ptr<tcp::acceptor> acceptor;
};

void PeltoHttpsServer::Impl::accept()
{
    auto accepted = [this](boost::system::error_code ec, tcp::socket socket) {
        if (!acceptor->is_open())
            return;
        if (!ec) {
            // Past the bound a connection is closed at once rather than
            // queued behind the others.
            if (open.load() < static_cast<int>(shared.deadlines.maxConnections)) {
                // Answers are small and written in pieces; without this the
                // last piece waits for the client's delayed acknowledgement.
                boost::system::error_code ignored;
                socket.set_option(tcp::no_delay(true), ignored);
                std::make_shared<PeltoHttpsConnection>(std::move(socket), shared)->start();
            }
        }
        accept();
    };
    acceptor->async_accept(net::make_strand(io), net::bind_executor(acceptStrand, std::move(accepted)));
}

PeltoHttpsServer::PeltoHttpsServer(PeltoRequestHandler &handler, const std::string &certFile,
                                   const std::string &keyFile, const std::string &credential,
                                   PeltoServerLimits limits, PeltoServerDeadlines deadlines)
    : d(std::make_unique<Impl>(handler, credential, limits, deadlines))
{
    if (!PeltoWireCrypto::init())
        return;
    boost::system::error_code ec;
    d->tls.use_certificate_chain_file(certFile, ec);
    if (!ec)
        d->tls.use_private_key_file(keyFile, net::ssl::context::pem, ec);
    if (ec)
        return;
    // Whatever the system's OpenSSL defaults are: nothing older than TLS 1.2.
    SSL_CTX_set_min_proto_version(d->tls.native_handle(), TLS1_2_VERSION);
    d->tls.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2
                       | net::ssl::context::no_sslv3 | net::ssl::context::single_dh_use);
    d->tlsLoaded = SSL_CTX_check_private_key(d->tls.native_handle()) == 1;
}

PeltoHttpsServer::~PeltoHttpsServer()
{
    stop();
    d->workers.join();
    d->bigWorkers.join();
}

bool PeltoHttpsServer::isValid() const
{
    const std::string &credential = d->shared.credential;
    const size_t colon = credential.find(':');
    return d->tlsLoaded && colon != std::string::npos && colon > 0 && colon + 1 < credential.size();
}

void PeltoHttpsServer::setSpoolDir(const std::string &dir)
{
    d->shared.spoolDir = dir;
}

int PeltoHttpsServer::openConnections() const
{
    return d->open.load();
}

bool PeltoHttpsServer::isLoopbackHost(const std::string &host)
{
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

bool PeltoHttpsServer::credentialMatches(const std::string &authorization, const std::string &credential)
{
    // "Basic" is case-insensitive; the credential itself is compared as a
    // hash so that neither its length nor its content leaks through timing.
    const size_t space = authorization.find(' ');
    if (space == std::string::npos || !equalsIgnoreCase(authorization.substr(0, space), "basic"))
        return false;
    size_t start = authorization.find_first_not_of(' ', space);
    if (start == std::string::npos)
        return false;
    std::string decoded;
    if (!PeltoWireCrypto::fromBase64(authorization.substr(start), decoded))
        return false;
    const bool same = PeltoWireCrypto::sameBytes(decoded, credential);
    return same && !credential.empty();
}

int PeltoHttpsServer::bind(const std::string &host, int port)
{
    if (!isValid() || !isLoopbackHost(host) || port < 0 || port > 65535 || d->acceptor)
        return -1;
    boost::system::error_code ec;
    const auto address = net::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    if (ec)
        return -1;
    auto acceptor = std::make_unique<tcp::acceptor>(d->io);
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    acceptor->open(endpoint.protocol(), ec);
    // Only a quick restart on the same port; never sharing it with another
    // process.
    if (!ec)
        acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor->bind(endpoint, ec);
    if (!ec)
        acceptor->listen(listenBacklog, ec);
    if (ec)
        return -1;
    const int bound = acceptor->local_endpoint(ec).port();
    if (ec)
        return -1;
    d->acceptor = std::move(acceptor);
    return bound;
}

bool PeltoHttpsServer::run()
{
    std::lock_guard<std::mutex> running(d->runMutex);
    if (!d->acceptor)
        return false;
    if (d->stopped) {
        // Stopped before serving: the close that stop() posted never runs.
        boost::system::error_code ignored;
        d->acceptor->close(ignored);
        return false;
    }
    auto guard = net::make_work_guard(d->io);
    net::post(d->acceptStrand, [this] { d->accept(); });
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < ioThreads; ++i) {
        threads.emplace_back([this] {
            pthread_setname_np(pthread_self(), "PeltoServerIo");
            d->io.run();
        });
    }
    d->io.run();
    for (std::thread &t : threads)
        t.join();
    return true;
}

void PeltoHttpsServer::start()
{
    if (!d->acceptor || d->thread.joinable())
        return;
    d->thread = std::thread([this] {
        // Every thread of ours is named with the Pelto prefix (THREADS.md).
        pthread_setname_np(pthread_self(), "PeltoServerIo");
        run();
    });
}

void PeltoHttpsServer::stop()
{
    d->stopped = true;
    // The I/O threads end only once the listening socket is closed, and a
    // run() that has not yet served closes it itself: when run() returns (and
    // so when stop() returns after start()), nothing connects any more.
    net::post(d->acceptStrand, [this] {
        boost::system::error_code ignored;
        if (d->acceptor)
            d->acceptor->close(ignored);
        d->io.stop();
    });
    if (d->thread.joinable() && d->thread.get_id() != std::this_thread::get_id())
        d->thread.join();
}
