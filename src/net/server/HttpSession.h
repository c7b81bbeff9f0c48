#pragma once

#include "BodyBudget.h"
#include "MultipartParser.h"
#include "RequestTarget.h"
#include "Routes.h"
#include "ServerStream.h"

#include <QElapsedTimer>
#include <QString>
#include <boost/beast/core/flat_buffer.hpp>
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

// One HTTP connection of the server, on the network thread: reads each request head and body, hands "/ws" to
// the live channel and every other request to the routes, writes their answers (files streamed from disk)
// and keeps the deadlines. Work of the routes that needs the main thread is handed there; uploads are written
// here, as they arrive.
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    HttpSession(boost::asio::ip::tcp::socket socket, ServerContext& context);
    ~HttpSession();

    void run();
    // Drops the connection at once (the server stops).
    void close();

private:
    using Head = boost::beast::http::request_parser<boost::beast::http::empty_body>;

    // With TLS on: the first bytes tell a handshake from plain HTTP, which only learns where to go instead.
    void detect();
    void handshake();
    void readHead();
    void awaitNextRequest();
    void onHead(boost::system::error_code ec);
    void readWholeBody();
    void readBodySome();
    void onBody(boost::system::error_code ec);
    void badRequest(const QString& why);

    Routes::Request request() const;
    void dispatch();
    void upload();
    void readUpload();
    std::function<void(boost::system::error_code, std::size_t)> uploadRead();
    void liveChannel();
    Routes::Answer toTls() const;
    bool secure() const { return m_stream.index() == 1; }
    void later(Routes::MainWork work);

    void answer(Routes::Answer answer);
    template<class Message> void send(std::shared_ptr<Message> message, bool logged, const QString& error);
    template<class Outgoing> void writeSome(std::shared_ptr<Outgoing> outgoing);
    void logLine(unsigned status, const QString& error);
    QString methodText() const;
    const boost::beast::http::request_header<>& head() const;
    void afterWrite(bool keepAlive);
    void closeSocket();
    void endConnection(); // after a last answer: TLS says goodbye first

    ServerContext& m_context;
    ServerStream m_stream;
    bool m_plainOnTlsPort = false;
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
};
