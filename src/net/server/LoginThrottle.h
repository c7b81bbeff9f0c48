#pragma once

#include <QtGlobal>
#include <deque>
#include <string>
#include <unordered_map>

// Slows down guessing of the login password, which is six digits by default and would fall to a loop within
// a minute: after kLimit refused codes within kWindowMs from one address, every protected request from it is
// refused for the next kWindowMs, whatever code it carries. Loopback counts like any other address: a web
// page in the user's own browser reaches the server from there. A pure rule: the caller passes the time, so tests drive
// it with their own clock.
class LoginThrottle
{
public:
    static constexpr int kLimit = 10;
    static constexpr qint64 kWindowMs = 60 * 1000;

    // `address` as the socket reports it ("192.168.1.5", "::1", "::ffff:10.0.0.2").
    bool isBlocked(const std::string& address, qint64 nowMs);
    // A code from `address` was refused at `nowMs`.
    void refused(const std::string& address, qint64 nowMs);

private:
    struct Record
    {
        std::deque<qint64> refusals; // within the last window, oldest first
        qint64 blockedUntil = 0;
    };
    void forgetOld(qint64 nowMs);

    std::unordered_map<std::string, Record> m_records;
};
