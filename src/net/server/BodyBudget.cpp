/*
 * Keeps a running count of reserved body bytes, shared by the budget and every ticket; reserve
 * adds to it and each ticket subtracts its bytes once.
 */
#include "BodyBudget.h"

BodyBudget::BodyBudget()
    : m_held(std::make_shared<Held>())
{
}

// The ticket's own bytes are given back before it takes over the other's; the moved-from ticket is
// left without a count, so it frees nothing later.
BodyBudget::Ticket& BodyBudget::Ticket::operator=(Ticket&& other) noexcept
{
    if (this != &other) {
        release();
        m_held = std::move(other.m_held);
        m_bytes = other.m_bytes;
    }
    return *this;
}

void BodyBudget::Ticket::release()
{
    if (!m_held)
        return;
    m_held->bytes -= m_bytes;
    m_held.reset();
}

std::optional<BodyBudget::Ticket> BodyBudget::reserve(std::uint64_t bytes, std::uint64_t budget)
{
    // The sum is not computed, so it cannot overflow. With 10 held and a budget of 16, a request
    // for 6 fits and 7 does not.
    if (bytes > budget || m_held->bytes > budget - bytes)
        return std::nullopt;
    m_held->bytes += bytes;
    Ticket ticket;
    ticket.m_held = m_held;
    ticket.m_bytes = bytes;
    return ticket;
}
