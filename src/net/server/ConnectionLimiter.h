#pragma once

#include <boost/asio/ip/address.hpp>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

// Counts the open connections of the server, by client and in all, and refuses one beyond the caps. A slot
// is held for as long as its connection lives (a kept-alive HTTP connection or a live channel) and given back
// when it is destroyed. Network thread only.
class ConnectionLimiter
{
    struct Counts
    {
        std::unordered_map<std::string, int> byClient;
        int total = 0;
    };

public:
    class Slot
    {
    public:
        Slot() = default;
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&& other) noexcept;
        ~Slot() { release(); }
        void release();

    private:
        friend class ConnectionLimiter;
        std::shared_ptr<Counts> m_counts;
        std::string m_client;
    };

    ConnectionLimiter();

    // The slot of a new connection, or nullopt when its client or the server is at its cap.
    std::optional<Slot> admit(const boost::asio::ip::address& address, int perClient, int total);
    // Another slot for a connection admitted before, whatever the caps (it is already open).
    Slot hold(const boost::asio::ip::address& address);

    int count(const boost::asio::ip::address& address) const;
    int total() const { return m_counts->total; }

    // What a client counts as: an IPv4 address (also when mapped into IPv6), an IPv6 loopback address, or
    // the /64 network of any other IPv6 address.
    static std::string clientOf(const boost::asio::ip::address& address);

private:
    Slot take(std::string client);

    std::shared_ptr<Counts> m_counts;
};
