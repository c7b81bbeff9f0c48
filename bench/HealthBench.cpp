// The password health report over COUNT entries of two accounts each: the copies the page takes of the
// records on the user-interface thread, the first check (every password estimated) and a check after one
// change (the estimates of the others remembered).
// Usage: bench_health COUNT
#include "BenchSupport.h"
#include "data/PasswordHealth.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <memory>

using bench::median;
using bench::word;

namespace {

// Mostly generated passwords; a few short, common or shared ones, some empty, some untouched for years.
QString password(QRandomGenerator& rng, const QStringList& shared)
{
    static const char* common[] = { "password", "123456", "qwerty123", "iloveyou", "dragon", "letmein" };
    // Of every 100 draws, kinds 0 to 2 (3%) give an empty password, 3 to 7 (5%) a common one, 8 to
    // 17 (10%) one of the shared list, and the remaining 82 a generated one.
    const int kind = int(rng.bounded(100));
    if (kind < 3)
        return QString();
    if (kind < 8)
        return QString::fromLatin1(common[rng.bounded(6)]);
    if (kind < 18)
        return shared[rng.bounded(int(shared.size()))];
    static const QString symbols = QStringLiteral("~!@#$%^&*()_+");
    // A generated password is six lower-case letters, a number below 10000, one symbol and four
    // upper-case letters.
    QString s = word(rng, 6) + QString::number(rng.bounded(10000)) + symbols[rng.bounded(int(symbols.size()))]
        + word(rng, 4).toUpper();
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const Timestamp now = Timestamp::now();
    // The fixed seed makes every run build the same entries and passwords, so timings of different
    // runs compare.
    QRandomGenerator rng(42);
    QStringList shared;
    // The index appended to each of the 200 shared passwords keeps them distinct; the 10% of draws
    // taken from them form the reused groups.
    for (int i = 0; i < 200; ++i)
        shared.push_back(word(rng, 10) + QString::number(i) + QStringLiteral("!"));

    std::vector<std::shared_ptr<Vault>> vaults;
    vaults.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto v = std::make_shared<Vault>(Vault::create(word(rng, 4 + rng.bounded(8)) + QStringLiteral(".com")));
        // The cast to qint64 comes before the multiplications: up to 1499 days × 86400 × 10^6 µs
        // is about 1.3×10^14, far past the int range.
        const qint64 age = qint64(rng.bounded(1500)) * 86400 * 1000 * 1000;
        v->updatedAt = Timestamp::fromMicroseconds(now.microseconds() - age);
        for (int a = 0; a < 2; ++a) {
            VaultItem item = VaultItem::create(word(rng, 8) + QStringLiteral("@mail.com"), { password(rng, shared) });
            // Both timestamps take the entry's backdated time, so each account is as old as its
            // entry.
            item.createdAt = item.updatedAt = v->updatedAt;
            v->items.push_back(item);
        }
        vaults.push_back(v);
    }

    std::vector<double> copies;
    QList<PasswordHealth::Entry> entries;
    // Seven rounds of rebuilding the copies; the median then takes the fourth-fastest.
    for (int r = 0; r < 7; ++r) {
        QElapsedTimer t;
        t.start();
        entries.clear();
        entries.reserve(qsizetype(vaults.size()));
        for (const auto& v : vaults)
            entries.push_back(PasswordHealth::entryOf(*v));
        copies.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    std::vector<double> firstReport;
    std::vector<double> first;
    std::vector<double> again;
    PasswordHealth::Report report;
    qint64 estimates = 0;
    for (int r = 0; r < 3; ++r) {
        // A fresh PasswordHealth each round, so its first check has nothing remembered and
        // estimates every password.
        PasswordHealth health;
        QElapsedTimer t;
        t.start();
        // The time when the callback is handed a report is the figure printed as the check without
        // the weak list; check itself returns the full report.
        report = health.check(entries, now, [&](const PasswordHealth::Report&) {
            firstReport.push_back(double(t.nsecsElapsed()) / 1e6);
        });
        first.push_back(double(t.nsecsElapsed()) / 1e6);
        // Read right after the first check, before the three re-checks below run.
        estimates = health.estimatesMade();
        for (int c = 0; c < 3; ++c) {
            // One account's password changed, as after an edit.
            PasswordHealth::Entry& changed = entries[rng.bounded(int(entries.size()))];
            // Appends a new 14-letter password to the first account of one copied entry; the edit
            // stays in entries, so later rounds start from the changed list.
            changed.items[0].password.push_back(word(rng, 14));
            t.restart();
            // The same health object is reused, with the estimates its earlier checks filled in.
            health.check(entries, now);
            again.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    // The counts come from the last round's first-check report.
    std::printf("health %6d entries (%d accounts), %d threads: weak %d, reused %d in %d groups, old %d, empty %d\n",
                count, count * 2, QThreadPool::globalInstance()->maxThreadCount(),
                report.count(PasswordHealth::Issue::Weak), report.count(PasswordHealth::Issue::Reused),
                report.reusedGroups, report.count(PasswordHealth::Issue::Old),
                report.count(PasswordHealth::Issue::Empty));
    std::printf("health %6d entries: copies of the accounts (UI thread) median %7.2f ms\n", count, median(copies));
    std::printf("health %6d entries: first check, all but the weak list  median %7.2f ms\n", count,
                median(firstReport));
    std::printf("health %6d entries: first check (%lld estimates)   median %7.2f ms\n", count, estimates,
                median(first));
    std::printf("health %6d entries: check after one change            median %7.2f ms\n", count, median(again));
    return 0;
}
