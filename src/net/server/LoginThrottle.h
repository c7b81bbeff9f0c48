#pragma once

#include <QString>
#include <QtGlobal>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Slows down guessing of the login password, which is six digits by default and would fall to a loop within
// a minute. A guess is a wrong code this client has not presented before: a client that keeps retrying the
// code it still holds (the live channel does every few seconds after a password change) is not guessing, and
// must not lock out the right password typed a moment later.
//
// Two budgets apply. Per client: after kLimit guesses within kWindowMs, every protected request from it is
// refused for the next kWindowMs, whatever code it carries. Over all clients together, since a neighbour can
// take as many addresses as it likes: beyond kBudget guesses within kBudgetWindowMs, each further guess puts
// every client that has ever guessed wrong on hold, for kFirstHoldMs and twice as long with each further guess
// (at most kLongestHoldMs); the doubling starts again only after kQuietMs without a guess past the last hold.
// That keeps a six-digit password out of reach for years, while a user who types the right code from a client
// that never failed is never held back. A client is an IPv4 address or an IPv6 /64 network (loopback counts
// like any other: a web page in the user's own browser reaches the server from there).
//
// Only salted hashes of refused codes are kept. A pure rule: the caller passes the time, so tests drive it with
// their own clock.
class LoginThrottle
{
public:
    static constexpr int kLimit = 10;
    static constexpr qint64 kWindowMs = 60 * 1000;
    // How long a refused code is remembered as not being a new guess.
    static constexpr qint64 kMemoryMs = 60 * 60 * 1000;
    static constexpr int kBudget = 30;
    static constexpr qint64 kBudgetWindowMs = 60 * 60 * 1000;
    static constexpr qint64 kFirstHoldMs = 1000;
    static constexpr qint64 kLongestHoldMs = 24 * 60 * 60 * 1000;
    static constexpr qint64 kQuietMs = 6 * 60 * 60 * 1000;

    LoginThrottle();

    // `address` as the socket reports it ("192.168.1.5", "::1", "::ffff:10.0.0.2").
    bool isBlocked(const std::string& address, qint64 nowMs) const;
    // `code` from `address` was refused at `nowMs`. True when it was a new guess.
    bool refused(const std::string& address, const QString& code, qint64 nowMs);

    // Guesses refused since this limiter was made (the server's start), from all clients.
    qint64 guessCount() const { return m_guessCount; }
    // When the hold over every client that has guessed wrong ends; 0 or past when there is none.
    qint64 holdUntil() const { return m_holdUntil; }

    // The client `address` counts as: "192.168.1.5", "::1", "2001:db8::/64".
    static std::string clientOf(const std::string& address);

private:
    struct Known
    {
        quint64 hash = 0;
        qint64 lastSeen = 0;
    };
    struct Record
    {
        std::deque<qint64> guesses; // within the last window, oldest first
        std::vector<Known> known; // refused codes of this address, most recent last
        qint64 blockedUntil = 0;
        qint64 lastSeen = 0;
    };
    quint64 hashOf(const QString& code) const;
    void forgetOld(qint64 nowMs);
    void countGuess(const std::string& client, qint64 nowMs);

    QByteArray m_salt;
    std::unordered_map<std::string, Record> m_records;

    // Over all clients.
    std::deque<qint64> m_recentGuesses; // within the last budget window, oldest first
    std::unordered_set<std::string> m_guessedWrong; // clients that have guessed wrong since the start
    bool m_tooManyToTell = false; // more such clients than are kept: every client counts as one of them
    int m_holds = 0; // holds since the budget was last exceeded after a quiet window
    qint64 m_holdUntil = 0;
    qint64 m_lastGuess = 0;
    qint64 m_guessCount = 0;
};
