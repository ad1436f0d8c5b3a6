#pragma once
// HTTPS front of the loopback messaging server: TLS, the HTTP Basic check,
// the endpoint paths, multipart form fields, size limits and the deadlines of
// every connection phase. Everything an endpoint means is left to
// PeltoRequestHandler.
//
// Event-driven (Boost.Asio/Beast): a few I/O threads serve every connection,
// and a connection waiting for a slow client holds no thread. Requests run on
// a small worker pool, so a connection is only ever given a thread once its
// whole form has arrived.
//
// Threads: bind(), run()/start() and the destructor belong to the owner's
// thread; stop() may be called from any thread.

#include "server/PeltoServerRequest.h"

#include <memory>
#include <string>

class PeltoRequestHandler;

class PeltoHttpsServer {
public:
    static const char *const basePath;   // "/service/110/src"

    PeltoHttpsServer(PeltoRequestHandler &handler, const std::string &certFile,
                     const std::string &keyFile, const std::string &credential,
                     PeltoServerLimits limits = PeltoServerLimits(),
                     PeltoServerDeadlines deadlines = PeltoServerDeadlines());
    ~PeltoHttpsServer();

    PeltoHttpsServer(const PeltoHttpsServer &) = delete;
    PeltoHttpsServer &operator=(const PeltoHttpsServer &) = delete;

    // False when the certificate or key could not be loaded, or the
    // credential is not "user:password".
    bool isValid() const;

    // Where uploads too big to hold in memory are spooled (default: TMPDIR
    // or /tmp). Call before run().
    void setSpoolDir(const std::string &dir);

    // Binds a loopback address; port 0 picks a free port. Returns the bound
    // port, or -1 (not loopback, address in use, invalid server).
    int bind(const std::string &host, int port);

    // Serves until stop(); returns false when it could not serve.
    bool run();
    // Serves from a thread of its own (for tests and benchmarks).
    void start();
    void stop();

    // Connections open right now (for tests).
    int openConnections() const;

    static bool isLoopbackHost(const std::string &host);
    // Checks an Authorization header value against the credential in
    // constant time.
    static bool credentialMatches(const std::string &authorization,
                                  const std::string &credential);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
