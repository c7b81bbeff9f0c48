/*
 * Keeps one WebSocket connection over a plain or a TLS stream by holding a variant of the two
 * WebSocket stream types, which onSocket visits so that each step is written once. After accept()
 * the handshake callback lists the channel in the context and its live count, starts a read loop
 * that answers "PING" with "PONG", and queues a first PONG. Outgoing frames wait in a deque and
 * are written one at a time. ended() takes the channel out of the list once and releases its
 * connection slot.
 */
#include "LiveChannel.h"

#include "ServerContext.h"

#include <algorithm>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {

// Shared, so that every queued PONG points at one buffer, which lives on while it sits in
// m_outgoing.
const auto kPong = std::make_shared<const std::string>("PONG");
// Clients send only "PING"; anything far bigger is not ours to buffer.
constexpr std::size_t kLargestMessage = 64 * 1024;
// A client that takes nothing any more while Commits pile up is let go; it reloads when it comes back.
constexpr std::size_t kLargestBacklog = 10000;

} // namespace

LiveChannel::Socket LiveChannel::wrap(ServerStream stream)
{
    return std::visit(
        [](auto&& s) -> Socket {
            using Stream = std::decay_t<decltype(s)>;
            return Socket(std::in_place_type<websocket::stream<Stream>>, std::move(s));
        },
        std::move(stream));
}

LiveChannel::LiveChannel(ServerStream stream, ServerContext& context, QString keyText)
    : m_socket(wrap(std::move(stream)))
    , m_context(context)
    , m_keyText(std::move(keyText))
{
    error_code ec;
    // A peer that has already gone makes remote_endpoint fail; then no slot is held and the
    // connection is not counted towards any client.
    const auto peer = lowest().socket().remote_endpoint(ec);
    if (!ec)
        m_slot = m_context.connections.hold(peer.address());
}

void LiveChannel::ended()
{
    m_open = false;
    if (!m_writing)
        m_outgoing.clear(); // a write under way still reads its frame: the queue goes when it returns
    m_slot.release();
    if (!m_listed)
        return;
    m_listed = false;
    auto& list = m_context.liveClients;
    const auto self = std::find(list.begin(), list.end(), shared_from_this());
    if (self != list.end())
        list.erase(self);
    // m_listed lets only the first ended() reach here, so that a read error and a write error on
    // the same channel decrement the count once.
    --m_context.liveClientCount;
}

void LiveChannel::accept(beast::http::request<beast::http::empty_body> request)
{
    // The server never closes an idle channel; keeping it alive is the client's part. The handshake and the
    // closing one are bounded, so that a stop never waits long for a client.
    websocket::stream_base::timeout timeouts {};
    // The timeout covers both the opening and the closing handshake.
    timeouts.handshake_timeout = std::chrono::seconds(2);
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    onSocket([&](auto& socket) {
        socket.set_option(timeouts);
        socket.read_message_max(kLargestMessage);
        socket.text(true);
        // The captured pointer keeps the channel alive until the handshake ends, since nothing
        // else holds it before it is listed.
        socket.async_accept(request, [self = shared_from_this()](error_code ec) { self->accepted(ec); });
    });
}

void LiveChannel::accepted(error_code ec)
{
    if (ec) {
        m_context.reportError(QStringLiteral("the live update channel refused a request: ")
                              + QString::fromStdString(ec.message()));
        return;
    }
    // A stop that began during the handshake found no listed channel to close, so the channel
    // closes itself here.
    if (m_context.stopping) {
        close([] {});
        return;
    }
    m_open = true;
    m_listed = true;
    m_context.liveClients.push_back(shared_from_this());
    ++m_context.liveClientCount;
    read();
    send(kPong);
}

void LiveChannel::read()
{
    onSocket([this](auto& socket) {
        socket.async_read(m_incoming, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) {
                self->ended(); // closed or failed
                return;
            }
            // Binary frames and any other text get no reply, and the buffer is emptied either way,
            // so that the next read starts clean.
            const bool ping = self->onSocket([](auto& s) { return s.got_text(); })
                && beast::buffers_to_string(self->m_incoming.data()) == "PING";
            self->m_incoming.consume(self->m_incoming.size());
            if (ping)
                self->send(kPong);
            self->read();
        });
    });
}

void LiveChannel::send(std::shared_ptr<const std::string> text)
{
    if (!m_open)
        return;
    // With 10000 frames waiting, the next send closes the channel instead of queueing a 10001st.
    if (m_outgoing.size() >= kLargestBacklog) {
        close([] {});
        return;
    }
    m_outgoing.push_back(std::move(text));
    // A WebSocket stream allows one write in flight; m_writing keeps later frames queued until
    // writeNext picks them up.
    if (!m_writing)
        writeNext();
}

void LiveChannel::writeNext()
{
    if (m_outgoing.empty() || !m_open) {
        m_writing = false;
        if (!m_open)
            m_outgoing.clear();
        return;
    }
    m_writing = true;
    // A push_back onto a deque keeps references to its elements valid, and the frame is popped
    // only in the callback, so the buffer outlives the write.
    const auto& text = m_outgoing.front();
    onSocket([&](auto& socket) {
        socket.async_write(boost::asio::buffer(*text), [self = shared_from_this()](error_code ec, std::size_t) {
            if (!self->m_outgoing.empty())
                self->m_outgoing.pop_front();
            if (ec) {
                self->m_writing = false;
                self->ended();
                return;
            }
            self->writeNext();
        });
    });
}

void LiveChannel::close(std::function<void()> done)
{
    if (!onSocket([](auto& socket) { return socket.is_open(); })) {
        m_open = false;
        done();
        return;
    }
    // Cleared before the close handshake, so that send() queues nothing more meanwhile.
    m_open = false;
    onSocket([&](auto& socket) {
        socket.async_close(websocket::close_code::going_away, [self = shared_from_this(), done](error_code) {
            error_code ignored;
            // The TCP socket is closed whatever the close handshake reported, and ended() runs
            // before done.
            self->lowest().socket().close(ignored);
            self->ended();
            done();
        });
    });
}
