#pragma once
// One client connection to the loopback server driven byte by byte: plain
// TCP, optionally TLS on top (OpenSSL, verifying the server against the
// given context). For tests and benchmarks that play slow, idle or
// oversized clients. Blocking; used from one thread at a time.

#include <functional>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

class PeltoTestRawClient {
public:
    // A client context that trusts only caFile; free it with SSL_CTX_free.
    static SSL_CTX *newContext(const std::string &caFile);
    // Raises this process's open-file limit as far as allowed; the limit.
    static long raiseFileLimit();

    PeltoTestRawClient(SSL_CTX *ctx, int port, bool withTls);
    ~PeltoTestRawClient();
    PeltoTestRawClient(const PeltoTestRawClient &) = delete;
    PeltoTestRawClient &operator=(const PeltoTestRawClient &) = delete;

    bool isConnected() const { return connected; }
    bool send(const std::string &bytes);
    bool send(const char *data, std::size_t size);
    // Whether the server has closed its end (waits at most waitMs).
    bool closedByServer(int waitMs);
    // Reads until the server closes or waitMs pass.
    std::string readAll(int waitMs);
    // Reads one HTTP/1.1 reply with a Content-Length (waits at most waitMs).
    std::string readReply(int waitMs);

    // "POST path" head with the Basic credential and a multipart body of
    // this length (boundary "XyZ").
    static std::string formHead(const std::string &path, const std::string &credential, std::size_t contentLength,
                                bool keepAlive = true);

private:
    // Reads until `complete` holds for what was read, the server closes, or
    // waitMs pass.
    std::string readUntil(int waitMs, const std::function<bool(const std::string &)> &complete);

    int fd = -1;
    SSL *ssl = nullptr;
    bool connected = false;
};
