#pragma once

#include <QString>
#include <optional>

// What a typed remote address becomes before it is tried, and what the "/info" answer of the device behind it
// must say for the program to work on its vault.
class RemoteAddress
{
public:
    // "http://" in front unless the text begins with "http://" or "https://", then one trailing "/" dropped,
    // then the scheme's default port (":80", ":443") dropped.
    static QString normalise(const QString& typed);
    // The address without an explicit default port, the form in which the server names itself.
    static QString withoutDefaultPort(const QString& address);
    // The text names its scheme: "http://" or "https://".
    static bool hasScheme(const QString& typed);

    // A URI with a scheme and without a fragment.
    static bool isValid(const QString& address);

    enum class Match { Same, OtherApp, OtherVersion };

    // Compares the "/info" answer "<name> <version>" with this program's name and version: the names must be
    // equal and the versions' parts before the first "." too. Nothing when the answer has no blank.
    static std::optional<Match> compare(const QString& infoAnswer, const QString& appName, const QString& version);

    // The part of a version before its first ".".
    static QString majorOf(const QString& version);
};
