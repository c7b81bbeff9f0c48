#pragma once

#include "ConnectionLimiter.h"
#include "ServerStream.h"

#include <QString>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <variant>

struct ServerContext;

// One live update connection on "/ws", on the network thread: answers "PING" with "PONG" and sends every
// Commit, encrypted with the key text of the address under which this client reached the server. It stays in
// the server's live list only while its socket is open.
class LiveChannel : public std::enable_shared_from_this<LiveChannel>
{
public:
    LiveChannel(ServerStream stream, ServerContext& context, QString keyText);

    // Upgrades the request; a request that is not a WebSocket upgrade is answered 400 and reported as a
    // server error.
    void accept(boost::beast::http::request<boost::beast::http::empty_body> request);
    // Sends one text frame after the ones already queued.
    void send(std::shared_ptr<const std::string> text);
    // Closes the socket, then calls `done`.
    void close(std::function<void()> done);

    bool isOpen() const { return m_open; }
    const QString& keyText() const { return m_keyText; }

private:
    void accepted(boost::system::error_code ec);
    void read();
    void writeNext();
    // The socket has ended: no more Commits, and out of the live list, so that a closed channel holds nothing.
    void ended();

    using Socket
        = std::variant<boost::beast::websocket::stream<PlainStream>, boost::beast::websocket::stream<TlsStream>>;
    static Socket wrap(ServerStream stream);
    PlainStream& lowest() { return lowestLayer(m_socket); }
    template<class F> decltype(auto) onSocket(F&& f) { return std::visit(std::forward<F>(f), m_socket); }

    Socket m_socket;
    ServerContext& m_context;
    QString m_keyText;
    boost::beast::flat_buffer m_incoming;
    std::deque<std::shared_ptr<const std::string>> m_outgoing;
    ConnectionLimiter::Slot m_slot; // the connection counts towards its client's share while it is open
    bool m_open = false;
    bool m_listed = false;
    bool m_writing = false;
};
