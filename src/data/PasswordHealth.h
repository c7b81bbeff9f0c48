#pragma once

#include "PasswordStrength.h"
#include "Timestamp.h"
#include "Vault.h"

#include <QList>
#include <array>
#include <functional>
#include <unordered_map>

// The health report of a vault's accounts: weak passwords, passwords shared by several accounts, passwords
// unchanged for more than a year and empty passwords. Safe to run on a worker: it reads its own copies of the
// accounts (implicitly shared, so taking them costs the caller a reference count per entry), never the records
// the screens change.
//
// Reuse is found through a keyed hash of each password under a key drawn for this object, so no second plain
// copy of any password is kept. The strength verdicts are remembered under that hash, so that each password is
// estimated once however many accounts hold it and a check after one change estimates only what changed; an
// account whose password may contain its user name has its verdict under a keyed hash of both.
class PasswordHealth
{
public:
    enum class Issue { Weak, Reused, Old, Empty };
    static constexpr int kIssueCount = 4;
    static constexpr qint64 kOldDays = 365;

    // What the check reads of one entry.
    struct Entry
    {
        QString vaultId;
        QString title;
        Timestamp updatedAt;
        QList<VaultItem> items;
    };
    static Entry entryOf(const Vault& vault) { return { vault.id, vault.title, vault.updatedAt, vault.items }; }

    // One account with a problem.
    struct Finding
    {
        QString vaultId;
        QString accountId;
        int entry = 0; // place in the list of entries checked
        int account = 0; // place among the entry's accounts
        int group = -1; // Reused: which group of accounts sharing one password (0 is the largest)
        int groupSize = 0; // Reused: how many accounts share it
        PasswordStrength::Reason reason = PasswordStrength::Reason::None; // Weak
        qint64 crackDays = 0; // Weak
        Timestamp since; // Old: the latest time the current password can have been set
    };

    struct Report
    {
        // Each list in the order of the entries and their accounts; the reused one by group, then that order.
        std::array<QList<Finding>, kIssueCount> lists;
        int reusedGroups = 0;
        // The weak list is still to come: a first report, made before the strength estimates.
        bool weakPending = false;
        const QList<Finding>& of(Issue issue) const { return lists[size_t(issue)]; }
        int count(Issue issue) const { return int(of(issue).size()); }
    };

    PasswordHealth();
    ~PasswordHealth();
    PasswordHealth(const PasswordHealth&) = delete;
    PasswordHealth& operator=(const PasswordHealth&) = delete;

    // Judges one password, with the user name when it may change the verdict (else empty). Called on the
    // pool's threads.
    using Estimator = std::function<PasswordStrength(const QString& password, const QString& username)>;
    // Replaces the zxcvbn estimate; only while no check runs.
    void setEstimator(Estimator estimator) { m_estimator = std::move(estimator); }

    // Called from the checking thread with everything but the weak list, before any strength is estimated,
    // when some has to be: reuse, age and empty passwords take a fraction of the estimates' time.
    using FirstReport = std::function<void(const Report&)>;

    // Checks every account; the strength estimates are spread over the machine's cores. One check at a time
    // per object.
    Report check(const QList<Entry>& entries, const Timestamp& now, const FirstReport& first = {});

    // The latest time the current password of `item` can have been set. The history keeps no date per
    // password: a password never changed dates from the account (the later of its two dates), any other from
    // the last change of the entry, since every change of a password is one. An entry edited since therefore
    // never counts as old, whatever else was edited.
    static Timestamp passwordSince(const Entry& entry, const VaultItem& item);

    // Whether zxcvbn may find the user name (already trimmed) in the password, forwards or backwards, letters in
    // either case and look-alikes for letters: only then can the user name change its verdict.
    static bool mayHoldUsername(QStringView password, QStringView username);

    // How many strength estimates the checks so far have made.
    qint64 estimatesMade() const { return m_estimates; }

    using Digest = std::array<unsigned char, 16>;

private:
    struct DigestHash
    {
        size_t operator()(const Digest& d) const noexcept;
    };
    struct Verdict
    {
        bool weak = false;
        PasswordStrength::Reason reason = PasswordStrength::Reason::None;
        qint64 crackDays = 0;
    };
    Digest reuseDigest(const QString& password) const;
    Digest verdictKey(const QString& password, QStringView username) const;

    std::array<unsigned char, 32> m_key {};
    std::array<unsigned char, 32> m_userKey {};
    std::unordered_map<Digest, Verdict, DigestHash> m_verdicts;
    Estimator m_estimator;
    qint64 m_estimates = 0;
};
