#include "LoginThrottle.h"

namespace {

// Addresses kept before the ones with nothing recent are dropped, so that a scan from many addresses cannot
// grow the table without bound.
constexpr size_t kTidyAbove = 4096;

} // namespace

bool LoginThrottle::isBlocked(const std::string& address, qint64 nowMs)
{
    const auto found = m_records.find(address);
    return found != m_records.end() && nowMs < found->second.blockedUntil;
}

void LoginThrottle::refused(const std::string& address, qint64 nowMs)
{
    if (m_records.size() > kTidyAbove)
        forgetOld(nowMs);
    Record& record = m_records[address];
    if (nowMs < record.blockedUntil)
        return; // already held back; the minute runs from the refusal that started it
    while (!record.refusals.empty() && nowMs - record.refusals.front() >= kWindowMs)
        record.refusals.pop_front();
    record.refusals.push_back(nowMs);
    if (int(record.refusals.size()) >= kLimit) {
        record.blockedUntil = nowMs + kWindowMs;
        record.refusals.clear();
    }
}

void LoginThrottle::forgetOld(qint64 nowMs)
{
    for (auto it = m_records.begin(); it != m_records.end();) {
        const Record& r = it->second;
        const bool recent = nowMs < r.blockedUntil || (!r.refusals.empty() && nowMs - r.refusals.back() < kWindowMs);
        it = recent ? std::next(it) : m_records.erase(it);
    }
}
