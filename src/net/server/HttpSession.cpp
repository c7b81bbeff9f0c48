#include "HttpSession.h"

#include "LiveChannel.h"
#include "ServerContext.h"
#include "data/AppException.h"
#include "data/DbAction.h"
#include "data/JsonParse.h"
#include "data/LocalDatabase.h"
#include "files/AttachmentService.h"
#include "files/DataFolder.h"
#include "net/transport/AuthCode.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/file.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_file_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using boost::system::error_code;

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr std::size_t kHeadLimit = 16 * 1024;
constexpr std::uint64_t kJsonBodyLimit = 16 * 1024 * 1024;
constexpr std::size_t kUploadChunk = 64 * 1024;

const std::string kTextType = "text/plain; charset=utf-8";

// A window of a file for the file body: the whole file, or the byte range a "Range" header asked for. Read
// from disk as it is sent, never held whole.
class FileWindow
{
public:
    using native_handle_type = beast::file::native_handle_type;

    bool is_open() const { return m_file.is_open(); }
    void close(error_code& ec) { m_file.close(ec); }
    void open(const char* path, beast::file_mode mode, error_code& ec)
    {
        m_file.open(path, mode, ec);
        m_offset = 0;
        m_length = ec ? 0 : m_file.size(ec);
    }
    void window(std::uint64_t offset, std::uint64_t length, error_code& ec)
    {
        m_offset = offset;
        m_length = length;
        m_file.seek(offset, ec);
    }
    std::uint64_t size(error_code& ec) const
    {
        ec = {};
        return m_length;
    }
    std::uint64_t pos(error_code& ec) const { return m_file.pos(ec) - m_offset; }
    void seek(std::uint64_t offset, error_code& ec) { m_file.seek(m_offset + offset, ec); }
    std::size_t read(void* buffer, std::size_t n, error_code& ec) const { return m_file.read(buffer, n, ec); }
    std::size_t write(const void*, std::size_t, error_code& ec)
    {
        ec = make_error_code(boost::system::errc::operation_not_supported);
        return 0;
    }
    native_handle_type native_handle() const { return m_file.native_handle(); }

private:
    mutable beast::file m_file;
    std::uint64_t m_offset = 0;
    std::uint64_t m_length = 0;
};

using FileBody = http::basic_file_body<FileWindow>;

struct ByteRange
{
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// A single "bytes=" range of a file of `size` bytes. nullopt: no usable range, serve the whole file; a range
// with first > last: unsatisfiable.
std::optional<ByteRange> rangeOf(std::string_view header, std::uint64_t size)
{
    if (!header.starts_with("bytes="))
        return std::nullopt;
    header.remove_prefix(6);
    if (header.find(',') != std::string_view::npos)
        return std::nullopt; // several ranges: the whole file answers them all
    const auto dash = header.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    auto number = [](std::string_view text) -> std::optional<std::uint64_t> {
        if (text.empty() || text.size() > 19)
            return std::nullopt;
        std::uint64_t n = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            n = n * 10 + std::uint64_t(c - '0');
        }
        return n;
    };
    const std::string_view from = header.substr(0, dash);
    const std::string_view to = header.substr(dash + 1);
    const ByteRange unsatisfiable { 1, 0 };
    if (from.empty()) {
        const auto suffix = number(to);
        if (!suffix)
            return std::nullopt;
        if (*suffix == 0 || size == 0)
            return unsatisfiable;
        return ByteRange { size - std::min(*suffix, size), size - 1 };
    }
    const auto first = number(from);
    if (!first)
        return std::nullopt;
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!to.empty()) {
        const auto end = number(to);
        if (!end || *end < *first)
            return std::nullopt;
        last = std::min(last, *end);
    }
    if (*first >= size)
        return unsatisfiable;
    return ByteRange { *first, last };
}

// The local time of the request log, to the millisecond. The local date and time of a second are worked out
// once: turning every request's time into local time would cost more than the rest of a small request.
QString arrivalTime()
{
    thread_local qint64 second = -1;
    thread_local QString prefix;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now / 1000 != second) {
        second = now / 1000;
        prefix = QDateTime::fromSecsSinceEpoch(second).toString(Qt::ISODate) + QLatin1Char('.');
    }
    return prefix + QStringLiteral("%1").arg(now % 1000, 3, 10, QLatin1Char('0'));
}

QByteArray httpDate(const QDateTime& time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

bool sameText(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    unsigned difference = unsigned(x.size() ^ y.size());
    for (qsizetype i = 0; i < x.size(); ++i)
        difference |= unsigned(char(x[i] ^ (i < y.size() ? y[i] : 0)));
    return difference == 0;
}

std::string_view view(beast::string_view s)
{
    return { s.data(), s.size() };
}

QString textOf(beast::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString joinedPath(std::initializer_list<QString> parts)
{
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(QLatin1Char('/'));
}

} // namespace

// Writes the parts of an upload below the data directory as they arrive. Every part names its file by the
// header fields "basePath", "path" and "file"; "index" 0 starts the file afresh, any other index appends.
class UploadSink : public MultipartParser::Handler
{
public:
    explicit UploadSink(QString dataDirectory)
        : m_dataDirectory(std::move(dataDirectory))
    {
    }

    void partBegin(const MultipartParser::Header& header) override
    {
        auto field = [&header](const char* name) {
            const auto value = header.value(name);
            if (!value)
                throw std::runtime_error(std::string("the part has no \"") + name + "\" header field");
            return QString::fromUtf8(value->data(), qsizetype(value->size()));
        };
        const QString index = field("index");
        const QString path = field("path");
        QString file = field("file");
        const QString basePath = field("basePath");
        file = file.mid(file.lastIndexOf(QLatin1Char('\\')) + 1);
        const QString relative = joinedPath({ basePath, path, file });
        const auto target = RequestTarget::resolveInside(m_dataDirectory, relative);
        if (!target || file.isEmpty())
            throw std::runtime_error("the upload's path is outside the data directory: " + relative.toStdString());
        if (!DataFolder::makePath(QFileInfo(*target).path()))
            throw std::runtime_error("cannot create the folder of " + target->toStdString());
        m_file.setFileName(*target);
        const bool restart = index == QLatin1String("0");
        if (!m_file.open(restart ? QIODevice::WriteOnly | QIODevice::Truncate
                                 : QIODevice::WriteOnly | QIODevice::Append))
            throw std::runtime_error("cannot write " + target->toStdString() + ": "
                                     + m_file.errorString().toStdString());
        m_sizeBefore = m_file.size();
    }

    void partData(std::string_view bytes) override
    {
        if (m_file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            throw std::runtime_error("cannot write " + m_file.fileName().toStdString() + ": "
                                     + m_file.errorString().toStdString());
    }

    void partEnd() override
    {
        const bool flushed = m_file.flush();
        m_file.close();
        if (!flushed)
            throw std::runtime_error("cannot write " + m_file.fileName().toStdString());
    }

    // A part that went over the limit leaves nothing behind: its file is as it was before the part.
    void abandonPart()
    {
        if (!m_file.isOpen())
            return;
        m_file.resize(m_sizeBefore);
        m_file.close();
    }

private:
    QString m_dataDirectory;
    QFile m_file;
    qint64 m_sizeBefore = 0;
};

HttpSession::HttpSession(net::ip::tcp::socket socket, ServerContext& context)
    : m_context(context)
    , m_stream(std::move(socket))
{
}

HttpSession::~HttpSession()
{
    if (m_sink)
        m_sink->abandonPart();
}

void HttpSession::run()
{
    error_code ec;
    const auto remote = m_stream.socket().remote_endpoint(ec);
    if (!ec)
        m_remote = remote.address().to_string();
    readHead();
}

void HttpSession::close()
{
    error_code ignored;
    m_stream.socket().close(ignored);
}

void HttpSession::closeSocket()
{
    error_code ignored;
    m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    m_stream.socket().close(ignored);
}

void HttpSession::readHead()
{
    m_head.emplace();
    m_head->header_limit(kHeadLimit);
    m_head->body_limit(boost::none); // each route sets its own once the head is known
    m_body.reset();
    m_bodyTicket.reset();
    m_upload.reset();
    m_multipart.reset();
    m_sink.reset();
    m_target.reset();
    m_routed = false;
    m_stream.expires_after(m_context.limits.headDeadline);
    http::async_read_header(m_stream, m_buffer, *m_head,
                            [self = shared_from_this()](error_code ec, std::size_t) { self->onHead(ec); });
}

// A kept connection may idle between requests; the next head's deadline starts with its first byte.
void HttpSession::awaitNextRequest()
{
    m_body.reset(); // nor is the last body held meanwhile
    m_bodyTicket.reset();
    if (m_buffer.size() > 0) {
        readHead();
        return;
    }
    m_stream.expires_after(kIdleTimeout);
    m_stream.async_read_some(m_buffer.prepare(kHeadLimit), [self = shared_from_this()](error_code ec, std::size_t n) {
        self->m_buffer.commit(n);
        if (ec) {
            self->closeSocket();
            return;
        }
        self->readHead();
    });
}

void HttpSession::onHead(error_code ec)
{
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted
        || ec == net::error::connection_reset || ec == net::error::eof || !m_stream.socket().is_open()) {
        closeSocket();
        return;
    }
    m_keepAlive = false;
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
    m_target = RequestTarget::parse(view(head.target()));
    if (!m_target) {
        badRequest(QStringLiteral("unreadable request target ") + textOf(head.target()));
        return;
    }
    m_keepAlive = head.keep_alive();
    m_keyText = RequestTarget::keyText(view(head[http::field::host]));
    if (m_target->rawPath() == "/ws") {
        liveChannel();
        return;
    }
    const bool isUpload = head.method() == http::verb::post && m_target->path() == QLatin1String("/file/upload");
    auto proceed = [self = shared_from_this(), isUpload] {
        if (isUpload)
            self->upload();
        else
            self->readWholeBody();
    };
    if (!beast::iequals(head[http::field::expect], "100-continue")) {
        proceed();
        return;
    }
    // A client that waits for leave to send its body (curl does for bigger ones) gets it at once.
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    m_stream.expires_after(kIdleTimeout);
    net::async_write(m_stream, net::buffer(kContinue),
                     [self = shared_from_this(), proceed](error_code ec, std::size_t) {
                         if (ec) {
                             self->closeSocket();
                             return;
                         }
                         proceed();
                     });
}

void HttpSession::readWholeBody()
{
    m_body.emplace(std::move(*m_head));
    m_body->body_limit(kJsonBodyLimit);
    // The head was read without a limit; a declared length is checked here, a chunked body while it comes.
    if (m_body->content_length() && *m_body->content_length() > kJsonBodyLimit) {
        onBody(http::error::body_limit);
        return;
    }
    m_bodyTicket = m_context.bodies.reserve(m_body->content_length().value_or(m_body->chunked() ? kJsonBodyLimit : 0),
                                            m_context.limits.bodyBudget);
    if (!m_bodyTicket) {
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
    if (m_body->is_done()) {
        onBody({});
        return;
    }
    m_stream.expires_after(m_context.limits.bodyStall);
    http::async_read_some(m_stream, m_buffer, *m_body, [self = shared_from_this()](error_code ec, std::size_t) {
        if (ec)
            self->onBody(ec);
        else
            self->readBodySome();
    });
}

void HttpSession::badRequest(const QString& why)
{
    m_keepAlive = false;
    ServerContext::log(QStringLiteral("%1\t-\t-\t[400]\tBad Request: %2").arg(m_arrived, why));
    answer({ 400, "Bad Request", { { "Content-Type", "text/plain" } } });
}

void HttpSession::onBody(error_code ec)
{
    if (ec == http::error::body_limit) {
        m_keepAlive = false;
        ServerContext::log(QStringLiteral("%1\t-\t%2\t[413]\t%3")
                               .arg(m_arrived, textOf(m_body->get().method_string()), m_target->logged()));
        answer({ 413, "Payload Too Large", { { "Content-Type", kTextType } } });
        return;
    }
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

void HttpSession::dispatch()
{
    const auto method = m_body->get().method();
    if (method == http::verb::get && download())
        return;
    routed();
}

bool HttpSession::authorised(const QString& presented, bool counts)
{
    const qint64 now = m_context.nowMs();
    if (m_context.throttle.isBlocked(m_remote, now))
        return false;
    if (AuthCode::accepts(presented, m_context.password))
        return true;
    if (counts)
        m_context.throttle.refused(m_remote, now);
    return false;
}

QString HttpSession::postedCode() const
{
    const auto& head = m_body ? m_body->get().base() : m_upload->get().base();
    return textOf(head["auth_code"]);
}

bool HttpSession::download()
{
    const auto code = m_target->query(QStringLiteral("auth_code"));
    if (!authorised(code.value_or(QString()), code.has_value()))
        return false;
    const QString relative = m_target->path().mid(1);
    const auto resolved = RequestTarget::resolveInside(m_context.dataDirectory, relative);
    if (!resolved)
        return false;
    const QFileInfo info(*resolved);
    if (!info.isFile())
        return false;

    error_code ec;
    FileWindow file;
    file.open(QFile::encodeName(*resolved).constData(), beast::file_mode::scan, ec);
    if (ec)
        return false;
    const std::uint64_t size = file.size(ec);
    const auto& request = m_body->get();
    auto response = std::make_shared<http::response<FileBody>>();
    response->version(11);
    const auto range = rangeOf(view(request[http::field::range]), size);
    if (range && range->first > range->last) {
        auto refused = std::make_shared<http::response<http::empty_body>>(http::status::range_not_satisfiable, 11);
        refused->set(http::field::content_range, "bytes */" + std::to_string(size));
        refused->prepare_payload();
        send(refused, false);
        return true;
    }
    if (range) {
        file.window(range->first, range->last - range->first + 1, ec);
        if (ec)
            return false;
        response->result(http::status::partial_content);
        response->set(http::field::content_range,
                      "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/"
                          + std::to_string(size));
    } else {
        response->result(http::status::ok);
    }
    response->body().reset(std::move(file), ec);
    if (ec)
        return false;
    static const QMimeDatabase mimes;
    const QMimeType mime = mimes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    const bool saveAs = m_target->query(QStringLiteral("download")) == QStringLiteral("true");
    response->set(http::field::content_type,
                  saveAs ? std::string("application/octet-stream") : mime.name().toStdString());
    response->set(http::field::last_modified, httpDate(info.lastModified()).toStdString());
    response->set(http::field::accept_ranges, "bytes");
    response->prepare_payload();
    send(response, false);
    return true;
}

void HttpSession::routed()
{
    m_routed = true;
    if (m_body->get().method() == http::verb::options) {
        answer({ 200, "ok", { { "Content-Type", kTextType } } });
        return;
    }
    m_context.lastActivityMs = m_context.nowMs();
    try {
        route();
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
}

void HttpSession::route()
{
    const auto method = m_body->get().method();
    const QString& path = m_target->path();
    if (method == http::verb::get) {
        webClient();
        return;
    }
    if (method == http::verb::post) {
        if (path == QLatin1String("/info")) {
            info();
            return;
        }
        if (path == QLatin1String("/auth")) {
            auth();
            return;
        }
        if (path == QLatin1String("/file/remove")) {
            remove();
            return;
        }
        if (path == QLatin1String("/data/migrate")) {
            migrate();
            return;
        }
        const QStringList segments = path.split(QLatin1Char('/'));
        if (segments.size() == 5 && segments[1] == QLatin1String("api") && !segments[2].isEmpty()
            && !segments[3].isEmpty() && !segments[4].isEmpty()) {
            api(segments[2], segments[3], segments[4]);
            return;
        }
    }
    answer({ 404, "Route not found", { { "Content-Type", kTextType } } });
}

void HttpSession::info()
{
    answer({ 200, m_context.infoText, { { "Content-Type", kTextType } } });
}

void HttpSession::auth()
{
    if (m_context.throttle.isBlocked(m_remote, m_context.nowMs())) {
        envelope(ApiResponse::failure(QString::fromLatin1(AppException::kAuthError), false));
        return;
    }
    const Json presented = readBody();
    if (!presented.is_string())
        throw std::runtime_error(std::string("the auth code must be a JSON text, got ") + presented.type_name());
    const bool valid = sameText(toQString(presented.get<std::string>()), AuthCode::of(m_context.password));
    if (!valid)
        m_context.throttle.refused(m_remote, m_context.nowMs());
    envelope(ApiResponse::ok(valid));
}

void HttpSession::api(const QString& nodeId, const QString& name, const QString& actionName)
{
    if (!authorised(postedCode())) {
        envelope(ApiResponse::failure(QString::fromLatin1(AppException::kAuthError), false));
        return;
    }
    const auto action = dbActionFromName(actionName);
    if (!action)
        throw std::runtime_error("unknown store action: " + actionName.toStdString());
    Json params = readBody();
    LocalDatabase* database = m_context.database;
    askMain([database, action = *action, name, nodeId, params = std::move(params)](const Reply& reply) {
        ApiResponse response = database->execute(action, name, nodeId, params);
        reply([response = std::move(response)](HttpSession& session) { session.envelope(response); });
    });
}

void HttpSession::remove()
{
    if (!authorised(postedCode())) {
        envelope(ApiResponse::failure(QString::fromLatin1(AppException::kAuthError), false));
        return;
    }
    const Json body = readBody();
    auto text = [&body](const char* name) {
        const auto found = body.is_object() ? body.find(name) : body.end();
        if (!body.is_object() || found == body.end() || !found->is_string())
            throw std::runtime_error(std::string("the removal needs \"") + name + "\" as a text");
        return toQString(found->get<std::string>());
    };
    const QString path = text("path");
    const QString file = text("file");
    const QString basePath = text("basePath");
    // Checked here as well, with symlinks followed: a link inside the uploads must not lead the removal out.
    if (!RequestTarget::resolveInside(m_context.dataDirectory, joinedPath({ basePath, path, file })))
        throw std::runtime_error("the path to remove is outside the data directory");
    const AttachmentService* attachments = m_context.attachments;
    askMain([attachments, path, file, basePath](const Reply& reply) {
        attachments->remove(path, file, basePath)
            .then(QCoreApplication::instance(),
                  [reply] { reply([](HttpSession& session) { session.envelope(ApiResponse::ok(true)); }); })
            .onFailed(QCoreApplication::instance(),
                      [reply](const std::exception& e) {
                          const QString error = QString::fromUtf8(e.what());
                          reply([error](HttpSession& session) { session.fail(error); });
                      })
            .onFailed(QCoreApplication::instance(), [reply] {
                reply([](HttpSession& session) { session.fail(QStringLiteral("the removal failed")); });
            });
    });
}

void HttpSession::migrate()
{
    if (!authorised(postedCode())) {
        envelope(ApiResponse::failure(QString::fromLatin1(AppException::kAuthError), false));
        return;
    }
    const AttachmentService* attachments = m_context.attachments;
    const QString folder = m_context.temporaryFolder;
    askMain([attachments, folder](const Reply& reply) {
        const QString name = QString::number(QDateTime::currentMSecsSinceEpoch());
        attachments->backup(name, folder)
            .then(QCoreApplication::instance(),
                  [reply](const QString& path) { reply([path](HttpSession& session) { session.sendArchive(path); }); })
            .onFailed(QCoreApplication::instance(),
                      [reply](const std::exception& e) {
                          const QString error = QString::fromUtf8(e.what());
                          reply([error](HttpSession& session) { session.fail(error); });
                      })
            .onFailed(QCoreApplication::instance(), [reply] {
                reply([](HttpSession& session) { session.fail(QStringLiteral("the archive could not be written")); });
            });
    });
}

void HttpSession::sendArchive(const QString& path)
{
    error_code ec;
    FileWindow file;
    if (!path.isEmpty())
        file.open(QFile::encodeName(path).constData(), beast::file_mode::scan, ec);
    // The archive is the whole vault in plain text and serves this answer alone: its name goes at once, and the
    // open file streams on, so no copy outlives the answer, whether it is sent, fails or the process dies.
    if (!path.isEmpty())
        QFile::remove(path);
    if (path.isEmpty() || ec) {
        fail(QStringLiteral("cannot read the archive ") + path);
        return;
    }
    auto response = std::make_shared<http::response<FileBody>>(http::status::ok, 11);
    response->body().reset(std::move(file), ec);
    response->set(http::field::access_control_allow_origin, "*");
    response->set(http::field::access_control_allow_headers, "*");
    response->prepare_payload();
    send(response, true);
}

void HttpSession::webClient()
{
    const auto asset = m_context.assets.find(m_target->path());
    if (!asset) {
        answer({ 404, "not found", { { "Content-Type", kTextType } } });
        return;
    }
    const std::string etag = asset->etag.toStdString();
    if (view(m_body->get()["if-none-match"]) == etag) {
        answer({ 304, {}, {} });
        return;
    }
    answer({ 200,
             asset->bytes.toStdString(),
             { { "content-type", asset->contentType.toStdString() },
               { "etag", etag },
               { "content-security-policy", asset->policy.toStdString() },
               { "referrer-policy", "no-referrer" } } });
}

void HttpSession::upload()
{
    m_routed = true;
    m_context.lastActivityMs = m_context.nowMs();
    m_upload.emplace(std::move(*m_head));
    m_upload->body_limit(boost::none); // each part is held to its own limit instead
    const auto& head = m_upload->get();
    try {
        if (!authorised(postedCode())) {
            m_keepAlive = false; // the body is not read: the connection ends with the answer
            envelope(ApiResponse::failure(QString::fromLatin1(AppException::kAuthError), false));
            return;
        }
        const auto boundary = MultipartParser::boundaryOf(view(head[http::field::content_type]));
        if (!boundary) {
            m_keepAlive = false;
            throw std::runtime_error("Not a multipart request.");
        }
        m_multipart.emplace(*boundary);
        m_sink = std::make_unique<UploadSink>(m_context.dataDirectory);
        m_chunk.resize(kUploadChunk);
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
        return;
    }
    readUpload();
}

void HttpSession::readUpload()
{
    auto& body = m_upload->get().body();
    body.data = m_chunk.data();
    body.size = m_chunk.size();
    m_stream.expires_after(m_context.limits.bodyStall);
    http::async_read(m_stream, m_buffer, *m_upload, [self = shared_from_this()](error_code ec, std::size_t) {
        if (ec == http::error::need_buffer)
            ec = {};
        if (ec) {
            if (self->m_sink)
                self->m_sink->abandonPart();
            self->closeSocket();
            return;
        }
        const std::size_t got = self->m_chunk.size() - self->m_upload->get().body().size;
        self->m_keepAlive = false; // until the body has been read whole
        try {
            self->m_multipart->feed(std::string_view(self->m_chunk.data(), got), *self->m_sink);
            if (!self->m_upload->is_done()) {
                self->readUpload();
                return;
            }
            self->m_multipart->finish();
            self->m_keepAlive = self->m_upload->get().keep_alive();
            self->m_sink.reset();
            self->envelope(ApiResponse::ok(true));
        } catch (const MultipartParser::Error& e) {
            if (e.kind == MultipartParser::Error::TooLarge) {
                self->m_sink->abandonPart();
                self->answer({ 413, "Payload Too Large", { { "Content-Type", kTextType } } });
                return;
            }
            self->m_sink->abandonPart();
            self->fail(QString::fromUtf8(e.what()));
        } catch (const std::exception& e) {
            self->m_sink->abandonPart();
            self->fail(QString::fromUtf8(e.what()));
        }
    });
}

void HttpSession::liveChannel()
{
    const auto& head = m_head->get();
    const QString code = head.method() == http::verb::get
        ? m_target->query(QStringLiteral("auth_code")).value_or(QString())
        : QString();
    if (!authorised(code)) {
        // Refused before any upgrade: a plain answer, as every other protected route gives.
        m_body.emplace(std::move(*m_head));
        m_body->body_limit(kJsonBodyLimit);
        const ApiResponse refused = ApiResponse::failure(QString::fromLatin1(AppException::kAuthError), false);
        m_stream.expires_after(kIdleTimeout);
        http::async_read(m_stream, m_buffer, *m_body, [self = shared_from_this(), refused](error_code ec, std::size_t) {
            if (ec) {
                self->closeSocket();
                return;
            }
            self->envelope(refused);
        });
        return;
    }
    m_stream.expires_never();
    auto channel = std::make_shared<LiveChannel>(std::move(m_stream), m_context, m_keyText);
    channel->accept(m_head->release());
}

Json HttpSession::readBody() const
{
    const std::string& raw = m_body->get().body();
    if (raw.empty())
        throw std::runtime_error("the request has no body");
    const QString plain = m_context.cipher.decrypt(m_keyText, QString::fromUtf8(raw.data(), qsizetype(raw.size())));
    return parseJson(plain.toStdString());
}

void HttpSession::envelope(const ApiResponse& response)
{
    try {
        // Encrypted as it is written out: a load's record texts are never joined into one plaintext.
        size_t size = 0;
        response.writeJsonText([&size](std::string_view piece) { size += piece.size(); });
        PayloadCipher::Writer cipher(m_context.cipher, m_keyText, size);
        response.writeJsonText([&cipher](std::string_view piece) { cipher.add(piece); });
        answer({ 200, cipher.finish(), { { "Content-Type", kTextType } } });
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
    }
}

void HttpSession::fail(const QString& error)
{
    if (m_routed) {
        ServerContext::log(QStringLiteral("%1\t%2\t%3\t%4\nError: %5")
                               .arg(m_arrived, QString::number(double(m_took.nsecsElapsed()) / 1e6, 'f', 3) + "ms",
                                    methodText(), m_target->logged(), error));
    }
    Answer failure { 500, "Internal Server Error", { { "Content-Type", kTextType } } };
    const bool routed = m_routed;
    m_routed = false; // logged above
    auto response = std::make_shared<http::response<http::string_body>>(http::status::internal_server_error, 11);
    response->set(http::field::content_type, kTextType);
    if (routed) {
        response->set(http::field::access_control_allow_origin, "*");
        response->set(http::field::access_control_allow_headers, "*");
    }
    response->body() = failure.body;
    response->prepare_payload();
    send(response, false);
}

void HttpSession::answer(Answer answer)
{
    auto response = std::make_shared<http::response<http::string_body>>(http::status(answer.status), 11);
    for (const auto& [name, value] : answer.headers)
        response->set(name, value);
    if (m_routed) {
        if (response->find(http::field::access_control_allow_origin) == response->end())
            response->set(http::field::access_control_allow_origin, "*");
        if (response->find(http::field::access_control_allow_headers) == response->end())
            response->set(http::field::access_control_allow_headers, "*");
    }
    response->body() = std::move(answer.body);
    response->prepare_payload();
    send(response, m_routed);
}

void HttpSession::askMain(std::function<void(Reply)> work)
{
    auto self = shared_from_this();
    m_context.waiting.insert(self);
    std::weak_ptr<HttpSession> weak = self;
    // The answer may come after the server is gone (an archive still being written at the end).
    std::weak_ptr<ServerContext> server = m_context.weak_from_this();
    Reply reply = [weak, server](Continuation next) {
        const auto context = server.lock();
        if (!context)
            return;
        net::post(context->ioc, [weak, next = std::move(next)] {
            auto session = weak.lock();
            if (!session)
                return;
            session->m_context.waiting.erase(session);
            if (session->m_stream.socket().is_open())
                next(*session);
        });
    };
    m_context.onMain([work = std::move(work), reply] {
        try {
            work(reply);
        } catch (const std::exception& e) {
            const QString error = QString::fromUtf8(e.what());
            reply([error](HttpSession& session) { session.fail(error); });
        }
    });
}

QString HttpSession::methodText() const
{
    if (m_body)
        return textOf(m_body->get().method_string());
    if (m_upload)
        return textOf(m_upload->get().method_string());
    return QStringLiteral("-");
}

void HttpSession::logLine(unsigned status, const QString& error)
{
    Q_UNUSED(error);
    const QString method = methodText();
    ServerContext::log(QStringLiteral("%1\t%2ms\t%3\t[%4]\t%5")
                           .arg(m_arrived, QString::number(double(m_took.nsecsElapsed()) / 1e6, 'f', 3), method,
                                QString::number(status), m_target ? m_target->logged() : QString()));
}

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

template<class Message> void HttpSession::send(std::shared_ptr<Message> message, bool logged)
{
    if (logged)
        logLine(message->result_int());
    message->keep_alive(m_keepAlive);
    using Body = typename Message::body_type;
    writeSome(std::make_shared<Outgoing<Body>>(std::move(message)));
}

template<class O> void HttpSession::writeSome(std::shared_ptr<O> outgoing)
{
    // The timeout runs per piece, so a slow download goes on as long as it moves.
    m_stream.expires_after(kIdleTimeout);
    http::async_write_some(m_stream, outgoing->serializer,
                           [self = shared_from_this(), outgoing](error_code ec, std::size_t) {
                               if (ec) {
                                   self->closeSocket();
                                   return;
                               }
                               if (!outgoing->serializer.is_done()) {
                                   self->writeSome(outgoing);
                                   return;
                               }
                               self->afterWrite(outgoing->message->keep_alive());
                           });
}

void HttpSession::afterWrite(bool keepAlive)
{
    if (!keepAlive || !m_stream.socket().is_open()) {
        closeSocket();
        return;
    }
    awaitNextRequest();
}
