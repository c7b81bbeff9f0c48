// Whole requests through the server's routes, without sockets: Beast's parser with the server's limits, the
// origin check, then every route with a real database and attachment store in a scratch data folder. The
// first byte chooses whether the request carries the right code and whether its body is encrypted as the
// clients do, so that the fuzzer reaches the handlers' JSON instead of stopping at the login or the cipher.
//
// Promises held: no crash or sanitizer finding, no exception out of the routes (the session would drop the
// connection unanswered), a status every answer can have, and an envelope that decrypts to JSON for every
// answered store call.
#include "FuzzCheck.h"
#include "data/JsonParse.h"
#include "data/LocalDatabase.h"
#include "files/AttachmentService.h"
#include "net/server/InterconnectServer.h"
#include "net/server/Routes.h"
#include "net/server/ServerContext.h"
#include "net/transport/AuthCode.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <boost/beast/http.hpp>
#include <optional>

namespace http = boost::beast::http;

namespace {

const QString kKey = QStringLiteral("http://192.168.1.5:7780");

struct Server
{
    Server()
    {
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        context->password = QStringLiteral("123456");
        context->dataDirectory = root;
        context->temporaryFolder = root + QStringLiteral("/tmp");
        QDir().mkpath(context->temporaryFolder);
        context->infoText = "zava 1.0";
        context->nowMs = [this] { return now; };
        context->database = &database;
        context->attachments = &attachments;
    }

    QString root = QDir::tempPath() + QStringLiteral("/zava-fuzz-routes");
    std::shared_ptr<ServerContext> context
        = std::make_shared<ServerContext>(QString::fromLatin1(PayloadCipher::kDefaultIv));
    LocalDatabase database { QStringLiteral("zava"), [this] { return root; } };
    AttachmentService attachments { [this] { return root; }, [] { return false; } };
    qint64 now = 1000000;
};

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "fuzz_routes";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs work meant for the main thread here, waiting (within reason) for an answer it finishes later.
std::optional<Routes::Answer> finishHere(const Routes::MainWork& work)
{
    std::optional<Routes::Answer> answer;
    work([&answer](const Routes::Finish& finish) {
        try {
            answer = finish();
        } catch (const std::exception& e) {
            answer = Routes::failure(kKey, QString::fromUtf8(e.what()), true); // as the session answers it
        }
    });
    const QDeadlineTimer deadline(5000);
    while (!answer && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return answer;
}

void checkAnswer(const Routes::Answer& answer, const http::request<http::string_body>& request,
                 const RequestTarget& target, const Server& server)
{
    FUZZ_CHECK(answer.status >= 100 && answer.status <= 599);
    if (answer.status != 200 || answer.file || request.method() != http::verb::post
        || !target.path().startsWith(QLatin1String("/api/")))
        return;
    const QString plain = server.context->cipher.decrypt(kKey, QString::fromStdString(answer.body));
    const Json envelope = parseJson(plain.toStdString());
    FUZZ_CHECK(envelope.is_object() && envelope.contains("success"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    application();
    // The request log would bury the fuzzer's own lines.
    static const bool quiet = [] {
        InterconnectServer::setConsole([](const QString&) {});
        return true;
    }();
    Q_UNUSED(quiet);
    static Server server;
    const bool withCode = data[0] & 1;
    const bool encrypted = data[0] & 2;

    http::request_parser<http::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(1024 * 1024);
    parser.eager(true);
    boost::beast::error_code error;
    parser.put(boost::asio::buffer(data + 1, size - 1), error);
    if (!parser.is_header_done())
        return 0;
    if (!parser.is_done())
        parser.put_eof(error);
    auto request = parser.release();
    request.set(http::field::host, "192.168.1.5:7780");
    if (withCode)
        request.set("auth_code", AuthCode::of(server.context->password).toStdString());
    if (encrypted)
        request.body() = server.context->cipher.encrypt(kKey, QString::fromStdString(request.body())).toStdString();

    const auto target = RequestTarget::parse(std::string_view(request.target().data(), request.target().size()));
    if (!target)
        return 0;
    // Each input meets a limiter of its own, so that one input's guesses do not decide the next one's fate.
    server.context->throttle = LoginThrottle();
    server.now += 1000;
    const std::string remote = "192.168.1.9";
    const Routes::Request routed { request, *target, request.body(), remote, kKey };
    Routes& routes = server.context->routes;

    if (auto refused = routes.refusal(routed)) {
        checkAnswer(*refused, request, *target, server);
        return 0;
    }
    if (target->path() == QLatin1String("/ws")) {
        routes.admitsLiveChannel(routed);
        return 0;
    }
    if (target->path() == QLatin1String("/file/upload")) {
        // The parts are the multipart target's business; here only the decision from the head.
        auto begun = routes.beginUpload(routed);
        if (auto* answer = std::get_if<Routes::Answer>(&begun))
            checkAnswer(*answer, request, *target, server);
        return 0;
    }
    Routes::Outcome outcome = routes.handle(routed);
    if (auto* answer = std::get_if<Routes::Answer>(&outcome)) {
        checkAnswer(*answer, request, *target, server);
        return 0;
    }
    if (const auto answer = finishHere(std::get<Routes::MainWork>(outcome)))
        checkAnswer(*answer, request, *target, server);
    return 0;
}
