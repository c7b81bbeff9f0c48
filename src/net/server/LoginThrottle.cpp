#include "LoginThrottle.h"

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

bool LoginThrottle::isBlocked(const std::string& address, qint64 nowMs) const
{
    const auto found = m_records.find(address);
    return found != m_records.end() && nowMs < found->second.blockedUntil;
}

bool LoginThrottle::refused(const std::string& address, const QString& code, qint64 nowMs)
{
    if (m_records.size() > kTidyAbove)
        forgetOld(nowMs);
    Record& record = m_records[address];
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
    return true;
}

void LoginThrottle::forgetOld(qint64 nowMs)
{
    for (auto it = m_records.begin(); it != m_records.end();) {
        const Record& r = it->second;
        const bool recent = nowMs < r.blockedUntil || nowMs - r.lastSeen < kWindowMs;
        it = recent ? std::next(it) : m_records.erase(it);
    }
}
