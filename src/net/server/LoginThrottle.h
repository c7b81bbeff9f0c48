#pragma once

#include <QString>
#include <QtGlobal>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

// Slows down guessing of the login password, which is six digits by default and would fall to a loop within
// a minute. A guess is a wrong code this address has not presented before: a client that keeps retrying the
// code it still holds (the live channel does every few seconds after a password change) is not guessing, and
// must not lock out the right password typed a moment later. After kLimit guesses within kWindowMs from one
// address, every protected request from it is refused for the next kWindowMs, whatever code it carries.
// Loopback counts like any other address: a web page in the user's own browser reaches the server from there.
// Only salted hashes of refused codes are kept. A pure rule: the caller passes the time, so tests drive it with
// their own clock.
class LoginThrottle
{
public:
    static constexpr int kLimit = 10;
    static constexpr qint64 kWindowMs = 60 * 1000;
    // How long a refused code is remembered as not being a new guess.
    static constexpr qint64 kMemoryMs = 60 * 60 * 1000;

    LoginThrottle();

    // `address` as the socket reports it ("192.168.1.5", "::1", "::ffff:10.0.0.2").
    bool isBlocked(const std::string& address, qint64 nowMs) const;
    // `code` from `address` was refused at `nowMs`. True when it was a new guess.
    bool refused(const std::string& address, const QString& code, qint64 nowMs);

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

    QByteArray m_salt;
    std::unordered_map<std::string, Record> m_records;
};
