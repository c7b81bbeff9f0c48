#pragma once

#include <chrono>
#include <cstdint>

// What one client may hold of the server at a time, and for how long. A neighbour that opens connections and
// never finishes a request, or sends bodies slowly, ties up nothing beyond these; tests shorten the times.
struct ServerLimits
{
    // From the start of a request head (a new connection, or the first byte of the next request on a kept
    // one) to its end.
    std::chrono::milliseconds headDeadline { std::chrono::seconds(10) };
    // A body in progress that brings no byte for this long is dropped.
    std::chrono::milliseconds bodyStall { std::chrono::seconds(30) };
    // Open connections from one address (an IPv6 client counts by its /64 network, which a neighbour can fill
    // with addresses of its own), and from all addresses; a connection beyond either is closed at once.
    int connectionsPerAddress = 64;
    int connections = 1024;
    // Request bodies held in memory at once, across all connections; a body that would go beyond it is
    // answered 503 before it is read. A body of unknown length counts as the largest allowed.
    std::uint64_t bodyBudget = 64 * 1024 * 1024;
};
