/*
 * Checks the server's TLS mode end to end through ServerFixture. DeviceCertificate::ensure is
 * tested alone for file modes, fingerprint form, key type, subject names, renewal when names
 * change and rebuilding after damaged files. A fixture started after useTls is then driven over
 * HTTPS, WSS and raw plain-HTTP bytes on the same port, with encrypted answers read back through
 * f.envelope or f.cipher keyed with the https base. The helpers build vault JSON, read permission
 * bits with stat and list a zip's entries with libzip, the last to show a backup carries no
 * certificate files.
 */
#include "ServerFixture.h"
#include "data/Vault.h"
#include "files/DataArchive.h"
#include "net/transport/CertificateFingerprint.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslSocket>
#include <QWebSocket>
#include <sys/stat.h>
#include <zip.h>

namespace {

// Compact JSON bytes used as request bodies.
QByteArray json(const Json& value)
{
    return QByteArray::fromStdString(value.dump());
}

// The id is overwritten after create so the tests can address the record as v1.
Json vaultRecord(const QString& id)
{
    Vault v = Vault::create(QStringLiteral("条目 ") + id);
    v.id = id;
    return v.toJson();
}

// Masks st_mode to the permission bits, so an owner-only file compares as 0600; -1 on a failed
// stat never equals a real mode, so the check fails instead of passing.
int modeOf(const QString& path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

// An archive that cannot be opened yields an empty list, which then fails the zava.db check in
// certificateNeverTravelsInABackup.
QStringList entriesOf(const QString& zipPath)
{
    QStringList names;
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error);
    if (!zip)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        names << QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0));
    // Closes the archive without writing anything back.
    zip_discard(zip);
    return names;
}

} // namespace

// The server speaking TLS with the device's certificate on its one port: the same routes, the same limits, the
// payload keyed with the https origin, and plain HTTP there told where to go.
class TestTlsServer : public QObject
{
    Q_OBJECT

private slots:
    // Fails the whole run rather than skipping, since no test here can work without TLS.
    void initTestCase()
    {
        if (!QSslSocket::supportsSsl())
            QFAIL("Qt has no TLS backend here");
    }

    void certificateIsMadeOnceAndKeptPrivate()
    {
        QTemporaryDir dir;
        const auto first = DeviceCertificate::ensure(dir.path(), { QStringLiteral("192.168.1.20") });
        const QString key = dir.filePath(QString::fromLatin1(DeviceCertificate::kKeyFile));
        const QString certificate = dir.filePath(QString::fromLatin1(DeviceCertificate::kCertificateFile));
        // Owner read and write only, for the certificate as well as the key.
        QCOMPARE(modeOf(key), 0600);
        QCOMPARE(modeOf(certificate), 0600);

        // What the panel and `--serve` show: SHA-256 of the DER form, upper-case, in groups of four.
        QVERIFY(
            QRegularExpression(QStringLiteral("^[0-9A-F]{4}( [0-9A-F]{4}){15}$")).match(first.fingerprint).hasMatch());
        const QSslCertificate parsed(first.certificatePem, QSsl::Pem);
        // The stored PEM and DER must describe one certificate.
        QCOMPARE(parsed.toDer(), first.certificateDer);
        QCOMPARE(first.fingerprint, CertificateFingerprint::fromDigest(parsed.digest(QCryptographicHash::Sha256)));
        // An elliptic-curve key of 256 bits.
        QCOMPARE(parsed.publicKey().algorithm(), QSsl::Ec);
        QCOMPARE(parsed.publicKey().length(), 256);
        // What a browser is told to accept: the SHA-256 of the public key's DER form.
        QCOMPARE(QCryptographicHash::hash(parsed.publicKey().toDer(), QCryptographicHash::Sha256), first.spkiSha256);
        // More than five years of validity are left at creation.
        QVERIFY(parsed.expiryDate() > QDateTime::currentDateTime().addYears(5));
        const auto names = parsed.subjectAlternativeNames();
        QVERIFY(names.values(QSsl::IpAddressEntry).contains(QStringLiteral("192.168.1.20")));
        QVERIFY(names.values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
        QVERIFY(names.values(QSsl::DnsEntry).contains(QStringLiteral("localhost")));

        // Kept while the names stay; a looser mode left by someone else is tightened.
        QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        const auto again = DeviceCertificate::ensure(dir.path(), { QStringLiteral("192.168.1.20") });
        // An unchanged fingerprint shows the certificate was kept rather than reissued.
        QCOMPARE(again.fingerprint, first.fingerprint);
        QCOMPARE(modeOf(key), 0600);
    }

    void certificateFollowsTheNames_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("renewed");
        const QString lan = QStringLiteral("192.168.1.20");
        const QString v6 = QStringLiteral("2001:db8::5");
        const QString domain = QStringLiteral("vault.example.com");
        // Order does not matter, and an IPv6 address with brackets, upper case and a written zero
        // group counts as the same name; a new address, or a domain added or dropped, renews the
        // certificate.
        QTest::newRow("same") << QStringList { lan, v6 } << QStringList { v6, lan } << false;
        QTest::newRow("v6 spelled otherwise")
            << QStringList { v6 } << QStringList { QStringLiteral("[2001:DB8:0::5]") } << false;
        QTest::newRow("new address") << QStringList { lan } << QStringList { QStringLiteral("192.168.1.21") } << true;
        QTest::newRow("domain bound") << QStringList { lan } << QStringList { domain, lan } << true;
        QTest::newRow("domain dropped") << QStringList { domain, lan } << QStringList { lan } << true;
    }

    void certificateFollowsTheNames()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, renewed);
        QTemporaryDir dir;
        const auto first = DeviceCertificate::ensure(dir.path(), before);
        const auto second = DeviceCertificate::ensure(dir.path(), after);
        QCOMPARE(second.fingerprint != first.fingerprint, renewed);
        // The renewed certificate carries exactly the normalised names for the new list.
        QCOMPARE(DeviceCertificate::namesOf(second.certificatePem), DeviceCertificate::subjectNames(after));
        // The key stays, so that what a browser was told to accept still holds.
        QCOMPARE(second.spkiSha256, first.spkiSha256);
        QCOMPARE(second.privateKeyPem, first.privateKeyPem);
    }

    void damagedFilesAreMadeAgain()
    {
        QTemporaryDir dir;
        // No names passed: the damage case does not depend on them.
        const auto first = DeviceCertificate::ensure(dir.path(), {});
        QFile key(dir.filePath(QString::fromLatin1(DeviceCertificate::kKeyFile)));
        QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write("not a key");
        key.close();
        const auto second = DeviceCertificate::ensure(dir.path(), {});
        // The unreadable key is replaced, so the public key hash changes, and the new certificate
        // must match the new key.
        QVERIFY(second.spkiSha256 != first.spkiSha256);
        const QSslCertificate parsed(second.certificatePem, QSsl::Pem);
        QCOMPARE(QCryptographicHash::hash(parsed.publicKey().toDer(), QCryptographicHash::Sha256), second.spkiSha256);
        QCOMPARE(CertificateFingerprint::of(parsed.toDer()), second.fingerprint);
    }

    // Each network test runs over IPv4 and IPv6 loopback.
    void hosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4") << QStringLiteral("127.0.0.1");
        QTest::newRow("IPv6") << QStringLiteral("::1");
    }

    void routesOverTls_data() { hosts_data(); }
    void routesOverTls()
    {
        QFETCH(QString, host);
        ServerFixture f;
        f.useTls();
        QVERIFY(f.start());
        QVERIFY(f.server->speaksTls());
        QVERIFY(f.base(host).startsWith(QLatin1String("https://")));

        // The body "x" is ignored by /info, which answers the same plain text as over plain HTTP.
        const auto info = f.request("POST", f.base(host) + QStringLiteral("/info"), "x");
        QCOMPARE(info.status, 200);
        QCOMPARE(info.body, QByteArray("zava 1.0"));

        // The payload is keyed with the https origin: the plain origin's key reads nothing of it.
        const auto put
            = f.post(host, QStringLiteral("/api/n1/vault/put"), json(vaultRecord(QStringLiteral("v1"))), f.code());
        QCOMPARE(put.status, 200);
        QVERIFY(f.envelope(host, put)["success"] == Json(true));
        // Same host and port, only the scheme swapped, which gives the key a plain-HTTP client
        // would use.
        const QString plainOrigin = f.base(host).replace(QLatin1String("https://"), QLatin1String("http://"));
        // Either decryption or parsing of its output must throw; both count as the plain key
        // reading nothing.
        QVERIFY_THROWS_EXCEPTION(std::exception, {
            const QString text = f.cipher.decrypt(plainOrigin, QString::fromLatin1(put.body));
            const Json parsed = Json::parse(text.toStdString());
            Q_UNUSED(parsed);
        });
        // CORS echoes the https base as the allowed origin.
        QCOMPARE(put.headers.value("access-control-allow-origin"), f.base(host).toLatin1());

        // A wrong code still gets the AuthError envelope, encrypted with the https key.
        const auto wrong = f.post(host, QStringLiteral("/api/n1/vault/get"), json(Json("v1")), QStringLiteral("x"));
        QVERIFY(f.envelope(host, wrong)["message"] == Json("AuthError"));
    }

    void uploadAndRangeDownloadOverTls_data() { hosts_data(); }
    void uploadAndRangeDownloadOverTls()
    {
        QFETCH(QString, host);
        ServerFixture f;
        f.useTls();
        QVERIFY(f.start());
        QByteArray bytes;
        // 300000 bytes cycling a to z, large enough to span many TLS records.
        for (int i = 0; i < 300000; ++i)
            bytes += char('a' + i % 26);
        // path, file and basePath travel as part headers before Content-Disposition; the download
        // URL below is built from the same three values.
        const QByteArray body = "--BOUNDARY\r\nindex: 0\r\npath: v1\r\nfile: a.bin\r\nbasePath: uploads\r\n"
                                "Content-Disposition: form-data; name=\"file\"; filename=\"x\"\r\n\r\n"
            + bytes + "\r\n--BOUNDARY--\r\n";
        // The code goes both in the query and in the auth_code header.
        const auto uploaded = f.request(
            "POST", f.base(host) + QStringLiteral("/file/upload?auth_code=") + f.code(), body,
            { { "auth_code", f.code().toLatin1() }, { "Content-Type", "multipart/form-data; boundary=BOUNDARY" } });
        QCOMPARE(uploaded.status, 200);
        QVERIFY(f.envelope(host, uploaded)["data"] == Json(true));

        const QString url = f.base(host) + QStringLiteral("/uploads/v1/a.bin?auth_code=") + f.code();
        const auto whole = f.request("GET", url);
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.body, bytes);
        // The range is inclusive, so 100000-100009 is 10 bytes, answered 206 with the total 300000
        // in content-range.
        const auto part = f.request("GET", url, {}, { { "Range", "bytes=100000-100009" } });
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body, bytes.mid(100000, 10));
        QCOMPARE(part.headers.value("content-range"), QByteArray("bytes 100000-100009/300000"));
    }

    void liveChannelOverWss()
    {
        ServerFixture f;
        f.useTls();
        QVERIFY(f.start());
        const QString host = QStringLiteral("127.0.0.1");
        QWebSocket socket;
        // Makes this socket accept the fixture's certificate;
        // aClientThatDoesNotTrustTheCertificateGetsNothing shows a client without such acceptance
        // failing its handshake.
        f.acceptDeviceCertificate(&socket);
        QStringList received;
        connect(&socket, &QWebSocket::textMessageReceived, this, [&](const QString& text) { received << text; });
        QString url = f.base(host) + QStringLiteral("/ws?auth_code=") + f.code();
        url.replace(QLatin1String("https://"), QLatin1String("wss://"));
        socket.open(QUrl(url));
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::ConnectedState, 10000);
        QTRY_COMPARE(f.server->liveClientCount(), 1);
        // A PONG is expected first, before anything has been sent.
        QTRY_VERIFY(received.contains(QStringLiteral("PONG")));

        QCOMPARE(
            f.post(host, QStringLiteral("/api/n1/vault/put"), json(vaultRecord(QStringLiteral("v1"))), f.code()).status,
            200);
        // The put's commit arrives as the second message, encrypted with the https base like the
        // HTTP payloads.
        QTRY_COMPARE(received.size(), 2);
        const Json commit = Json::parse(f.cipher.decrypt(f.base(host), received.last()).toStdString());
        QVERIFY(commit["action"] == Json("put"));
        QVERIFY(commit["params"]["id"] == Json("v1"));

        // A PING is answered with a PONG, the third message.
        socket.sendTextMessage(QStringLiteral("PING"));
        QTRY_COMPARE(received.size(), 3);
        QCOMPARE(received.last(), QStringLiteral("PONG"));
    }

    void plainHttpIsToldTheHttpsAddress()
    {
        ServerFixture f;
        f.useTls();
        QVERIFY(f.start());
        const QByteArray port = QByteArray::number(f.port());
        // Plain bytes to the TLS port, with a LAN host that differs from the loopback address
        // connected to.
        const QByteArray get = f.raw("GET /uploads/v1/a.txt?auth_code=" + f.code().toLatin1()
                                     + " HTTP/1.1\r\nHost: 192.168.1.20:" + port + "\r\n\r\n");
        QVERIFY2(get.startsWith("HTTP/1.1 301"), get.constData());
        // The redirect keeps the Host and path from the request but drops the query.
        QVERIFY(get.contains("\r\nLocation: https://192.168.1.20:" + port + "/uploads/v1/a.txt\r\n"));
        QVERIFY(!get.contains(f.code().toLatin1())); // the query may hold the code: never echoed

        // Not a GET: the page, but nothing a peer speaking plain http could take for an answer.
        const QByteArray post
            = f.raw("POST /info HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nContent-Length: 4\r\n\r\nnull");
        QVERIFY2(post.startsWith("HTTP/1.1 400"), post.constData());
        QVERIFY(post.contains("https://127.0.0.1:" + port + "/info"));
        QVERIFY(!post.contains("zava 1.0"));

        // A Host holding a quote and angle brackets gets a 400 without any Location header.
        const QByteArray hostile = f.raw("GET / HTTP/1.1\r\nHost: a\"b<c>\r\n\r\n");
        QVERIFY(hostile.startsWith("HTTP/1.1 400"));
        QVERIFY(!hostile.contains("Location"));

        // TLS still answers on the same port afterwards.
        QCOMPARE(f.request("POST", f.base(QStringLiteral("127.0.0.1")) + QStringLiteral("/info"), "x").status, 200);
    }

    void aClientThatDoesNotTrustTheCertificateGetsNothing()
    {
        ServerFixture f;
        f.useTls();
        QVERIFY(f.start());
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(f.base(QStringLiteral("127.0.0.1")) + QStringLiteral("/info")));
        QNetworkReply* reply = network.post(request, QByteArray("x"));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        // A default manager does not accept the device certificate, so the handshake fails and no
        // body is read.
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        QVERIFY(reply->readAll().isEmpty());
        // The reply is owned by the caller and deleted here.
        delete reply;
    }

    void plainServerIsUnchanged()
    {
        ServerFixture f;
        QVERIFY(f.start());
        QVERIFY(!f.server->speaksTls());
        // Even an empty body gets the info text over plain HTTP.
        QVERIFY(f.raw("POST /info HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n").endsWith("zava 1.0"));
        // Without useTls no key file is written to the data directory.
        QVERIFY(!QFile::exists(f.dataDirectory() + QLatin1Char('/') + QLatin1String(DeviceCertificate::kKeyFile)));
    }

    void certificateNeverTravelsInABackup()
    {
        ServerFixture f;
        f.useTls();
        QVERIFY(f.start());
        QCOMPARE(f.post(QStringLiteral("127.0.0.1"), QStringLiteral("/api/n1/vault/put"),
                        json(vaultRecord(QStringLiteral("v1"))), f.code())
                     .status,
                 200);
        // The key file lies in the same data directory the archive is written from.
        QVERIFY(QFile::exists(f.dataDirectory() + QLatin1Char('/') + QLatin1String(DeviceCertificate::kKeyFile)));
        const QString archive = f.root() + QStringLiteral("/backup.zip");
        DataArchive::write(f.dataDirectory(), QStringLiteral("zava.db"), archive);
        const QStringList entries = entriesOf(archive);
        QVERIFY2(entries.contains(QStringLiteral("zava.db")), qPrintable(entries.join(',')));
        // No entry may look like TLS material, by name or by the .pem ending.
        for (const QString& name : entries)
            QVERIFY2(!name.contains(QLatin1String("tls")) && !name.endsWith(QLatin1String(".pem")), qPrintable(name));
    }
};

// Runs without a GUI, with the event loop the signal spies and QTRY macros need.
QTEST_GUILESS_MAIN(TestTlsServer)
#include "TestTlsServer.moc"
