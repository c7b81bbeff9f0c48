#include "LoginThrottle.h"

#include "ConnectionLimiter.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <algorithm>
#include <cstring>

namespace {

// Addresses kept before the ones with nothing recent are dropped, so that a scan from many addresses cannot
// grow the table without bound.
constexpr size_t kTidyAbove = 4096;
// Refused codes remembered per address; a client holds one stale code, not dozens.
constexpr size_t kKnownPerAddress = 16;
// Clients remembered as having guessed wrong. Beyond it every client counts as one of them while a hold lasts:
// someone with that many addresses is no user.
constexpr size_t kGuessersKept = 65536;
// Holds beyond this many are as long as the longest.
constexpr int kMostHolds = 40;

} // namespace

LoginThrottle::LoginThrottle()
{
    // A salt of this run: the kept hashes say nothing about the codes, not even across runs.
    m_salt.resize(16);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(m_salt.data()),
                                         reinterpret_cast<quint32*>(m_salt.data() + m_salt.size()));
}

quint64 LoginThrottle::hashOf(const QString& code) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(m_salt);
    hash.addData(code.toUtf8());
    const QByteArray digest = hash.result();
    quint64 value = 0;
    std::memcpy(&value, digest.constData(), sizeof value);
    return value;
}

std::string LoginThrottle::clientOf(const std::string& address)
{
    boost::system::error_code error;
    const auto parsed = boost::asio::ip::make_address(address, error);
    return error ? address : ConnectionLimiter::clientOf(parsed);
}

bool LoginThrottle::isBlocked(const std::string& address, qint64 nowMs) const
{
    const std::string client = clientOf(address);
    const auto found = m_records.find(client);
    if (found != m_records.end() && nowMs < found->second.blockedUntil)
        return true;
    return nowMs < m_holdUntil && (m_tooManyToTell || m_guessedWrong.contains(client));
}

bool LoginThrottle::refused(const std::string& address, const QString& code, qint64 nowMs)
{
    if (m_records.size() > kTidyAbove)
        forgetOld(nowMs);
    const std::string client = clientOf(address);
    Record& record = m_records[client];
    record.lastSeen = nowMs;
    const quint64 hash = hashOf(code);
    std::erase_if(record.known, [nowMs](const Known& k) { return nowMs - k.lastSeen >= kMemoryMs; });
    const auto known
        = std::find_if(record.known.begin(), record.known.end(), [hash](const Known& k) { return k.hash == hash; });
    if (known != record.known.end()) {
        known->lastSeen = nowMs; // the same code again: a retry, not a guess
        return false;
    }
    if (record.known.size() >= kKnownPerAddress)
        record.known.erase(record.known.begin());
    record.known.push_back({ hash, nowMs });
    if (nowMs < record.blockedUntil)
        return true; // already held back; the minute runs from the guess that started it
    while (!record.guesses.empty() && nowMs - record.guesses.front() >= kWindowMs)
        record.guesses.pop_front();
    record.guesses.push_back(nowMs);
    if (int(record.guesses.size()) >= kLimit) {
        record.blockedUntil = nowMs + kWindowMs;
        record.guesses.clear();
    }
    countGuess(client, nowMs);
    return true;
}

void LoginThrottle::countGuess(const std::string& client, qint64 nowMs)
{
    ++m_guessCount;
    if (m_guessedWrong.size() < kGuessersKept)
        m_guessedWrong.insert(client);
    else if (!m_guessedWrong.contains(client))
        m_tooManyToTell = true;
    // The doubling starts again once nobody has guessed for a while after the last hold.
    if (nowMs - std::max(m_lastGuess, m_holdUntil) >= kQuietMs)
        m_holds = 0;
    m_lastGuess = nowMs;
    // Whether more than kBudget fell within the window shows in the kBudget + 1 most recent alone.
    m_recentGuesses.push_back(nowMs);
    if (int(m_recentGuesses.size()) > kBudget + 1)
        m_recentGuesses.pop_front();
    // Once over budget, every guess holds until the quiet time has passed, even when the holds have grown
    // longer than the budget's window.
    const bool overBudget = int(m_recentGuesses.size()) > kBudget && nowMs - m_recentGuesses.front() < kBudgetWindowMs;
    if (!overBudget && m_holds == 0)
        return;
    const qint64 hold = m_holds >= kMostHolds ? kLongestHoldMs : std::min(kFirstHoldMs << m_holds, kLongestHoldMs);
    m_holdUntil = std::max(m_holdUntil, nowMs + hold);
    m_holds = std::min(m_holds + 1, kMostHolds);
}

void LoginThrottle::forgetOld(qint64 nowMs)
{
    for (auto it = m_records.begin(); it != m_records.end();) {
        const Record& r = it->second;
        const bool recent = nowMs < r.blockedUntil || nowMs - r.lastSeen < kWindowMs;
        it = recent ? std::next(it) : m_records.erase(it);
    }
}
