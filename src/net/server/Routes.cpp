/*
 * Turns a parsed request and the shared server context into either a finished answer or a piece of
 * main-thread work. handle() runs refusal() (Host and Origin) first, then for a GET tries to serve
 * a file of the data directory, and otherwise goes to routed(), which answers preflights, stamps
 * activity, dispatches through route() and adds CORS to every answer it gets back at once.
 * Handlers that need the database or the attachments return MainWork closures that hold copies of
 * what they need. These run on the main thread and hand a Finish back through Done, and the Finish
 * builds the encrypted envelope and its CORS headers. Login codes go through authorised(), whose
 * wrong guesses reach the throttle and the log through refuse().
 */
#include "Routes.h"

#include "AttachmentTarget.h"
#include "FileWindow.h"
#include "MultipartParser.h"
#include "ServerContext.h"
#include "UploadSink.h"
#include "data/AppException.h"
#include "data/DbAction.h"
#include "data/JsonParse.h"
#include "data/LocalDatabase.h"
#include "files/AttachmentService.h"
#include "net/transport/AuthCode.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QUrl>
#include <boost/beast/core/string.hpp>

namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;
using Answer = Routes::Answer;

namespace {

const std::string kTextType = "text/plain; charset=utf-8";

std::string_view view(beast::string_view s)
{
    return { s.data(), s.size() };
}

QString textOf(beast::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QByteArray httpDate(const QDateTime& time)
{
    // The C locale keeps day and month names in English whatever the user's locale, and the time
    // is turned to UTC first, so the text has the fixed form HTTP dates use.
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

// Compares in time independent of where the texts differ.
bool sameText(const QString& a, const QString& b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // A length difference already sets bits here, so the loop only has to walk x. A byte past the
    // end of y is compared with 0, and the loop never stops early.
    unsigned difference = unsigned(x.size() ^ y.size());
    for (qsizetype i = 0; i < x.size(); ++i)
        difference |= unsigned(char(x[i] ^ (i < y.size() ? y[i] : 0)));
    return difference == 0;
}

// "inline" for the types a browser only shows (raster images, audio, PDF), "attachment" for the rest; the
// file's own name goes with it, encoded as RFC 6266 asks.
std::string contentDisposition(const std::string& type, const QString& fileName)
{
    // SVG is left out because it is a document that can carry script, unlike the raster image
    // types.
    const bool passive = (type.starts_with("image/") && type != "image/svg+xml") || type.starts_with("audio/")
        || type == "application/pdf";
    // Every byte but the unreserved characters is escaped from the UTF-8 form, so "a b.pdf" is
    // sent as a%20b.pdf.
    const QByteArray encoded = QUrl::toPercentEncoding(fileName);
    return (passive ? "inline" : "attachment") + std::string("; filename*=UTF-8''") + encoded.toStdString();
}

Answer text(unsigned status, std::string body)
{
    return { status, std::move(body), { { "Content-Type", kTextType } } };
}

// A failure of main-thread work, handed back as a 500.
template<typename Future>
void answerWhenDone(Future future, const QString& keyText, Routes::Done done, std::function<Answer()> success,
                    const QString& fallback)
{
    // All three continuations run in the application object's context. A std::exception keeps its
    // message; any other failure falls to the second onFailed and gets `fallback`. On success the
    // caller's Finish is handed on unchanged.
    future.then(QCoreApplication::instance(), [done, success](auto&&...) { done(success); })
        .onFailed(QCoreApplication::instance(),
                  [done, keyText](const std::exception& e) {
                      const QString error = QString::fromUtf8(e.what());
                      done([keyText, error] { return Routes::failure(keyText, error, true); });
                  })
        .onFailed(QCoreApplication::instance(), [done, keyText, fallback] {
            done([keyText, fallback] { return Routes::failure(keyText, fallback, true); });
        });
}

} // namespace

std::optional<std::string> Answer::header(std::string_view name) const
{
    // The name is matched case-insensitively and the first match wins, so "content-type" finds
    // "Content-Type".
    for (const auto& [key, value] : headers) {
        if (beast::iequals(key, name))
            return value;
    }
    return std::nullopt;
}

Routes::Routes(ServerContext& context)
    : m_context(context)
{
}

std::optional<Answer> Routes::refusal(const Request& request)
{
    // A web site that points its own name at this machine would be "same origin" with the server in the
    // user's browser, Origin check or not: only names no site can arrange are answered.
    if (!RequestTarget::isTrustedHost(view(request.head[http::field::host]), m_context.domains)) {
        Answer misdirected = text(403,
                                  "Forbidden: this server answers to its addresses, localhost, local "
                                  "network names and its bound domain only");
        misdirected.routed = true;
        return misdirected;
    }
    const auto origin = request.head[http::field::origin];
    // The request's keyText doubles as the origin string allowed here, the same one addCors sends
    // back. A request with no Origin at all (the desktop client) passes too.
    if (origin.empty() || beast::iequals(origin, request.keyText.toStdString()))
        return std::nullopt;
    // A page of another origin in the user's own browser: refused before its code is looked at, so that it
    // can neither guess nor read, and its preflight fails too.
    Answer forbidden = text(403, "Forbidden");
    forbidden.routed = true;
    return forbidden;
}

Routes::Outcome Routes::handle(const Request& request)
{
    // The order matters: nothing is looked at before refusal(). A GET that download() does not
    // serve (no valid code, or not a file) goes on to route(), which hands every GET to the web
    // client.
    if (auto refused = refusal(request))
        return std::move(*refused);
    if (request.head.method() == http::verb::get) {
        if (auto file = download(request))
            return std::move(*file);
    }
    return routed(request);
}

void Routes::addCors(const QString& keyText, Answer& answer)
{
    // Only the server's own origin: the web client is served from here, and the desktop client sends no
    // Origin at all. Any other page is refused before this (refusal()).
    if (!answer.header("Access-Control-Allow-Origin"))
        answer.headers.emplace_back("Access-Control-Allow-Origin", keyText.toStdString());
    if (!answer.header("Access-Control-Allow-Headers"))
        answer.headers.emplace_back("Access-Control-Allow-Headers", "*");
}

Answer Routes::failure(const QString& keyText, const QString& error, bool routed)
{
    Answer answer = text(500, "Internal Server Error");
    answer.routed = routed;
    answer.error = error;
    // envelope() passes routed = false because its callers set routed and add CORS themselves.
    if (routed)
        addCors(keyText, answer);
    return answer;
}

Answer Routes::envelope(const QString& keyText, const ApiResponse& response) const
{
    try {
        // Encrypted as it is written out: a load's record texts are never joined into one plaintext.
        size_t size = 0;
        // This takes two passes over the same response. The first only counts bytes so that the
        // cipher writer knows the plaintext size up front, and the second encrypts the pieces as
        // they come. Both passes must produce the same text.
        response.writeJsonText([&size](std::string_view piece) { size += piece.size(); });
        PayloadCipher::Writer cipher(m_context.cipher, keyText, size);
        response.writeJsonText([&cipher](std::string_view piece) { cipher.add(piece); });
        return text(200, cipher.finish());
    } catch (const std::exception& e) {
        return failure(keyText, QString::fromUtf8(e.what()), false);
    }
}

bool Routes::authorised(const Request& request, const QString& presented, bool counts)
{
    const qint64 now = m_context.nowMs();
    // A blocked client is refused even with the right code, and that refusal is not counted again.
    if (m_context.throttle.isBlocked(request.remote, now))
        return false;
    if (AuthCode::accepts(presented, m_context.password))
        return true;
    // With counts false, a wrong code is refused without reaching the throttle or the log.
    if (counts)
        refuse(request, presented);
    return false;
}

void Routes::refuse(const Request& request, const QString& presented)
{
    const qint64 now = m_context.nowMs();
    const qint64 before = m_context.throttle.guessCount();
    m_context.throttle.refused(request.remote, presented, now);
    const qint64 count = m_context.throttle.guessCount();
    // guessCount only grows for a new guess, so an unchanged count means there is nothing to log
    // or publish.
    if (count == before)
        return; // a retry of a code refused before, or a client already held back
    m_context.refusedCodes.store(count);
    QString line = QStringLiteral("Wrong login code from %1 (%2 refused since the server started)")
                       .arg(QString::fromStdString(LoginThrottle::clientOf(request.remote)))
                       .arg(count);
    // The wait is rounded up to whole seconds: a hold of 1500 ms gives (1500 + 999) / 1000 = 2 s.
    const qint64 hold = m_context.throttle.holdUntil() - now;
    if (hold > 0)
        line += QStringLiteral("; too many from all addresses: those that guessed wrong wait %1 s")
                    .arg((hold + 999) / 1000);
    ServerContext::log(line);
    if (m_context.refusedCodesChanged)
        m_context.refusedCodesChanged(count);
}

QString Routes::presentedCode(const Request& request) const
{
    // A POST carries the code in an "auth_code" header field, a GET in the query. Any other method
    // presents an empty code.
    switch (request.head.method()) {
    case http::verb::post:
        return textOf(request.head["auth_code"]);
    case http::verb::get:
        return request.target.query(QStringLiteral("auth_code")).value_or(QString());
    default:
        return QString();
    }
}

std::optional<Answer> Routes::needsCode(const Request& request)
{
    if (authorised(request, presentedCode(request)))
        return std::nullopt;
    // The refusal is a 200 with an encrypted AuthError envelope, not a 401, so the client reads it
    // like any other API answer.
    Answer refused
        = envelope(request.keyText, ApiResponse::failure(QString::fromLatin1(AppException::kAuthError), false));
    refused.routed = true;
    return refused;
}

Json Routes::readBody(const Request& request) const
{
    // The throw reaches routed()'s catch and becomes a 500.
    if (request.body.empty())
        throw std::runtime_error("the request has no body");
    const QString plain = m_context.cipher.decrypt(
        request.keyText, QString::fromUtf8(request.body.data(), qsizetype(request.body.size())));
    return parseJson(plain.toStdString());
}

std::optional<Answer> Routes::download(const Request& request)
{
    const auto code = request.target.query(QStringLiteral("auth_code"));
    // Only a GET that carries an auth_code query counts a wrong code. Plain page loads of the web
    // client carry none, so they never add to the throttle. Returning nothing lets the request go
    // on to route().
    if (!authorised(request, code.value_or(QString()), code.has_value()))
        return std::nullopt;
    // mid(1) drops the leading slash, so "/uploads/x" is resolved as "uploads/x" inside the data
    // directory.
    const QString relative = request.target.path().mid(1);
    const auto resolved = RequestTarget::resolveInside(m_context.dataDirectory, relative);
    if (!resolved)
        return std::nullopt;
    const QFileInfo info(*resolved);
    if (!info.isFile())
        return std::nullopt;

    error_code ec;
    auto file = std::make_shared<FileWindow>();
    file->open(QFile::encodeName(*resolved).constData(), beast::file_mode::scan, ec);
    if (ec)
        return std::nullopt;
    const std::uint64_t size = file->size(ec);
    const auto range = rangeOf(view(request.head[http::field::range]), size);
    if (range && range->first > range->last)
        return Answer { 416, {}, { { "Content-Range", "bytes */" + std::to_string(size) } } };
    Answer answer;
    if (range) {
        // Both ends are inclusive, so "bytes=0-99" gives a window of 100 bytes.
        file->window(range->first, range->last - range->first + 1, ec);
        if (ec)
            return std::nullopt;
        answer.status = 206;
        answer.headers.emplace_back("Content-Range",
                                    "bytes " + std::to_string(range->first) + "-" + std::to_string(range->last) + "/"
                                        + std::to_string(size));
    }
    // Built once and shared by every later download.
    static const QMimeDatabase mimes;
    const QMimeType mime = mimes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    // "download=true" forces application/octet-stream, which contentDisposition() then always
    // marks as an attachment.
    const bool saveAs = request.target.query(QStringLiteral("download")) == QStringLiteral("true");
    const std::string type = saveAs ? std::string("application/octet-stream") : mime.name().toStdString();
    answer.headers.emplace_back("Content-Type", type);
    // A stored file is never a page of this origin: it would run with the code in reach. Only passive types
    // are shown in the browser; everything else is saved.
    answer.headers.emplace_back("Content-Disposition", contentDisposition(type, info.fileName()));
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
    answer.headers.emplace_back("Content-Security-Policy", "sandbox");
    answer.headers.emplace_back("Last-Modified", httpDate(info.lastModified()).toStdString());
    answer.headers.emplace_back("Accept-Ranges", "bytes");
    answer.file = std::move(file);
    return answer;
}

Routes::Outcome Routes::routed(const Request& request)
{
    // A preflight is answered before any code check and without stamping activity.
    if (request.head.method() == http::verb::options) {
        Answer ok = text(200, "ok");
        ok.routed = true;
        addCors(request.keyText, ok);
        return ok;
    }
    // Activity is stamped for every routed request, including those that end in 404 or 500.
    m_context.lastActivityMs = m_context.nowMs();
    Outcome outcome;
    try {
        outcome = route(request);
    } catch (const std::exception& e) {
        return failure(request.keyText, QString::fromUtf8(e.what()), true);
    }
    // MainWork is passed on untouched, because its own Finish sets routed and adds CORS.
    if (auto* answer = std::get_if<Answer>(&outcome)) {
        answer->routed = true;
        addCors(request.keyText, *answer);
    }
    return outcome;
}

Routes::Outcome Routes::route(const Request& request)
{
    const auto method = request.head.method();
    const QString& path = request.target.path();
    if (method == http::verb::get)
        return webClient(request);
    if (method == http::verb::post) {
        if (path == QLatin1String("/info"))
            return info();
        if (path == QLatin1String("/auth"))
            return auth(request);
        if (path == QLatin1String("/file/remove") || path == QLatin1String("/data/migrate")
            || path.startsWith(QLatin1String("/api/"))) {
            // "/api/n/s/a" splits into "", "api", "n", "s", "a", which is five segments.
            // "/api/n/s" gives four and falls through to the 404.
            const QStringList segments = path.split(QLatin1Char('/'));
            const bool isApi = segments.size() == 5 && segments[1] == QLatin1String("api") && !segments[2].isEmpty()
                && !segments[3].isEmpty() && !segments[4].isEmpty();
            // A malformed "/api/..." path skips the code check, so it is answered 404 without
            // counting a guess. "/file/remove" and "/data/migrate" always take this branch.
            if (isApi || !path.startsWith(QLatin1String("/api/"))) {
                if (auto refused = needsCode(request))
                    return std::move(*refused);
                if (path == QLatin1String("/file/remove"))
                    return remove(request);
                if (path == QLatin1String("/data/migrate"))
                    return migrate(request);
                // Segment 2 is the node id, 3 the name and 4 the action, in the order api() takes
                // them.
                return api(request, segments[2], segments[3], segments[4]);
            }
        }
    }
    return text(404, "Route not found");
}

Answer Routes::info() const
{
    return text(200, m_context.infoText);
}

Answer Routes::auth(const Request& request)
{
    const ApiResponse refused = ApiResponse::failure(QString::fromLatin1(AppException::kAuthError), false);
    // A blocked client is answered with the refusal before its body is decrypted or read.
    if (m_context.throttle.isBlocked(request.remote, m_context.nowMs()))
        return envelope(request.keyText, refused);
    const Json presented = readBody(request);
    if (!presented.is_string())
        throw std::runtime_error(std::string("the auth code must be a JSON text, got ") + presented.type_name());
    // The comparison takes the same time wherever the texts differ. The presented text must be a
    // JSON string, or the throw above gives a 500.
    const bool valid = sameText(toQString(presented.get<std::string>()), AuthCode::of(m_context.password));
    if (!valid)
        refuse(request, toQString(presented.get<std::string>()));
    // The answer is 200 either way; the envelope's boolean tells the client whether the code was
    // right.
    return envelope(request.keyText, ApiResponse::ok(valid));
}

Routes::MainWork Routes::api(const Request& request, const QString& nodeId, const QString& name,
                             const QString& actionName)
{
    // The action is resolved and the body decrypted on the network thread, so a bad request
    // becomes a 500 before any main-thread work is queued.
    const auto action = dbActionFromName(actionName);
    if (!action)
        throw std::runtime_error("unknown store action: " + actionName.toStdString());
    Json params = readBody(request);
    LocalDatabase* database = m_context.database;
    const QString keyText = request.keyText;
    // The closure holds copies of everything but `this`, and `this` is only used in the Finish to
    // build the envelope. execute() runs on the main thread, while the Finish runs back on the
    // network thread.
    return [this, database, action = *action, name, nodeId, params = std::move(params), keyText](const Done& done) {
        ApiResponse response = database->execute(action, name, nodeId, params);
        done([this, response = std::move(response), keyText] {
            Answer answer = envelope(keyText, response);
            answer.routed = true;
            addCors(keyText, answer);
            return answer;
        });
    };
}

Routes::MainWork Routes::remove(const Request& request)
{
    const Json body = readBody(request);
    // The body must be a JSON object whose field is a string. Anything else, a missing field
    // included, throws and becomes a 500.
    auto field = [&body](const char* name) {
        const auto found = body.is_object() ? body.find(name) : body.end();
        if (!body.is_object() || found == body.end() || !found->is_string())
            throw std::runtime_error(std::string("the removal needs \"") + name + "\" as a text");
        return toQString(found->get<std::string>());
    };
    const QString path = field("path");
    const QString file = field("file");
    const QString basePath = field("basePath");
    // Only an entry's file or folder, and never through a link: a link planted in the uploads must not lead
    // the removal to the database or out of the data directory.
    const auto segments = AttachmentTarget::segments(basePath, path, file, true);
    if (!segments || !AttachmentTarget::resolve(m_context.dataDirectory, *segments))
        throw std::runtime_error("a removal acts on uploads/<entry id>[/<file name>] only, never through a link: "
                                 + UploadSink::joinedPath({ basePath, path, file }).toStdString());
    // Everything the main-thread closure needs is copied here, because the Request and its
    // references do not outlive this call.
    const AttachmentService* attachments = m_context.attachments;
    const QString keyText = request.keyText;
    return [this, attachments, path, file, basePath, keyText](const Done& done) {
        answerWhenDone(
            attachments->remove(path, file, basePath), keyText, done,
            [this, keyText] {
                Answer answer = envelope(keyText, ApiResponse::ok(true));
                answer.routed = true;
                addCors(keyText, answer);
                return answer;
            },
            QStringLiteral("the removal failed"));
    };
}

Routes::MainWork Routes::migrate(const Request& request)
{
    const AttachmentService* attachments = m_context.attachments;
    const QString folder = m_context.temporaryFolder;
    const QString keyText = request.keyText;
    return [attachments, folder, keyText](const Done& done) {
        // The backup is named after the current milliseconds since the epoch.
        const QString name = QString::number(QDateTime::currentMSecsSinceEpoch());
        // The failure handling mirrors answerWhenDone(), but success needs the archive's path, so
        // it is spelled out here.
        attachments->backup(name, folder)
            .then(QCoreApplication::instance(),
                  [done, keyText](const QString& path) { done([keyText, path] { return archive(keyText, path); }); })
            .onFailed(QCoreApplication::instance(),
                      [done, keyText](const std::exception& e) {
                          const QString error = QString::fromUtf8(e.what());
                          done([keyText, error] { return failure(keyText, error, true); });
                      })
            .onFailed(QCoreApplication::instance(), [done, keyText] {
                done([keyText] { return failure(keyText, QStringLiteral("the archive could not be written"), true); });
            });
    };
}

Answer Routes::archive(const QString& keyText, const QString& path)
{
    error_code ec;
    auto file = std::make_shared<FileWindow>();
    if (!path.isEmpty())
        file->open(QFile::encodeName(path).constData(), beast::file_mode::scan, ec);
    // The archive is the whole vault in plain text and serves this answer alone: its name goes at once, and the
    // open file streams on, so no copy outlives the answer, whether it is sent, fails or the process dies.
    if (!path.isEmpty())
        QFile::remove(path);
    // An empty path (the backup gave none) or a failed open is answered with a 500.
    if (path.isEmpty() || ec)
        return failure(keyText, QStringLiteral("cannot read the archive ") + path, true);
    Answer answer;
    answer.file = std::move(file);
    answer.routed = true;
    addCors(keyText, answer);
    return answer;
}

Answer Routes::webClient(const Request& request)
{
    // Assets are looked up by the exact request path; an unknown path gets a plain 404.
    const auto asset = m_context.assets.find(request.target.path());
    if (!asset)
        return text(404, "not found");
    const std::string etag = asset->etag.toStdString();
    Answer answer;
    // Only an exact match with the stored ETag gives 304. That answer carries no body, but it
    // still gets the page headers below.
    if (view(request.head["if-none-match"]) == etag) {
        answer.status = 304;
    } else {
        answer.body = asset->bytes.toStdString();
        // The headers are replaced as a whole, with lowercase names. header() matches names
        // case-insensitively, so addCors() would still see them.
        answer.headers = { { "content-type", asset->contentType.toStdString() }, { "etag", etag } };
    }
    addPageHeaders(answer, asset->policy);
    return answer;
}

void Routes::addPageHeaders(Answer& answer, const QByteArray& policy)
{
    answer.headers.emplace_back("Content-Security-Policy", policy.toStdString());
    // The web client's own files. Its addresses carry the code, so no page it opens learns them; and nothing
    // of it is read as another type than the one it is sent as.
    answer.headers.emplace_back("Referrer-Policy", "no-referrer");
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

std::variant<Answer, std::string> Routes::beginUpload(const Request& request)
{
    // Uploads do not pass through handle() or routed(), so this repeats their checks in the same
    // order: refusal, activity, then the code.
    if (auto refused = refusal(request))
        return std::move(*refused);
    m_context.lastActivityMs = m_context.nowMs();
    if (auto refused = needsCode(request)) {
        // CORS is added here because this refusal never passes through routed().
        addCors(request.keyText, *refused);
        return std::move(*refused);
    }
    const auto boundary = MultipartParser::boundaryOf(view(request.head[http::field::content_type]));
    if (!boundary)
        return failure(request.keyText, QStringLiteral("Not a multipart request."), true);
    // The boundary goes back to the session, which reads the parts with it.
    return std::string(*boundary);
}

Answer Routes::uploaded(const Request& request)
{
    Answer answer = envelope(request.keyText, ApiResponse::ok(true));
    answer.routed = true;
    addCors(request.keyText, answer);
    return answer;
}

bool Routes::admitsLiveChannel(const Request& request)
{
    // Only a GET can carry the code, in its query. The upgrade of any other method presents an
    // empty code, which authorised() counts as a refusal.
    const QString code = request.head.method() == http::verb::get
        ? request.target.query(QStringLiteral("auth_code")).value_or(QString())
        : QString();
    return authorised(request, code);
}
