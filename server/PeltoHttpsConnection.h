#pragma once
// One accepted connection of PeltoHttpsServer, from the TLS handshake to the
// close: reads each request head and streams its body into a form reader,
// hands the whole form to a worker and writes the reply. Every phase runs
// under its own deadline. Lives on its own strand of the server's I/O
// threads; workers reach it only by posting to that strand.

#include "server/PeltoFormReader.h"
#include "server/PeltoServerRequest.h"
#include "server/PeltoServerWorkers.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class PeltoRequestHandler;

// What every connection of one server shares.
struct PeltoHttpsShared {
    PeltoRequestHandler &handler;
    boost::asio::ssl::context &tls;
    std::string credential;
    PeltoServerLimits limits;
    PeltoServerDeadlines deadlines;
    std::string spoolDir;
    PeltoServerWorkers &workers;       // small forms
    PeltoServerWorkers &bigWorkers;    // forms with a spooled blob: few at a time bound the memory
    std::atomic<int> &open;
};

class PeltoHttpsConnection : public std::enable_shared_from_this<PeltoHttpsConnection> {
public:
    PeltoHttpsConnection(boost::asio::ip::tcp::socket socket, PeltoHttpsShared &shared);
    ~PeltoHttpsConnection();

    void start();

private:
    using Stream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
    using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;
    using Clock = std::chrono::steady_clock;

    void onHandshake(boost::beast::error_code ec);
    void awaitRequest();
    void readHead();
    void onHead(boost::beast::error_code ec);
    void readBody();
    void onBody(boost::beast::error_code ec);
    void process();
    void reply(int status, std::string body, const char *contentType, bool keepAlive);
    void refuseAndClose(int status, std::string body);
    void onWritten(boost::beast::error_code ec, bool keepAlive);
    void drain();
    void drainMore();
    void close();

    Stream stream;
    PeltoHttpsShared &shared;
    boost::beast::flat_buffer buffer;
    std::optional<Parser> parser;
    std::unique_ptr<PeltoFormReader> form;
    std::string endpoint;
    Response response;
    std::unique_ptr<char[]> chunk;
    Clock::time_point bodyDeadline;
    std::uint64_t bodyBytes = 0;
    int requests = 0;
    bool discardBody = false;      // the body is read away, then answered with code 9
    std::string discardReason;
};
