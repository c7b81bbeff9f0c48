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
    bool personal = false; // the verdict depends on the user name too
    Timestamp since;
    PasswordHealth::Digest reuse {};
    PasswordHealth::Digest verdictKey {}; // the reuse digest unless personal
};

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Whether the ASCII `word` may stand in `text` at `at` the way zxcvbn matches a user word: a letter of the word
// in either case or as any ASCII character that is not a letter, since that may be a look-alike ("@" for "a",
// "1" for "l" or "i"); any other character as itself. Lets through more than zxcvbn matches, never less.
bool mayMatchAt(QStringView text, qsizetype at, QStringView word, bool reversed)
{
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char16_t p = text[at + i].unicode();
        const char16_t u = word[reversed ? word.size() - 1 - i : i].unicode();
        const bool same = isAsciiLetter(u) ? p < 0x80 && (!isAsciiLetter(p) || asciiLower(p) == asciiLower(u)) : p == u;
        if (!same)
            return false;
    }
    return true;
}

} // namespace

bool PasswordHealth::mayHoldUsername(QStringView password, QStringView username)
{
    if (username.isEmpty() || username.size() > password.size())
        return false;
    for (const QChar c : username) {
        if (c.unicode() >= 0x80)
            return true; // zxcvbn compares bytes, in the letter case of the C library: not judged here
    }
    for (qsizetype at = 0; at + username.size() <= password.size(); ++at) {
        // zxcvbn also looks for the user name in the password read backwards.
        if (mayMatchAt(password, at, username, false) || mayMatchAt(password, at, username, true))
            return true;
    }
    return false;
}

PasswordHealth::PasswordHealth()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot be initialised");
    randombytes_buf(m_key.data(), m_key.size());
    randombytes_buf(m_userKey.data(), m_userKey.size());
}

PasswordHealth::~PasswordHealth()
{
    sodium_memzero(m_key.data(), m_key.size());
    sodium_memzero(m_userKey.data(), m_userKey.size());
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

PasswordHealth::Digest PasswordHealth::verdictKey(const QString& password, QStringView username) const
{
    // The password's length first, so that no password and user name run into another pair's; a key of its
    // own, so that no pair's key is any password's reuse digest.
    crypto_generichash_state state;
    crypto_generichash_init(&state, m_userKey.data(), m_userKey.size(), 16);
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

PasswordHealth::Report PasswordHealth::check(const QList<Entry>& entries, const Timestamp& now,
                                             const FirstReport& first)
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
        // A password estimated once serves every account that holds it, unless the user name may change the
        // verdict: an account whose password may contain its user name is estimated on its own.
        const QStringView username = QStringView(item.username).trimmed();
        slot.personal = mayHoldUsername(password, username);
        slot.verdictKey = slot.personal ? verdictKey(password, username) : slot.reuse;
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

    Report report;
    const auto finding = [&](const Slot& slot) {
        const Entry& entry = entries[slot.entry];
        return Finding { entry.vaultId, entry.items[slot.account].id, slot.entry, slot.account };
    };
    // Reuse by sorting the digests: accounts sharing a password end up next to each other, in their order.
    std::vector<std::pair<Digest, quint32>> byDigest;
    byDigest.reserve(accounts.size());
    for (size_t i = 0; i < accounts.size(); ++i) {
        const Slot& slot = accounts[i];
        if (slot.empty) {
            report.lists[size_t(Issue::Empty)].push_back(finding(slot));
            continue;
        }
        byDigest.emplace_back(slot.reuse, quint32(i));
        if (slot.old) {
            Finding f = finding(slot);
            f.since = slot.since;
            report.lists[size_t(Issue::Old)].push_back(f);
        }
    }
    std::sort(byDigest.begin(), byDigest.end());
    struct Group
    {
        size_t from;
        size_t size;
    };
    std::vector<Group> groups;
    for (size_t from = 0; from < byDigest.size();) {
        size_t to = from + 1;
        while (to < byDigest.size() && byDigest[to].first == byDigest[from].first)
            ++to;
        if (to - from > 1)
            groups.push_back(Group { from, to - from });
        from = to;
    }

    // Largest groups first; groups of one size in the order of their first account.
    std::sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
        return a.size != b.size ? a.size > b.size : byDigest[a.from].second < byDigest[b.from].second;
    });
    auto& reused = report.lists[size_t(Issue::Reused)];
    for (size_t g = 0; g < groups.size(); ++g) {
        for (size_t k = groups[g].from; k < groups[g].from + groups[g].size; ++k) {
            Finding f = finding(accounts[byDigest[k].second]);
            f.group = int(g);
            f.groupSize = int(groups[g].size);
            reused.push_back(f);
        }
    }
    report.reusedGroups = int(groups.size());

    if (!pending.empty() && first) {
        report.weakPending = true;
        first(report);
        report.weakPending = false;
    }

    const Estimator& estimate = m_estimator ? m_estimator : Estimator(&PasswordStrength::estimate);
    QtConcurrent::blockingMap(pending, [&](Pending& p) {
        const Slot& slot = accounts[p.slot];
        const VaultItem& item = entries[slot.entry].items[slot.account];
        const PasswordStrength strength = estimate(item.currentPassword(), slot.personal ? item.username : QString());
        p.verdict = Verdict { strength.weak(), strength.reason, strength.crackDays() };
    });
    for (const Pending& p : pending)
        verdicts[accounts[p.slot].verdictKey] = p.verdict;
    m_estimates += qint64(pending.size());
    // Only the verdicts of passwords still held are kept for the next check.
    m_verdicts = std::move(verdicts);

    for (const Slot& slot : accounts) {
        if (slot.empty)
            continue;
        if (const Verdict& v = m_verdicts.at(slot.verdictKey); v.weak) {
            Finding f = finding(slot);
            f.reason = v.reason;
            f.crackDays = v.crackDays;
            report.lists[size_t(Issue::Weak)].push_back(f);
        }
    }
    return report;
}
