#include "server/PeltoHttpsServer.h"

#include "server/PeltoRequestHandler.h"
#include "PeltoWire.h"
#include "server/PeltoWireCrypto.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

const char *const PeltoHttpsServer::basePath = "/service/110/src";

namespace {

// Idle keep-alive connections each hold a worker and delay a stop; drop
// them after a few seconds. The client opens a connection per request.
constexpr time_t keepAliveSeconds = 5;
constexpr size_t workerThreads = 32;
constexpr size_t keepAliveRequests = 1000;
constexpr time_t readTimeoutSeconds = 10;
constexpr time_t writeTimeoutSeconds = 10;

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

void plain(httplib::Response &res, int status, const char *text)
{
    res.status = status;
    res.set_content(text, "text/plain");
}

} // namespace

PeltoHttpsServer::PeltoHttpsServer(PeltoRequestHandler &handler, const std::string &certFile,
                                   const std::string &keyFile, const std::string &credential,
                                   PeltoServerLimits limits)
    : handler(handler), credential(credential), limits(limits)
{
    if (!PeltoWireCrypto::init())
        return;
    server = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
    if (!server->is_valid())
        return;
    // Whatever the system's OpenSSL defaults are: nothing older than TLS 1.2.
    SSL_CTX_set_min_proto_version(server->ssl_context(), TLS1_2_VERSION);
    // Small replies must not wait for the peer's delayed ACK.
    server->set_tcp_nodelay(true);
    // The library's default would share the port with any other process
    // (SO_REUSEPORT); only allow a quick restart on the same port.
    server->set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server->new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
    server->set_keep_alive_max_count(keepAliveRequests);
    server->set_keep_alive_timeout(keepAliveSeconds);
    server->set_read_timeout(readTimeoutSeconds);
    server->set_write_timeout(writeTimeoutSeconds);
    server->set_payload_max_length(limits.maxBodyBytes);

    server->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        return preRoute(req, res) ? httplib::Server::HandlerResponse::Handled
                                  : httplib::Server::HandlerResponse::Unhandled;
    });
    for (const std::string &path : PeltoRequestHandler::endpoints()) {
        server->Post(std::string(basePath) + path,
                     [this](const httplib::Request &req, httplib::Response &res) { post(req, res); });
    }
    // The client takes any HTTP error for a network failure, so a body that
    // the HTTP layer refuses on an endpoint (too large, broken multipart
    // framing) is answered like every other refusal: 200 with a code.
    server->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &req,
                                                                      httplib::Response &res) {
        const std::string prefix = basePath;
        if ((res.status != 400 && res.status != 413) || req.path.size() <= prefix.size()
            || req.path.compare(0, prefix.size(), prefix) != 0
            || !PeltoRequestHandler::isEndpoint(req.path.substr(prefix.size())))
            return httplib::Server::HandlerResponse::Unhandled;
        const std::string reason = res.status == 413 ? "too large" : "form";
        res.status = 200;
        res.set_content(PeltoRequestHandler::refusal(req.path.substr(prefix.size()), PeltoWire::Code::ValidationError,
                                                     reason),
                        "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    }));
    server->set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        plain(res, 500, "internal error");
    });
}

PeltoHttpsServer::~PeltoHttpsServer()
{
    stop();
}

bool PeltoHttpsServer::isValid() const
{
    const size_t colon = credential.find(':');
    return server && server->is_valid() && colon != std::string::npos && colon > 0
        && colon + 1 < credential.size();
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
    if (!isValid() || !isLoopbackHost(host) || port < 0 || port > 65535)
        return -1;
    int bound_port = -1;
    if (port == 0) {
        bound_port = server->bind_to_any_port(host);
    } else if (server->bind_to_port(host, port)) {
        bound_port = port;
    }
    if (bound_port > 0)
        bound = true;
    return bound_port > 0 ? bound_port : -1;
}

bool PeltoHttpsServer::run()
{
    if (!bound)
        return false;
    return server->listen_after_bind();
}

void PeltoHttpsServer::start()
{
    if (!bound || thread.joinable())
        return;
    thread = std::thread([this] { server->listen_after_bind(); });
}

void PeltoHttpsServer::stop()
{
    if (server)
        server->stop();
    if (thread.joinable())
        thread.join();
}

bool PeltoHttpsServer::preRoute(const httplib::Request &req, httplib::Response &res)
{
    // Everything here runs before the body is read, so a caller without the
    // credential never gets to upload anything.
    const std::string prefix = basePath;
    const bool known = req.path.size() > prefix.size() && req.path.compare(0, prefix.size(), prefix) == 0
        && PeltoRequestHandler::isEndpoint(req.path.substr(prefix.size()));
    if (!credentialMatches(req.get_header_value("Authorization"), credential)) {
        res.set_header("WWW-Authenticate", "Basic realm=\"pelto\"");
        res.set_header("Connection", "close");
        plain(res, 401, "unauthorized");
        return true;
    }
    if (!known) {
        res.set_header("Connection", "close");
        plain(res, 404, "not found");
        return true;
    }
    if (req.method != "POST") {
        res.set_header("Connection", "close");
        res.set_header("Allow", "POST");
        plain(res, 405, "method not allowed");
        return true;
    }
    return false;
}

void PeltoHttpsServer::refuse(httplib::Response &res, const std::string &endpoint, int code)
{
    res.status = 200;
    res.set_content(PeltoRequestHandler::refusal(endpoint, code), "text/plain");
}

void PeltoHttpsServer::post(const httplib::Request &req, httplib::Response &res)
{
    PeltoServerRequest request;
    request.endpoint = req.path.substr(std::strlen(basePath));
    if (!req.is_multipart_form_data()) {
        refuse(res, request.endpoint, PeltoWire::Code::ValidationError);
        return;
    }
    for (const auto &entry : req.files) {
        const httplib::MultipartFormData &part = entry.second;
        std::string *target = nullptr;
        bool *present = nullptr;
        size_t limit = 0;
        if (part.name == "json_secure") {
            target = &request.jsonSecure;
            present = &request.hasJsonSecure;
            limit = limits.maxJsonSecureBytes;
        } else if (part.name == "json_id") {
            target = &request.jsonId;
            present = &request.hasJsonId;
            limit = limits.maxJsonIdBytes;
        } else if (part.name == "blob") {
            target = &request.blob;
            present = &request.hasBlob;
            limit = limits.maxBlobBytes;
        } else {
            // An unknown field means a client we do not speak with.
            refuse(res, request.endpoint, PeltoWire::Code::ValidationError);
            return;
        }
        if (*present || part.content.size() > limit) {
            refuse(res, request.endpoint, PeltoWire::Code::ValidationError);
            return;
        }
        *present = true;
        *target = part.content;
    }
    res.status = 200;
    std::string reply = handler.handle(request);
    // A downloaded message is the stored body itself; everything else is text.
    const bool binary = reply.compare(0, 4, "PEM1") == 0;
    res.set_content(std::move(reply), binary ? "application/octet-stream" : "text/plain");
}
