#pragma once
// HTTPS front of the loopback messaging server: TLS, the HTTP Basic check,
// the endpoint paths, multipart form fields and size limits. Everything an
// endpoint means is left to PeltoRequestHandler.

#include "server/PeltoServerRequest.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}
class PeltoRequestHandler;

class PeltoHttpsServer {
public:
    static const char *const basePath;   // "/service/110/src"

    PeltoHttpsServer(PeltoRequestHandler &handler, const std::string &certFile,
                     const std::string &keyFile, const std::string &credential,
                     PeltoServerLimits limits = PeltoServerLimits());
    ~PeltoHttpsServer();

    PeltoHttpsServer(const PeltoHttpsServer &) = delete;
    PeltoHttpsServer &operator=(const PeltoHttpsServer &) = delete;

    // False when the certificate or key could not be loaded, or the
    // credential is not "user:password".
    bool isValid() const;

    // Binds a loopback address; port 0 picks a free port. Returns the bound
    // port, or -1 (not loopback, address in use, invalid server).
    int bind(const std::string &host, int port);

    // Serves until stop(); returns false when it could not serve.
    bool run();
    // Serves from a thread of its own (for tests and benchmarks).
    void start();
    void stop();

    static bool isLoopbackHost(const std::string &host);
    // Checks an Authorization header value against the credential in
    // constant time.
    static bool credentialMatches(const std::string &authorization,
                                  const std::string &credential);

private:
    bool preRoute(const httplib::Request &req, httplib::Response &res);
    void post(const httplib::Request &req, httplib::Response &res);
    void refuse(httplib::Response &res, const std::string &endpoint, int code);

    PeltoRequestHandler &handler;
    std::string credential;
    PeltoServerLimits limits;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    std::atomic<bool> bound{false};
};
