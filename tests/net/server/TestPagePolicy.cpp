/*
 * Tests how the page's Content-Security-Policy is built. hashesOf picks out the text of each
 * script or style element the way an HTML parser would and hashes it, and of() assembles the full
 * policy from a page. A running server must send that policy with the page it serves and a fixed
 * policy with other files. The expected hashes are fixed strings, so any change in how element
 * text is found or normalised shows up as a mismatch.
 */
#include "ServerFixture.h"
#include "net/server/PagePolicy.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

// The page's Content-Security-Policy lets exactly its own scripts and style sheets run, by the hash of each one's
// text as the browser reads it; the hashes below are SHA-256 from another implementation.
class TestPagePolicy : public QObject
{
    Q_OBJECT

private slots:
    void hashesAsTheBrowserReadsThem_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QByteArrayList>("hashes");
        // Each expected value is in CSP source form, quotes included, so it can go straight into
        // the header.
        const QByteArray alert = "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='";
        const QByteArray lines = "'sha256-kRFp3arxRq/1OfWMJsSJrzuJLf8P4oPBwmTGWuWqWaI='";
        const QByteArray empty = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
        const QByteArray red = "'sha256-FcQqt3aNlV7AZnGV4zkQRVeCeJOxbMPnQSx258L803E='";
        QTest::newRow("one script") << "<head><script>alert(1)</script></head>"_ba
                                    << "script"_ba << QByteArrayList { alert };
        // The end of the start tag is found past quoted attribute values, so the > inside quotes
        // does not start the text; the attributes do not change the hash.
        QTest::newRow("attributes, one holding >")
            << R"(<script type="text/x-zava-app" data-x="a>b" id='z'>alert(1)</script>)"_ba
            << "script"_ba << QByteArrayList { alert };
        QTest::newRow("tags in capitals") << "<SCRIPT>alert(1)</Script>"_ba
                                          << "script"_ba << QByteArrayList { alert };
        // CRLF and a lone CR both become LF before hashing, so this text hashes like "a\nb\n" in
        // the row below.
        QTest::newRow("line breaks made LF") << "<script>a\r\nb\r</script>"_ba
                                             << "script"_ba << QByteArrayList { lines };
        QTest::newRow("an empty script") << "<script></script>"_ba
                                         << "script"_ba << QByteArrayList { empty };
        QTest::newRow("several, in order") << "<script>alert(1)</script><p>x</p><script>a\nb\n</script>"_ba
                                           << "script"_ba << QByteArrayList { alert, lines };
        // Text inside an HTML comment is not an element, so only the empty script after it is
        // hashed.
        QTest::newRow("commented out") << "<!-- <script>alert(1)</script> --><script></script>"_ba
                                       << "script"_ba << QByteArrayList { empty };
        // Only the exact tag name matches: scripts and noscript give no hash.
        QTest::newRow("another element") << "<scripts>alert(1)</scripts><noscript></noscript>"_ba
                                         << "script"_ba << QByteArrayList {};
        // Only elements of the requested tag are hashed; the script here is left out.
        QTest::newRow("style sheet") << "<style>body{color:red}</style><script>alert(1)</script>"_ba
                                     << "style"_ba << QByteArrayList { red };
    }
    void hashesAsTheBrowserReadsThem()
    {
        QFETCH(QByteArray, html);
        QFETCH(QByteArray, tag);
        QFETCH(QByteArrayList, hashes);
        QCOMPARE(PagePolicy::hashesOf(html, tag), hashes);
    }

    // A page with no script or style gets 'none' for those directives instead of an empty source
    // list; the other directives do not depend on the page.
    void policyOfAPage()
    {
        const QByteArray policy = PagePolicy::of("<style>body{color:red}</style><script>alert(1)</script>");
        QCOMPARE(policy,
                 "default-src 'none'; script-src 'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='; "
                 "worker-src blob:; connect-src 'self'; style-src "
                 "'sha256-FcQqt3aNlV7AZnGV4zkQRVeCeJOxbMPnQSx258L803E='; img-src 'self' data: blob:; media-src "
                 "'self' blob:; frame-ancestors 'none'; base-uri 'none'; form-action 'self'"_ba);
        QCOMPARE(PagePolicy::of("<p>no script</p>"),
                 "default-src 'none'; script-src 'none'; worker-src blob:; connect-src 'self'; "
                 "style-src 'none'; img-src 'self' data: blob:; media-src 'self' blob:; frame-ancestors 'none'; "
                 "base-uri 'none'; form-action 'self'"_ba);
    }

    // The page the server hands out carries the policy made from its own text, every script of it hashed.
    void theServedPageCarriesItsPolicy_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("root") << u"/"_s;
        QTest::newRow("index.html") << u"/index.html"_s;
    }
    void theServedPageCarriesItsPolicy()
    {
        QFETCH(QString, path);
        ServerFixture f;
        QVERIFY(f.start());
        // The fixture starts a real server, and the request goes to it over loopback.
        const auto reply = f.request("GET", f.base(u"127.0.0.1"_s) + path);
        QCOMPARE(reply.status, 200);
        const QByteArray policy = reply.headers.value("content-security-policy");
        // The header must equal the policy rebuilt from the exact bytes served, so the page and
        // its header cannot drift apart.
        QCOMPARE(policy, PagePolicy::of(reply.body));
        const int scripts = int(reply.body.count("<script"));
        QVERIFY(scripts >= 2); // the head script and the application's module
        // One hash per script and per style element; counting "<script" and "<style" relies on
        // that text appearing only in real tags.
        QCOMPARE(int(policy.count("'sha256-")), scripts + int(reply.body.count("<style")));
        QCOMPARE(reply.headers.value("referrer-policy"), "no-referrer"_ba);
        // Whatever else the route serves may run nothing.
        const auto other = f.request("GET", f.base(u"127.0.0.1"_s) + u"/assets/assets/locale_en.json"_s);
        QCOMPARE(other.status, 200);
        // Other files get the fixed policy from forOtherFiles, whatever their content.
        QCOMPARE(other.headers.value("content-security-policy"), PagePolicy::forOtherFiles());
    }
};

QTEST_GUILESS_MAIN(TestPagePolicy)
#include "TestPagePolicy.moc"
