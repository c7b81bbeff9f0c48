#pragma once

#include <cstdint>
#include <memory>
#include <optional>

// The bytes of request bodies held in memory at once, across every connection: a flood of big bodies waits
// for nothing and takes no more than the budget. A ticket holds its bytes until it is destroyed. Network
// thread only.
class BodyBudget
{
    struct Held
    {
        std::uint64_t bytes = 0;
    };

public:
    class Ticket
    {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept = default;
        Ticket& operator=(Ticket&& other) noexcept;
        ~Ticket() { release(); }
        void release();

    private:
        friend class BodyBudget;
        std::shared_ptr<Held> m_held;
        std::uint64_t m_bytes = 0;
    };

    BodyBudget();

    // A ticket for `bytes`, or nullopt when they do not fit beside what is held within `budget`.
    std::optional<Ticket> reserve(std::uint64_t bytes, std::uint64_t budget);
    std::uint64_t held() const { return m_held->bytes; }

private:
    std::shared_ptr<Held> m_held;
};
