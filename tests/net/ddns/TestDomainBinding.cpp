/*
 * Checks the dynamic-DNS client's percent-encoding, query signing and timestamp format against
 * fixed known answers, then drives DomainBinding against a loopback HTTP server that records every
 * request it receives. Each binding test runs bindDomain to completion with waitFor and then
 * inspects the recorded requests: first a deletion of the subdomain's records, then one addition
 * per address, each signed with its own nonce. Error answers must end the sequence with an
 * AppException and send nothing further, and a service name other than "aliyun" must send no
 * request at all.
 */
#include "FutureWait.h"
#include "LoopbackHttpServer.h"
#include "data/AppException.h"
#include "net/ddns/DdnsClient.h"
#include "net/ddns/DomainBinding.h"

#include <QNetworkAccessManager>
#include <QSet>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

namespace {

using Parameters = DdnsClient::Parameters;

// The query of a recorded request as (name, decoded value) pairs, in the order sent.
Parameters queryOf(const LoopbackHttpServer::Request& request)
{
    Parameters pairs;
    const QByteArray target = request.target;
    // indexOf returns -1 when there is no '?', so mid(0) takes the whole target; for "/?a=1" it
    // takes "a=1".
    const QByteArray query = target.mid(target.indexOf('?') + 1);
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // Decoding happens after splitting on '&' and '=', so an encoded %26 or %3D inside a value
        // stays part of that value.
        pairs.append({ QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))),
                       QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1))) });
    }
    return pairs;
}

// Returns the first pair with that name, and an empty string when none matches, so a missing
// parameter compares like an empty value.
QString valueOf(const Parameters& pairs, const QString& name)
{
    for (const auto& [n, v] : pairs)
        if (n == name)
            return v;
    return {};
}

} // namespace

class TestDomainBinding : public QObject
{
    Q_OBJECT

private slots:
    // Only letters, digits and - _ . ~ pass unchanged; a blank becomes %20 rather than '+', '*' is
    // encoded, and non-ASCII text is encoded as its UTF-8 bytes, three of them for 域.
    void percentEncode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("unreserved") << "AZaz09-_.~"
                                    << "AZaz09-_.~";
        QTest::newRow("blank") << "a b"
                               << "a%20b";
        QTest::newRow("star") << "*"
                              << "%2A";
        QTest::newRow("slash and equals") << "/=&"
                                          << "%2F%3D%26";
        QTest::newRow("plus") << "+"
                              << "%2B";
        QTest::newRow("non-ascii") << QString::fromUtf8("域") << "%E5%9F%9F";
        QTest::newRow("empty") << ""
                               << "";
    }
    void percentEncode()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        QCOMPARE(DdnsClient::percentEncode(text), encoded);
    }

    // Known answers from `openssl dgst -sha1 -hmac '<secret>&' -binary | base64` over strings to sign built by
    // hand.
    void signedQuery_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<Parameters>("parameters");
        QTest::addColumn<QString>("query");
        // A fixed timestamp and nonce keep the expected signature reproducible from run to run.
        const QString time = QStringLiteral("2024-05-06T07:08:09.123Z");
        // The parameters are given in reverse order, while the expected query lists them sorted by
        // name after the leading Signature, so signedQuery must sort before signing and sending.
        QTest::newRow("deletion") << "testsecret"
                                  << Parameters { { "Version", "2015-01-09" },
                                                  { "Timestamp", time },
                                                  { "SignatureVersion", "1.0" },
                                                  { "SignatureNonce", "abc" },
                                                  { "SignatureMethod", "HMAC-SHA1" },
                                                  { "RR", "www" },
                                                  { "Format", "JSON" },
                                                  { "DomainName", "example.com" },
                                                  { "Action", "DeleteSubDomainRecords" },
                                                  { "AccessKeyId", "testid" } }
                                  << "Signature=aNQiOzXcDvuAleIzxKiWZKIVqFM%3D&AccessKeyId=testid"
                                     "&Action=DeleteSubDomainRecords&DomainName=example.com&Format=JSON&RR=www"
                                     "&SignatureMethod=HMAC-SHA1&SignatureNonce=abc&SignatureVersion=1.0"
                                     "&Timestamp=2024-05-06T07%3A08%3A09.123Z&Version=2015-01-09";
        // The secret appears nowhere in the expected query: it only feeds the HMAC, while key, RR
        // and domain are percent-encoded in the output.
        QTest::newRow("blank, star, tilde and non-ascii in key, secret and domain")
            << QString::fromUtf8("sé cret*")
            << Parameters { { "AccessKeyId", QString::fromUtf8("k *~-域") },
                            { "Action", "AddDomainRecord" },
                            { "DomainName", QString::fromUtf8("例子.com") },
                            { "Format", "JSON" },
                            { "RR", "a b" },
                            { "SignatureMethod", "HMAC-SHA1" },
                            { "SignatureNonce", "n1" },
                            { "SignatureVersion", "1.0" },
                            { "Timestamp", time },
                            { "Type", "AAAA" },
                            { "Value", "2001:db8::1" },
                            { "Version", "2015-01-09" } }
            << "Signature=nk%2B605WPgqrZ3lJ9rK16ZVXo7kY%3D&AccessKeyId=k%20%2A~-%E5%9F%9F&Action=AddDomainRecord"
               "&DomainName=%E4%BE%8B%E5%AD%90.com&Format=JSON&RR=a%20b&SignatureMethod=HMAC-SHA1"
               "&SignatureNonce=n1&SignatureVersion=1.0&Timestamp=2024-05-06T07%3A08%3A09.123Z&Type=AAAA"
               "&Value=2001%3Adb8%3A%3A1&Version=2015-01-09";
    }
    void signedQuery()
    {
        QFETCH(QString, secret);
        QFETCH(Parameters, parameters);
        QFETCH(QString, query);
        QCOMPARE(DdnsClient::signedQuery(secret, parameters), query);
    }

    void timestampAndDomainSplit()
    {
        // Milliseconds are always written with three digits, giving .000 for a whole second and
        // .005 below.
        QCOMPARE(DdnsClient::timestamp(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 123), Qt::UTC)),
                 QStringLiteral("2024-05-06T07:08:09.123Z"));
        QCOMPARE(DdnsClient::timestamp(QDateTime(QDate(2024, 12, 31), QTime(23, 0, 0), Qt::UTC)),
                 QStringLiteral("2024-12-31T23:00:00.000Z"));
        // A local time is written in UTC.
        const QDateTime local(QDate(2024, 5, 6), QTime(15, 8, 9, 5), QTimeZone(8 * 3600));
        // 15:08:09 at UTC+8 is 07:08:09 UTC, so the offset is removed rather than printed.
        QCOMPARE(DdnsClient::timestamp(local), QStringLiteral("2024-05-06T07:08:09.005Z"));

        using Split = std::pair<QString, QString>;
        // The name is cut at its first dot only: "a.b.example.com" gives "a" and "b.example.com",
        // and a name without a dot gives an empty second part.
        QCOMPARE(DomainBinding::splitDomain("www.example.com"), Split("www", "example.com"));
        QCOMPARE(DomainBinding::splitDomain("a.b.example.com"), Split("a", "b.example.com"));
        QCOMPARE(DomainBinding::splitDomain("example"), Split("example", ""));
    }

    void bindingSendsDeletionThenOneRecordPerAddress_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("types");
        // An IPv4 address must become an A record and an IPv6 address an AAAA record, in the order
        // given.
        QTest::newRow("IPv4 and global IPv6")
            << QStringList { "192.168.1.20", "2409:8a55:1:2::5" } << QStringList { "A", "AAAA" };
        // Even with no address the deletion is still sent, so exactly one request is expected.
        QTest::newRow("no address") << QStringList() << QStringList();
    }
    void bindingSendsDeletionThenOneRecordPerAddress()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, types);
        LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
            // Every request gets a 200 answer with an empty JSON object, so the whole sequence
            // runs.
            return LoopbackHttpServer::Response { 200, "{}" };
        });
        DomainBinding binding(QUrl(server.address()));
        const QString secret = QStringLiteral("s3cret");
        QFuture<void> done = binding.bindDomain("key-id", secret, "nas.example.com", "aliyun", addresses);
        QVERIFY(waitFor(done));
        QVERIFY(!done.isCanceled());

        const auto& requests = server.requests();
        // One deletion plus one addition per address: 2 addresses give 3 requests.
        QCOMPARE(requests.size(), addresses.size() + 1);
        QSet<QString> nonces;
        QSet<QString> signatures;
        for (qsizetype i = 0; i < requests.size(); ++i) {
            QCOMPARE(requests[i].method, QByteArray("GET"));
            // The Signature pair comes first in the target, directly after "/?".
            QVERIFY(requests[i].target.startsWith("/?Signature="));
            const Parameters query = queryOf(requests[i]);
            QCOMPARE(valueOf(query, "RR"), QStringLiteral("nas"));
            QCOMPARE(valueOf(query, "DomainName"), QStringLiteral("example.com"));
            QCOMPARE(valueOf(query, "AccessKeyId"), QStringLiteral("key-id"));
            QCOMPARE(valueOf(query, "Action"),
                     i == 0 ? QStringLiteral("DeleteSubDomainRecords") : QStringLiteral("AddDomainRecord"));
            if (i > 0) {
                // Addition i carries address i-1 because request 0 is the deletion.
                QCOMPARE(valueOf(query, "Value"), addresses[i - 1]);
                QCOMPARE(valueOf(query, "Type"), types[i - 1]);
            }
            // The secret must never travel in the URL, only the signature derived from it.
            QVERIFY(!requests[i].target.contains(secret.toUtf8()));
            // The signature covers the other parameters as sent.
            const Parameters rest = query.mid(1);
            // query.mid(1) drops the Signature pair and target.mid(2) drops "/?"; re-signing the
            // remaining pairs must reproduce the whole sent query byte for byte, which checks
            // their order and encoding as sent.
            QCOMPARE(QString::fromUtf8(requests[i].target.mid(2)), DdnsClient::signedQuery(secret, rest));
            QVERIFY(QDateTime::fromString(valueOf(query, "Timestamp"), Qt::ISODateWithMs).isValid());
            nonces.insert(valueOf(query, "SignatureNonce"));
            signatures.insert(valueOf(query, "Signature"));
        }
        // Each request must carry a fresh nonce, and so also a different signature.
        QCOMPARE(nonces.size(), requests.size());
        QCOMPARE(signatures.size(), requests.size());
    }

    void refusedDeletionAddsNothing()
    {
        LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
            // A 403 answer on the very first request, the deletion.
            return LoopbackHttpServer::Response { 403, R"({"Code":"InvalidAccessKeyId.NotFound"})" };
        });
        DomainBinding binding(QUrl(server.address()));
        QFuture<void> done = binding.bindDomain("key-id", "s3cret", "nas.example.com", "aliyun", { "192.168.1.20" });
        QVERIFY(waitFor(done));
        // The failure is reported through the future: waitFor returns once it finishes, and
        // waitForFinished then rethrows the AppException.
        QVERIFY_THROWS_EXCEPTION(AppException, done.waitForFinished());
        // Only the refused deletion is sent; no addition follows it.
        QCOMPARE(server.requests().size(), 1);
    }

    void failedAdditionEndsTheSequence()
    {
        int served = 0;
        LoopbackHttpServer server([&served](const LoopbackHttpServer::Request&) {
            // served counts requests, so the second one, the first addition, gets 500 and all
            // others 200.
            return LoopbackHttpServer::Response { ++served == 2 ? 500 : 200, "{}" };
        });
        DomainBinding binding(QUrl(server.address()));
        QFuture<void> done
            = binding.bindDomain("k", "s", "nas.example.com", "aliyun", { "192.168.1.20", "192.168.1.21" });
        QVERIFY(waitFor(done));
        QVERIFY_THROWS_EXCEPTION(AppException, done.waitForFinished());
        // The second addition is never sent once the first fails.
        QCOMPARE(server.requests().size(), 2);
    }

    void otherServiceDoesNothing()
    {
        // The server's answer does not matter here, since no request is expected to reach it.
        LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response {}; });
        DomainBinding binding(QUrl(server.address()));
        QFuture<void> done = binding.bindDomain("k", "s", "nas.example.com", "other", { "192.168.1.20" });
        QVERIFY(waitFor(done));
        // Must finish without throwing: an unknown service ends quietly rather than failing.
        done.waitForFinished();
        QCOMPARE(server.requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDomainBinding)
#include "TestDomainBinding.moc"
