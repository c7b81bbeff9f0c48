#pragma once

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <variant>

// A connection of the server: plain HTTP, or TLS on the same port once the first bytes showed a handshake.
using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
using ServerStream = std::variant<PlainStream, TlsStream>;

// The TCP layer under any of them (also under a WebSocket on either).
template<class... Streams> PlainStream& lowestLayer(std::variant<Streams...>& stream)
{
    return std::visit([](auto& s) -> PlainStream& { return boost::beast::get_lowest_layer(s); }, stream);
}
