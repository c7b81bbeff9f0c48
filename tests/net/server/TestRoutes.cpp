/*
 * Drives the route table directly, with no sockets. A Fixture builds a ServerContext over a
 * temporary directory, a LocalDatabase and an AttachmentService. Its handle method turns a verb,
 * target, optional JSON and optional auth code into a beast request whose body is encrypted with
 * kKey. The routes hand back either an Answer or MainWork; handle runs the MainWork in place and
 * waits for its Finish. The data-driven table test checks status, body, deferral, CORS header and
 * error text for each row, and downloadIsStageOne checks that an upload download is answered
 * unrouted.
 */
#include "data/LocalDatabase.h"
#include "files/AttachmentService.h"
#include "net/server/Routes.h"
#include "net/server/ServerContext.h"
#include "net/transport/AuthCode.h"

#include <QTemporaryDir>
#include <QTest>
#include <boost/beast/http/string_body.hpp>

namespace http = boost::beast::http;

namespace {

// The origin the payload cipher is keyed with, passed as the request's key and used both to
// encrypt request bodies in handle and to decrypt answers in plain; it names the same host and
// port as the Host header handle sets.
const QString kKey = QStringLiteral("http://192.168.1.5:7780");
// The decrypted envelope expected from every route that refuses a wrong code, compared byte for
// byte in the wrong-code rows.
const QByteArray kAuthError = R"({"success":false,"message":"AuthError","data":false})";

} // namespace

// The routes without sockets: a request and the server's context in, an answer (or work for the main
// thread) out.
class TestRoutes : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // The context reads the fixture's own members through pointers and lambdas capturing this,
        // so those members must live as long as the context is used.
        Fixture()
        {
            // The table's right code is AuthCode::of this same string, so the two must change
            // together.
            context->password = QStringLiteral("123456");
            context->dataDirectory = dir.path();
            context->temporaryFolder = dir.path();
            context->infoText = "zava 1.0";
            // The server's clock reads now through this, so a test can move time by assigning
            // f.now.
            context->nowMs = [this] { return now; };
            context->database = &database;
            context->attachments = &attachments;
        }

        // The answer, with work meant for the main thread run here and now.
        Routes::Answer handle(http::verb method, const std::string& target, const QByteArray& json = {},
                              const QString& code = {}, bool* deferred = nullptr)
        {
            // Version 11 is beast's encoding of HTTP/1.1.
            http::request<http::string_body> request { method, target, 11 };
            request.set(http::field::host, "192.168.1.5:7780");
            // A null code sends no auth_code header at all, which is how downloadIsStageOne passes
            // the code only in the query.
            if (!code.isNull())
                request.set("auth_code", code.toStdString());
            // A null json leaves the body empty; otherwise the JSON text is encrypted the way a
            // client would send it.
            if (!json.isNull())
                request.body() = context->cipher.encrypt(kKey, QString::fromUtf8(json)).toStdString();
            const auto parsed = RequestTarget::parse(target);
            const Routes::Request r { request, *parsed, request.body(), remote, kKey };
            auto outcome = context->routes.handle(r);
            // True when the route asked for main-thread work instead of answering at once.
            if (deferred)
                *deferred = std::holds_alternative<Routes::MainWork>(outcome);
            if (auto* answer = std::get_if<Routes::Answer>(&outcome))
                return *answer;
            std::optional<Routes::Answer> finished;
            // The work is given a sink; calling the Finish it receives produces the Answer.
            std::get<Routes::MainWork>(outcome)([&finished](Routes::Finish finish) { finished = finish(); });
            // The Finish may arrive only after events are processed, so this spins the event loop
            // for up to 10 s; on timeout a default Answer is returned and the status check fails.
            if (!QTest::qWaitFor([&finished] { return finished.has_value(); }, 10000))
                return {};
            return *finished;
        }

        // Only 200 envelopes are encrypted; the table decides which bodies to pass through here.
        QByteArray plain(const Routes::Answer& answer) const
        {
            return context->cipher.decrypt(kKey, QString::fromStdString(answer.body)).toUtf8();
        }

        // Declared before database and attachments, and members are built in declaration order, so
        // dir.path() is already valid when their lambdas first run.
        QTemporaryDir dir;
        std::shared_ptr<ServerContext> context
            = std::make_shared<ServerContext>(QString::fromLatin1(PayloadCipher::kDefaultIv));
        // The table checks that this database's file is never created when an /api request carries
        // a wrong code.
        LocalDatabase database { QStringLiteral("zava"), [this] { return dir.path(); } };
        AttachmentService attachments { [this] { return dir.path(); }, [] { return false; } };
        std::string remote = "192.168.1.9";
        // Milliseconds; any fixed start value works because no test here reads the clock.
        qint64 now = 1000;
    };

private slots:
    // Method is stored as an int and cast back to http::verb in table; rightCode chooses between
    // the real code and the string wrong.
    void table_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("json"); // encrypted before it is sent; null: no body
        QTest::addColumn<bool>("rightCode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer"); // the plain body, or the decrypted envelope
        QTest::addColumn<bool>("deferred"); // made on the main thread
        const int post = int(http::verb::post);
        // The plain body of every 500 row; table compares it undecrypted because decryption is
        // applied only to 200 answers.
        const QByteArray internal = "Internal Server Error";
        // Sent with a wrong code yet answered 200, so /info does not check the code, and its plain
        // text is not encrypted.
        QTest::newRow("info") << post << QByteArray("/info") << QByteArray() << false << 200 << QByteArray("zava 1.0")
                              << false;
        // Both auth rows answer success true; only data tells whether the sent string matched.
        QTest::newRow("auth right") << post << QByteArray("/auth")
                                    << QByteArray(R"("e10adc3949ba59abbe56e057f20f883e")") << false << 200
                                    << QByteArray(R"({"success":true,"message":"success","data":true})") << false;
        QTest::newRow("auth wrong") << post << QByteArray("/auth") << QByteArray(R"("x")") << false << 200
                                    << QByteArray(R"({"success":true,"message":"success","data":false})") << false;
        // A JSON number where a string is expected fails the route with a 500.
        QTest::newRow("auth of a number")
            << post << QByteArray("/auth") << QByteArray("5") << false << 500 << internal << false;
        // The preflight is answered plain "ok" without any code.
        QTest::newRow("options") << int(http::verb::options) << QByteArray("/api/x/vault/put") << QByteArray() << false
                                 << 200 << QByteArray("ok") << false;
        QTest::newRow("no route") << post << QByteArray("/nothing") << QByteArray() << true << 404
                                  << QByteArray("Route not found") << false;
        // Three segments after the leading slash with no action, so no route matches.
        QTest::newRow("api too short") << post << QByteArray("/api/x/vault") << QByteArray() << true << 404
                                       << QByteArray("Route not found") << false;
        // Load is the only api row done on the main thread; a fresh database yields an empty
        // array.
        QTest::newRow("api load") << post << QByteArray("/api/x/vault/load") << QByteArray("null") << true << 200
                                  << QByteArray(R"({"success":true,"message":"success","data":[]})") << true;
        // An unknown action fails with 500 without deferring, so it is rejected before any
        // main-thread work.
        QTest::newRow("api unknown action")
            << post << QByteArray("/api/x/vault/upsert") << QByteArray("null") << true << 500 << internal << false;
        QTest::newRow("remove without fields")
            << post << QByteArray("/file/remove") << QByteArray("{}") << true << 500 << internal << false;
        // Removing a file that is not there still reports success, after main-thread work.
        QTest::newRow("remove missing file")
            << post << QByteArray("/file/remove") << QByteArray(R"({"path":"v1","file":"a.txt","basePath":"uploads"})")
            << true << 200 << QByteArray(R"({"success":true,"message":"success","data":true})") << true;
        // The one guard: every route that needs the code refuses a wrong one alike, before anything is read.
        for (const char* path : { "/api/x/vault/load", "/api/x/vault/upsert", "/file/remove", "/data/migrate" }) {
            QTest::addRow("%s, wrong code", path)
                << post << QByteArray(path) << QByteArray("{}") << false << 200 << kAuthError << false;
        }
        // A GET for a missing static file gets a plain 404 without any code.
        QTest::newRow("web client, missing file") << int(http::verb::get) << QByteArray("/nothing.js") << QByteArray()
                                                  << false << 404 << QByteArray("not found") << false;
    }
    void table()
    {
        QFETCH(int, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, json);
        QFETCH(bool, rightCode);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, deferred);
        Fixture f;
        bool wasDeferred = false;
        const auto got
            = f.handle(http::verb(method), target.toStdString(), json,
                       rightCode ? AuthCode::of(QStringLiteral("123456")) : QStringLiteral("wrong"), &wasDeferred);
        QCOMPARE(int(got.status), status);
        const QByteArray body = QByteArray::fromStdString(got.body);
        // A 200 body other than the options "ok" or the info text is an encrypted envelope and is
        // decrypted before comparing; 404 and 500 bodies are plain.
        QCOMPARE(status == 200 && body != "ok" && body != "zava 1.0" ? f.plain(got) : body, answer);
        QCOMPARE(wasDeferred, deferred);
        // Every table row is routed and gets the CORS header, unlike the download in
        // downloadIsStageOne.
        QVERIFY(got.routed);
        QVERIFY(got.header("Access-Control-Allow-Origin").has_value());
        // Error text is set exactly when the status is 500.
        QCOMPARE(got.error.isEmpty(), status != 500);
        // A refused code never reaches the store.
        if (!rightCode && target.startsWith("/api"))
            QVERIFY(!QFile::exists(f.database.databasePath()));
    }

    // Puts a 10-byte file under uploads/v1 in the data directory, then fetches it with the code
    // only in the query string.
    void downloadIsStageOne()
    {
        Fixture f;
        QDir().mkpath(f.dir.filePath(QStringLiteral("uploads/v1")));
        QFile file(f.dir.filePath(QStringLiteral("uploads/v1/a.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0123456789");
        file.close();
        const std::string code = AuthCode::of(QStringLiteral("123456")).toStdString();
        const auto served = f.handle(http::verb::get, "/uploads/v1/a.txt?auth_code=" + code);
        QCOMPARE(served.status, 200u);
        // The answer points at a file to stream rather than carrying the bytes in body.
        QVERIFY(served.file);
        QVERIFY(!served.routed); // stage 1: not logged, no CORS headers
        QVERIFY(!served.header("Access-Control-Allow-Origin"));
        // A wrong code gives the same plain 404 "not found" as a missing static file, with no file
        // attached.
        const auto wrong = f.handle(http::verb::get, "/uploads/v1/a.txt?auth_code=x");
        QCOMPARE(wrong.status, 404u);
        QCOMPARE(wrong.body, std::string("not found"));
        QVERIFY(!wrong.file);
    }
};

// Runs without a GUI; an event loop is still present for qWaitFor.
QTEST_GUILESS_MAIN(TestRoutes)
#include "TestRoutes.moc"
