/*
 * Tests the remote attachment paths, RemoteFiles and AttachmentService in remote mode, against a
 * LoopbackHttpServer. The server records each request and answers through a handler that each test
 * sets. Each test first stores the server's address in m_address, which client() and answer() read
 * when called. The ApiClient then sends code "c0de", and answers are encrypted with that address.
 * partsOf and field parse each multipart upload body, so tests can check the per-block header
 * fields, the block bytes and the order of requests. Results are futures awaited with waitFor, and
 * their errors are read with failureOf.
 */
#include "FutureWait.h"
#include "LoopbackHttpServer.h"
#include "files/AttachmentService.h"
#include "net/client/RemoteFiles.h"
#include "net/transport/ApiClient.h"
#include "net/transport/PayloadCipher.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// One part of a multipart body: its header fields (names as sent) and its bytes.
struct Part
{
    QList<std::pair<QByteArray, QByteArray>> fields;
    QByteArray body;
};

// The parts of a multipart/form-data body, read plainly for the test.
QList<Part> partsOf(const LoopbackHttpServer::Request& request)
{
    // The boundary is taken from the content-type header. Without "multipart/form-data" or a
    // boundary, the function returns an empty list, so a size check of one part fails.
    const QByteArray type = request.headers.value("content-type");
    const qsizetype at = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || at < 0)
        return {};
    // 9 is the length of "boundary=". Everything after it is taken as the boundary.
    QByteArray boundary = type.mid(at + 9);
    // Surrounding quotes are stripped, e.g. "\"xyz\"" becomes "xyz".
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QList<Part> parts;
    qsizetype from = request.body.indexOf(delimiter);
    while (from >= 0) {
        const qsizetype start = from + delimiter.size();
        // A delimiter followed by "--" is the closing delimiter, so no part follows.
        if (request.body.mid(start, 2) == "--")
            break;
        // The CRLF before the next delimiter belongs to that delimiter, not to the part, so the
        // part ends where the CRLF starts.
        const qsizetype next = request.body.indexOf("\r\n" + delimiter, start);
        if (next < 0)
            break;
        // Example: for "--B\r\nindex: 0\r\n\r\nDATA\r\n--B--", start is just after "--B", and
        // whole is "index: 0\r\n\r\nDATA".
        const QByteArray whole = request.body.mid(start + 2, next - start - 2); // after the CRLF of the line
        const qsizetype headEnd = whole.indexOf("\r\n\r\n");
        Part part;
        // Header lines are split on '\n'. trimmed() then removes the '\r' left at each end, and
        // lines without a name before a colon are skipped.
        for (const QByteArray& line : whole.left(headEnd).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                part.fields.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
        }
        part.body = whole.mid(headEnd + 4);
        parts.append(part);
        // from moves past the CRLF onto the next delimiter, so the loop starts again at a
        // boundary.
        from = next + 2;
    }
    return parts;
}

QByteArray field(const Part& part, const QByteArray& name)
{
    for (const auto& [n, v] : part.fields) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    // A marker instead of an empty array, so a missing field never passes a comparison against an
    // empty expected value.
    return "<missing>";
}

} // namespace

// The remote branches of the attachments against a real local HTTP endpoint: the shape of what goes over
// the wire. Their way through the real server comes with its tests.
class TestRemoteFiles : public QObject
{
    Q_OBJECT

    PayloadCipher m_cipher;
    // Empty until a test stores its server's address. Every lambda reads it at call time.
    QString m_address;
    QTemporaryDir m_dir;

    // The device's answer, encrypted with the address as every answer is.
    LoopbackHttpServer::Response answer(const QByteArray& envelope) const
    {
        // The envelope is encrypted with m_address as the key argument, as every reply from the
        // device is, and sent as a 200.
        return { 200, m_cipher.encrypt(m_address, QString::fromUtf8(envelope)).toLatin1(), {} };
    }
    LoopbackHttpServer::Response ok() const { return answer(R"({"success":true,"message":"success","data":true})"); }

    std::unique_ptr<ApiClient> client()
    {
        // The address is read through a lambda, so the client sees m_address as it stands when
        // each request is made.
        return std::make_unique<ApiClient>([this] { return m_address; }, [] { return QStringLiteral("c0de"); });
    }

    // Writes bytes into the temporary folder and returns the path. If the file cannot be opened,
    // the path is still returned with nothing written.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(bytes);
        return path;
    }

private slots:
    // The rows expect division rounded down (999 of 1000 gives 99), 100 for an empty file instead
    // of a division by zero, and 64-bit arithmetic for 3 GiB of 4 GiB (75).
    void percentSent_data()
    {
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("percent");
        QTest::newRow("first of three") << qint64(100) << qint64(300) << 33;
        QTest::newRow("second of three") << qint64(200) << qint64(300) << 66;
        QTest::newRow("all") << qint64(300) << qint64(300) << 100;
        QTest::newRow("rounded down") << qint64(999) << qint64(1000) << 99;
        QTest::newRow("empty file") << qint64(0) << qint64(0) << 100;
        QTest::newRow("beyond 2 GiB") << qint64(3) * 1024 * 1024 * 1024 << qint64(4) * 1024 * 1024 * 1024 << 75;
    }

    void percentSent()
    {
        QFETCH(qint64, sent);
        QFETCH(qint64, size);
        QFETCH(int, percent);
        QCOMPARE(RemoteFiles::percentSent(sent, size), percent);
    }

    // 300 bytes in blocks of 100: three requests, one after the other, with index 0, 1, 2 and progress 33,
    // 66, 100; the body is a plain multipart form.
    void uploadSendsBlocks()
    {
        LoopbackHttpServer server([this](const LoopbackHttpServer::Request&) { return ok(); });
        m_address = server.address();
        auto api = client();
        // A block size of 100 splits the 300-byte file into three uploads.
        RemoteFiles files(*api, 100);
        QByteArray content;
        // Bytes cycle through 0..250, so the blocks differ and a wrong order or a change would
        // show when they are put back together.
        for (int i = 0; i < 300; ++i)
            content.append(char(i % 251));
        QList<qint64> progress;
        auto done = files.upload(QStringLiteral("v1"), QStringLiteral("账单.pdf"),
                                 file(QStringLiteral("a.bin"), content), [&](qint64 d, qint64 total) {
                                     // The reported total is always 100, so progress comes as
                                     // percent. The first report is 0, made before any block is
                                     // sent.
                                     QCOMPARE(total, 100);
                                     progress.append(d);
                                 });
        QVERIFY(waitFor(done));
        QCOMPARE(failureOf(done), QString());
        QCOMPARE(progress, (QList<qint64> { 0, 33, 66, 100 }));
        QCOMPARE(server.requests().size(), 3);
        QByteArray rebuilt;
        for (int i = 0; i < 3; ++i) {
            const auto& request = server.requests()[i];
            QCOMPARE(request.method, QByteArray("POST"));
            // The code appears both in the query and in an auth_code header.
            QCOMPARE(request.target, QByteArray("/file/upload?auth_code=c0de"));
            QCOMPARE(request.headers.value("auth_code"), QByteArray("c0de"));
            const QList<Part> parts = partsOf(request);
            QCOMPARE(parts.size(), 1);
            const Part& part = parts[0];
            // Each request holds one part named "file". The block's metadata (index, path, file
            // name, basePath, progress) travels as header fields of that part.
            QVERIFY(field(part, "Content-Disposition").contains("name=\"file\""));
            QCOMPARE(field(part, "index"), QByteArray::number(i));
            QCOMPARE(field(part, "path"), QByteArray("v1"));
            QCOMPARE(field(part, "file"), QStringLiteral("账单.pdf").toUtf8());
            QCOMPARE(field(part, "basePath"), QByteArray("uploads"));
            // Each block's progress is percentSent of the bytes sent so far: 100, 200 and 300 of
            // 300 give 33, 66 and 100.
            QCOMPARE(field(part, "progress"), QByteArray::number(QList<int> { 33, 66, 100 }[i]));
            QCOMPARE(part.body.size(), 100);
            rebuilt += part.body;
        }
        QCOMPARE(rebuilt, content); // not encrypted
    }

    void emptyFileIsOneEmptyBlock()
    {
        LoopbackHttpServer server([this](const LoopbackHttpServer::Request&) { return ok(); });
        m_address = server.address();
        auto api = client();
        RemoteFiles files(*api, 100);
        // An empty file still makes one request, index 0 with progress 100, which matches
        // percentSent(0, 0) in the rows above.
        auto done = files.upload(QStringLiteral("v1"), QStringLiteral("empty.txt"), file(QStringLiteral("e"), {}));
        QVERIFY(waitFor(done));
        QCOMPARE(failureOf(done), QString());
        QCOMPARE(server.requests().size(), 1);
        const QList<Part> parts = partsOf(server.requests()[0]);
        QCOMPARE(parts.size(), 1);
        QCOMPARE(field(parts[0], "index"), QByteArray("0"));
        QCOMPARE(field(parts[0], "progress"), QByteArray("100"));
        QCOMPARE(parts[0].body, QByteArray());
    }

    // A refused block ends the upload: nothing more is sent, and the upload fails.
    void refusedBlockStops()
    {
        LoopbackHttpServer server([this](const LoopbackHttpServer::Request& r) {
            // Only the block whose part header reads "index: 1" is refused. Block 0 is stored,
            // block 1 fails and block 2 is never sent, hence two requests.
            return r.body.contains("index: 1") ? LoopbackHttpServer::Response { 500, "Internal Server Error", {} }
                                               : ok();
        });
        m_address = server.address();
        auto api = client();
        RemoteFiles files(*api, 100);
        auto done = files.upload(QStringLiteral("v1"), QStringLiteral("a.bin"),
                                 file(QStringLiteral("b"), QByteArray(300, 'x')));
        QVERIFY(waitFor(done));
        QVERIFY(!failureOf(done).isEmpty());
        QCOMPARE(server.requests().size(), 2);
    }

    // The device's answer decides: only a block it says it stored counts, and a refused removal is no removal.
    void refusalsFail_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<QString>("failure");
        // Two refusals that carry a message, and a "null" body with no envelope. For the last row
        // the expected text is empty, and contains() of an empty string always holds, so only a
        // non-empty failure is checked.
        QTest::newRow("refused code") << QByteArray(R"({"success":false,"message":"AuthError","data":false})")
                                      << "AuthError";
        QTest::newRow("full disk") << QByteArray(R"({"success":false,"message":"No space left on device"})")
                                   << "No space left on device";
        QTest::newRow("no envelope") << QByteArray("null") << "";
    }

    void refusalsFail()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(QString, failure);
        LoopbackHttpServer server([&, this](const LoopbackHttpServer::Request&) { return answer(envelope); });
        m_address = server.address();
        auto api = client();
        RemoteFiles files(*api, 100);
        auto uploaded = files.upload(QStringLiteral("v1"), QStringLiteral("a.bin"),
                                     file(QStringLiteral("c"), QByteArray(300, 'x')));
        QVERIFY(waitFor(uploaded));
        QVERIFY(failureOf(uploaded).contains(failure));
        QVERIFY(!failureOf(uploaded).isEmpty());
        QCOMPARE(server.requests().size(), 1); // nothing after the refused block
        // The same refusing handler answers the removal, so its failure must carry the same
        // message.
        auto removed = files.remove(QStringLiteral("v1"), QStringLiteral("a.txt"), QStringLiteral("uploads"));
        QVERIFY(waitFor(removed));
        QVERIFY(!failureOf(removed).isEmpty());
        QVERIFY(failureOf(removed).contains(failure));

        // Through the service: a refused upload gives no new list of names.
        AttachmentService service([this] { return m_dir.filePath(QStringLiteral("data")); }, [] { return true; });
        service.setRemoteUpload(
            [&files](const QString& v, const QString& n, const QString& p,
                     const AttachmentService::Progress& progress) { return files.upload(v, n, p, progress); });
        // The upload is given the existing names {"old.txt"} and a new file. Because the remote
        // upload fails, the future must fail instead of giving a new list.
        auto listed = service.upload(QStringLiteral("v1"), { QStringLiteral("old.txt") },
                                     file(QStringLiteral("new.txt"), "new"), {});
        QVERIFY(waitFor(listed));
        QVERIFY(!failureOf(listed).isEmpty());
    }

    void removeSendsEncryptedJson()
    {
        LoopbackHttpServer server([this](const LoopbackHttpServer::Request&) { return ok(); });
        m_address = server.address();
        auto api = client();
        RemoteFiles files(*api);
        auto done = files.remove(QStringLiteral("v1"), QStringLiteral("a.txt"), QStringLiteral("uploads"));
        QVERIFY(waitFor(done));
        QCOMPARE(server.requests().size(), 1);
        const auto& request = server.requests()[0];
        QCOMPARE(request.target, QByteArray("/file/remove?auth_code=c0de"));
        QCOMPARE(request.headers.value("auth_code"), QByteArray("c0de"));
        // The removal body is encrypted JSON. Decrypted with the address, it holds the path, the
        // file and basePath.
        const Json sent = Json::parse(m_cipher.decrypt(m_address, QString::fromLatin1(request.body)).toStdString());
        QCOMPARE(QString::fromStdString(sent.dump()),
                 QStringLiteral(R"({"path":"v1","file":"a.txt","basePath":"uploads"})"));
    }

    // Through the attachment service in remote mode: the address of a file, an upload and a copy fetched
    // into Downloads under a free name.
    void serviceInRemoteMode()
    {
        const QByteArray stored = QByteArray("bytes of the other device ").repeated(1000);
        // A GET returns the stored bytes and any other method gets the success envelope, so
        // uploads and removals succeed and fetches return content.
        LoopbackHttpServer server([&, this](const LoopbackHttpServer::Request& r) {
            return r.method == "GET" ? LoopbackHttpServer::Response { 200, stored, {} } : ok();
        });
        m_address = server.address();
        auto api = client();
        // 64 KiB blocks, so the five-byte file goes out in one upload request.
        RemoteFiles files(*api, 64 * 1024);
        AttachmentService service([this] { return m_dir.filePath(QStringLiteral("data")); }, [] { return true; });
        service.setRemoteUrl([&api](const QStringList& s) { return api->url(s).toString(QUrl::FullyEncoded); });
        service.setRemoteUpload(
            [&files](const QString& v, const QString& n, const QString& p,
                     const AttachmentService::Progress& progress) { return files.upload(v, n, p, progress); });
        service.setRemoteRemove(
            [&files](const QString& v, const QString& n, const QString& b) { return files.remove(v, n, b); });
        service.setRemoteFetch([&files](const QString& l, const QString& t) { return files.download(QUrl(l), t); });

        // The name is percent-encoded in the path, so "a b#.txt" becomes "a%20b%23.txt". The code
        // is added as the query.
        QCOMPARE(service.location(QStringLiteral("v1"), QStringLiteral("a b#.txt")),
                 m_address + QStringLiteral("/uploads/v1/a%20b%23.txt?auth_code=c0de"));

        // Replacing asks, removes on the other device, then sends.
        auto uploaded = service.upload(QStringLiteral("v1"), { QStringLiteral("song.mp3") },
                                       file(QStringLiteral("song.mp3"), "la la"),
                                       [](const QString&) { return QtFuture::makeReadyFuture(true); });
        QVERIFY(waitFor(uploaded));
        QCOMPARE(failureOf(uploaded), QString());
        QCOMPARE(*uploaded.result(), QStringList { "song.mp3" });
        // Exactly two requests: the removal first, then the upload.
        QCOMPARE(server.requests().size(), 2);
        QVERIFY(server.requests()[0].target.startsWith("/file/remove"));
        QVERIFY(server.requests()[1].target.startsWith("/file/upload"));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("data")))); // nothing local

        const QString downloads = m_dir.filePath(QStringLiteral("Downloads"));
        // The first save gets the plain name. The second finds "song.mp3" already in Downloads and
        // gets "song_1.mp3".
        for (const QString& expected : { "song.mp3", "song_1.mp3" }) {
            auto saved = service.saveToDownloads(QStringLiteral("v1"), QStringLiteral("song.mp3"), downloads);
            QVERIFY(waitFor(saved));
            QCOMPARE(failureOf(saved), QString());
            QCOMPARE(saved.result(), downloads + QLatin1Char('/') + expected);
            QFile copy(saved.result());
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), stored);
        }
        // The copy was fetched with a GET of the uploads path, with the code in the query.
        QCOMPARE(server.requests().last().method, QByteArray("GET"));
        QCOMPARE(server.requests().last().target, QByteArray("/uploads/v1/song.mp3?auth_code=c0de"));

        // Opening: a private copy inside the data folder, never the address with the code.
        QString folder;
        QStringList opened;
        // Opening twice gives two different paths with the same file name, so each copy sits in
        // its own folder inside openedCopiesFolder().
        for (int time = 0; time < 2; ++time) {
            auto copy = service.openableCopy(QStringLiteral("v1"), QStringLiteral("song.mp3"));
            QVERIFY(waitFor(copy));
            QCOMPARE(failureOf(copy), QString());
            const QString path = copy.result();
            opened << path;
            QVERIFY(!path.contains(QStringLiteral("c0de")));
            QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("song.mp3"));
            folder = service.openedCopiesFolder();
            QVERIFY(path.startsWith(folder + QLatin1Char('/')));
            QVERIFY(folder.startsWith(m_dir.filePath(QStringLiteral("data")) + QLatin1Char('/')));
            // The copy, its folder and the opened-copies folder must carry no group or other
            // permission bits, and the owner must be able to read the copy.
            const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
            QVERIFY(QFileInfo(path).permissions().testFlag(QFileDevice::ReadOwner));
            QVERIFY(!(QFileInfo(path).permissions() & others));
            QVERIFY(!(QFileInfo(QFileInfo(path).path()).permissions() & others));
            QVERIFY(!(QFileInfo(folder).permissions() & others));
            QFile copied(path);
            QVERIFY(copied.open(QIODevice::ReadOnly));
            QCOMPARE(copied.readAll(), stored);
        }
        QVERIFY(opened[0] != opened[1]);
        QCOMPARE(server.requests().last().target, QByteArray("/uploads/v1/song.mp3?auth_code=c0de"));
        // A name that climbs out of the folder with "../" must give a failed future.
        auto refused = service.openableCopy(QStringLiteral("v1"), QStringLiteral("../x"));
        QVERIFY(waitFor(refused));
        QVERIFY(!failureOf(refused).isEmpty());
    }

    // The copies opened in a run go with it.
    void openedCopiesGoWithTheRun()
    {
        LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response { 200, "stored", {} };
        });
        m_address = server.address();
        auto api = client();
        RemoteFiles files(*api);
        QString folder;
        {
            AttachmentService service([this] { return m_dir.filePath(QStringLiteral("data")); }, [] { return true; });
            service.setRemoteUrl([&api](const QStringList& s) { return api->url(s).toString(QUrl::FullyEncoded); });
            service.setRemoteFetch([&files](const QString& l, const QString& t) { return files.download(QUrl(l), t); });
            auto copy = service.openableCopy(QStringLiteral("v1"), QStringLiteral("a.txt"));
            QVERIFY(waitFor(copy));
            QVERIFY(QFileInfo::exists(copy.result()));
            folder = service.openedCopiesFolder();
        }
        QVERIFY(!folder.isEmpty());
        QVERIFY(!QFileInfo::exists(folder));
    }

    void failedFetchLeavesNoFile()
    {
        // Every fetch gets a 404, so the download must fail.
        LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response { 404, "Not Found", {} };
        });
        m_address = server.address();
        auto api = client();
        RemoteFiles files(*api);
        const QString target = m_dir.filePath(QStringLiteral("missing.txt"));
        auto fetched = files.download(
            api->url({ QStringLiteral("uploads"), QStringLiteral("v1"), QStringLiteral("x") }), target);
        QVERIFY(waitFor(fetched));
        const QString failure = failureOf(fetched);
        QVERIFY(!failure.isEmpty());
        QVERIFY(!failure.contains(QStringLiteral("c0de"))); // the auth code stays out of messages
        // A failed fetch must leave no file at the target path.
        QVERIFY(!QFileInfo::exists(target));
    }
};

// Each test runs under this GUI-less main, and waitFor awaits its futures.
QTEST_GUILESS_MAIN(TestRemoteFiles)
#include "TestRemoteFiles.moc"
