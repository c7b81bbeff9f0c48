/*
 * Picks the addresses worth announcing from a list of interfaces and turns them into URLs.
 * select() works on plain data, so it can be fed a made-up interface list; list() reads the real
 * interfaces on a pool thread through QtConcurrent and passes them to select(); url() and urls()
 * format the chosen addresses.
 */
#include "LocalAddresses.h"

#include <QHostAddress>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>

namespace {

QString withoutZone(const QString& text)
{
    // Example: "fe80::1%7" becomes "fe80::1"; text without '%' comes back whole.
    const qsizetype percent = text.indexOf(QLatin1Char('%'));
    return percent < 0 ? text : text.left(percent);
}

// The rank of a private IPv4 address in the announced list, 192.168/16 first as before; nothing for the
// others (public addresses are the router's business, and CGNAT ones reach no other device of the user).
std::optional<int> privateRank(const QHostAddress& address)
{
    if (address.isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16))
        return 0;
    if (address.isInSubnet(QHostAddress(QStringLiteral("10.0.0.0")), 8))
        return 1;
    if (address.isInSubnet(QHostAddress(QStringLiteral("172.16.0.0")), 12))
        return 2;
    return std::nullopt;
}

} // namespace

QStringList LocalAddresses::select(const QList<Interface>& interfaces)
{
    QStringList result;
    for (const Interface& interface : interfaces) {
        if (interface.flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        QList<QHostAddress> v4;
        QStringList v6;
        for (const QString& text : interface.addresses) {
            const QHostAddress address(text);
            // Text that does not parse gives a null address and is skipped.
            if (address.isNull() || address.isLoopback() || address.isLinkLocal())
                continue;
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                v4.push_back(address);
            else if (address.protocol() == QAbstractSocket::IPv6Protocol)
                v6.push_back(text);
        }
        // An interface without IPv4 is not one other devices reach us by (tunnels, for instance).
        if (v4.isEmpty())
            continue;
        for (int rank = 0; rank < 3; ++rank) {
            for (const QHostAddress& address : std::as_const(v4)) {
                if (privateRank(address) == rank)
                    result.push_back(address.toString());
            }
        }
        for (const QString& text : std::as_const(v6)) {
            const QString plain = withoutZone(text);
            // A plain text test: any address ending in "::1", such as "2001:db8::1", is dropped
            // too, and only a lowercase "fd" prefix matches.
            if (plain.startsWith(QLatin1String("fd")) || plain.endsWith(QLatin1String("::1")))
                continue;
            result.push_back(plain);
        }
    }
    return result;
}

QFuture<QStringList> LocalAddresses::list()
{
    return QtConcurrent::run([] {
        QList<Interface> interfaces;
        for (const QNetworkInterface& system : QNetworkInterface::allInterfaces()) {
            Interface interface {
                system.name(), system.flags(), { }
            };
            for (const QNetworkAddressEntry& entry : system.addressEntries())
                interface.addresses.push_back(entry.ip().toString());
            interfaces.push_back(std::move(interface));
        }
        return select(interfaces);
    });
}

QString LocalAddresses::url(const QString& address, int port, bool secure)
{
    const QHostAddress parsed(address);
    if (parsed.isNull())
        return {};
    const QString host
        = parsed.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + address + QLatin1Char(']') : address;
    return (secure ? QStringLiteral("https://") : QStringLiteral("http://")) + host + QLatin1Char(':')
        + QString::number(port);
}

QStringList LocalAddresses::urls(const QStringList& addresses, int port, bool secure)
{
    QStringList result;
    for (const QString& address : addresses) {
        const QString text = url(address, port, secure);
        if (!text.isEmpty())
            result.push_back(text);
    }
    return result;
}
