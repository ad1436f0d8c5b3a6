/*
 * Carries one client through asynchronous steps: handshake, head, body piece by piece, a worker,
 * the reply, then the next request or a drain and close. Each step starts one operation whose
 * handler holds a shared_ptr to the connection, so the object lives while something is pending.
 * The worker uses form and endpoint without a lock because no stream operation runs until its
 * answer is posted back. A request refused from its head or for its size ends the connection; one
 * with a bad form is read to its end, so the connection can stay open.
 */
#include "server/PeltoHttpsConnection.h"

#include "PeltoWire.h"
#include "server/PeltoHttpsServer.h"
#include "server/PeltoRequestHandler.h"

#include <boost/asio/post.hpp>

#include <cstring>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

namespace {

constexpr std::size_t chunkBytes = 64 * 1024;
constexpr std::size_t maxHeadBytes = 16 * 1024;
// process() compares this after the current request is counted, so the 1000th reply already
// announces the close.
constexpr int maxRequestsPerConnection = 1000;

// A path equal to the prefix is refused too, so a name given to isEndpoint() has at least one
// character. It includes a query string, since the target is not split.
bool isEndpointPath(const std::string &path, std::string &endpoint)
{
    const std::string prefix = PeltoWire::basePath;
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return false;
    endpoint = path.substr(prefix.size());
    return PeltoRequestHandler::isEndpoint(endpoint);
}

} // namespace

PeltoHttpsConnection::PeltoHttpsConnection(net::ip::tcp::socket socket, PeltoHttpsShared &shared)
    : stream(std::move(socket), shared.tls), shared(shared)
{
    ++shared.open;
}

PeltoHttpsConnection::~PeltoHttpsConnection()
{
    --shared.open;
}

void PeltoHttpsConnection::start()
{
    beast::error_code ignored;
    // Small replies must not wait for the peer's delayed ACK.
    beast::get_lowest_layer(stream).socket().set_option(net::ip::tcp::no_delay(true), ignored);
    beast::get_lowest_layer(stream).expires_after(shared.deadlines.handshake);
    // shared_from_this() needs an owning shared_ptr, which does not exist yet in the constructor;
    // hence a separate start().
    stream.async_handshake(net::ssl::stream_base::server,
                           [self = shared_from_this()](beast::error_code ec) { self->onHandshake(ec); });
}

void PeltoHttpsConnection::onHandshake(beast::error_code ec)
{
    if (ec)
        return close();
    readHead();
}

// Beast may read past the end of a body, so the next request can already lie in buffer. It is
// parsed at once, as waiting for new bytes could idle out with a request in hand.
void PeltoHttpsConnection::awaitRequest()
{
    // Between requests only the idle deadline runs; the head's own deadline
    // starts with its first byte.
    if (buffer.size() > 0)
        return readHead();
    beast::get_lowest_layer(stream).expires_after(shared.deadlines.idle);
    stream.async_read_some(buffer.prepare(4096),
                           [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                               if (ec)
                                   return self->close();
                               self->buffer.commit(n);
                               self->readHead();
                           });
}

void PeltoHttpsConnection::readHead()
{
    parser.emplace();
    parser->header_limit(maxHeadBytes);
    // Beast's own limit would surface as a read error, on which the connection closes without a
    // reply. onBody() counts instead, so that a too large body still gets its refusal.
    parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    form.reset();
    discardBody = false;
    discardReason.clear();
    bodyBytes = 0;
    beast::get_lowest_layer(stream).expires_after(shared.deadlines.headers);
    http::async_read_header(stream, buffer, *parser,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHead(ec); });
}

void PeltoHttpsConnection::onHead(beast::error_code ec)
{
    if (ec)
        return close();
    ++requests;
    const auto &head = parser->get();
    const std::string path(head.target());
    // Everything here runs before the body is read, so a caller without the
    // credential never gets to upload anything.
    if (!PeltoHttpsServer::credentialMatches(std::string(head[http::field::authorization]), shared.credential)) {
        response = Response();
        response.set(http::field::www_authenticate, "Basic realm=\"pelto\"");
        return refuseAndClose(401, "unauthorized");
    }
    if (!isEndpointPath(path, endpoint))
        return refuseAndClose(404, "not found");
    if (head.method() != http::verb::post) {
        response = Response();
        response.set(http::field::allow, "POST");
        return refuseAndClose(405, "method not allowed");
    }
    // The client takes any HTTP error for a network failure, so a form the
    // HTTP layer refuses on an endpoint is answered like every other
    // refusal: 200 with a code.
    const auto declared = parser->content_length();
    // A chunked body declares no length and passes here; onBody() catches it by counting.
    if (declared && *declared > shared.limits.maxBodyBytes) {
        response = Response();
        return refuseAndClose(200, PeltoRequestHandler::refusal(endpoint, PeltoWire::Code::ValidationError, "too large"));
    }
    const std::string boundary = PeltoFormReader::boundaryOf(std::string(head[http::field::content_type]));
    if (boundary.empty()) {
        discardBody = true;
        discardReason = "form";
    } else {
        form = std::make_unique<PeltoFormReader>(boundary, shared.limits, shared.spoolDir);
    }
    if (!chunk)
        chunk.reset(new char[chunkBytes]);
    // Fixed once for the whole body, while the progress deadline starts anew with each read. With
    // 10 s for progress and 60 s in all, a read begun at second 55 ends at second 60, not 65.
    bodyDeadline = Clock::now() + shared.deadlines.body;
    readBody();
}

void PeltoHttpsConnection::readBody()
{
    if (parser->is_done())
        return process();
    auto &body = parser->get().body();
    body.data = chunk.get();
    body.size = chunkBytes;
    const auto progress = Clock::now() + shared.deadlines.bodyProgress;
    beast::get_lowest_layer(stream).expires_at(std::min(progress, bodyDeadline));
    http::async_read(stream, buffer, *parser,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onBody(ec); });
}

void PeltoHttpsConnection::onBody(beast::error_code ec)
{
    // The chunk is full and more of the body is to come, which is the normal end of a read here.
    if (ec == http::error::need_buffer)
        ec = {};
    if (ec)
        return close();
    // size is now the room left: with 1536 bytes free, 65536 - 1536 = 64000 arrived. The total is
    // tested before feed(), so the form gets no piece that passes the limit.
    const std::size_t got = chunkBytes - parser->get().body().size;
    bodyBytes += got;
    if (bodyBytes > shared.limits.maxBodyBytes) {
        // A chunked body that grew past the limit.
        response = Response();
        return refuseAndClose(200, PeltoRequestHandler::refusal(endpoint, PeltoWire::Code::ValidationError, "too large"));
    }
    if (form && !discardBody)
        form->feed(chunk.get(), got);
    readBody();
}

void PeltoHttpsConnection::process()
{
    beast::get_lowest_layer(stream).expires_never();
    const bool keepAlive = parser->get().keep_alive() && requests < maxRequestsPerConnection;
    if (discardBody || !form || !form->isComplete()) {
        // A body that ended before the closing boundary, an empty one included, has neither reason
        // set and is answered with "form".
        const std::string reason = !discardReason.empty() ? discardReason
            : (form && form->failed()) ? form->failure() : std::string("form");
        response = Response();
        return reply(200, PeltoRequestHandler::refusal(endpoint, PeltoWire::Code::ValidationError, reason),
                     "text/plain", keepAlive);
    }
    PeltoServerWorkers &pool = form->isSpooled() ? shared.bigWorkers : shared.workers;
    net::post(pool.executor(), [self = shared_from_this(), keepAlive] {
        PeltoServerRequest request;
        request.endpoint = self->endpoint;
        std::string answer;
        if (!self->form->takeInto(request))
            answer = PeltoRequestHandler::refusal(self->endpoint, PeltoWire::Code::DatabaseError);
        else
            answer = self->shared.handler.handle(request);
        // Released before the answer is posted, so a big blob is gone when this worker takes its
        // next form, not only after the reply is written.
        self->form.reset();
        request = PeltoServerRequest();
        // A downloaded message is the stored body itself; everything else is text.
        const bool binary = answer.compare(0, 4, "PEM1") == 0;
        net::post(self->stream.get_executor(), [self, keepAlive, binary, answer = std::move(answer)]() mutable {
            self->response = Response();
            self->reply(200, std::move(answer), binary ? "application/octet-stream" : "text/plain", keepAlive);
        });
    });
}

void PeltoHttpsConnection::reply(int status, std::string body, const char *contentType, bool keepAlive)
{
    response.result(status);
    response.version(11);
    response.set(http::field::content_type, contentType);
    response.body() = std::move(body);
    response.keep_alive(keepAlive);
    // Content-Length is taken from the body, so this comes after the body is set. The response is
    // a member because async_write refers to it until it completes.
    response.prepare_payload();
    beast::get_lowest_layer(stream).expires_after(shared.deadlines.write);
    http::async_write(stream, response, [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
        self->onWritten(ec, keepAlive);
    });
}

void PeltoHttpsConnection::refuseAndClose(int status, std::string body)
{
    // The unread rest of the body would otherwise be parsed as the next request.
    reply(status, std::move(body), "text/plain", false);
}

void PeltoHttpsConnection::onWritten(beast::error_code ec, bool keepAlive)
{
    response = Response();
    if (ec)
        return close();
    if (keepAlive)
        return awaitRequest();
    drain();
}

void PeltoHttpsConnection::drain()
{
    // What the client still sends of a refused body is read and dropped for
    // a moment, so that closing does not reset the connection before the
    // client has read the reply.
    if (!chunk)
        chunk.reset(new char[chunkBytes]);
    // Set once and not renewed by drainMore(), so a client that keeps sending cannot hold the
    // connection past it.
    beast::get_lowest_layer(stream).expires_after(shared.deadlines.drain);
    buffer.consume(buffer.size());
    drainMore();
}

void PeltoHttpsConnection::drainMore()
{
    stream.async_read_some(net::buffer(chunk.get(), chunkBytes),
                           [self = shared_from_this()](beast::error_code ec, std::size_t) {
                               if (ec)
                                   return self->close();
                               self->drainMore();
                           });
}

void PeltoHttpsConnection::close()
{
    beast::error_code ignored;
    // Errors are ignored: after a timeout Beast has already closed the socket. No new operation is
    // started, so the connection goes away with the calling handler.
    beast::get_lowest_layer(stream).socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream).close();
}
