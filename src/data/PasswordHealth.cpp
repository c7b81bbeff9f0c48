#include "PasswordHealth.h"

#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cstring>
#include <sodium.h>
#include <stdexcept>
#include <vector>

namespace {

constexpr qint64 kMicrosecondsPerDay = 86400LL * 1000 * 1000;

// One account as the check sees it.
struct Slot
{
    int entry = 0;
    int account = 0;
    bool empty = false;
    bool old = false;
    Timestamp since;
    PasswordHealth::Digest reuse {};
    PasswordHealth::Digest verdictKey {};
};

} // namespace

PasswordHealth::PasswordHealth()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
    randombytes_buf(m_key.data(), m_key.size());
}

PasswordHealth::~PasswordHealth()
{
    sodium_memzero(m_key.data(), m_key.size());
}

size_t PasswordHealth::DigestHash::operator()(const Digest& d) const noexcept
{
    // The digest is already uniform: its first bytes serve as the bucket hash.
    size_t h = 0;
    std::memcpy(&h, d.data(), sizeof h);
    return h;
}

PasswordHealth::Digest PasswordHealth::reuseDigest(const QString& password) const
{
    // The UTF-16 text as it is held: hashing it needs no further copy of the password.
    Digest out;
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(password.utf16()),
                       size_t(password.size()) * sizeof(char16_t), m_key.data(), m_key.size());
    return out;
}

PasswordHealth::Digest PasswordHealth::verdictKey(const QString& password, const QString& username) const
{
    // The password's length first, so that no password and user name run into another pair's.
    crypto_generichash_state state;
    crypto_generichash_init(&state, m_key.data(), m_key.size(), 16);
    const quint64 length = quint64(password.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&length), sizeof length);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password.utf16()),
                              size_t(password.size()) * sizeof(char16_t));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(username.utf16()),
                              size_t(username.size()) * sizeof(char16_t));
    Digest out;
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
}

Timestamp PasswordHealth::passwordSince(const Entry& entry, const VaultItem& item)
{
    int set = 0;
    for (const QString& password : item.password)
        set += password.isEmpty() ? 0 : 1;
    if (set <= 1)
        return std::min(entry.updatedAt, std::max(item.createdAt, item.updatedAt));
    return entry.updatedAt;
}

PasswordHealth::Report PasswordHealth::check(const QList<Entry>& entries, const Timestamp& now)
{
    std::vector<Slot> accounts;
    for (int e = 0; e < entries.size(); ++e) {
        for (int a = 0; a < entries[e].items.size(); ++a)
            accounts.push_back(Slot { e, a });
    }
    const Timestamp oldBefore = Timestamp::fromMicroseconds(now.microseconds() - kOldDays * kMicrosecondsPerDay);

    QtConcurrent::blockingMap(accounts, [&](Slot& slot) {
        const Entry& entry = entries[slot.entry];
        const VaultItem& item = entry.items[slot.account];
        const QString password = item.currentPassword();
        slot.empty = password.isEmpty();
        if (slot.empty)
            return;
        slot.since = passwordSince(entry, item);
        slot.old = slot.since < oldBefore;
        slot.reuse = reuseDigest(password);
        slot.verdictKey = verdictKey(password, item.username.trimmed());
    });

    // The verdicts not known yet, each estimated once however many accounts share it.
    struct Pending
    {
        size_t slot;
        Verdict verdict;
    };
    std::vector<Pending> pending;
    std::unordered_map<Digest, Verdict, DigestHash> verdicts;
    verdicts.reserve(accounts.size());
    for (size_t i = 0; i < accounts.size(); ++i) {
        if (accounts[i].empty || verdicts.contains(accounts[i].verdictKey))
            continue;
        if (const auto known = m_verdicts.find(accounts[i].verdictKey); known != m_verdicts.end()) {
            verdicts.emplace(accounts[i].verdictKey, known->second);
            continue;
        }
        verdicts.emplace(accounts[i].verdictKey, Verdict {});
        pending.push_back(Pending { i });
    }
    QtConcurrent::blockingMap(pending, [&](Pending& p) {
        const VaultItem& item = entries[accounts[p.slot].entry].items[accounts[p.slot].account];
        const PasswordStrength strength = PasswordStrength::estimate(item.currentPassword(), item.username);
        p.verdict = Verdict { strength.weak(), strength.reason, strength.crackDays() };
    });
    for (const Pending& p : pending)
        verdicts[accounts[p.slot].verdictKey] = p.verdict;
    m_estimates += qint64(pending.size());
    // Only the verdicts of passwords still held are kept for the next check.
    m_verdicts = std::move(verdicts);

    Report report;
    const auto finding = [&](const Slot& slot) {
        const Entry& entry = entries[slot.entry];
        return Finding { entry.vaultId, entry.items[slot.account].id, slot.entry, slot.account };
    };
    std::unordered_map<Digest, std::vector<size_t>, DigestHash> sharing;
    sharing.reserve(accounts.size());
    for (size_t i = 0; i < accounts.size(); ++i) {
        const Slot& slot = accounts[i];
        if (slot.empty) {
            report.lists[size_t(Issue::Empty)].push_back(finding(slot));
            continue;
        }
        sharing[slot.reuse].push_back(i);
        if (const Verdict& v = m_verdicts.at(slot.verdictKey); v.weak) {
            Finding f = finding(slot);
            f.reason = v.reason;
            f.crackDays = v.crackDays;
            report.lists[size_t(Issue::Weak)].push_back(f);
        }
        if (slot.old) {
            Finding f = finding(slot);
            f.since = slot.since;
            report.lists[size_t(Issue::Old)].push_back(f);
        }
    }

    // Largest groups first; groups of one size in the order of their first account.
    std::vector<const std::vector<size_t>*> groups;
    for (const auto& [digest, members] : sharing) {
        if (members.size() > 1)
            groups.push_back(&members);
    }
    std::sort(groups.begin(), groups.end(), [](const auto* a, const auto* b) {
        return a->size() != b->size() ? a->size() > b->size() : a->front() < b->front();
    });
    auto& reused = report.lists[size_t(Issue::Reused)];
    for (size_t g = 0; g < groups.size(); ++g) {
        for (size_t i : *groups[g]) {
            Finding f = finding(accounts[i]);
            f.group = int(g);
            f.groupSize = int(groups[g]->size());
            reused.push_back(f);
        }
    }
    report.reusedGroups = int(groups.size());
    return report;
}
