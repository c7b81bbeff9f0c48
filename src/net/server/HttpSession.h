#pragma once

#include "BodyBudget.h"
#include "MultipartParser.h"
#include "RequestTarget.h"
#include "data/ApiResponse.h"

#include <QElapsedTimer>
#include <QString>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct ServerContext;
class UploadSink;

// One HTTP connection of the server, on the network thread: reads each request head, hands "/ws" to the live
// channel, and runs every other request through the two stages: the download stage (files of the data
// directory) and the routed stage (request log, CORS, activity, router). Work on the records, attachments and
// archives is handed to the main thread; uploads are written here, as they arrive.
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    HttpSession(boost::asio::ip::tcp::socket socket, ServerContext& context);
    ~HttpSession();

    void run();
    // Drops the connection at once (the server stops).
    void close();

    // An answer held in memory.
    struct Answer
    {
        unsigned status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // What the main thread hands back: run on the network thread with the session, if it still exists.
    using Continuation = std::function<void(HttpSession&)>;
    using Reply = std::function<void(Continuation)>;

private:
    using Head = boost::beast::http::request_parser<boost::beast::http::empty_body>;
    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    void readHead();
    void awaitNextRequest();
    void onHead(boost::system::error_code ec);
    void readWholeBody();
    void readBodySome();
    void onBody(boost::system::error_code ec);
    void dispatch();
    void badRequest(const QString& why);

    // Stage 1; false when the request goes on to stage 2.
    bool download();
    void routed();
    void route();
    void liveChannel();

    void info();
    void auth();
    void api(const QString& nodeId, const QString& name, const QString& action);
    void remove();
    void migrate();
    void webClient();
    void upload();
    void readUpload();
    void sendArchive(const QString& path);

    // The auth check of a protected route; refusals count towards the login limiter. `counts` false for the
    // download stage when no code was presented (a browser fetching the web client).
    bool authorised(const QString& presented, bool counts = true);
    QString postedCode() const;
    Json readBody() const;
    void envelope(const ApiResponse& response);
    void answer(Answer answer);
    void fail(const QString& error);
    void askMain(std::function<void(Reply)> work);

    template<class Message> void send(std::shared_ptr<Message> message, bool logged);
    template<class Outgoing> void writeSome(std::shared_ptr<Outgoing> outgoing);
    void logLine(unsigned status, const QString& error = QString());
    QString methodText() const;
    void afterWrite(bool keepAlive);
    void closeSocket();

    ServerContext& m_context;
    boost::beast::tcp_stream m_stream;
    boost::beast::flat_buffer m_buffer;
    std::string m_remote;
    std::optional<Head> m_head;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_body;
    std::optional<BodyBudget::Ticket> m_bodyTicket; // m_body's share of the bodies held at once
    std::optional<boost::beast::http::request_parser<boost::beast::http::buffer_body>> m_upload;
    std::optional<MultipartParser> m_multipart;
    std::unique_ptr<UploadSink> m_sink;
    std::vector<char> m_chunk;

    // The request being served.
    std::optional<RequestTarget> m_target;
    QString m_keyText;
    QString m_arrived;
    QElapsedTimer m_took;
    bool m_keepAlive = false;
    bool m_routed = false; // stage 2: logged and given the CORS headers
};
