/*
 * Tests LocalAddresses, which picks the addresses a server should advertise from a list of network
 * interfaces and turns them into http URLs. select is checked on hand-built Interface lists: the
 * order (per interface, IPv4 first, 192.168 ahead of the other private ranges), when IPv6 is
 * admitted, and what is dropped (public IPv4, loopback, link-local, unique local, zones,
 * unparsable text). url and urls are checked on single addresses. A last test runs list() on the
 * real machine and checks only the rules every result must keep.
 */
#include "FutureWait.h"
#include "net/server/LocalAddresses.h"

#include <QHostAddress>
#include <QTest>

using LocalAddresses::Interface;

// Needed so that QList<Interface> can be a QTest data column.
Q_DECLARE_METATYPE(QList<Interface>)

namespace {

const QNetworkInterface::InterfaceFlags kUp = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;

// Addresses are plain text, so rows can feed strings that are no address at all.
Interface nic(const QString& name, QStringList addresses, QNetworkInterface::InterfaceFlags flags = kUp)
{
    return Interface { name, flags, std::move(addresses) };
}

} // namespace

class TestLocalAddresses : public QObject
{
    Q_OBJECT

private slots:
    void select_data()
    {
        QTest::addColumn<QList<Interface>>("interfaces");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("no interface") << QList<Interface> {} << QStringList {};
        // IPv6 addresses are listed only when a private IPv4 address is listed too; with none, as
        // here and in the link-local IPv4 row, the result is empty.
        QTest::newRow("only IPv6 contributes nothing")
            << QList<Interface> { nic("tun0", { "2001:db8::5", "2001:db8::6" }) } << QStringList {};
        QTest::newRow("every private IPv4, 192.168 first, no public one")
            << QList<Interface> { nic("eth0",
                                      { "10.0.0.5", "172.32.0.1", "192.168.1.20", "172.16.0.3", "8.8.4.4",
                                        "172.31.255.1", "100.64.0.1", "172.15.0.1", "11.0.0.1" }) }
            << QStringList { "192.168.1.20", "10.0.0.5", "172.16.0.3", "172.31.255.1" };
        QTest::newRow("only LAN address is 10.x")
            << QList<Interface> { nic("eth0", { "10.0.0.5", "fe80::1%2" }) } << QStringList { "10.0.0.5" };
        QTest::newRow("office network 172.20.x with IPv6")
            << QList<Interface> { nic("eth0", { "172.20.3.4", "2001:db8::5" }) }
            << QStringList { "172.20.3.4", "2001:db8::5" };
        QTest::newRow("10.x alone admits the IPv6 addresses")
            << QList<Interface> { nic("eth0", { "10.0.0.5", "2001:db8::5" }) }
            << QStringList { "10.0.0.5", "2001:db8::5" };
        QTest::newRow("link-local never listed")
            << QList<Interface> { nic("eth0", { "192.168.1.20", "fe80::1%2", "fe80::abcd", "169.254.3.4" }) }
            << QStringList { "192.168.1.20" };
        QTest::newRow("link-local IPv4 alone does not admit IPv6")
            << QList<Interface> { nic("eth0", { "169.254.3.4", "2001:db8::5" }) } << QStringList {};
        QTest::newRow("zone dropped") << QList<Interface> { nic("eth0", { "192.168.1.20", "2001:db8::5%7" }) }
                                      << QStringList { "192.168.1.20", "2001:db8::5" };
        // 2001:db8::1 is dropped while 2001:db8::2 is kept, so an IPv6 address ending in ::1 is
        // left out, as is the fd12 unique local one.
        QTest::newRow("unique local and ::1 endings skipped")
            << QList<Interface> { nic("eth0", { "192.168.1.20", "fd12:3456::9", "2001:db8::1", "2001:db8::2" }) }
            << QStringList { "192.168.1.20", "2001:db8::2" };
        QTest::newRow("IPv4 before IPv6, per interface in order")
            << QList<Interface> { nic("eth0", { "2001:db8::a", "192.168.1.20", "2001:db8::b", "192.168.1.21" }),
                                  nic("wlan0", { "2001:db8:1::c", "192.168.2.7" }) }
            << QStringList { "192.168.1.20", "192.168.1.21", "2001:db8::a",
                             "2001:db8::b",  "192.168.2.7",  "2001:db8:1::c" };
        QTest::newRow("loopback interface and addresses left out")
            << QList<Interface> { nic("lo", { "127.0.0.1", "::1" }, kUp | QNetworkInterface::IsLoopBack),
                                  nic("eth0", { "127.0.0.2", "192.168.1.20" }) }
            << QStringList { "192.168.1.20" };
        QTest::newRow("texts that are no address ignored")
            << QList<Interface> { nic("eth0", { "", "garbage", "192.168.1.20" }) } << QStringList { "192.168.1.20" };
    }

    void select()
    {
        QFETCH(QList<Interface>, interfaces);
        QFETCH(QStringList, expected);
        QCOMPARE(LocalAddresses::select(interfaces), expected);
    }

    void urls_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("expected");

        QTest::newRow("IPv4") << "192.168.1.20" << 7780 << "http://192.168.1.20:7780";
        QTest::newRow("IPv6 in brackets") << "2001:db8::5" << 7780 << "http://[2001:db8::5]:7780";
        QTest::newRow("another port") << "192.168.1.20" << 8080 << "http://192.168.1.20:8080";
        // A text that is no address gives an empty URL, and urls leaves it out, as it does "junk".
        QTest::newRow("no address") << "example" << 7780 << "";
    }

    void urls()
    {
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(QString, expected);
        QCOMPARE(LocalAddresses::url(address, port), expected);
        // urls on the address plus "junk" yields just the one URL, or nothing when the address
        // itself is not valid.
        QCOMPARE(LocalAddresses::urls({ address, QStringLiteral("junk") }, port),
                 expected.isEmpty() ? QStringList {} : QStringList { expected });
    }

    // The machine's own list follows the same rules: no loopback, no link-local, no zones.
    void listOfThisMachine()
    {
        // list works asynchronously and hands back a QFuture, so it is awaited before its result
        // is read.
        QFuture<QStringList> listed = LocalAddresses::list();
        QVERIFY(waitFor(listed));
        const QStringList addresses = listed.result();
        // The addresses depend on the machine, so only the rules are checked; an empty list
        // passes.
        for (const QString& text : addresses) {
            const QHostAddress address(text);
            QVERIFY2(!address.isNull(), qPrintable(text));
            QVERIFY2(!address.isLoopback() && !address.isLinkLocal(), qPrintable(text));
            QVERIFY2(!text.contains(QLatin1Char('%')), qPrintable(text));
        }
    }
};

QTEST_GUILESS_MAIN(TestLocalAddresses)
#include "TestLocalAddresses.moc"
