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
};

QTEST_GUILESS_MAIN(TestLoginThrottle)
#include "TestLoginThrottle.moc"
