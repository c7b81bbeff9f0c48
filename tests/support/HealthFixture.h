#pragma once

#include "data/Vault.h"

#include <QList>

// A small vault with one or two of each problem the health report lists, as seen at the time `at`:
//   weak:   w/w1 "123456" (too short), w/w2 "password" (a common one)
//   reused: ra/ra1, rb/rb1, rc/rc1 share one password; wk/wk1 and wk/wk2, in one entry, share another
//   old:    o/o1 (entry untouched for two years), n/n1 (never changed, set two years ago)
//   empty:  e/e1 (an empty text), e/e2 (no password at all)
// and b/b1, changed recently on an account made two years ago, which is not old.
namespace HealthFixture {

inline Timestamp now()
{
    return *Timestamp::parse(QStringLiteral("2026-06-01T12:00:00"));
}

inline Timestamp daysBefore(const Timestamp& at, int days)
{
    return Timestamp::fromMicroseconds(at.microseconds() - qint64(days) * 86400 * 1000 * 1000);
}

inline VaultItem account(const QString& id, const QString& username, const QStringList& passwords, int age = 10,
                         const Timestamp& at = now())
{
    VaultItem item = VaultItem::create(username, passwords);
    item.id = id;
    item.createdAt = item.updatedAt = daysBefore(at, age);
    return item;
}

inline Vault entry(const QString& id, const QList<VaultItem>& items, int age = 10, const Timestamp& at = now())
{
    Vault v = Vault::create(QStringLiteral("title of ") + id);
    v.id = id;
    v.items = items;
    v.createdAt = v.updatedAt = daysBefore(at, age);
    return v;
}

inline QList<Vault> vaults(const Timestamp& at = now())
{
    const auto account = [&at](const QString& id, const QString& username, const QStringList& passwords, int age = 10) {
        return HealthFixture::account(id, username, passwords, age, at);
    };
    const auto entry = [&at](const QString& id, const QList<VaultItem>& items, int age = 10) {
        return HealthFixture::entry(id, items, age, at);
    };
    const QString shared = QStringLiteral("Gl4cier-Orbit-Maple-71");
    const QString inOneEntry = QStringLiteral("Tundra!Piano-Coffee-38");
    Vault news = entry(
        QStringLiteral("n"),
        { account(QStringLiteral("n1"), QStringLiteral("nina"), { QStringLiteral("Harbor*Lantern*Violet*62") }, 730) });
    Vault blog
        = entry(QStringLiteral("b"),
                { account(QStringLiteral("b1"), QStringLiteral("ben"),
                          { QStringLiteral("a-First-Pass-Long-1"), QStringLiteral("Amber#Falcon#Ridge#93") }, 730) });
    return {
        entry(QStringLiteral("w"),
              { account(QStringLiteral("w1"), QStringLiteral("alice"), { QString(), QStringLiteral("123456") }),
                account(QStringLiteral("w2"), QStringLiteral("bob"), { QStringLiteral("password") }),
                account(QStringLiteral("w3"), QStringLiteral("carol.jones"), { QStringLiteral("Xq7#mP2$vL9!kR4z") }) }),
        entry(QStringLiteral("ra"), { account(QStringLiteral("ra1"), QStringLiteral("dan"), { QString(), shared }) }),
        entry(QStringLiteral("rb"), { account(QStringLiteral("rb1"), QStringLiteral("dan@example.com"), { shared }) }),
        entry(QStringLiteral("rc"), { account(QStringLiteral("rc1"), QStringLiteral("d.an"), { shared }) }),
        entry(QStringLiteral("wk"),
              { account(QStringLiteral("wk1"), QStringLiteral("me"), { inOneEntry }),
                account(QStringLiteral("wk2"), QStringLiteral("admin"), { inOneEntry }) }),
        entry(QStringLiteral("o"),
              { account(QStringLiteral("o1"), QStringLiteral("olga"),
                        { QString(), QStringLiteral("Start-Value-Long-0"), QStringLiteral("Velvet_Quarry_Sunset_55") },
                        730) },
              730),
        news,
        blog,
        entry(QStringLiteral("e"),
              { account(QStringLiteral("e1"), QStringLiteral("erin"), { QString() }),
                account(QStringLiteral("e2"), QStringLiteral("frank"), {}) }),
    };
}

} // namespace HealthFixture
