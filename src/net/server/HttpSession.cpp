/*
 * Serves one TCP connection. With TLS configured it first checks whether the client speaks TLS
 * and, if so, runs the handshake; it then loops: read a request head, read its body, answer, and
 * either wait for the next request or end the connection. Every asynchronous handler holds the
 * session through shared_from_this, and the deadline on the lowest layer is set again before each
 * step. A head goes one of three ways: "/ws" to the live channel, POST /file/upload to a streamed
 * multipart read, and anything else to a body read whole within the shared byte budget and passed
 * to the routes. Work that must run on the main thread is posted there, and its answer is posted
 * back to the I/O context. An answer is a string or a file, written piece by piece and logged
 * once.
 */
#include "HttpSession.h"

#include "FileWindow.h"
#include "LiveChannel.h"
#include "ServerContext.h"
#include "UploadSink.h"
#include "data/AppException.h"

#include <QDateTime>
#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>
#include <chrono>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using boost::system::error_code;

namespace {

// kIdleTimeout bounds the idle wait between requests, the 100 Continue write and each piece of a
// response. kHeadLimit caps a head and the size of each idle read. kJsonBodyLimit caps a body that
// is read whole. kUploadChunk sizes each upload read.
constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr std::size_t kHeadLimit = 16 * 1024;
constexpr std::uint64_t kJsonBodyLimit = 16 * 1024 * 1024;
constexpr std::size_t kUploadChunk = 64 * 1024;

const std::string kTextType = "text/plain; charset=utf-8";

// The local time of the request log, to the millisecond. The local date and time of a second are worked out
// once: turning every request's time into local time would cost more than the rest of a small request.
QString arrivalTime()
{
    // A cache per thread: for now = 12005 ms, second is 12 and the suffix is "005", padded to
    // three digits.
    thread_local qint64 second = -1;
    thread_local QString prefix;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now / 1000 != second) {
        second = now / 1000;
        prefix = QDateTime::fromSecsSinceEpoch(second).toString(Qt::ISODate) + QLatin1Char('.');
    }
    return prefix + QStringLiteral("%1").arg(now % 1000, 3, 10, QLatin1Char('0'));
}

std::string_view view(beast::string_view s)
{
    return { s.data(), s.size() };
}

QString textOf(beast::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

} // namespace

// The connection starts as a plain stream; a TLS stream replaces it after detection.
HttpSession::HttpSession(net::ip::tcp::socket socket, ServerContext& context)
    : m_context(context)
    , m_stream(std::in_place_index<0>, std::move(socket))
{
}

HttpSession::~HttpSession()
{
    // A sink still present means the upload did not finish, so its current part is abandoned.
    if (m_sink)
        m_sink->abandonPart();
}

void HttpSession::run()
{
    error_code ec;
    // The peer's address is read once, for the routes; on an error it stays empty.
    const auto remote = lowestLayer(m_stream).socket().remote_endpoint(ec);
    if (!ec)
        m_remote = remote.address().to_string();
    // With TLS configured, the first bytes decide the protocol; a plain client on this port is
    // sent to toTls.
    if (m_context.tls)
        detect();
    else
        readHead();
}

void HttpSession::detect()
{
    lowestLayer(m_stream).expires_after(m_context.limits.headDeadline);
    // The detected bytes stay in m_buffer: they start the handshake or, for a plain client, the
    // request head.
    beast::async_detect_ssl(std::get<PlainStream>(m_stream), m_buffer,
                            [self = shared_from_this()](error_code ec, bool isTls) {
                                if (ec) {
                                    self->closeSocket();
                                    return;
                                }
                                if (!isTls) {
                                    // The flag makes onHead answer with toTls once the head is
                                    // read.
                                    self->m_plainOnTlsPort = true;
                                    self->readHead();
                                    return;
                                }
                                self->handshake();
                            });
}

void HttpSession::handshake()
{
    // After this the variant holds the TLS stream, so every later std::visit reads and writes
    // through TLS.
    PlainStream plain = std::move(std::get<PlainStream>(m_stream));
    m_stream.emplace<TlsStream>(std::move(plain), *m_context.tls);
    auto& stream = std::get<TlsStream>(m_stream);
    lowestLayer(m_stream).expires_after(m_context.limits.headDeadline);
    // The bytes the detection read are the start of the handshake. (The handler takes the byte count as a
    // pack: Beast 1.81 checks a buffered handshake's handler against the unbuffered signature too.)
    stream.async_handshake(net::ssl::stream_base::server, m_buffer.data(),
                           [self = shared_from_this()](error_code ec, auto... used) {
                               if (ec) {
                                   self->closeSocket(); // a client that does not trust us, or no TLS at all
                                   return;
                               }
                               // The fold adds up the pack (zero or one count), dropping the
                               // handshake bytes and keeping any request bytes behind them.
                               self->m_buffer.consume((std::size_t(used) + ... + 0));
                               self->readHead();
                           });
}

// Closes the socket at once, without a TLS shutdown or a TCP shutdown.
void HttpSession::close()
{
    error_code ignored;
    lowestLayer(m_stream).socket().close(ignored);
}

void HttpSession::endConnection()
{
    // A plain connection just closes; a TLS one first sends close_notify.
    auto* tls = std::get_if<TlsStream>(&m_stream);
    if (!tls) {
        closeSocket();
        return;
    }
    // The close_notify tells the client that the answer is whole; it is not waited for long.
    lowestLayer(m_stream).expires_after(std::chrono::seconds(2));
    // The socket is closed whether the shutdown succeeded, failed or timed out.
    tls->async_shutdown([self = shared_from_this()](error_code) { self->closeSocket(); });
}

void HttpSession::closeSocket()
{
    error_code ignored;
    lowestLayer(m_stream).socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    lowestLayer(m_stream).socket().close(ignored);
}

void HttpSession::readHead()
{
    // A fresh head parser for each request, and every piece of per-request state is cleared, so
    // nothing of the previous request carries over.
    m_head.emplace();
    m_head->header_limit(kHeadLimit);
    m_head->body_limit(boost::none); // each route sets its own once the head is known
    m_body.reset();
    m_bodyTicket.reset();
    m_upload.reset();
    m_multipart.reset();
    m_sink.reset();
    m_target.reset();
    // The head deadline starts here, and for a kept connection only once its first byte has
    // arrived.
    lowestLayer(m_stream).expires_after(m_context.limits.headDeadline);
    std::visit(
        [this](auto& stream) {
            http::async_read_header(stream, m_buffer, *m_head,
                                    [self = shared_from_this()](error_code ec, std::size_t) { self->onHead(ec); });
        },
        m_stream);
}

// A kept connection may idle between requests; the next head's deadline starts with its first byte.
void HttpSession::awaitNextRequest()
{
    m_body.reset(); // nor is the last body held meanwhile
    m_bodyTicket.reset();
    // Bytes already buffered (a pipelined request) go straight to readHead, without an idle wait.
    if (m_buffer.size() > 0) {
        readHead();
        return;
    }
    lowestLayer(m_stream).expires_after(kIdleTimeout);
    std::visit(
        [this](auto& stream) {
            stream.async_read_some(m_buffer.prepare(kHeadLimit),
                                   [self = shared_from_this()](error_code ec, std::size_t n) {
                                       // The bytes are committed before the error is checked.
                                       self->m_buffer.commit(n);
                                       if (ec) {
                                           self->closeSocket();
                                           return;
                                       }
                                       self->readHead();
                                   });
        },
        m_stream);
}

void HttpSession::onHead(error_code ec)
{
    // A client that left, was cut off or timed out is closed quietly, without an answer or a log
    // line.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted
        || ec == net::error::connection_reset || ec == net::error::eof || ec == net::ssl::error::stream_truncated
        || !lowestLayer(m_stream).socket().is_open()) {
        closeSocket();
        return;
    }
    // Keep-alive stays off until the head is known to be good, so every early error answer also
    // ends the connection.
    m_keepAlive = false;
    // The log's time and duration start once the head has arrived, leaving out any idle wait
    // before it.
    m_arrived = arrivalTime();
    m_took.start();
    if (ec == http::error::header_limit) {
        ServerContext::log(
            QStringLiteral("%1\t-\t-\t[413]\ta request head over %2 bytes").arg(m_arrived).arg(kHeadLimit));
        answer({ 413, "Payload Too Large", { { "Content-Type", kTextType } } });
        return;
    }
    if (ec) {
        badRequest(QString::fromStdString(ec.message()));
        return;
    }
    const auto& head = m_head->get();
    // An unreadable target gets a 400 whose log line shows only the redacted target.
    m_target = RequestTarget::parse(view(head.target()));
    if (!m_target) {
        badRequest(QStringLiteral("unreadable request target ") + RequestTarget::redacted(view(head.target())));
        return;
    }
    m_keepAlive = head.keep_alive();
    m_keyText = RequestTarget::keyText(view(head[http::field::host]), secure());
    // A plain request on the TLS port is answered by toTls before any routing or body read, and
    // the connection closes.
    if (m_plainOnTlsPort) {
        m_keepAlive = false;
        answer(toTls());
        return;
    }
    if (m_target->rawPath() == "/ws") {
        liveChannel();
        return;
    }
    // Only POST /file/upload streams its body; every other request reads it whole.
    const bool isUpload = head.method() == http::verb::post && m_target->path() == QLatin1String("/file/upload");
    auto proceed = [self = shared_from_this(), isUpload] {
        if (isUpload)
            self->upload();
        else
            self->readWholeBody();
    };
    // Compared without regard to case; without the header, the body is read at once.
    if (!beast::iequals(head[http::field::expect], "100-continue")) {
        proceed();
        return;
    }
    // A client that waits for leave to send its body (curl does for bigger ones) gets it at once.
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    lowestLayer(m_stream).expires_after(kIdleTimeout);
    std::visit(
        [this, proceed](auto& stream) {
            net::async_write(stream, net::buffer(kContinue),
                             [self = shared_from_this(), proceed](error_code ec, std::size_t) {
                                 if (ec) {
                                     self->closeSocket();
                                     return;
                                 }
                                 proceed();
                             });
        },
        m_stream);
}

void HttpSession::readWholeBody()
{
    // The body parser takes over the head parser and its state.
    m_body.emplace(std::move(*m_head));
    m_body->body_limit(kJsonBodyLimit);
    // The head was read without a limit; a declared length is checked here, a chunked body while it comes.
    if (m_body->content_length() && *m_body->content_length() > kJsonBodyLimit) {
        // A declared body over the limit is refused before it is read or reserved, and the
        // connection closes.
        onBody(http::error::body_limit);
        return;
    }
    // Reserves the declared length, kJsonBodyLimit for a chunked body of unknown size, or 0 for no
    // body. With 10 MiB held and a budget of 12 MiB, a 3 MiB body gets 503. The ticket is held
    // until the next request begins.
    m_bodyTicket = m_context.bodies.reserve(m_body->content_length().value_or(m_body->chunked() ? kJsonBodyLimit : 0),
                                            m_context.limits.bodyBudget);
    if (!m_bodyTicket) {
        // The body is left unread, so the connection cannot be reused.
        m_keepAlive = false;
        ServerContext::log(QStringLiteral("%1\t-\t%2\t[503]\t%3")
                               .arg(m_arrived, textOf(m_body->get().method_string()), m_target->logged()));
        answer({ 503, "Service Unavailable", { { "Content-Type", kTextType } } });
        return;
    }
    readBodySome();
}

// Piece by piece, so that the deadline is one of progress: a big body on a slow line goes on as long as it moves.
void HttpSession::readBodySome()
{
    // Checked before any read, so a request with no body is dispatched at once.
    if (m_body->is_done()) {
        onBody({});
        return;
    }
    // The stall deadline starts again for each piece.
    lowestLayer(m_stream).expires_after(m_context.limits.bodyStall);
    std::visit(
        [this](auto& stream) {
            http::async_read_some(stream, m_buffer, *m_body, [self = shared_from_this()](error_code ec, std::size_t) {
                if (ec)
                    self->onBody(ec);
                else
                    self->readBodySome();
            });
        },
        m_stream);
}

void HttpSession::badRequest(const QString& why)
{
    // A malformed request always ends the connection after its answer.
    m_keepAlive = false;
    ServerContext::log(QStringLiteral("%1\t-\t-\t[400]\tBad Request: %2").arg(m_arrived, why));
    answer({ 400, "Bad Request", { { "Content-Type", "text/plain" } } });
}

void HttpSession::onBody(error_code ec)
{
    // Also reached when a chunked body passes 16 MiB as it arrives.
    if (ec == http::error::body_limit) {
        m_keepAlive = false;
        ServerContext::log(QStringLiteral("%1\t-\t%2\t[413]\t%3")
                               .arg(m_arrived, textOf(m_body->get().method_string()), m_target->logged()));
        answer({ 413, "Payload Too Large", { { "Content-Type", kTextType } } });
        return;
    }
    // Timeouts and broken connections end quietly, without an answer.
    if (ec == beast::error::timeout || ec == http::error::partial_message || ec == net::error::operation_aborted
        || ec == net::error::connection_reset || ec == http::error::end_of_stream) {
        closeSocket();
        return;
    }
    if (ec) {
        badRequest(QString::fromStdString(ec.message()));
        return;
    }
    dispatch();
}

// The head comes from whichever parser holds it: the body parser, the upload parser, or else the
// head parser, as for the live channel and errors.
const http::request_header<>& HttpSession::head() const
{
    if (m_body)
        return m_body->get();
    if (m_upload)
        return m_upload->get();
    return m_head->get();
}

Routes::Request HttpSession::request() const
{
    // A view into the parser's string, valid only while m_body lives; awaitNextRequest and
    // readHead reset it.
    const std::string_view body = m_body ? std::string_view(m_body->get().body()) : std::string_view();
    return { head(), *m_target, body, m_remote, m_keyText };
}

void HttpSession::dispatch()
{
    // The routes either answer at once or hand back work for the main thread.
    auto outcome = m_context.routes.handle(request());
    if (auto* work = std::get_if<Routes::MainWork>(&outcome)) {
        later(std::move(*work));
        return;
    }
    answer(std::move(std::get<Routes::Answer>(outcome)));
}

void HttpSession::later(Routes::MainWork work)
{
    auto self = shared_from_this();
    // The waiting set holds the session while the main thread works; the entry is erased once the
    // answer comes back.
    m_context.waiting.insert(self);
    std::weak_ptr<HttpSession> weak = self;
    // The answer may come after the server is gone (an archive still being written at the end).
    std::weak_ptr<ServerContext> server = m_context.weak_from_this();
    const QString keyText = m_keyText;
    // done holds weak pointers only, so work that finishes after the session or the server is gone
    // does nothing.
    Routes::Done done = [weak, server](Routes::Finish finish) {
        const auto context = server.lock();
        if (!context)
            return;
        // finish runs on the I/O context, the thread that owns the session.
        net::post(context->ioc, [weak, finish = std::move(finish)] {
            auto session = weak.lock();
            if (!session)
                return;
            session->m_context.waiting.erase(session);
            // If the client has gone, the answer is dropped.
            if (!lowestLayer(session->m_stream).socket().is_open())
                return;
            Routes::Answer answer;
            try {
                // An exception from finish becomes a failure answer instead of escaping the
                // handler.
                answer = finish();
            } catch (const std::exception& e) {
                answer = Routes::failure(session->m_keyText, QString::fromUtf8(e.what()), true);
            }
            session->answer(std::move(answer));
        });
    };
    // An exception thrown by work itself on the main thread is reported through done, the same
    // path as a finish that fails.
    m_context.onMain([work = std::move(work), done, keyText] {
        try {
            work(done);
        } catch (const std::exception& e) {
            const QString error = QString::fromUtf8(e.what());
            done([keyText, error] { return Routes::failure(keyText, error, true); });
        }
    });
}

void HttpSession::upload()
{
    // The upload parser takes over the head; its body is a buffer that is pointed at m_chunk for
    // each read.
    m_upload.emplace(std::move(*m_head));
    m_upload->body_limit(boost::none); // each part is held to its own limit instead
    // The routes decide before any body byte is read. A refusal answers at once, and the
    // connection closes because the body stays unread.
    auto begun = m_context.routes.beginUpload(request());
    if (auto* refused = std::get_if<Routes::Answer>(&begun)) {
        m_keepAlive = false; // the body is not read: the connection ends with the answer
        answer(std::move(*refused));
        return;
    }
    // Otherwise begun holds the string the multipart parser is built with.
    m_multipart.emplace(std::get<std::string>(begun));
    m_sink = std::make_unique<UploadSink>(m_context.dataDirectory);
    m_chunk.resize(kUploadChunk);
    readUpload();
}

void HttpSession::readUpload()
{
    // data and size are pointed at the whole chunk before every read; the parser lowers size as it
    // fills it.
    auto& body = m_upload->get().body();
    body.data = m_chunk.data();
    body.size = m_chunk.size();
    lowestLayer(m_stream).expires_after(m_context.limits.bodyStall);
    std::visit([this](auto& stream) { http::async_read(stream, m_buffer, *m_upload, uploadRead()); }, m_stream);
}

std::function<void(error_code, std::size_t)> HttpSession::uploadRead()
{
    return [self = shared_from_this()](error_code ec, std::size_t) {
        // need_buffer only means the chunk is full: its bytes are fed on, and reading goes on.
        if (ec == http::error::need_buffer)
            ec = {};
        if (ec) {
            if (self->m_sink)
                self->m_sink->abandonPart();
            self->closeSocket();
            return;
        }
        // Bytes filled this time: with a 65536-byte chunk and 1000 bytes left, got is 64536.
        const std::size_t got = self->m_chunk.size() - self->m_upload->get().body().size;
        self->m_keepAlive = false; // until the body has been read whole
        try {
            self->m_multipart->feed(std::string_view(self->m_chunk.data(), got), *self->m_sink);
            if (!self->m_upload->is_done()) {
                self->readUpload();
                return;
            }
            // The sink is dropped before the routes are told, so the destructor has nothing left
            // to abandon.
            self->m_multipart->finish();
            self->m_keepAlive = self->m_upload->get().keep_alive();
            self->m_sink.reset();
            self->answer(self->m_context.routes.uploaded(self->request()));
        } catch (const MultipartParser::Error& e) {
            self->m_sink->abandonPart();
            // A part over its limit gets a 413 with CORS headers; routed makes it show in the log.
            if (e.kind == MultipartParser::Error::TooLarge) {
                Routes::Answer tooLarge { 413, "Payload Too Large", { { "Content-Type", kTextType } } };
                tooLarge.routed = true;
                Routes::addCors(self->m_keyText, tooLarge);
                self->answer(std::move(tooLarge));
                return;
            }
            self->answer(Routes::failure(self->m_keyText, QString::fromUtf8(e.what()), true));
        } catch (const std::exception& e) {
            self->m_sink->abandonPart();
            self->answer(Routes::failure(self->m_keyText, QString::fromUtf8(e.what()), true));
        }
    };
}

void HttpSession::liveChannel()
{
    // The general refusal is checked first, then whether this request may open a live channel.
    if (auto refused = m_context.routes.refusal(request())) {
        m_keepAlive = false;
        answer(std::move(*refused));
        return;
    }
    if (!m_context.routes.admitsLiveChannel(request())) {
        // Refused before any upgrade: a plain answer, as every other protected route gives.
        m_body.emplace(std::move(*m_head));
        // The refused request's body is read before the answer, so the kept connection can serve
        // another request.
        m_body->body_limit(kJsonBodyLimit);
        lowestLayer(m_stream).expires_after(kIdleTimeout);
        std::visit(
            [this](auto& stream) {
                http::async_read(stream, m_buffer, *m_body, [self = shared_from_this()](error_code ec, std::size_t) {
                    if (ec) {
                        self->closeSocket();
                        return;
                    }
                    self->answer(self->m_context.routes.envelope(
                        self->m_keyText, ApiResponse::failure(QString::fromLatin1(AppException::kAuthError), false)));
                });
            },
            m_stream);
        return;
    }
    // From here the stream and the request belong to the live channel, which handles their
    // deadlines; no pending operation of this session remains.
    lowestLayer(m_stream).expires_never();
    auto channel = std::make_shared<LiveChannel>(std::move(m_stream), m_context, m_keyText);
    channel->accept(m_head->release());
}

// Plain HTTP on a port that speaks TLS: an old bookmark or a peer that knows only http learns where to go. The
// query stays behind, since it may carry an auth code.
Routes::Answer HttpSession::toTls() const
{
    const std::string_view host = view(head()[http::field::host]);
    // The host is used only if it is 1 to 255 host-name characters, so the Location header and the
    // body carry nothing else.
    const bool readableHost = !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
    const auto method = head().method();
    Routes::Answer page;
    page.routed = true;
    page.headers.emplace_back("Content-Type", kTextType);
    if (!readableHost) {
        page.status = 400;
        page.body = "This server speaks HTTPS only.\n";
        return page;
    }
    const std::string location = "https://" + std::string(host) + m_target->rawPath();
    page.body = "This server speaks HTTPS only: " + location + "\n";
    // Only GET and HEAD are redirected; other methods get a 400 whose body names the HTTPS
    // address.
    if (method == http::verb::get || method == http::verb::head) {
        page.status = 301;
        page.headers.emplace_back("Location", location);
    } else {
        page.status = 400;
    }
    return page;
}

void HttpSession::answer(Routes::Answer answer)
{
    // If the file body cannot be set up, the answer falls back to a failure string.
    if (answer.file) {
        error_code ec;
        // 11 is HTTP/1.1.
        auto response = std::make_shared<http::response<FileBody>>(http::status(answer.status), 11);
        for (const auto& [name, value] : answer.headers)
            response->set(name, value);
        response->body().reset(std::move(*answer.file), ec);
        if (!ec) {
            // Content-Length comes from FileWindow::size, the window's length.
            response->prepare_payload();
            send(response, answer.routed, {});
            return;
        }
        answer = Routes::failure(m_keyText, QString::fromStdString(ec.message()), answer.routed);
    }
    auto response = std::make_shared<http::response<http::string_body>>(http::status(answer.status), 11);
    for (const auto& [name, value] : answer.headers)
        response->set(name, value);
    response->body() = std::move(answer.body);
    response->prepare_payload();
    send(response, answer.routed, answer.error);
}

QString HttpSession::methodText() const
{
    if (m_body)
        return textOf(m_body->get().method_string());
    if (m_upload)
        return textOf(m_upload->get().method_string());
    // "-" when neither a body parser nor an upload parser holds the head.
    return QStringLiteral("-");
}

void HttpSession::logLine(unsigned status, const QString& error)
{
    // Elapsed milliseconds to three places: 1234567 ns gives "1.235ms".
    const QString took = QString::number(double(m_took.nsecsElapsed()) / 1e6, 'f', 3) + QStringLiteral("ms");
    const QString target = m_target ? m_target->logged() : QString();
    // A line with an error shows the error instead of the status.
    if (!error.isEmpty()) {
        ServerContext::log(
            QStringLiteral("%1\t%2\t%3\t%4\nError: %5").arg(m_arrived, took, methodText(), target, error));
        return;
    }
    ServerContext::log(
        QStringLiteral("%1\t%2\t%3\t[%4]\t%5").arg(m_arrived, took, methodText(), QString::number(status), target));
}

// Keeps a response and its serializer in one object that every write step holds; the serializer
// refers to the message, so both must live together.
template<class Body> struct Outgoing
{
    explicit Outgoing(std::shared_ptr<http::response<Body>> message)
        : message(std::move(message))
        , serializer(*this->message)
    {
    }
    std::shared_ptr<http::response<Body>> message;
    http::response_serializer<Body> serializer;
};

template<class Message> void HttpSession::send(std::shared_ptr<Message> message, bool logged, const QString& error)
{
    // Only routed answers are logged here; other paths log their own line or none.
    if (logged)
        logLine(message->result_int(), error);
    // The session's decision goes on the message, and afterWrite reads it back from there.
    message->keep_alive(m_keepAlive);
    using Body = typename Message::body_type;
    writeSome(std::make_shared<Outgoing<Body>>(std::move(message)));
}

template<class O> void HttpSession::writeSome(std::shared_ptr<O> outgoing)
{
    // The timeout runs per piece, so a slow download goes on as long as it moves.
    lowestLayer(m_stream).expires_after(kIdleTimeout);
    std::visit(
        [this, outgoing](auto& stream) {
            http::async_write_some(stream, outgoing->serializer,
                                   [self = shared_from_this(), outgoing](error_code ec, std::size_t) {
                                       if (ec) {
                                           self->closeSocket();
                                           return;
                                       }
                                       // Writing goes on until the serializer has sent the whole
                                       // message.
                                       if (!outgoing->serializer.is_done()) {
                                           self->writeSome(outgoing);
                                           return;
                                       }
                                       self->afterWrite(outgoing->message->keep_alive());
                                   });
        },
        m_stream);
}

void HttpSession::afterWrite(bool keepAlive)
{
    // No keep-alive, or a socket already closed, ends the connection; otherwise the session waits
    // for the next request.
    if (!keepAlive || !lowestLayer(m_stream).socket().is_open()) {
        endConnection();
        return;
    }
    awaitNextRequest();
}
