#include "RemoteAddress.h"

#include <QStringList>
#include <QUrl>

QString RemoteAddress::normalise(const QString& typed)
{
    QString address = typed;
    if (!hasScheme(address))
        address.prepend(QLatin1String("http://"));
    if (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return withoutDefaultPort(address);
}

QString RemoteAddress::withoutDefaultPort(const QString& address)
{
    // The server keys its answers with the Host header, from which it drops ":80"; the client must key with
    // the same text, so the default port is never part of an address.
    const qsizetype schemeEnd = address.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return address;
    const qsizetype hostStart = schemeEnd + 3;
    qsizetype hostEnd = address.size();
    for (const QChar c : { QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#') }) {
        const qsizetype at = address.indexOf(c, hostStart);
        if (at >= 0 && at < hostEnd)
            hostEnd = at;
    }
    const QStringView authority = QStringView(address).mid(hostStart, hostEnd - hostStart);
    // An IPv6 literal has colons of its own: only a port after its "]" counts.
    const QLatin1String defaultPort(address.startsWith(QLatin1String("https://")) ? "443" : "80");
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon < 0 || authority.mid(colon + 1) != defaultPort)
        return address;
    if (authority.startsWith(QLatin1Char('[')) && authority.lastIndexOf(QLatin1Char(']')) != colon - 1)
        return address;
    QString shortened = address;
    shortened.remove(hostStart + colon, 1 + defaultPort.size());
    return shortened;
}

bool RemoteAddress::hasScheme(const QString& typed)
{
    return typed.startsWith(QLatin1String("http://")) || typed.startsWith(QLatin1String("https://"));
}

bool RemoteAddress::isValid(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.hasFragment();
}

QString RemoteAddress::majorOf(const QString& version)
{
    return version.section(QLatin1Char('.'), 0, 0);
}

std::optional<RemoteAddress::Match> RemoteAddress::compare(const QString& infoAnswer, const QString& appName,
                                                           const QString& version)
{
    // Split at every blank, empty parts kept: "zava  1.0" names the version "".
    const QStringList parts = infoAnswer.split(QLatin1Char(' '));
    if (parts.size() < 2)
        return std::nullopt;
    if (parts.at(0) != appName)
        return Match::OtherApp;
    if (majorOf(parts.at(1)) != majorOf(version))
        return Match::OtherVersion;
    return Match::Same;
}
