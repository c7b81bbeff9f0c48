/*
 * Counts open connections per client key and in all, in a table shared by the limiter and every
 * slot. take adds one to both counts, admit calls it only under both caps, and a slot's release
 * subtracts once.
 */
#include "ConnectionLimiter.h"

ConnectionLimiter::ConnectionLimiter()
    : m_counts(std::make_shared<Counts>())
{
}

ConnectionLimiter::Slot& ConnectionLimiter::Slot::operator=(Slot&& other) noexcept
{
    if (this != &other) {
        release();
        m_counts = std::move(other.m_counts);
        m_client = std::move(other.m_client);
    }
    return *this;
}

// A client's entry is erased when it reaches zero, so the map holds only clients with open
// connections.
void ConnectionLimiter::Slot::release()
{
    if (!m_counts)
        return;
    const auto found = m_counts->byClient.find(m_client);
    if (found != m_counts->byClient.end() && --found->second <= 0)
        m_counts->byClient.erase(found);
    --m_counts->total;
    m_counts.reset();
}

std::string ConnectionLimiter::clientOf(const boost::asio::ip::address& address)
{
    if (address.is_v4())
        return address.to_string();
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    if (v6.is_loopback())
        return v6.to_string();
    // Only the first 8 bytes (64 bits) are kept.
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

std::optional<ConnectionLimiter::Slot> ConnectionLimiter::admit(const boost::asio::ip::address& address, int perClient,
                                                                int total)
{
    std::string client = clientOf(address);
    // The total cap is checked first: with a total of 100 and 100 connections open, a client with
    // none open is still refused.
    if (m_counts->total >= total)
        return std::nullopt;
    const auto found = m_counts->byClient.find(client);
    if (found != m_counts->byClient.end() && found->second >= perClient)
        return std::nullopt;
    return take(std::move(client));
}

// Skips both caps and always counts the connection.
ConnectionLimiter::Slot ConnectionLimiter::hold(const boost::asio::ip::address& address)
{
    return take(clientOf(address));
}

ConnectionLimiter::Slot ConnectionLimiter::take(std::string client)
{
    ++m_counts->byClient[client];
    ++m_counts->total;
    Slot slot;
    slot.m_counts = m_counts;
    slot.m_client = std::move(client);
    return slot;
}

int ConnectionLimiter::count(const boost::asio::ip::address& address) const
{
    const auto found = m_counts->byClient.find(clientOf(address));
    return found == m_counts->byClient.end() ? 0 : found->second;
}
