/*
 * Tests the password health report on the fixture vaults: each vault is turned into an `Entry`,
 * `check` returns a report with findings per issue, and `describe` turns the findings into strings
 * so that both their content and their order are compared. The tests cover the four lists, a
 * second check on the same object after one change, with `estimatesMade` counting strength
 * estimates, verdicts that take the account's user name into account, the early report given while
 * estimates are held back by a semaphore, and the one-year boundary for old entries.
 */
#include "HealthFixture.h"
#include "data/PasswordHealth.h"

#include <QSemaphore>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>

namespace {

// Produces one entry per vault, in the vaults' order.
QList<PasswordHealth::Entry> entriesOf(const QList<Vault>& vaults)
{
    QList<PasswordHealth::Entry> out;
    for (const Vault& v : vaults)
        out.push_back(PasswordHealth::entryOf(v));
    return out;
}

// "vault/account" per finding, with what each list adds: the weak reason, the reuse group.
QStringList describe(const PasswordHealth::Report& report, PasswordHealth::Issue issue)
{
    QStringList out;
    // Findings keep the order the report gives, so a list compared with QCOMPARE checks the
    // ordering as well as the members.
    for (const PasswordHealth::Finding& f : report.of(issue)) {
        QString line = f.vaultId + QLatin1Char('/') + f.accountId;
        if (issue == PasswordHealth::Issue::Weak)
            line += QLatin1Char(' ') + PasswordStrength::reasonName(f.reason);
        if (issue == PasswordHealth::Issue::Reused)
            line += QStringLiteral(" g%1/%2").arg(f.group).arg(f.groupSize);
        out.push_back(line);
    }
    return out;
}

} // namespace

// The health lists on a small vault with each problem, and how the report follows changes.
class TestPasswordHealth : public QObject
{
    Q_OBJECT

private slots:
    void lists_data()
    {
        // The issue is stored as an int and cast back in the test, so the enum needs no metatype
        // registration.
        QTest::addColumn<int>("issue");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("weak") << int(PasswordHealth::Issue::Weak) << QStringList { "w/w1 tooShort", "w/w2 common" };
        // The group of three comes before the group of two. Both members of group 1 are in the
        // same vault, wk.
        QTest::newRow("reused, largest group first, also within one entry")
            << int(PasswordHealth::Issue::Reused)
            << QStringList { "ra/ra1 g0/3", "rb/rb1 g0/3", "rc/rc1 g0/3", "wk/wk1 g1/2", "wk/wk2 g1/2" };
        QTest::newRow("old: entry untouched, or password never changed")
            << int(PasswordHealth::Issue::Old) << QStringList { "o/o1", "n/n1" };
        QTest::newRow("empty: an empty text or no password at all")
            << int(PasswordHealth::Issue::Empty) << QStringList { "e/e1", "e/e2" };
    }

    void lists()
    {
        QFETCH(int, issue);
        QFETCH(QStringList, expected);
        PasswordHealth health;
        // Each row uses a new `PasswordHealth`, so no verdict is remembered from another row.
        const auto report = health.check(entriesOf(HealthFixture::vaults()), HealthFixture::now());
        QCOMPARE(describe(report, PasswordHealth::Issue(issue)), expected);
        // This agrees with the two groups, g0 and g1, in the reused row.
        QCOMPARE(report.reusedGroups, 2);
    }

    void changes_data()
    {
        // Each row names one change that `changes()` applies, then the lists expected after it and
        // how many new estimates it should cost.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("weak");
        QTest::addColumn<QStringList>("reused");
        QTest::addColumn<QStringList>("old");
        QTest::addColumn<int>("estimates");
        QTest::newRow("a weak password replaced by a strong one")
            << "w1 strong" << QStringList { "w/w2 common" }
            << QStringList { "ra/ra1 g0/3", "rb/rb1 g0/3", "rc/rc1 g0/3", "wk/wk1 g1/2", "wk/wk2 g1/2" }
            << QStringList { "o/o1", "n/n1" } << 1;
        QTest::newRow("one of three sharing changes")
            << "rb1 other" << QStringList { "w/w1 tooShort", "w/w2 common" }
            << QStringList { "ra/ra1 g0/2", "rc/rc1 g0/2", "wk/wk1 g1/2", "wk/wk2 g1/2" }
            << QStringList { "o/o1", "n/n1" } << 1;
        // w1's user name may stand in "123456" as look-alikes, so its verdict was w1's own.
        QTest::newRow("the same weak password on another account is weak there too")
            << "rb1 123456" << QStringList { "w/w1 tooShort", "w/w2 common", "rb/rb1 tooShort" }
            << QStringList { "w/w1 g0/2", "rb/rb1 g0/2", "ra/ra1 g1/2", "rc/rc1 g1/2", "wk/wk1 g2/2", "wk/wk2 g2/2" }
            << QStringList { "o/o1", "n/n1" } << 1;
        // rb1 joins the group of the account that already has "password", and its common verdict
        // is reused, so no estimate is made.
        QTest::newRow("a password another account has is not estimated again")
            << "rb1 password" << QStringList { "w/w1 tooShort", "w/w2 common", "rb/rb1 common" }
            << QStringList { "w/w2 g0/2", "rb/rb1 g0/2", "ra/ra1 g1/2", "rc/rc1 g1/2", "wk/wk1 g2/2", "wk/wk2 g2/2" }
            << QStringList { "o/o1", "n/n1" } << 0;
        // This verdict depends on the account's own user name, so no other list changes.
        QTest::newRow("the same password as the user name is weak for that account only")
            << "w3 is carol" << QStringList { "w/w1 tooShort", "w/w2 common", "w/w3 sameAsUsername" }
            << QStringList { "ra/ra1 g0/3", "rb/rb1 g0/3", "rc/rc1 g0/3", "wk/wk1 g1/2", "wk/wk2 g1/2" }
            << QStringList { "o/o1", "n/n1" } << 1;
        // The password change alone would not clear o1, because the entry's date must move too.
        QTest::newRow("an old entry's password changed today")
            << "o1 changed" << QStringList { "w/w1 tooShort", "w/w2 common" }
            << QStringList { "ra/ra1 g0/3", "rb/rb1 g0/3", "rc/rc1 g0/3", "wk/wk1 g1/2", "wk/wk2 g1/2" }
            << QStringList { "n/n1" } << 1;
    }

    // A second check on the same object after one change: its remembered verdicts must not outlive the change.
    void changes()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, weak);
        QFETCH(QStringList, reused);
        QFETCH(QStringList, old);
        QFETCH(int, estimates);
        PasswordHealth health;
        QList<Vault> vaults = HealthFixture::vaults();
        // This first check fills the object's remembered verdicts, and `before` marks the estimate
        // count so that only the second check's estimates are compared.
        health.check(entriesOf(vaults), HealthFixture::now());
        const qint64 before = health.estimatesMade();

        // Searches every vault for the account. A missing id aborts the run through qFatal instead
        // of returning a dangling reference.
        const auto item = [&](const QString& id) -> VaultItem& {
            for (Vault& v : vaults) {
                for (VaultItem& i : v.items) {
                    if (i.id == id)
                        return i;
                }
            }
            qFatal("no account %s", qPrintable(id));
        };
        const auto vault = [&](const QString& id) -> Vault& {
            for (Vault& v : vaults) {
                if (v.id == id)
                    return v;
            }
            qFatal("no entry %s", qPrintable(id));
        };
        // Appending to `password` gives the account a new current password, as the expected lists
        // show in the w1 row, where the weak finding goes away.
        if (change == QLatin1String("w1 strong"))
            item("w1").password.push_back(QStringLiteral("Quartz~Meadow~Engine~47"));
        else if (change == QLatin1String("rb1 other"))
            item("rb1").password.push_back(QStringLiteral("Copper/Willow/Signal/26"));
        else if (change == QLatin1String("rb1 123456"))
            item("rb1").password.push_back(QStringLiteral("123456"));
        else if (change == QLatin1String("rb1 password"))
            item("rb1").password.push_back(QStringLiteral("password"));
        else if (change == QLatin1String("w3 is carol"))
            item("w3").password.push_back(QStringLiteral("Carol.Jones"));
        else if (change == QLatin1String("o1 changed")) {
            item("o1").password.push_back(QStringLiteral("Saffron=Glacier=Rocket=81"));
            // The entry's date is moved to now together with the password, since the old list
            // covers both an untouched entry and a password never changed.
            vault("o").updatedAt = HealthFixture::now();
        }

        // The same object is reused, so this check can draw on verdicts from the first one.
        const auto report = health.check(entriesOf(vaults), HealthFixture::now());
        QCOMPARE(describe(report, PasswordHealth::Issue::Weak), weak);
        QCOMPARE(describe(report, PasswordHealth::Issue::Reused), reused);
        QCOMPARE(describe(report, PasswordHealth::Issue::Old), old);
        // Only the changed account's password was estimated again, if it was new.
        QCOMPARE(health.estimatesMade() - before, estimates);
    }

    // A password shared by several accounts is estimated once; one that may hold its account's user name is
    // estimated with it, and the verdict is then the same as the strength bar's for that account.
    void verdictsWithUserNames_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("username");
        QTest::addColumn<bool>("userMatters"); // the user name changes zxcvbn's verdict
        QTest::newRow("the user name in it") << "zqxjvbrt2024"
                                             << "zqxjvbrt" << true;
        QTest::newRow("in capitals") << "ZQXJVBRT2024"
                                     << "zqxjvbrt" << true;
        QTest::newRow("backwards") << "trbvjxqz2024"
                                   << "zqxjvbrt" << true;
        QTest::newRow("with look-alikes") << "zqxjvbr7!2024"
                                          << " ZqxjvBrt " << true;
        QTest::newRow("the user name itself") << "Zqxjvbrt"
                                              << "zqxjvbrt" << true;
        QTest::newRow("a user name out of reach") << "zqxjvbrt2024"
                                                  << "mwpdkf" << false;
        // A user name longer than the password, an empty one, and one in a different script must
        // all leave the verdict unchanged.
        QTest::newRow("a user name longer than the password") << "zqxjvbrt"
                                                              << "zqxjvbrt2024" << false;
        QTest::newRow("no user name") << "zqxjvbrt2024"
                                      << "" << false;
        QTest::newRow("a user name in other letters") << "密码zqxjvbrt"
                                                      << "密码" << false;
    }

    void verdictsWithUserNames()
    {
        QFETCH(QString, password);
        QFETCH(QString, username);
        QFETCH(bool, userMatters);
        const PasswordStrength alone = PasswordStrength::estimate(password);
        const PasswordStrength withUser = PasswordStrength::estimate(password, username);
        // `userMatters` must match whether passing the user name changes either the weak flag or
        // the reason.
        QCOMPARE(alone.weak() != withUser.weak() || alone.reason != withUser.reason, userMatters);

        // The same password without a user name first, so that its verdict is known when the account comes.
        const Vault v
            = HealthFixture::entry(QStringLiteral("u"),
                                   { HealthFixture::account(QStringLiteral("u0"), QString(), { password }),
                                     HealthFixture::account(QStringLiteral("u1"), username, { password }),
                                     HealthFixture::account(QStringLiteral("u2"), QStringLiteral("-"), { password }) });
        PasswordHealth health;
        const auto report = health.check({ PasswordHealth::entryOf(v) }, HealthFixture::now());
        // The shared password is estimated once on its own, and once more with u1's user name only
        // when the password may hold that trimmed name. In these rows, u2's name never adds an
        // estimate.
        QCOMPARE(health.estimatesMade(), PasswordHealth::mayHoldUsername(password, username.trimmed()) ? 2 : 1);
        const auto weak = report.of(PasswordHealth::Issue::Weak);
        const auto found = std::find_if(weak.begin(), weak.end(),
                                        [](const PasswordHealth::Finding& f) { return f.accountId == "u1"; });
        // u1 is listed as weak exactly when the direct estimate with its user name is weak, and
        // then its reason and crack days match that estimate.
        QCOMPARE(found != weak.end(), withUser.weak());
        if (found != weak.end()) {
            QCOMPARE(PasswordStrength::reasonName(found->reason), PasswordStrength::reasonName(withUser.reason));
            QCOMPARE(found->crackDays, withUser.crackDays());
        }
    }

    // The first report comes before any estimate is made, with every list but the weak one complete; the full
    // report follows once the estimates are let through. A check with nothing new to estimate has no first report.
    void firstReport()
    {
        PasswordHealth health;
        // The gate starts with no permits, so every estimator call waits. Each call passes the
        // permit on with `release`, so the single release below lets every waiting call through.
        QSemaphore gate;
        QSemaphore firstIn;
        // This is atomic because the estimator runs off the main thread while `onFirst` reads the
        // count.
        std::atomic<int> estimated = 0;
        health.setEstimator([&](const QString& password, const QString& username) {
            gate.acquire();
            gate.release();
            ++estimated;
            return PasswordStrength::estimate(password, username);
        });
        PasswordHealth::Report first;
        int firsts = 0;
        int estimatedAtFirst = -1;
        const auto onFirst = [&](const PasswordHealth::Report& r) {
            first = r;
            ++firsts;
            estimatedAtFirst = estimated;
            firstIn.release();
        };
        const QList<PasswordHealth::Entry> entries = entriesOf(HealthFixture::vaults());
        QFuture<PasswordHealth::Report> full
            = QtConcurrent::run([&] { return health.check(entries, HealthFixture::now(), onFirst); });
        // This waits up to 30 seconds for `onFirst`. The next line confirms that the check has not
        // finished, since it is still held at the gate.
        QVERIFY(firstIn.tryAcquire(1, 30000));
        QVERIFY(!full.isFinished());
        QCOMPARE(estimatedAtFirst, 0);
        QVERIFY(first.weakPending);
        QCOMPARE(first.count(PasswordHealth::Issue::Weak), 0);
        QCOMPARE(describe(first, PasswordHealth::Issue::Reused),
                 QStringList({ "ra/ra1 g0/3", "rb/rb1 g0/3", "rc/rc1 g0/3", "wk/wk1 g1/2", "wk/wk2 g1/2" }));
        QCOMPARE(describe(first, PasswordHealth::Issue::Old), QStringList({ "o/o1", "n/n1" }));
        QCOMPARE(describe(first, PasswordHealth::Issue::Empty), QStringList({ "e/e1", "e/e2" }));

        // Opening the gate lets the estimates finish, and `result()` blocks until the full report
        // is returned.
        gate.release();
        const PasswordHealth::Report report = full.result();
        QVERIFY(!report.weakPending);
        QCOMPARE(describe(report, PasswordHealth::Issue::Weak), QStringList({ "w/w1 tooShort", "w/w2 common" }));
        QCOMPARE(describe(report, PasswordHealth::Issue::Reused), describe(first, PasswordHealth::Issue::Reused));
        // `onFirst` was called exactly once in the whole first check.
        QCOMPARE(firsts, 1);

        // Every verdict is known now: the check is whole at once.
        const PasswordHealth::Report again = health.check(entries, HealthFixture::now(), onFirst);
        QCOMPARE(firsts, 1);
        QVERIFY(!again.weakPending);
        QCOMPARE(describe(again, PasswordHealth::Issue::Weak), describe(report, PasswordHealth::Issue::Weak));
    }

    // A year to the day is not more than a year.
    void oldBoundary_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("old");
        QTest::newRow("364 days") << 364 << false;
        QTest::newRow("365 days") << 365 << false;
        QTest::newRow("366 days") << 366 << true;
    }

    void oldBoundary()
    {
        QFETCH(int, days);
        QFETCH(bool, old);
        const Vault v
            = HealthFixture::entry(QStringLiteral("x"),
                                   { HealthFixture::account(QStringLiteral("x1"), QStringLiteral("x"),
                                                            { QStringLiteral("Plum;Cabin;Drift;19") }, days) },
                                   days);
        PasswordHealth health;
        const auto report = health.check({ PasswordHealth::entryOf(v) }, HealthFixture::now());
        // A count of 365 days is not old, but 366 is.
        QCOMPARE(report.count(PasswordHealth::Issue::Old), old ? 1 : 0);
    }
};

// This macro provides a `main` without a GUI, and the moc include is needed for the `Q_OBJECT`
// class in this file.
QTEST_GUILESS_MAIN(TestPasswordHealth)
#include "TestPasswordHealth.moc"
