#include "RemoteAddress.h"

#include <QStringList>
#include <QUrl>

QString RemoteAddress::normalise(const QString& typed)
{
    QString address = typed;
    if (!address.startsWith(QLatin1String("http://")))
        address.prepend(QLatin1String("http://"));
    if (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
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
