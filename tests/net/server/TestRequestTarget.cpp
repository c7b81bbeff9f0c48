/*
 * Tests RequestTarget: strict parsing and decoding of the request target, query lookup, the forms
 * written to logs, Host checks, and resolveInside, which must map a relative path onto a file
 * below a data folder without leaving it. initTestCase builds a scratch tree with a data folder
 * reached through a symlink, a folder beside it, and symlinks that lead out, loop, dangle, point
 * back or stay inside, so the resolver runs against real files. hostilePaths sends each target
 * through parse and resolveInside, and also through a lenient decoder so the resolver is tested on
 * its own.
 */
#include "net/server/RequestTarget.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class TestRequestTarget : public QObject
{
    Q_OBJECT

    QTemporaryDir m_scratch;
    QString m_root; // a symlink to the data folder, as a data directory may be
    // Canonical path of the data folder; every resolved path must lie below it.
    QString m_canonicalRoot;
    // A folder beside the data folder that no resolved path may reach.
    QString m_outside;

    // Writes bytes to path and creates its parent folders; a failing QVERIFY here marks the test
    // failed and returns from this helper only.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_scratch.isValid());
        // The scratch path is made canonical first, so comparisons with resolved paths are not
        // thrown off by a symlink in the temporary path itself.
        const QString base = QFileInfo(m_scratch.path()).canonicalFilePath();
        m_canonicalRoot = base + QStringLiteral("/data");
        m_outside = base + QStringLiteral("/outside");
        m_root = base + QStringLiteral("/root-link");
        write(m_canonicalRoot + QStringLiteral("/uploads/v1/a.txt"), "inside");
        write(m_outside + QStringLiteral("/secret.txt"), "outside");
        // QFile::link takes the target first and the new link second: root-link points at the data
        // folder.
        QVERIFY(QFile::link(m_canonicalRoot, m_root));
        // uploads/out leads to the outside folder, peek.txt to a file there, uploads/self back to
        // the data folder, dangling to a missing file outside, loop to itself, and inner to
        // uploads, the only link that stays inside.
        QVERIFY(QFile::link(m_outside, m_canonicalRoot + QStringLiteral("/uploads/out")));
        QVERIFY(QFile::link(m_outside + QStringLiteral("/secret.txt"), m_canonicalRoot + QStringLiteral("/peek.txt")));
        QVERIFY(QFile::link(m_canonicalRoot, m_canonicalRoot + QStringLiteral("/uploads/self")));
        QVERIFY(QFile::link(m_outside + QStringLiteral("/new.txt"), m_canonicalRoot + QStringLiteral("/dangling")));
        QVERIFY(QFile::link(m_canonicalRoot + QStringLiteral("/loop"), m_canonicalRoot + QStringLiteral("/loop")));
        QVERIFY(QFile::link(m_canonicalRoot + QStringLiteral("/uploads"), m_canonicalRoot + QStringLiteral("/inner")));
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("readable");
        // path is the decoded path and rawQuery the query as sent; both are read only when the
        // target is readable.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("rawQuery");
        QTest::newRow("root") << QByteArray("/") << true << QStringLiteral("/") << QByteArray();
        // Only %XX escapes decode; a + stays a plus in the path.
        QTest::newRow("blank") << QByteArray("/a%20b/c") << true << QStringLiteral("/a b/c") << QByteArray();
        QTest::newRow("plus stays") << QByteArray("/a+b") << true << QStringLiteral("/a+b") << QByteArray();
        // Hex digits are accepted in either case: %4a and %4B give J and K.
        QTest::newRow("both cases of hex") << QByteArray("/%4a%4B") << true << QStringLiteral("/JK") << QByteArray();
        QTest::newRow("chinese") << QByteArray("/%E4%B8%AD/%F0%9F%98%80") << true
                                 << QString::fromUtf8("/中/\xF0\x9F\x98\x80") << QByteArray();
        // Raw bytes above 0x7f are allowed when, together with the decoded escapes, they form
        // valid UTF-8.
        QTest::newRow("raw utf-8") << QByteArray("/\xE4\xB8%AD") << true << QString::fromUtf8("/中") << QByteArray();
        QTest::newRow("raw byte not utf-8") << QByteArray("/\xE4%B8") << false << QString() << QByteArray();
        // Decoding runs once: %25 becomes % and the 41 after it stays text.
        QTest::newRow("decoded once") << QByteArray("/%2541") << true << QStringLiteral("/%41") << QByteArray();
        QTest::newRow("query") << QByteArray("/x?y=1&z") << true << QStringLiteral("/x") << QByteArray("y=1&z");
        // A ? with nothing after it gives an empty raw query.
        QTest::newRow("empty query") << QByteArray("/x?") << true << QStringLiteral("/x") << QByteArray();
        // Only origin form, starting with /, is readable.
        QTest::newRow("empty") << QByteArray() << false << QString() << QByteArray();
        QTest::newRow("relative") << QByteArray("x/y") << false << QString() << QByteArray();
        QTest::newRow("asterisk") << QByteArray("*") << false << QString() << QByteArray();
        QTest::newRow("absolute form") << QByteArray("http://h/x") << false << QString() << QByteArray();
        // An escape must be % and two hex digits, and a decoded NUL is refused.
        QTest::newRow("lone percent") << QByteArray("/a%") << false << QString() << QByteArray();
        QTest::newRow("short escape") << QByteArray("/a%4") << false << QString() << QByteArray();
        QTest::newRow("not hex") << QByteArray("/a%zz") << false << QString() << QByteArray();
        QTest::newRow("nul") << QByteArray("/a%00b") << false << QString() << QByteArray();
        // UTF-8 is checked strictly: overlong forms, surrogates, code points above U+10FFFF, stray
        // continuation bytes and cut sequences all fail.
        QTest::newRow("overlong dot") << QByteArray("/%c0%ae") << false << QString() << QByteArray();
        QTest::newRow("overlong three bytes") << QByteArray("/%e0%80%af") << false << QString() << QByteArray();
        QTest::newRow("surrogate") << QByteArray("/%ed%a0%80") << false << QString() << QByteArray();
        QTest::newRow("above unicode") << QByteArray("/%f4%90%80%80") << false << QString() << QByteArray();
        QTest::newRow("stray continuation") << QByteArray("/%80") << false << QString() << QByteArray();
        QTest::newRow("cut sequence") << QByteArray("/%e4%b8") << false << QString() << QByteArray();
        // A raw blank or # is refused, and the query's escapes and UTF-8 are checked like the
        // path's, though rawQuery keeps them encoded.
        QTest::newRow("blank") << QByteArray("/a b") << false << QString() << QByteArray();
        QTest::newRow("fragment") << QByteArray("/a#b") << false << QString() << QByteArray();
        QTest::newRow("bad query escape") << QByteArray("/a?q=%") << false << QString() << QByteArray();
        QTest::newRow("overlong query") << QByteArray("/a?q=%c0%af") << false << QString() << QByteArray();
    }

    void decoding()
    {
        QFETCH(QByteArray, target);
        QFETCH(bool, readable);
        const auto parsed = RequestTarget::parse(std::string_view(target.constData(), target.size()));
        QCOMPARE(parsed.has_value(), readable);
        if (!parsed)
            return;
        QFETCH(QString, path);
        QFETCH(QByteArray, rawQuery);
        QCOMPARE(parsed->path(), path);
        // rawPath is the target up to the first ? exactly as sent, escapes intact.
        QCOMPARE(QByteArray::fromStdString(parsed->rawPath()),
                 target.left(target.contains('?') ? target.indexOf('?') : target.size()));
        QCOMPARE(QByteArray::fromStdString(parsed->rawQuery()), rawQuery);
    }

    void queries_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("value");
        const QByteArray download = "/uploads/v/a.txt?auth_code=0a1b&download=true";
        QTest::newRow("download") << download << QStringLiteral("download") << true << QStringLiteral("true");
        QTest::newRow("auth code") << download << QStringLiteral("auth_code") << true << QStringLiteral("0a1b");
        QTest::newRow("missing") << download << QStringLiteral("range") << false << QString();
        // Names are decoded before comparison and then compared exactly, case included, so
        // auth%5Fcode matches auth_code but Download does not match download.
        QTest::newRow("names are exact") << download << QStringLiteral("Download") << false << QString();
        QTest::newRow("first wins") << QByteArray("/x?a=1&a=2") << QStringLiteral("a") << true << QStringLiteral("1");
        // In query values too, + stays a plus, while %20 becomes a blank.
        QTest::newRow("decoded, plus stays")
            << QByteArray("/x?q=a+b%20c%E4%B8%AD") << QStringLiteral("q") << true << QString::fromUtf8("a+b c中");
        QTest::newRow("encoded name") << QByteArray("/x?auth%5Fcode=7") << QStringLiteral("auth_code") << true
                                      << QStringLiteral("7");
        // A name with no = is present with an empty value.
        QTest::newRow("no value") << QByteArray("/x?flag&b=1") << QStringLiteral("flag") << true << QString();
        // Only the first = splits name from value.
        QTest::newRow("equals in value") << QByteArray("/x?q=a=b") << QStringLiteral("q") << true
                                         << QStringLiteral("a=b");
        // Empty pairs between the & signs are skipped.
        QTest::newRow("empty pairs") << QByteArray("/x?&&b=2&") << QStringLiteral("b") << true << QStringLiteral("2");
        QTest::newRow("no query") << QByteArray("/x") << QStringLiteral("x") << false << QString();
    }

    void queries()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, name);
        QFETCH(bool, present);
        QFETCH(QString, value);
        const auto parsed = RequestTarget::parse(target.toStdString());
        QVERIFY(parsed);
        const auto found = parsed->query(name);
        QCOMPARE(found.has_value(), present);
        if (present)
            QCOMPARE(*found, value);
    }

    void logged_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("line");
        // logged() drops every auth_code pair, matched on the decoded name, keeps the other pairs
        // in order as sent, and drops the ? once the query is empty.
        QTest::newRow("path") << QByteArray("/info") << QStringLiteral("/info");
        QTest::newRow("only the code") << QByteArray("/x?auth_code=0a1b") << QStringLiteral("/x");
        QTest::newRow("code first") << QByteArray("/uploads/v/a.txt?auth_code=0a1b&download=true")
                                    << QStringLiteral("/uploads/v/a.txt?download=true");
        QTest::newRow("every code") << QByteArray("/x?download=true&auth_code=1&auth_code=2&b=2")
                                    << QStringLiteral("/x?download=true&b=2");
        QTest::newRow("encoded name") << QByteArray("/x?auth%5fcode=1&b=1") << QStringLiteral("/x?b=1");
        QTest::newRow("code without value") << QByteArray("/x?auth_code") << QStringLiteral("/x");
        // Only the exact name is dropped; auth_codes stays.
        QTest::newRow("similar name kept") << QByteArray("/x?auth_codes=1") << QStringLiteral("/x?auth_codes=1");
        QTest::newRow("as sent") << QByteArray("/a%20b?q=%E4%B8%AD") << QStringLiteral("/a%20b?q=%E4%B8%AD");
        // Raw bytes are percent-encoded in uppercase hex, while escapes already in the target stay
        // as sent, so %0A never becomes a line break in the log.
        QTest::newRow("raw bytes encoded")
            << QByteArray("/\xE4\xB8\xAD?q=\xC3\xA9") << QStringLiteral("/%E4%B8%AD?q=%C3%A9");
        QTest::newRow("line break stays encoded") << QByteArray("/a%0Ab") << QStringLiteral("/a%0Ab");
        QTest::newRow("empty query") << QByteArray("/x?") << QStringLiteral("/x");
    }

    void logged()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, line);
        const auto parsed = RequestTarget::parse(target.toStdString());
        QVERIFY(parsed);
        QCOMPARE(parsed->logged(), line);
    }

    // The log's form of a target the server refuses to read: the code goes all the same.
    void redacted_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("line");
        QTest::newRow("overlong byte in the path")
            << QByteArray("/uploads/v/a%c0.txt?auth_code=0a1b") << QStringLiteral("/uploads/v/a%c0.txt");
        // The target fails parse, yet redacted still drops the auth_code pair, bad escape
        // included, and keeps the rest.
        QTest::newRow("bad escape in the code") << QByteArray("/x?auth_code=0a1b%zz&b=1") << QStringLiteral("/x?b=1");
        // A pair whose name cannot be decoded is dropped as well.
        QTest::newRow("unreadable name") << QByteArray("/x?auth%c0code=0a1b&b=1") << QStringLiteral("/x?b=1");
        QTest::newRow("encoded name") << QByteArray("/%c0?auth%5Fcode=0a1b") << QStringLiteral("/%c0");
        QTest::newRow("not a path") << QByteArray("x?auth_code=0a1b") << QStringLiteral("x");
        // Control bytes are percent-encoded, and the 0x7f goes along with its auth_code pair.
        QTest::newRow("raw control bytes") << QByteArray("/a\x01?auth_code=1\x7f") << QStringLiteral("/a%01");
        // Raw blanks become %20 in both path and query.
        QTest::newRow("space") << QByteArray("/a b?c=d e") << QStringLiteral("/a%20b?c=d%20e");
    }
    void redacted()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, line);
        QVERIFY(!RequestTarget::parse(target.toStdString()));
        QCOMPARE(RequestTarget::redacted(target.toStdString()), line);
    }

    void keyText_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QString>("keyText");
        QTest::newRow("address and port")
            << QByteArray("192.168.1.5:8080") << QStringLiteral("http://192.168.1.5:8080");
        QTest::newRow("default port dropped") << QByteArray("a:80") << QStringLiteral("http://a");
        QTest::newRow("no port") << QByteArray("a") << QStringLiteral("http://a");
        QTest::newRow("port with 80 in it") << QByteArray("a:8080") << QStringLiteral("http://a:8080");
        QTest::newRow("port ending in 80") << QByteArray("a:180") << QStringLiteral("http://a:180");
        QTest::newRow("ipv6 with port") << QByteArray("[::1]:7780") << QStringLiteral("http://[::1]:7780");
        QTest::newRow("ipv6 default port") << QByteArray("[::1]:80") << QStringLiteral("http://[::1]");
        QTest::newRow("ipv6 ending in 80") << QByteArray("[fe80::80]") << QStringLiteral("http://[fe80::80]");
        QTest::newRow("case kept") << QByteArray("Host.Example:7780") << QStringLiteral("http://Host.Example:7780");
    }

    void keyText()
    {
        QFETCH(QByteArray, host);
        QFETCH(QString, keyText);
        QCOMPARE(RequestTarget::keyText(host.toStdString()), keyText);
    }

    // Names a web site could point at this machine are refused; what only the user's own network or settings
    // can name is answered.
    void trustedHost_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("trusted");
        // Passing: IP literals, IPv6 with a zone included, localhost and its subdomains,
        // single-label names, .local with or without a trailing dot, .lan, .home.arpa, and the
        // bound domain in any case. Failing: any other dotted name, even one that begins with a
        // passing name, bad brackets, and a port with no name. An empty Host passes.
        const QList<std::pair<const char*, bool>> rows = {
            { "192.168.1.5:7780", true },
            { "127.0.0.1", true },
            { "[::1]:7780", true },
            { "[fe80::1%25eth0]:7780", true }, // with a zone, still an address
            { "[2001:db8::5]", true },
            { "localhost:7780", true },
            { "app.localhost", true },
            { "nas", true },
            { "mypc.local:7780", true },
            { "MyPC.Local.", true },
            { "router.lan", true },
            { "vault.home.arpa", true },
            { "vault.example.com:7780", true }, // the bound domain
            { "VAULT.example.com", true },
            { "evil.example:7780", false },
            { "127.0.0.1.evil.example", false },
            { "vault.example.com.evil.example", false },
            { "localhost.evil.example", false },
            { "evil.local.example", false },
            { "[not an address]", false },
            { "[::1", false },
            { ":7780", false },
            { "", true },
        };
        for (const auto& [host, trusted] : rows)
            QTest::addRow("%s", *host ? host : "empty") << QByteArray(host) << trusted;
    }

    void trustedHost()
    {
        QFETCH(QByteArray, host);
        QFETCH(bool, trusted);
        // The second argument lists the bound domains.
        QCOMPARE(RequestTarget::isTrustedHost(host.toStdString(), { "vault.example.com" }), trusted);
    }

    void resolveInside_accepts_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("below"); // the result below the canonical data folder
        QTest::newRow("existing file") << QStringLiteral("uploads/v1/a.txt") << QStringLiteral("uploads/v1/a.txt");
        // Files and folders that do not exist yet resolve too.
        QTest::newRow("new file") << QStringLiteral("uploads/v1/b.txt") << QStringLiteral("uploads/v1/b.txt");
        QTest::newRow("new folders") << QStringLiteral("uploads/v2/x/y.txt") << QStringLiteral("uploads/v2/x/y.txt");
        // Empty segments and a trailing slash collapse.
        QTest::newRow("empty segments") << QStringLiteral("uploads//v1/") << QStringLiteral("uploads/v1");
        // The inner link resolves to its target under uploads, which is still inside.
        QTest::newRow("link inside") << QStringLiteral("inner/v1/a.txt") << QStringLiteral("uploads/v1/a.txt");
        // Names made of dots that are not exactly . or .. are ordinary names.
        QTest::newRow("dots in names") << QStringLiteral("uploads/.../..a") << QStringLiteral("uploads/.../..a");
        QTest::newRow("chinese") << QString::fromUtf8("uploads/中/文.txt") << QString::fromUtf8("uploads/中/文.txt");
        // A colon after the first segment is an ordinary character.
        QTest::newRow("colon later") << QStringLiteral("uploads/c:x") << QStringLiteral("uploads/c:x");
    }

    void resolveInside_accepts()
    {
        QFETCH(QString, relative);
        QFETCH(QString, below);
        // Resolution starts from the symlinked root but must return the canonical path.
        const auto resolved = RequestTarget::resolveInside(m_root, relative);
        QVERIFY(resolved);
        QCOMPARE(*resolved, m_canonicalRoot + QLatin1Char('/') + below);
    }

    // Each target is refused by the reader or by the resolver; behind a lenient decoder the resolver still
    // keeps everything inside.
    void hostilePaths_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("dot dot") << QByteArray("/../outside/secret.txt");
        QTest::newRow("dot dot later") << QByteArray("/uploads/../../outside/secret.txt");
        QTest::newRow("encoded dot dot") << QByteArray("/%2e%2e/outside/secret.txt");
        QTest::newRow("encoded mixed case") << QByteArray("/uploads/%2E%2e/%2e%2E/outside");
        QTest::newRow("encoded slashes") << QByteArray("/uploads%2f..%2f..%2foutside");
        QTest::newRow("dot") << QByteArray("/./uploads");
        QTest::newRow("backslashes") << QByteArray("/uploads\\..\\..\\outside");
        QTest::newRow("encoded backslashes") << QByteArray("/..%5c..%5coutside");
        QTest::newRow("absolute") << QByteArray("//etc/passwd");
        QTest::newRow("encoded absolute") << QByteArray("/%2fetc%2fpasswd");
        QTest::newRow("drive") << QByteArray("/C:/x");
        QTest::newRow("drive backslash") << QByteArray("/C:%5cx");
        QTest::newRow("drive alone") << QByteArray("/c:");
        QTest::newRow("nul") << QByteArray("/uploads/v1/a.txt%00.png");
        QTest::newRow("overlong dot dot") << QByteArray("/%c0%ae%c0%ae/outside");
        QTest::newRow("overlong slash") << QByteArray("/..%c0%af..%c0%afoutside");
        QTest::newRow("symlink out") << QByteArray("/uploads/out/secret.txt");
        QTest::newRow("symlink out itself") << QByteArray("/uploads/out");
        QTest::newRow("new file behind symlink out") << QByteArray("/uploads/out/new/file.txt");
        QTest::newRow("file symlink out") << QByteArray("/peek.txt");
        QTest::newRow("dangling symlink") << QByteArray("/dangling");
        QTest::newRow("symlink loop") << QByteArray("/loop/x");
        QTest::newRow("symlink to root") << QByteArray("/uploads/self");
        QTest::newRow("root") << QByteArray("/");
        QTest::newRow("root twice") << QByteArray("//");
    }

    void hostilePaths()
    {
        QFETCH(QByteArray, target);
        const auto parsed = RequestTarget::parse(target.toStdString());
        // parse keeps the leading slash, so mid(1) makes the path relative; any target parse
        // accepts must still be refused by resolveInside. An empty relative path, from / or //,
        // names the root itself and is refused.
        if (parsed)
            QVERIFY(!RequestTarget::resolveInside(m_root, parsed->path().mid(1)));
        // fromPercentEncoding decodes every escape, %2f, %5c and %00 included, so the resolver
        // meets slashes, backslashes, dots and NULs directly; whatever it returns, from either
        // root form, must lie strictly below the canonical data folder.
        const QString lenient = QUrl::fromPercentEncoding(target.mid(1));
        for (const QString& root : { m_root, m_canonicalRoot }) {
            const auto resolved = RequestTarget::resolveInside(root, lenient);
            if (resolved)
                QVERIFY2(resolved->startsWith(m_canonicalRoot + QLatin1Char('/')), qPrintable(*resolved));
        }
    }

    void missingRoot()
    {
        // A root that does not exist gives no result, and a NUL in the relative path is refused
        // even when it is passed in directly.
        QVERIFY(!RequestTarget::resolveInside(m_canonicalRoot + QStringLiteral("/none"), QStringLiteral("a")));
        QVERIFY(!RequestTarget::resolveInside(m_root, QStringLiteral("uploads/a") + QChar(0) + QStringLiteral("b")));
    }
};

QTEST_GUILESS_MAIN(TestRequestTarget)
#include "TestRequestTarget.moc"
