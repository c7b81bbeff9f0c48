#pragma once

#include <QString>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// What the server reads from a request line and its Host header. Pure functions, no state: the same rules
// serve every route and the live channel.
class RequestTarget
{
public:
    // Splits a request target ("/a%20b/c?x=1&auth_code=…") into its path and query. The path is
    // percent-decoded once, as UTF-8 (malformed sequences and "%00" make the target unreadable); query names
    // and values are decoded too ("+" stays "+"). Nothing when the target is not an origin-form path.
    static std::optional<RequestTarget> parse(std::string_view target);

    const QString& path() const { return m_path; } // decoded, begins with "/"
    const std::string& rawPath() const { return m_rawPath; }
    const std::string& rawQuery() const { return m_rawQuery; } // without the "?"; empty when none
    // The decoded value of the first query parameter of that name.
    std::optional<QString> query(const QString& name) const;
    // The path and, when there is one, "?" and the query with every "auth_code" parameter left out: the form
    // the request log shows.
    QString logged() const;
    // The same form for any request target, also one that parse() refuses: every query parameter whose name
    // is "auth_code" or cannot be read is left out, and bytes outside printable ASCII are percent-encoded.
    static QString redacted(std::string_view target);

    // The key text of the payload cipher for a request: "http://" + host, with ":" + port unless it is 80,
    // taken from the Host header as the client sent it ("a:80" gives "http://a"; "[::1]:7780" stays).
    // Over TLS the same with "https://" and the default port 443.
    static QString keyText(std::string_view hostHeader, bool secure = false);

    // Whether a Host header names this server in a way that no web site can arrange by pointing its own name
    // at this machine (DNS rebinding, which would make its page "same origin" with ours): an IP address,
    // localhost, a name of the local network that public DNS never answers for (one label, .local, .lan,
    // .home.arpa and the like), or one of `domains` (the domain the user bound). An empty header passes: no
    // browser sends one.
    static bool isTrustedHost(std::string_view hostHeader, const std::vector<std::string>& domains);

    // The file that `relative` (a decoded path of "/"-separated segments) names below `root`, with symlinks
    // followed: nothing when it is empty, has a "..", "\", NUL or a drive or absolute form, or resolves to
    // `root` itself or outside it. The result need not exist; its existing part is resolved.
    static std::optional<QString> resolveInside(const QString& root, const QString& relative);

private:
    QString m_path;
    std::string m_rawPath;
    std::string m_rawQuery;
    std::vector<std::pair<QString, QString>> m_query;
};
