#pragma once

#include "RequestTarget.h"
#include "data/ApiResponse.h"

#include <QString>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class FileWindow;
struct ServerContext;

// What the server does with a request, apart from the socket: the download stage, the routed stage (CORS,
// activity, the route table) and every handler. It maps a request and the server's context to an answer,
// so that it can be driven without sockets; the session reads, writes and streams.
class Routes
{
public:
    // An answer as the session writes it.
    struct Answer
    {
        unsigned status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        std::shared_ptr<FileWindow> file; // streamed from disk instead of `body` when set
        bool routed = false; // stage 2: logged
        QString error; // a handler's failure, logged with the request

        std::optional<std::string> header(std::string_view name) const;
    };

    // A request as the routes see it: its head, target and (already read) body, and who sent it.
    struct Request
    {
        const boost::beast::http::request_header<>& head;
        const RequestTarget& target;
        std::string_view body;
        const std::string& remote; // the peer's address as the socket reports it
        const QString& keyText; // the payload cipher's key for this request
    };

    // Finishes an answer made on the main thread; run on the network thread.
    using Finish = std::function<Answer()>;
    // Hands the finishing step back; callable from the main thread.
    using Done = std::function<void(Finish)>;
    // Work that needs the database or the attachments: runs on the main thread and calls `done` once.
    using MainWork = std::function<void(Done done)>;
    using Outcome = std::variant<Answer, MainWork>;

    explicit Routes(ServerContext& context);

    // Every request but "/ws" and "/file/upload", once its body has been read.
    Outcome handle(const Request& request);

    // "/file/upload", decided from the head: an answer (refused code, not multipart) or the boundary of the
    // parts to read.
    std::variant<Answer, std::string> beginUpload(const Request& request);
    // "/file/upload" once every part was written.
    Answer uploaded(const Request& request);

    // 403 for a request from a page of another origin; every other check comes after this one.
    std::optional<Answer> refusal(const Request& request);
    // The auth check of the live channel's upgrade.
    bool admitsLiveChannel(const Request& request);

    // 200 with the encrypted envelope; 500 when it cannot be written.
    Answer envelope(const QString& keyText, const ApiResponse& response) const;
    // 500 for a handler's error; `routed` answers carry the CORS headers.
    static Answer failure(const QString& keyText, const QString& error, bool routed);
    // The one place that gives a routed answer its CORS headers; a header the answer already has stays.
    static void addCors(const QString& keyText, Answer& answer);

private:
    // Stage 1: a file of the data directory; nothing when the request goes on to stage 2.
    std::optional<Answer> download(const Request& request);
    Outcome routed(const Request& request);
    Outcome route(const Request& request);

    // The one guard of the routes that need the code: nothing when the request may go on, else the AuthError
    // answer. Refusals count towards the login limiter.
    std::optional<Answer> needsCode(const Request& request);
    bool authorised(const Request& request, const QString& presented, bool counts = true);
    // `presented` was refused: the limiter learns of it, and a new guess is logged and counted for the user.
    void refuse(const Request& request, const QString& presented);
    QString presentedCode(const Request& request) const;
    Json readBody(const Request& request) const;

    Answer info() const;
    Answer auth(const Request& request);
    MainWork api(const Request& request, const QString& nodeId, const QString& name, const QString& action);
    MainWork remove(const Request& request);
    MainWork migrate(const Request& request);
    Answer webClient(const Request& request);

    static Answer archive(const QString& keyText, const QString& path);
    // The headers of every file of the web client, its page among them: the one place for them.
    static void addPageHeaders(Answer& answer, const QByteArray& policy);

    ServerContext& m_context;
};
