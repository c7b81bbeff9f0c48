#include "net/server/LoginThrottle.h"

#include <QTest>

// The login limiter as a pure rule: a table of refused codes at given times and what the next request meets.
class TestLoginThrottle : public QObject
{
    Q_OBJECT

    using Refusals = QList<std::pair<qint64, QString>>; // time in ms, refused code

    static Refusals different(int count, qint64 every, qint64 from = 0)
    {
        Refusals r;
        for (int i = 0; i < count; ++i)
            r.append({ from + i * every, QStringLiteral("guess%1").arg(i) });
        return r;
    }

private slots:
    void rule_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<Refusals>("refusals");
        QTest::addColumn<qint64>("askedAt");
        QTest::addColumn<bool>("blocked");
        const Refusals ten = different(10, 1000);
        QTest::newRow("nine different codes") << "192.168.1.9" << different(9, 1000) << qint64(9500) << false;
        QTest::newRow("ten different codes within a minute") << "192.168.1.9" << ten << qint64(9500) << true;
        QTest::newRow("held for the next minute") << "192.168.1.9" << ten << qint64(9000 + 59999) << true;
        QTest::newRow("free after that minute") << "192.168.1.9" << ten << qint64(9000 + 60000) << false;
        QTest::newRow("ten spread over more than a minute")
            << "192.168.1.9" << different(10, 7000) << qint64(63500) << false;
        QTest::newRow("IPv6 client") << "2001:db8::5" << ten << qint64(9500) << true;
        QTest::newRow("IPv4 client seen through IPv6") << "::ffff:10.0.0.2" << ten << qint64(9500) << true;
        // A page in the user's own browser reaches the server over loopback: it is held back like anyone.
        QTest::newRow("loopback IPv4") << "127.0.0.1" << ten << qint64(9500) << true;
        QTest::newRow("loopback IPv6") << "::1" << ten << qint64(9500) << true;
        QTest::newRow("loopback through IPv6") << "::ffff:127.0.0.1" << ten << qint64(9500) << true;
        // The same stale code retried is one guess, however often it comes.
        Refusals stale;
        for (int i = 0; i < 100; ++i)
            stale.append({ i * 500, QStringLiteral("stale") });
        QTest::newRow("one code a hundred times") << "192.168.1.9" << stale << qint64(50000) << false;
        Refusals alternating;
        for (int i = 0; i < 60; ++i)
            alternating.append({ i * 500, i % 2 ? QStringLiteral("old") : QStringLiteral("older") });
        QTest::newRow("two stale codes in turn") << "192.168.1.9" << alternating << qint64(30000) << false;
        // Retries between guesses do not hide the guesses.
        Refusals mixed = different(10, 2000);
        for (int i = 0; i < 20; ++i)
            mixed.append({ 100 + i * 900, QStringLiteral("guess0") });
        std::sort(mixed.begin(), mixed.end());
        QTest::newRow("ten different codes among retries") << "192.168.1.9" << mixed << qint64(19000) << true;
    }
    void rule()
    {
        QFETCH(QString, address);
        QFETCH(Refusals, refusals);
        QFETCH(qint64, askedAt);
        QFETCH(bool, blocked);
        LoginThrottle throttle;
        for (const auto& [at, code] : refusals)
            throttle.refused(address.toStdString(), code, at);
        QCOMPARE(throttle.isBlocked(address.toStdString(), askedAt), blocked);
        // Other addresses are never held back by it.
        QVERIFY(!throttle.isBlocked("192.168.1.200", askedAt));
    }

    void refusalsWhileHeldDoNotExtendIt()
    {
        LoginThrottle throttle;
        for (int i = 0; i < 10; ++i)
            throttle.refused("10.1.1.1", QStringLiteral("a%1").arg(i), i);
        for (int i = 0; i < 50; ++i)
            throttle.refused("10.1.1.1", QStringLiteral("b%1").arg(i), 30000 + i);
        QVERIFY(!throttle.isBlocked("10.1.1.1", 9 + 60000));
    }

    // The budget over all clients: guesses spread over many addresses, each within its own budget.
    void budgetOverAllClients_data()
    {
        QTest::addColumn<int>("guesses"); // one a second, each from an address of its own
        QTest::addColumn<qint64>("askedAfter"); // ms after the last guess
        QTest::addColumn<bool>("heldBack"); // an address that guessed wrong, with any code
        QTest::addColumn<qint64>("hold"); // the hold's length from the last guess; 0 for none
        QTest::newRow("thirty in an hour") << 30 << qint64(0) << false << qint64(0);
        QTest::newRow("the thirty-first") << 31 << qint64(0) << true << qint64(1000);
        QTest::newRow("the hold ends") << 31 << qint64(1000) << false << qint64(1000);
        QTest::newRow("doubling") << 34 << qint64(7999) << true << qint64(8000);
        QTest::newRow("at most a day") << 80 << qint64(0) << true << qint64(LoginThrottle::kLongestHoldMs);
    }
    void budgetOverAllClients()
    {
        QFETCH(int, guesses);
        QFETCH(qint64, askedAfter);
        QFETCH(bool, heldBack);
        QFETCH(qint64, hold);
        LoginThrottle throttle;
        qint64 at = 0;
        for (int i = 0; i < guesses; ++i) {
            // Each guess as soon as the hold allows, from a new address of the 10.1.0.0/16 neighbourhood.
            at = std::max(at + 1000, throttle.holdUntil());
            QVERIFY(throttle.refused(QStringLiteral("10.1.%1.%2").arg(i / 200).arg(i % 200 + 1).toStdString(),
                                     QStringLiteral("guess%1").arg(i), at));
        }
        QCOMPARE(throttle.guessCount(), qint64(guesses));
        QCOMPARE(std::max<qint64>(throttle.holdUntil() - at, 0), hold);
        QCOMPARE(throttle.isBlocked("10.1.0.1", at + askedAfter), heldBack);
        // An address that never guessed wrong is never held back: the user typing the right code.
        QVERIFY(!throttle.isBlocked("10.2.0.1", at + askedAfter));
        QVERIFY(!throttle.isBlocked("2001:db8:1::1", at + askedAfter));
    }

    void doublingStartsAgainAfterQuietHours()
    {
        LoginThrottle throttle;
        qint64 at = 0;
        auto guess = [&](int i) {
            at = std::max(at + 1000, throttle.holdUntil());
            throttle.refused("10.9.9." + std::to_string(i % 250 + 1), QStringLiteral("g%1").arg(i), at);
        };
        for (int i = 0; i < 40; ++i)
            guess(i);
        QVERIFY(throttle.holdUntil() - at > 60 * 1000);
        // Before the quiet time after the hold's end the next guess holds longer still; after it, not at all.
        // (guess() moves on by a second first.)
        at = throttle.holdUntil() + LoginThrottle::kQuietMs - 1001;
        guess(40);
        QVERIFY(throttle.holdUntil() - at > 60 * 1000);
        at = throttle.holdUntil() + LoginThrottle::kQuietMs - 1000;
        guess(41);
        QVERIFY(throttle.holdUntil() <= at);
    }

    // IPv6 gives a neighbour a whole /64: it counts as one client, for its own budget and for the hold.
    void ipv6NetworkIsOneClient()
    {
        LoginThrottle throttle;
        for (int i = 0; i < LoginThrottle::kLimit; ++i)
            throttle.refused(QStringLiteral("2001:db8:5:6::%1").arg(i + 1, 0, 16).toStdString(),
                             QStringLiteral("g%1").arg(i), i);
        QVERIFY(throttle.isBlocked("2001:db8:5:6:ffff::1", 100));
        QVERIFY(!throttle.isBlocked("2001:db8:5:7::1", 100));
    }

    // A neighbour with a thousand addresses that guesses whenever any of them is let through, for thirty days;
    // the patient one waits out the quiet time whenever the holds have grown past a limit, so that the doubling
    // starts again. Either way the default six-digit password stays out of reach for years.
    void guessingTheDefaultPasswordTakesYears_data()
    {
        QTest::addColumn<qint64>("patience"); // the longest hold it sits through; 0: any
        QTest::newRow("impatient") << qint64(0);
        for (const qint64 minutes : { 1, 10, 20, 40, 80 })
            QTest::addRow("pauses above %lld minutes", minutes) << minutes * 60 * 1000;
    }
    void guessingTheDefaultPasswordTakesYears()
    {
        QFETCH(qint64, patience);
        LoginThrottle throttle;
        constexpr int kAddresses = 1000;
        constexpr qint64 kDays = 30;
        constexpr qint64 kEnd = kDays * 24 * 3600 * 1000;
        auto address = [](int n) { return "10.7." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1); };
        qint64 at = 0;
        qint64 guesses = 0;
        int next = 0;
        while (at < kEnd) {
            if (patience && throttle.holdUntil() - at > patience) {
                at = throttle.holdUntil() + LoginThrottle::kQuietMs;
                continue;
            }
            int tried = 0;
            while (tried < kAddresses && throttle.isBlocked(address(next), at)) {
                next = (next + 1) % kAddresses;
                ++tried;
            }
            if (tried == kAddresses) {
                // Everyone held back: wait for the first to be let in again.
                at = std::max(at + 1000, throttle.holdUntil());
                continue;
            }
            throttle.refused(address(next), QStringLiteral("guess%1").arg(guesses), at);
            ++guesses;
            next = (next + 1) % kAddresses;
            at += 7; // the server's own pace, about 145 answers a second
        }
        QCOMPARE(throttle.guessCount(), guesses);
        // Half the million codes, on average, at this month's pace.
        const double yearsForHalf = 500000.0 / double(guesses) * double(kDays) / 365.0;
        qInfo("%lld guesses in %lld days: half the codes in %.1f years", guesses, kDays, yearsForHalf);
        QVERIFY2(yearsForHalf > 2.0, qPrintable(QStringLiteral("%1 guesses in %2 days").arg(guesses).arg(kDays)));
    }
};

QTEST_GUILESS_MAIN(TestLoginThrottle)
#include "TestLoginThrottle.moc"
