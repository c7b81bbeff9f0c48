#pragma once

#include <QFuture>
#include <QList>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>

// The addresses the "青梧互联" panel announces, so that another device on the LAN (or on the IPv6 internet)
// can reach this one.
namespace LocalAddresses {

// One network interface as the operating system reports it.
struct Interface
{
    QString name;
    QNetworkInterface::InterfaceFlags flags;
    QStringList addresses; // as the system writes them, IPv6 possibly with a zone ("…%7")
};

// Per interface, in the given order: its private IPv4 addresses (192.168/16, then 10/8, then 172.16/12),
// then, if it has any IPv4 address at all, its IPv6 addresses without zone, leaving out "fd…" (unique
// local) and "…::1". Loopback interfaces, loopback and link-local addresses are never listed, nor public IPv4.
QStringList select(const QList<Interface>& interfaces);

// The machine's interfaces, read off the calling thread; the result of select() over them.
QFuture<QStringList> list();

// "http://a.b.c.d:port" or "http://[v6]:port" ("https://" for a server speaking TLS); empty for a text that
// is no IP address.
QString url(const QString& address, int port, bool secure = false);
// url() of each address that is one, in order.
QStringList urls(const QStringList& addresses, int port, bool secure = false);

} // namespace LocalAddresses
