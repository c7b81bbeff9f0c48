#include "RequestTarget.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cctype>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whether `bytes` is well-formed UTF-8 without NUL: no overlong forms, no surrogates, nothing above U+10FFFF.
// A lenient decoder would turn the rest into U+FFFD, and two different requests would then name one file.
bool isCleanUtf8(std::string_view bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c == 0)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0; // overlong
            else if (c == 0xED)
                high = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90; // overlong
            else if (c == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false; // continuation byte, C0/C1 (overlong) or F5..FF
        }
        if (n - i < std::size_t(length) || s[i + 1] < low || s[i + 1] > high)
            return false;
        for (int k = 2; k < length; ++k) {
            if (s[i + k] < 0x80 || s[i + k] > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

// Percent-decodes once; nothing for a bad escape or a result that is not clean UTF-8.
std::optional<QString> decode(std::string_view raw)
{
    std::string bytes;
    bytes.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes.push_back(raw[i]);
            continue;
        }
        if (raw.size() - i < 3)
            return std::nullopt;
        const int high = hexValue(raw[i + 1]);
        const int low = hexValue(raw[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(char(high * 16 + low));
        i += 2;
    }
    if (!isCleanUtf8(bytes))
        return std::nullopt;
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// "C:", "c:x": a drive on Windows, and never a name this program writes.
bool isDriveForm(const QString& segment)
{
    return segment.size() >= 2 && segment.at(1) == QLatin1Char(':') && segment.at(0).unicode() < 0x80
        && segment.at(0).isLetter();
}

} // namespace

std::optional<RequestTarget> RequestTarget::parse(std::string_view target)
{
    if (target.empty() || target.front() != '/')
        return std::nullopt;
    for (const char c : target) {
        // White space and control characters cannot be in a request line; a fragment is never sent.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '#')
            return std::nullopt;
    }
    RequestTarget result;
    const std::size_t mark = target.find('?');
    const std::string_view rawPath = target.substr(0, mark);
    const std::string_view rawQuery = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    const auto path = decode(rawPath);
    if (!path)
        return std::nullopt;
    result.m_path = *path;
    result.m_rawPath = std::string(rawPath);
    result.m_rawQuery = std::string(rawQuery);
    std::size_t start = 0;
    while (start <= rawQuery.size() && !rawQuery.empty()) {
        std::size_t end = rawQuery.find('&', start);
        if (end == std::string_view::npos)
            end = rawQuery.size();
        const std::string_view pair = rawQuery.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t equals = pair.find('=');
            const auto name = decode(pair.substr(0, equals));
            const auto value = equals == std::string_view::npos ? std::optional<QString>(QString())
                                                                : decode(pair.substr(equals + 1));
            if (!name || !value)
                return std::nullopt;
            result.m_query.emplace_back(*name, *value);
        }
        start = end + 1;
    }
    return result;
}

std::optional<QString> RequestTarget::query(const QString& name) const
{
    for (const auto& [key, value] : m_query) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

QString RequestTarget::logged() const
{
    return redacted(m_rawQuery.empty() ? m_rawPath : m_rawPath + '?' + m_rawQuery);
}

QString RequestTarget::redacted(std::string_view target)
{
    // The raw form: decoded text could carry line breaks into the log. Every parameter whose decoded name is
    // auth_code goes, since any of them could be the one query() finds; so does one whose name cannot be
    // decoded, since it could hide one.
    const std::size_t mark = target.find('?');
    std::string line(target.substr(0, mark));
    const std::string_view query = mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
    std::string kept;
    std::size_t start = 0;
    while (!query.empty() && start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view pair = query.substr(start, end - start);
        const auto name = decode(pair.substr(0, pair.find('=')));
        if (!pair.empty() && name && *name != QLatin1String("auth_code")) {
            if (!kept.empty())
                kept.push_back('&');
            kept.append(pair);
        }
        start = end + 1;
    }
    if (!kept.empty())
        line += '?' + kept;
    // Bytes a client sent unencoded stay one line of ASCII, and the line reads back as the same target.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(line.size());
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString RequestTarget::keyText(std::string_view hostHeader, bool secure)
{
    // The port follows the last ":" of a name or IPv4 address, or the "]" of an IPv6 literal.
    std::size_t colon = std::string_view::npos;
    if (hostHeader.starts_with('[')) {
        const std::size_t close = hostHeader.find(']');
        if (close != std::string_view::npos && close + 1 < hostHeader.size() && hostHeader[close + 1] == ':')
            colon = close + 1;
    } else {
        colon = hostHeader.rfind(':');
    }
    if (colon != std::string_view::npos && hostHeader.substr(colon + 1) == (secure ? "443" : "80"))
        hostHeader = hostHeader.substr(0, colon);
    return (secure ? QStringLiteral("https://") : QStringLiteral("http://"))
        + QString::fromUtf8(hostHeader.data(), qsizetype(hostHeader.size()));
}

bool RequestTarget::isTrustedHost(std::string_view hostHeader, const std::vector<std::string>& domains)
{
    if (hostHeader.empty())
        return true;
    std::string_view name = hostHeader;
    if (name.starts_with('[')) {
        const std::size_t close = name.find(']');
        if (close == std::string_view::npos)
            return false;
        boost::system::error_code error;
        boost::asio::ip::make_address_v6(name.substr(1, close - 1), error);
        return !error;
    }
    if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos)
        name = name.substr(0, colon);
    std::string host(name);
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (host.ends_with('.'))
        host.pop_back();
    if (host.empty())
        return false;
    boost::system::error_code error;
    boost::asio::ip::make_address_v4(host, error);
    if (!error)
        return true;
    if (host.find('.') == std::string::npos)
        return true; // a single label: the hosts file or the router's names, never public DNS
    // Suffixes no public registry hands out, so no web site can make them point here.
    static const char* const kLocalSuffixes[]
        = { ".localhost", ".local", ".lan", ".home.arpa", ".home", ".internal", ".intranet", ".localdomain" };
    for (const char* suffix : kLocalSuffixes) {
        if (host.ends_with(suffix))
            return true;
    }
    return std::any_of(domains.begin(), domains.end(), [&host](const std::string& domain) {
        std::string known = domain;
        std::transform(known.begin(), known.end(), known.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (known.ends_with('.'))
            known.pop_back();
        return !known.empty() && host == known;
    });
}

std::optional<QString> RequestTarget::resolveInside(const QString& root, const QString& relative)
{
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || QDir::isAbsolutePath(relative)
        || relative.contains(QLatin1Char('\\')) || relative.contains(QChar(0)))
        return std::nullopt;
    const QStringList segments = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty() || isDriveForm(segments.first()))
        return std::nullopt;
    for (const QString& segment : segments) {
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return std::nullopt;
    }
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return std::nullopt;

    // Follow the existing part step by step: a symlink anywhere in it may lead elsewhere, and what does not
    // exist yet has no links in it.
    QString path = canonicalRoot;
    qsizetype next = 0;
    for (; next < segments.size(); ++next) {
        const QFileInfo step(path + QLatin1Char('/') + segments.at(next));
        if (step.isSymLink() && !step.exists())
            return std::nullopt; // dangling or a loop: writing through it could create its target anywhere
        if (!step.exists())
            break;
        path = step.canonicalFilePath();
        if (path.isEmpty())
            return std::nullopt;
    }
    for (; next < segments.size(); ++next)
        path += QLatin1Char('/') + segments.at(next);

    const QString prefix = canonicalRoot.endsWith(QLatin1Char('/')) ? canonicalRoot : canonicalRoot + QLatin1Char('/');
    if (!path.startsWith(prefix) || path.size() == prefix.size())
        return std::nullopt;
    return path;
}
