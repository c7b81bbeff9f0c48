#include "net/server/LoginThrottle.h"

#include <QTest>

// The login limiter as a pure rule: a table of refusals at given times and what the next request meets.
class TestLoginThrottle : public QObject
{
    Q_OBJECT

private slots:
    void rule_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QList<qint64>>("refusals"); // times of refused codes, in ms
        QTest::addColumn<qint64>("askedAt");
        QTest::addColumn<bool>("blocked");
        QList<qint64> ten;
        for (int i = 0; i < 10; ++i)
            ten.append(i * 1000);
        QList<qint64> nine = ten.mid(0, 9);
        QList<qint64> spread;
        for (int i = 0; i < 10; ++i)
            spread.append(i * 7000); // the tenth comes 63 s after the first
        QTest::newRow("nine refusals") << "192.168.1.9" << nine << qint64(9500) << false;
        QTest::newRow("ten within a minute") << "192.168.1.9" << ten << qint64(9500) << true;
        QTest::newRow("held for the next minute") << "192.168.1.9" << ten << qint64(9000 + 59999) << true;
        QTest::newRow("free after that minute") << "192.168.1.9" << ten << qint64(9000 + 60000) << false;
        QTest::newRow("ten spread over more than a minute") << "192.168.1.9" << spread << qint64(63500) << false;
        QTest::newRow("IPv6 client") << "2001:db8::5" << ten << qint64(9500) << true;
        QTest::newRow("IPv4 client seen through IPv6") << "::ffff:10.0.0.2" << ten << qint64(9500) << true;
        // A page in the user's own browser reaches the server over loopback: it is held back like anyone.
        QTest::newRow("loopback IPv4") << "127.0.0.1" << ten << qint64(9500) << true;
        QTest::newRow("loopback IPv6") << "::1" << ten << qint64(9500) << true;
        QTest::newRow("loopback through IPv6") << "::ffff:127.0.0.1" << ten << qint64(9500) << true;
    }
    void rule()
    {
        QFETCH(QString, address);
        QFETCH(QList<qint64>, refusals);
        QFETCH(qint64, askedAt);
        QFETCH(bool, blocked);
        LoginThrottle throttle;
        for (qint64 at : refusals)
            throttle.refused(address.toStdString(), at);
        QCOMPARE(throttle.isBlocked(address.toStdString(), askedAt), blocked);
        // Other addresses are never held back by it.
        QVERIFY(!throttle.isBlocked("192.168.1.200", askedAt));
    }

    void refusalsWhileHeldDoNotExtendIt()
    {
        LoginThrottle throttle;
        for (int i = 0; i < 10; ++i)
            throttle.refused("10.1.1.1", i);
        for (int i = 0; i < 50; ++i)
            throttle.refused("10.1.1.1", 30000 + i);
        QVERIFY(!throttle.isBlocked("10.1.1.1", 9 + 60000));
    }
};

QTEST_GUILESS_MAIN(TestLoginThrottle)
#include "TestLoginThrottle.moc"
