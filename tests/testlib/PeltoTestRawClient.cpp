/*
 * Opens a blocking loopback socket, with a TLS handshake on top if asked, and gives tests direct
 * control over which bytes go out and when. A failed connect or handshake leaves the object usable
 * but not connected, and send() then returns false. The reading methods share one loop that
 * differs only in its test for being complete.
 */
#include "testlib/PeltoTestRawClient.h"

#include <QByteArray>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

SSL_CTX *PeltoTestRawClient::newContext(const std::string &caFile)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx)
        return nullptr;
    if (SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    return ctx;
}

// Lifts the soft limit to the hard one, then reads it back, so the result is what holds even if
// the change was refused; 0 means the limit could not be read.
long PeltoTestRawClient::raiseFileLimit()
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
    return static_cast<long>(files.rlim_cur);
}

PeltoTestRawClient::PeltoTestRawClient(SSL_CTX *ctx, int port, bool withTls)
{
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return;
    int yes = 1;
    // Sends small writes at once instead of letting TCP gather them, which matters when a test
    // feeds a request in pieces.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (!withTls) {
        connected = true;
        return;
    }
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    connected = SSL_connect(ssl) == 1;
}

PeltoTestRawClient::~PeltoTestRawClient()
{
    // SSL_set_fd leaves the descriptor with the caller, so freeing the session does not close it.
    if (ssl)
        SSL_free(ssl);
    if (fd >= 0)
        ::close(fd);
}

bool PeltoTestRawClient::send(const std::string &bytes)
{
    return send(bytes.data(), bytes.size());
}

bool PeltoTestRawClient::send(const char *data, std::size_t size)
{
    if (!connected)
        return false;
    // MSG_NOSIGNAL makes a write to a closed peer fail here instead of ending the process with
    // SIGPIPE. A partial write counts as failure too.
    if (!ssl)
        return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    return SSL_write(ssl, data, static_cast<int>(size)) == static_cast<int>(size);
}

// Silence until waitMs counts as open. Data that arrives also counts as open, but up to 4096 bytes
// of it are consumed and lost to later reads.
bool PeltoTestRawClient::closedByServer(int waitMs)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0)
        return false;
    char buffer[4096];
    if (!ssl)
        return ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
    return SSL_read(ssl, buffer, sizeof buffer) <= 0;
}

// Reads through the TLS session only. On a timeout or close it returns whatever has come so far,
// so the caller must judge whether that is whole.
std::string PeltoTestRawClient::readUntil(int waitMs, const std::function<bool(const std::string &)> &complete)
{
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < end && !complete(out)) {
        pollfd p{fd, POLLIN, 0};
        // Bytes OpenSSL has already decrypted no longer make the socket readable, so they are
        // checked before polling. The 50 ms slices bound the overrun: with waitMs 120 and a silent
        // server, polls end near 50, 100 and 150.
        if (SSL_pending(ssl) == 0 && ::poll(&p, 1, 50) <= 0)
            continue;
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

std::string PeltoTestRawClient::readAll(int waitMs)
{
    return readUntil(waitMs, [](const std::string &) { return false; });
}

std::string PeltoTestRawClient::readReply(int waitMs)
{
    return readUntil(waitMs, [](const std::string &out) {
        const size_t headEnd = out.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return false;
        // The 16 below is the length of this header text. With headEnd 80 and a length of 5, the
        // reply is complete at 80 + 4 + 5 = 89 bytes. Without the header in the head, reading goes
        // on until close or timeout.
        const size_t at = out.find("Content-Length: ");
        return at != std::string::npos && at < headEnd
               && out.size() >= headEnd + 4 + std::strtoul(out.c_str() + at + 16, nullptr, 10);
    });
}

std::string PeltoTestRawClient::formHead(const std::string &path, const std::string &credential,
                                         std::size_t contentLength, bool keepAlive)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic "
        + QByteArray::fromStdString(credential).toBase64().toStdString()
        + "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " + std::to_string(contentLength)
        + (keepAlive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
}
