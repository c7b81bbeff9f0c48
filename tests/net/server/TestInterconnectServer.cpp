/*
 * Checks the interconnect server end to end. Each test builds its own ServerFixture, which gives a
 * fresh server on a free port with an empty data directory, starts it, and talks to it over
 * QNetworkAccessManager, over raw sockets, or through RawClient; RawClient binds a loopback
 * address of its choosing so that per-address limits see several clients. Answers are judged by
 * status, headers, the decrypted JSON envelope, the files left on disk and the database's
 * committed signal. Rules that depend on time, such as activity tracking and login throttling, run
 * on the fixture's clock, which each test sets through setNow before each step. Each *_data slot
 * feeds the test of the same stem, and hosts() supplies the IPv4 and IPv6 rows that several tests
 * share.
 */
#include "DeepJson.h"
#include "FolderSnapshot.h"
#include "ServerFixture.h"
#include "data/Vault.h"
#include "net/server/LoginThrottle.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUrl>
#include <algorithm>
#include <mutex>
#include <sys/stat.h>

namespace {

// The decrypted answer to a refused code. It is compared byte for byte, so field order and spacing
// are part of the check.
const QByteArray kAuthError = R"({"success":false,"message":"AuthError","data":false})";

// Turns a Json value into request bytes using its dump.
QByteArray json(const Json& value)
{
    return QByteArray::fromStdString(value.dump());
}

// A plain connection to the server from a loopback address of its own choosing (127.0.0.0/8 is all
// loopback), so that one test can be several neighbours.
class RawClient
{
public:
    // Binding to port 0 of the chosen address sets the source address the server sees. The connect
    // is started but not awaited, so the methods below wait for it first.
    RawClient(const ServerFixture& f, const QString& from)
    {
        socket.bind(QHostAddress(from), 0);
        socket.connectToHost(QHostAddress::LocalHost, f.port());
    }
    // A snapshot of the state at this moment; callers that expect a close poll it with QTRY.
    bool open() const { return socket.state() == QAbstractSocket::ConnectedState; }
    // Sends a whole "/info" request and gives the answer's status line, or nothing when the server closed the
    // connection instead.
    QByteArray info()
    {
        if (!socket.waitForConnected(5000))
            return {};
        // A complete request with an empty body, so the server has everything it needs to answer.
        socket.write("POST /info HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n");
        QByteArray answer;
        // Reads until the blank line that ends the head, taking buffered bytes before waiting
        // again. When the server closes instead, the wait fails and answer stays empty.
        while (!answer.contains("\r\n\r\n") && (socket.bytesAvailable() > 0 || socket.waitForReadyRead(5000)))
            answer += socket.readAll();
        // Cuts at the first CRLF, so "HTTP/1.1 200 OK\r\n..." gives "HTTP/1.1 200 OK". An empty
        // answer stays empty, because left(-1) returns the whole array.
        return answer.left(answer.indexOf("\r\n"));
    }
    // Logs in with `code` as the web client does and gives the decrypted answer.
    QByteArray login(const ServerFixture& f, const QString& code)
    {
        if (!socket.waitForConnected(5000))
            return {};
        const QByteArray body
            = f.encrypt(QStringLiteral("127.0.0.1"), QByteArray::fromStdString(Json(code.toStdString()).dump()))
                  .toLatin1();
        socket.write("POST /auth HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(f.port())
                     + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                     + body);
        QByteArray answer;
        qsizetype end = -1;
        // length stays -1 until a full head has been seen.
        qsizetype length = -1;
        while (socket.bytesAvailable() > 0 || socket.waitForReadyRead(5000)) {
            answer += socket.readAll();
            // Searched on every pass, because the head and the body may arrive in several pieces.
            end = answer.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            const QByteArray head = answer.left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            // 15 is the length of "content-length:", and the value runs to the end of its line. A
            // head without that header means no body, so length is 0.
            length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
            // Stops once the head, the four bytes of the blank line and length body bytes are all
            // in. With the head ending at 120 and length 44, that is 168 bytes.
            if (answer.size() >= end + 4 + length)
                break;
        }
        // A close or a 5-second silence before the whole answer gives an empty result rather than
        // a partial body.
        if (end < 0 || answer.size() < end + 4 + length)
            return {};
        return f.decrypt(QStringLiteral("127.0.0.1"), answer.mid(end + 4, length));
    }
    // Public so tests can write partial requests or close the connection themselves.
    QTcpSocket socket;
};

// Counts the connections still in ConnectedState at this moment.
int openCount(const std::vector<std::unique_ptr<RawClient>>& clients)
{
    return int(std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->open(); }));
}

// Vault::create makes a fresh record with the given title; the id is then overwritten so tests can
// ask for the record by a known value.
Json vaultRecord(const QString& id)
{
    Vault v = Vault::create(QStringLiteral("条目 ") + id);
    v.id = id;
    return v.toJson();
}

} // namespace

// The HTTP routes of the interconnect server, over real sockets on both address families.
class TestInterconnectServer : public QObject
{
    Q_OBJECT

    void hosts()
    {
        // hosts() is not a slot, so Qt Test never runs it on its own; the *_data slots of tests
        // that cover both families call it to add the same two rows.
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4") << QStringLiteral("127.0.0.1");
        QTest::newRow("IPv6") << QStringLiteral("::1");
    }

private slots:
    // Walks a full cycle: one runningChanged per start and per stop, /info answered on both
    // loopback families, the port closed after stop, and a second start of the same object.
    void startAndStop()
    {
        ServerFixture f;
        QSignalSpy running(f.server.get(), &InterconnectServer::runningChanged);
        QVERIFY(f.start());
        QCOMPARE(running.count(), 1);
        QVERIFY(f.port() > 0);
        for (const QString& host : { QStringLiteral("127.0.0.1"), QStringLiteral("::1") }) {
            const auto reply = f.request("POST", f.base(host) + QStringLiteral("/info"));
            QCOMPARE(reply.status, 200);
            // /info answers with the app name and the version given to the fixture, joined by a
            // space.
            QCOMPARE(reply.body, QByteArray("zava 1.0"));
        }
        // Kept before stopping, so the connect below tries the port the server had.
        const quint16 port = f.port();
        QVERIFY(waitFor(f.server->stop()));
        QVERIFY(!f.server->isRunning());
        QCOMPARE(running.count(), 2);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        // Nothing listens there any more, so the connect fails within the second.
        QVERIFY(!socket.waitForConnected(1000));
        // And again: a stopped server starts afresh.
        QVERIFY(f.start());
        // start(0) binds a new free port, and base() is built again from it.
        QCOMPARE(f.request("POST", f.base(QStringLiteral("::1")) + QStringLiteral("/info")).status, 200);
    }

    // Row "in use" carries -2, which bindFailures swaps for the port of a listener it holds
    // itself; 70000 and -1 lie outside the 16-bit port range.
    void bindFailures_data()
    {
        QTest::addColumn<int>("port");
        QTest::newRow("in use") << -2;
        QTest::newRow("above 65535") << 70000;
        QTest::newRow("negative") << -1;
    }
    void bindFailures()
    {
        QFETCH(int, port);
        QTcpServer taken;
        // Held for the whole test, so its port stays busy while the server tries to bind it.
        QVERIFY(taken.listen(QHostAddress::AnyIPv6));
        if (port == -2)
            port = taken.serverPort();
        ServerFixture f;
        QSignalSpy errors(f.server.get(), &InterconnectServer::errorOccurred);
        // The start's future completes even though the bind fails. The failure shows as a stopped
        // server and exactly one errorOccurred with a non-empty message.
        QVERIFY(waitFor(f.server->start(port, QStringLiteral("x"))));
        QVERIFY(!f.server->isRunning());
        QCOMPARE(errors.count(), 1);
        QVERIFY(!errors.first().first().toString().isEmpty());
        // port() gives back the requested value as it was passed, even 70000 or -1.
        QCOMPARE(f.server->port(), port);
        // Stopping a server that never ran still completes.
        QVERIFY(waitFor(f.server->stop()));
    }

    // An accepted connection that never sends a byte must still be closed by stop().
    void stopDropsOpenConnections()
    {
        ServerFixture f;
        QVERIFY(f.start());
        QTcpSocket idle;
        idle.connectToHost(QHostAddress::LocalHost, f.port());
        QVERIFY(idle.waitForConnected(5000));
        QVERIFY(waitFor(f.server->stop()));
        // QTRY spins the event loop until the client notices the close.
        QTRY_COMPARE(idle.state(), QAbstractSocket::UnconnectedState);
    }

    // Each family gets four rows: under password "123456" the right code and a wrong one, and with
    // an empty password its own code and another.
    void auth_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("presented");
        QTest::addColumn<bool>("valid");
        for (const char* host : { "127.0.0.1", "::1" }) {
            const QString h = QString::fromLatin1(host);
            QTest::addRow("%s right", host)
                << h << QStringLiteral("123456") << AuthCode::of(QStringLiteral("123456")) << true;
            QTest::addRow("%s wrong", host)
                << h << QStringLiteral("123456") << AuthCode::of(QStringLiteral("1234567")) << false;
            // Without a password every code passes elsewhere, but the login still compares with MD5 of "".
            QTest::addRow("%s empty password, its code", host) << h << QString() << AuthCode::of(QString()) << true;
            QTest::addRow("%s empty password, other code", host) << h << QString() << QStringLiteral("x") << false;
        }
    }
    void auth()
    {
        QFETCH(QString, host);
        QFETCH(QString, password);
        QFETCH(QString, presented);
        QFETCH(bool, valid);
        ServerFixture f(password);
        QVERIFY(f.start());
        // The code goes in the body as a JSON string and the auth_code header is left empty, so
        // /auth judges the code in the body.
        const auto reply = f.post(host, QStringLiteral("/auth"), json(toStdString(presented)), QString());
        // Right or wrong, the login itself answers 200 with success true; the verdict is the
        // envelope's data field.
        QCOMPARE(reply.status, 200);
        // The allowed origin is the server's own base, sent even though this request carries no
        // Origin header.
        QCOMPARE(reply.headers.value("access-control-allow-origin"), f.base(host).toLatin1());
        const Json answer = f.envelope(host, reply);
        QCOMPARE(answer.dump(), Json({ { "success", true }, { "message", "success" }, { "data", valid } }).dump());
    }

    void apiStoresAndPublishes_data() { hosts(); }
    void apiStoresAndPublishes()
    {
        QFETCH(QString, host);
        ServerFixture f;
        QVERIFY(f.start());
        // Spied after start, so only commits made by the requests below count.
        QSignalSpy commits(f.database.get(), &LocalDatabase::committed);
        Json record = vaultRecord(QStringLiteral("v1"));
        // The path is /api/<nodeId>/<name>/<action>; the commit below shows each segment landing
        // in its own field.
        const auto put = f.post(host, QStringLiteral("/api/k3x/vault/put"), json(record), f.code());
        QCOMPARE(put.status, 200);
        // A put answers success with data null.
        QCOMPARE(f.envelope(host, put).dump(), R"({"success":true,"message":"success","data":null})");
        QCOMPARE(commits.count(), 1);
        const Commit commit = commits.first().first().value<Commit>();
        QCOMPARE(commit.nodeId, QStringLiteral("k3x"));
        QCOMPARE(commit.name, QStringLiteral("vault"));
        QCOMPARE(commit.action, QStringLiteral("put"));

        // load and stat both take the body null; load gives back the stored records as an array.
        const auto load = f.post(host, QStringLiteral("/api/k3x/vault/load"), "null", f.code());
        const Json loaded = f.envelope(host, load);
        QVERIFY(loaded["success"] == true);
        QCOMPARE(loaded["data"].size(), size_t(1));
        QVERIFY(loaded["data"][0]["id"] == "v1");

        const auto stat = f.post(host, QStringLiteral("/api/k3x/vault/stat"), "null", f.code());
        // stat reports the id of the last commit, which must be the one this put produced.
        QCOMPARE(f.envelope(host, stat)["data"]["lastCommitId"].get<std::string>(), commit.commitId.toStdString());
    }

    void apiRefusesAWrongCode()
    {
        ServerFixture f;
        QVERIFY(f.start());
        const QString host = QStringLiteral("127.0.0.1");
        // Node x with a code that does not match the password.
        const auto reply = f.post(host, QStringLiteral("/api/x/vault/load"), "null", QStringLiteral("wrong"));
        // A refused code still gets status 200; the refusal is the encrypted auth error inside the
        // body.
        QCOMPARE(reply.status, 200);
        QCOMPARE(f.decrypt(host, reply.body), kAuthError);
        QVERIFY(!QFile::exists(f.database->databasePath())); // no store was opened
    }

    void emptyPasswordAcceptsEveryCode()
    {
        // An empty QString as the password turns the code check off for the store routes.
        ServerFixture f { QString() };
        QVERIFY(f.start());
        const QString host = QStringLiteral("::1");
        const auto reply = f.post(host, QStringLiteral("/api/x/vault/load"), "null", QStringLiteral("anything"));
        QVERIFY(f.envelope(host, reply)["success"] == true);
        // Not even a header.
        const auto bare
            = f.request("POST", f.base(host) + QStringLiteral("/api/x/vault/load"), f.encrypt(host, "null").toLatin1());
        QVERIFY(f.envelope(host, bare)["success"] == true);
    }

    void recordActionErrorIsAnEnvelope()
    {
        ServerFixture f;
        QVERIFY(f.start());
        const QString host = QStringLiteral("127.0.0.1");
        // A put whose record has no id: the action fails, although the request itself is well
        // formed.
        const auto reply = f.post(host, QStringLiteral("/api/x/vault/put"), R"({"title":"no key"})", f.code());
        // Errors raised by the action come back as status 200 with success false and a message,
        // not as the plain 500 of the error table.
        QCOMPARE(reply.status, 200);
        const Json answer = f.envelope(host, reply);
        QVERIFY(answer["success"] == false);
        QVERIFY(!answer["message"].get<std::string>().empty());
    }

    // Every row of the error table that a client can cause.
    void errorTable_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("cors");
        // The single body every 500 row expects, sent as plain text and not encrypted.
        const QByteArray internal = "Internal Server Error";
        // Action names are matched exactly, so "upsert" and "Put" both miss, and they end in 500
        // rather than 404.
        QTest::newRow("unknown action") << QByteArray("POST") << "/api/x/vault/upsert" << QByteArray("null") << 500
                                        << internal << true;
        QTest::newRow("action of another case")
            << QByteArray("POST") << "/api/x/vault/Put" << QByteArray("null") << 500 << internal << true;
        QTest::newRow("undecryptable body")
            << QByteArray("POST") << "/api/x/vault/load" << QByteArray("%%%") << 500 << internal << true;
        QTest::newRow("body not JSON") << QByteArray("POST") << "/api/x/vault/load" << QByteArray("{x") << 500
                                       << internal << true;
        QTest::newRow("empty body") << QByteArray("POST") << "/api/x/vault/load" << QByteArray() << 500 << internal
                                    << true;
        // The login body must be a JSON string; the number 5 is refused as a server error.
        QTest::newRow("auth of a number")
            << QByteArray("POST") << "/auth" << QByteArray("5") << 500 << internal << true;
        QTest::newRow("remove without fields")
            << QByteArray("POST") << "/file/remove" << QByteArray("{}") << 500 << internal << true;
        // The code is right here, so an upload that is not multipart is a 500 rather than an auth
        // refusal.
        QTest::newRow("upload not multipart")
            << QByteArray("POST") << "/file/upload" << QByteArray("x") << 500 << internal << true;
        // Unknown routes, /api with only three segments, and a method no route takes all share the
        // 404 "Route not found".
        QTest::newRow("no route") << QByteArray("POST") << "/nothing/here" << QByteArray() << 404
                                  << QByteArray("Route not found") << true;
        QTest::newRow("api too short") << QByteArray("POST") << "/api/x/vault" << QByteArray() << 404
                                       << QByteArray("Route not found") << true;
        QTest::newRow("other method") << QByteArray("DELETE") << "/info" << QByteArray() << 404
                                      << QByteArray("Route not found") << true;
        // A GET that no route claims falls to the web client's files and gets their lower-case
        // "not found".
        QTest::newRow("missing web file")
            << QByteArray("GET") << "/nothing.js" << QByteArray() << 404 << QByteArray("not found") << true;
    }
    void errorTable()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, cors);
        ServerFixture f;
        QVERIFY(f.start());
        const QString host = QStringLiteral("127.0.0.1");
        // Bodies that are JSON get encrypted as a client would; the others go as they are.
        QByteArray sent = body;
        // Only these three bodies are JSON. %%%, {x, x and the empty body go unencrypted, so that
        // decryption or parsing fails.
        if (body == "null" || body == "{}" || body == "5")
            sent = f.encrypt(host, body).toLatin1();
        // The right code travels on every row, so no failure here is an auth refusal.
        const auto reply = f.request(method, f.base(host) + path, sent, { { "auth_code", f.code().toLatin1() } });
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, answer);
        // Every row expects the CORS header, even on error answers.
        QCOMPARE(reply.headers.contains("access-control-allow-origin"), cors);
        // The server goes on serving.
        QCOMPARE(f.request("POST", f.base(host) + QStringLiteral("/info")).status, 200);
    }

    // A body nested deeper than the limit gets the answer of a body that is not JSON, changes nothing, and the
    // server goes on; 200,000 levels (400 KB) once ended the process.
    void deepBodyIsAnswered_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("depth");
        // Each action gets depths 63 and 64, which are accepted, and 65 and 200,000, which are
        // refused, so the limit lies between 64 and 65.
        for (const char* action : { "put", "putMany" }) {
            for (const int depth : { 63, 64, 65, 200000 })
                QTest::addRow("%s, %d deep", action, depth) << QString::fromLatin1(action) << depth;
        }
    }
    void deepBodyIsAnswered()
    {
        QFETCH(QString, action);
        QFETCH(int, depth);
        ServerFixture f;
        QVERIFY(f.start());
        QSignalSpy commits(f.database.get(), &LocalDatabase::committed);
        const QString host = QStringLiteral("127.0.0.1");
        const QString path = QStringLiteral("/api/x/vault/") + action;
        const bool many = action == QLatin1String("putMany");
        // putMany takes an array of records. The array counts as one level, so the record inside
        // is made one level shallower and the whole body still nests depth deep.
        const QByteArray body = many ? "[" + DeepJson::record(depth - 1) + "]" : DeepJson::record(depth);
        const auto reply = f.post(host, path, body, f.code());
        // Up to 64 levels the record is stored: the envelope reports success and exactly one
        // commit is made.
        if (depth <= 64) {
            QCOMPARE(reply.status, 200);
            const Json answer = f.envelope(host, reply);
            QVERIFY2(answer["success"] == true, answer.dump().c_str());
            QCOMPARE(commits.count(), 1);
        } else {
            // The reference answer comes from a truncated record, which is plainly not JSON; a
            // too-deep body must match it in status, body and Content-Type.
            const auto malformed = f.post(host, path, "[{\"id\":", f.code());
            QCOMPARE(malformed.status, 500);
            QCOMPARE(reply.status, malformed.status);
            QCOMPARE(reply.body, malformed.body);
            QCOMPARE(reply.headers.value("content-type"), malformed.headers.value("content-type"));
            // Refused bodies leave the store unchanged.
            QCOMPARE(commits.count(), 0);
        }
        QCOMPARE(f.request("POST", f.base(host) + QStringLiteral("/info")).status, 200);
        // The server is still running after a 200,000-level body.
        QVERIFY(f.server->isRunning());
    }

    // Connections beyond a client's share or the server's are closed before anything is read; those within
    // are served, and a closed one makes room.
    void connectionCaps_data()
    {
        QTest::addColumn<QStringList>("held"); // the address of each connection held open, in order
        QTest::addColumn<QString>("refused"); // the address of the next, which is refused
        QTest::addColumn<QString>("served"); // an address whose connection is served all the same
        QTest::newRow("one address over its share") << QStringList(4, QStringLiteral("127.0.0.2"))
                                                    << QStringLiteral("127.0.0.2") << QStringLiteral("127.0.0.1");
        // Four connections from .2 and two from .3 fill all six places, so the fresh address .4 is
        // refused although it holds none.
        QTest::newRow("the server full") << (QStringList(4, QStringLiteral("127.0.0.2"))
                                             + QStringList(2, QStringLiteral("127.0.0.3")))
                                         << QStringLiteral("127.0.0.4") << QString();
    }
    void connectionCaps()
    {
        QFETCH(QStringList, held);
        QFETCH(QString, refused);
        QFETCH(QString, served);
        ServerLimits limits;
        // Small caps, so each row reaches one with a handful of sockets.
        limits.connectionsPerAddress = 4;
        limits.connections = 6;
        ServerFixture f(QStringLiteral("123456"), limits);
        QVERIFY(f.start());
        std::vector<std::unique_ptr<RawClient>> clients;
        for (const QString& from : held) {
            clients.push_back(std::make_unique<RawClient>(f, from));
            // Each held connection is proven served before the next one opens, so the server has
            // counted it.
            QCOMPARE(clients.back()->info(), QByteArray("HTTP/1.1 200 OK"));
        }
        RawClient over(f, refused);
        // The refused connection gets no status line, because the server closes it without
        // reading.
        QCOMPARE(over.info(), QByteArray());
        QTRY_VERIFY(!over.open());
        // Refusing the extra connection drops none of those already held.
        QCOMPARE(openCount(clients), held.size());
        if (!served.isEmpty()) {
            RawClient other(f, served);
            QCOMPARE(other.info(), QByteArray("HTTP/1.1 200 OK"));
        }
        // Frees one place: in the first row .2 drops to three of four, in the second the total
        // drops to five of six.
        clients.front()->socket.close();
        RawClient next(f, refused);
        // The closed place is free again for the address that was refused before.
        QTRY_COMPARE(next.info(), QByteArray("HTTP/1.1 200 OK"));
    }

    // Many half-open request heads from one neighbour hold no more than its share, and a client elsewhere is
    // served throughout.
    void halfOpenHeadsCannotStarveOthers()
    {
        ServerFixture f;
        QVERIFY(f.start());
        std::vector<std::unique_ptr<RawClient>> attack;
        // 200 connections from one address, each sending a head that never ends, far beyond any
        // share.
        for (int i = 0; i < 200; ++i) {
            attack.push_back(std::make_unique<RawClient>(f, QStringLiteral("127.0.0.2")));
            QVERIFY(attack.back()->socket.waitForConnected(5000));
            attack.back()->socket.write("POST /info HTTP/1.1\r\nHost: a\r\n");
        }
        // Only the default per-address share stays open; the rest are closed.
        QTRY_COMPARE(openCount(attack), ServerLimits().connectionsPerAddress);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(f.request("POST", f.base(QStringLiteral("127.0.0.1")) + QStringLiteral("/info")).status, 200);
        // Serving others did not let further half-open connections back in.
        QCOMPARE(openCount(attack), ServerLimits().connectionsPerAddress);
    }

    // A head or a body that stops coming is dropped at its deadline without an answer; a kept connection
    // waiting for its next request is not.
    void stalledRequestsAreDropped_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing at all") << QByteArray();
        QTest::newRow("half a head") << QByteArray("POST /info HTTP/1.1\r\nHost: a\r\n");
        // 100 bytes announced, 3 sent.
        QTest::newRow("half a body") << QByteArray(
            "POST /api/x/vault/load HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\nabc");
        // Announces 1000 bytes and sends only the opening boundary.
        QTest::newRow("half an upload") << QByteArray("POST /file/upload HTTP/1.1\r\nHost: a\r\n"
                                                      "Content-Type: multipart/form-data; boundary=b\r\n"
                                                      "Content-Length: 1000\r\n\r\n--b\r\n");
    }
    void stalledRequestsAreDropped()
    {
        QFETCH(QByteArray, sent);
        ServerLimits limits;
        // Short deadlines keep the test fast; QTRY waits for them to take effect.
        limits.headDeadline = std::chrono::milliseconds(300);
        limits.bodyStall = std::chrono::milliseconds(300);
        ServerFixture f(QString(), limits); // no password: the upload is read
        QVERIFY(f.start());
        RawClient kept(f, QStringLiteral("127.0.0.1"));
        // The kept connection is served once, then sits idle while the stalled one runs into its
        // deadline.
        QCOMPARE(kept.info(), QByteArray("HTTP/1.1 200 OK"));
        RawClient stalled(f, QStringLiteral("127.0.0.1"));
        QVERIFY(stalled.socket.waitForConnected(5000));
        stalled.socket.write(sent);
        QTRY_VERIFY(!stalled.open());
        // Dropped without a single byte of answer.
        QCOMPARE(stalled.socket.readAll(), QByteArray());
        QVERIFY(kept.open());
        // The kept connection is still served afterwards, on the same socket.
        QCOMPARE(kept.info(), QByteArray("HTTP/1.1 200 OK"));
    }

    // Bodies held at once stay within the budget: one that would go beyond it is answered 503 before it is
    // read, and fits again once the others are gone.
    void bodiesShareABudget()
    {
        ServerLimits limits;
        // Room for one 600-byte body but not two: 600 + 600 = 1200, which is more than 1000.
        limits.bodyBudget = 1000;
        ServerFixture f(QStringLiteral("123456"), limits);
        QVERIFY(f.start());
        const QByteArray head = "POST /info HTTP/1.1\r\nHost: a\r\nContent-Length: 600\r\n\r\n";
        // The status line of the answer to a whole request on a connection of its own.
        const auto statusOf = [&f](const QByteArray& request) {
            RawClient client(f, QStringLiteral("127.0.0.1"));
            client.socket.waitForConnected(5000);
            client.socket.write(request);
            QByteArray answer;
            while (!answer.contains("\r\n") && client.socket.waitForReadyRead(5000))
                answer += client.socket.readAll();
            return answer.left(answer.indexOf("\r\n"));
        };
        RawClient slow(f, QStringLiteral("127.0.0.1"));
        QVERIFY(slow.socket.waitForConnected(5000));
        // Only 100 of the 600 announced bytes are sent, so the connection stays inside its body
        // and its reservation stands.
        slow.socket.write(head + QByteArray(100, 'x'));
        // Once the server has the slow body's head, its 600 bytes are held and another 600 do not fit.
        QTRY_COMPARE(statusOf(head + QByteArray(600, 'y')), QByteArray("HTTP/1.1 503 Service Unavailable"));
        // The remaining 500 bytes complete the slow body, which is then answered.
        slow.socket.write(QByteArray(500, 'x'));
        QByteArray answer;
        while (!answer.contains("\r\n") && slow.socket.waitForReadyRead(5000))
            answer += slow.socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
        // Once the slow body is answered its 600 bytes are released, and a new 600-byte body fits
        // again.
        QCOMPARE(statusOf(head + QByteArray(600, 'z')), QByteArray("HTTP/1.1 200 OK"));
    }

    void unreadableRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        // A malformed request line, a target that is not a path, a NUL escaped into the path and a
        // line that is not HTTP all get 400.
        QTest::newRow("invalid method") << QByteArray("G{T / HTTP/1.1\r\nHost: a\r\n\r\n") << QByteArray("400");
        QTest::newRow("invalid target") << QByteArray("GET nothing HTTP/1.1\r\nHost: a\r\n\r\n") << QByteArray("400");
        QTest::newRow("NUL in the path") << QByteArray("GET /a%00b HTTP/1.1\r\nHost: a\r\n\r\n") << QByteArray("400");
        QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n") << QByteArray("400");
        // One header of 17 KiB (17,408 bytes) pushes the head past 16 KiB (16,384).
        QTest::newRow("head over 16 KiB")
            << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nX-Long: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n")
            << QByteArray("413");
        // Content-Length 16,777,217 is one byte over 16 MiB (16,777,216). No body is sent, so the
        // refusal rests on the announced length alone.
        QTest::newRow("JSON body over 16 MiB")
            << QByteArray("POST /api/x/vault/put HTTP/1.1\r\nHost: a\r\nContent-Length: 16777217\r\n\r\n")
            << QByteArray("413");
    }
    void unreadableRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        ServerFixture f;
        QVERIFY(f.start());
        QSignalSpy commits(f.database.get(), &LocalDatabase::committed);
        // raw() sends the bytes unchanged and returns whatever comes back.
        const QByteArray answer = f.raw(request);
        QVERIFY2(answer.startsWith("HTTP/1.1 " + status), answer.left(200).constData());
        // A 400 carries a plain-text body, "Bad Request", at the very end of the answer.
        if (status == "400") {
            QVERIFY(answer.contains("Content-Type: text/plain\r\n"));
            QVERIFY(answer.endsWith("\r\n\r\nBad Request"));
        }
        // None of these requests reached the store.
        QCOMPARE(commits.count(), 0);
        QCOMPARE(f.request("POST", f.base(QStringLiteral("127.0.0.1")) + QStringLiteral("/info")).status, 200);
    }

    void optionsIsNoActivity()
    {
        ServerFixture f;
        // The clock reads 1,000,000 ms while the server starts, and that becomes its last
        // activity.
        f.setNow(1000000);
        QVERIFY(f.start());
        // Moved to 5,000,000 ms, so any request counted as activity would show this value.
        f.setNow(5000000);
        const auto reply = f.request("OPTIONS", f.base(QStringLiteral("::1")) + QStringLiteral("/api/x/vault/put"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("ok"));
        QCOMPARE(reply.headers.value("access-control-allow-origin"), f.base(QStringLiteral("::1")).toLatin1());
        // The preflight is answered by the server itself with "ok" and allows every request
        // header.
        QCOMPARE(reply.headers.value("access-control-allow-headers"), QByteArray("*"));
        // The preflight left the activity at the start time.
        QCOMPARE(f.server->lastActivity().toMSecsSinceEpoch(), 1000000);
        f.request("POST", f.base(QStringLiteral("::1")) + QStringLiteral("/info"));
        // A real request moves the activity to the current clock value.
        QCOMPARE(f.server->lastActivity().toMSecsSinceEpoch(), 5000000);
    }

    void download()
    {
        ServerFixture f;
        QVERIFY(f.start());
        const QString folder = f.dataDirectory() + QStringLiteral("/uploads/v1");
        QDir().mkpath(folder);
        QByteArray content;
        // 100,000 bytes cycling through a to z. Byte i is 'a' + i % 26, so bytes 10 to 19 are
        // "klmnopqrst".
        for (int i = 0; i < 100000; ++i)
            content += char('a' + i % 26);
        QFile file(folder + QStringLiteral("/图 1.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // The file's name percent-encoded in the path, with the code in the query rather than a
        // header.
        const QString url
            = f.base(QStringLiteral("::1")) + QStringLiteral("/uploads/v1/%E5%9B%BE%201.txt?auth_code=") + f.code();
        const auto whole = f.request("GET", url);
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.body, content);
        // The type follows the .txt extension; a charset may follow it, so only the start is
        // compared.
        QVERIFY(whole.headers.value("content-type").startsWith("text/plain"));
        QCOMPARE(whole.headers.value("content-length"), QByteArray::number(content.size()));
        QVERIFY(!whole.headers.value("last-modified").isEmpty());
        QVERIFY(!whole.headers.contains("access-control-allow-origin")); // stage 1 adds no CORS headers

        // download=true asks for the file to be saved, which turns the type into
        // application/octet-stream.
        const auto saved = f.request("GET", url + QStringLiteral("&download=true"));
        QCOMPARE(saved.headers.value("content-type"), QByteArray("application/octet-stream"));

        // Ranges are inclusive: bytes=10-19 is 10 bytes, answered 206 with Content-Range "bytes
        // 10-19/100000".
        const auto part = f.request("GET", url, {}, { { "Range", "bytes=10-19" } });
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body, content.mid(10, 10));
        QCOMPARE(part.headers.value("content-range"), "bytes 10-19/" + QByteArray::number(content.size()));
        // A suffix range asks for the last 5 bytes.
        const auto tail = f.request("GET", url, {}, { { "Range", "bytes=-5" } });
        QCOMPARE(tail.status, 206);
        QCOMPARE(tail.body, content.right(5));
        // Byte 100,000 is one past the last byte (99,999), so the range cannot be satisfied: 416.
        const auto beyond = f.request("GET", url, {}, { { "Range", "bytes=100000-" } });
        QCOMPARE(beyond.status, 416);

        // A wrong code falls through to the web client, which has no such file.
        const auto wrong = f.request(
            "GET", f.base(QStringLiteral("::1")) + QStringLiteral("/uploads/v1/%E5%9B%BE%201.txt?auth_code=x"));
        // The 404 with a lower-case "not found" is the web client's answer, not the download
        // route's.
        QCOMPARE(wrong.status, 404);
        QCOMPARE(wrong.body, QByteArray("not found"));
        // So does a folder.
        const auto folderGet
            = f.request("GET", f.base(QStringLiteral("::1")) + QStringLiteral("/uploads/v1?auth_code=") + f.code());
        QCOMPARE(folderGet.body, QByteArray("not found"));
    }

    void downloadIsNoActivity()
    {
        ServerFixture f;
        // The server starts at 1,000 ms; the download at 9,000 ms must leave lastActivity at
        // 1,000.
        f.setNow(1000);
        QVERIFY(f.start());
        QDir().mkpath(f.dataDirectory() + QStringLiteral("/uploads/v1"));
        QFile file(f.dataDirectory() + QStringLiteral("/uploads/v1/a.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("abc");
        file.close();
        f.setNow(9000);
        const auto reply = f.request(
            "GET", f.base(QStringLiteral("127.0.0.1")) + QStringLiteral("/uploads/v1/a.bin?auth_code=") + f.code());
        QCOMPARE(reply.body, QByteArray("abc"));
        QCOMPARE(f.server->lastActivity().toMSecsSinceEpoch(), 1000);
    }

    void webClient()
    {
        ServerFixture f;
        QVERIFY(f.start());
        const QString base = f.base(QStringLiteral("127.0.0.1"));
        const auto index = f.request("GET", base + QStringLiteral("/"));
        QCOMPARE(index.status, 200);
        // The page is served byte for byte from the program's resources.
        QFile asset(QStringLiteral(":/assets/web/index.html"));
        QVERIFY(asset.open(QIODevice::ReadOnly));
        const QByteArray bytes = asset.readAll();
        QCOMPARE(index.body, bytes);
        // The ETag is the hex MD5 of the bytes, sent without quotes.
        const QByteArray etag = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
        QCOMPARE(index.headers.value("etag"), etag);
        QCOMPARE(index.headers.value("content-type"), QByteArray("text/html;charset=UTF-8"));
        QCOMPARE(index.headers.value("access-control-allow-origin"), base.toLatin1());

        // / and /index.html are the same resource, so the tag taken from / matches here: 304 with
        // no body.
        const auto again = f.request("GET", base + QStringLiteral("/index.html"), {}, { { "if-none-match", etag } });
        QCOMPARE(again.status, 304);
        QVERIFY(again.body.isEmpty());
        // In quotes the tag no longer matches, because the comparison is by exact bytes, so the
        // answer is a full 200.
        const auto other
            = f.request("GET", base + QStringLiteral("/"), {}, { { "if-none-match", "\"" + etag + "\"" } });
        QCOMPARE(other.status, 200);

        // The web client's copy of a program asset is the program's own.
        const auto image = f.request("GET", base + QStringLiteral("/assets/assets/images/empty_state.png"));
        // /assets/assets/images/… is served from the program's :/assets/images/… resources.
        QCOMPARE(image.status, 200);
        QCOMPARE(image.headers.value("content-type"), QByteArray("image/png"));
        QFile png(QStringLiteral(":/assets/images/empty_state.png"));
        QVERIFY(png.open(QIODevice::ReadOnly));
        QCOMPARE(image.body, png.readAll());

        // Sent raw so the .. goes out exactly as written. Resolved, it would lead from the
        // program's assets to the web page; the server answers 404 instead.
        const auto climbing
            = f.raw("GET /assets/assets/../web/index.html HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
        QVERIFY(climbing.startsWith("HTTP/1.1 404"));
        QVERIFY(climbing.endsWith("not found"));
    }

    void upload_data() { hosts(); }
    void upload()
    {
        QFETCH(QString, host);
        ServerFixture f;
        QVERIFY(f.start());
        const QString target = f.dataDirectory() + QStringLiteral("/uploads/v1/报告.pdf");
        // Each block is one complete multipart request: an index, entry v1, a full Windows path as
        // the file name, and base uploads.
        auto block = [&](const QByteArray& index, const QByteArray& bytes) {
            return send(f, host, part(index, "v1", "C:\\Users\\me\\报告.pdf", "uploads", bytes));
        };
        // A stored block answers data true, and the stored name keeps only the last segment of
        // that path.
        QCOMPARE(block("0", "first "), QByteArray(R"({"success":true,"message":"success","data":true})"));
        QCOMPARE(block("1", "second "), QByteArray(R"({"success":true,"message":"success","data":true})"));
        // Indexes 1 and 2 append to what index 0 began.
        block("2", "third");
        QCOMPARE(readAll(target), QByteArray("first second third"));
        // Index 0 again starts the file over and drops the three earlier blocks.
        block("0", "again");
        QCOMPARE(readAll(target), QByteArray("again"));
    }

    void uploadStopsAtAPartWithoutItsFields()
    {
        ServerFixture f;
        QVERIFY(f.start());
        const QString host = QStringLiteral("127.0.0.1");
        // A complete first part, left open (last = false) so that a second part can follow.
        QByteArray body = part("0", "v1", "a.txt", "uploads", "kept", false);
        // The second part has index, path and basePath but no file field.
        body += "--BOUNDARY\r\nindex: 0\r\nPATH: v1\r\nbasePath: uploads\r\n\r\nlost\r\n--BOUNDARY--\r\n";
        const auto reply = f.request(
            "POST", f.base(host) + QStringLiteral("/file/upload?auth_code=") + f.code(), body,
            { { "auth_code", f.code().toLatin1() }, { "Content-Type", "multipart/form-data; boundary=BOUNDARY" } });
        QCOMPARE(reply.status, 500);
        // The request fails as a whole, yet what the first part wrote stays on disk.
        QCOMPARE(reply.body, QByteArray("Internal Server Error"));
        QCOMPARE(readAll(f.dataDirectory() + QStringLiteral("/uploads/v1/a.txt")), QByteArray("kept"));
    }

    void uploadRefusesAWrongCode()
    {
        ServerFixture f;
        QVERIFY(f.start());
        const QString host = QStringLiteral("::1");
        const auto reply
            = f.request("POST", f.base(host) + QStringLiteral("/file/upload"), part("0", "v1", "a.txt", "uploads", "x"),
                        { { "auth_code", "nope" }, { "Content-Type", "multipart/form-data; boundary=BOUNDARY" } });
        // An upload with a wrong code is refused like any store call, with 200 and the encrypted
        // auth error, and nothing is written.
        QCOMPARE(reply.status, 200);
        QCOMPARE(f.decrypt(host, reply.body), kAuthError);
        QVERIFY(!QFile::exists(f.dataDirectory() + QStringLiteral("/uploads/v1/a.txt")));
    }

    void remove()
    {
        ServerFixture f;
        QVERIFY(f.start());
        const QString host = QStringLiteral("127.0.0.1");
        const QString folder = f.dataDirectory() + QStringLiteral("/uploads/v1");
        QDir().mkpath(folder);
        for (const char* name : { "a.txt", "b.txt" }) {
            QFile file(folder + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Each removal is an encrypted JSON body with path, file and basePath, sent with the right
        // code.
        auto removal = [&](const char* path, const char* file, const char* basePath) {
            return f.post(host, QStringLiteral("/file/remove"),
                          json({ { "path", path }, { "file", file }, { "basePath", basePath } }), f.code());
        };
        auto one = removal("v1", "a.txt", "uploads");
        // Only the named file goes; its neighbour stays.
        QVERIFY(f.envelope(host, one)["data"] == true);
        QVERIFY(!QFile::exists(folder + QStringLiteral("/a.txt")));
        QVERIFY(QFile::exists(folder + QStringLiteral("/b.txt")));
        // A missing file is no error.
        QVERIFY(f.envelope(host, removal("v1", "gone.txt", "uploads"))["success"] == true);
        // An empty name takes the entry's whole folder.
        QVERIFY(f.envelope(host, removal("v1", "", "uploads"))["data"] == true);
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo::exists(f.dataDirectory()));
        // Never the data directory itself.
        const auto all = removal("", "", "");
        // Empty fields would name the data directory itself; that is refused with 500 and the
        // directory survives.
        QCOMPARE(all.status, 500);
        QVERIFY(QFileInfo::exists(f.dataDirectory()));
        // A wrong code.
        const auto refused
            = f.post(host, QStringLiteral("/file/remove"),
                     json({ { "path", "v1" }, { "file", "" }, { "basePath", "uploads" } }), QStringLiteral("x"));
        // A removal with a wrong code gets the auth error.
        QCOMPARE(f.decrypt(host, refused.body), kAuthError);
    }

    void migrate()
    {
        ServerFixture f;
        QVERIFY(f.start());
        const QString host = QStringLiteral("::1");
        // A record is put straight into the database, so the archive has data without going
        // through the HTTP routes.
        QVERIFY(f.database
                    ->execute(DbAction::Put, QStringLiteral("vault"), QStringLiteral("n"),
                              vaultRecord(QStringLiteral("v1")))
                    .success);
        QDir().mkpath(f.dataDirectory() + QStringLiteral("/uploads/v1"));
        QFile file(f.dataDirectory() + QStringLiteral("/uploads/v1/a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("attached");
        file.close();
        // What an earlier migration killed half-way left in the temporary folder.
        const QString stale = f.temporaryFolder() + QStringLiteral("/.backup-Zz81aQ");
        QVERIFY(QDir().mkpath(stale));
        for (const char* name : { "zava.db", ".zava-staging.lock" }) {
            QFile leftover(stale + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(leftover.open(QIODevice::WriteOnly));
        }
        // The code goes both in the query and in the header.
        const auto reply = f.request("POST", f.base(host) + QStringLiteral("/data/migrate?auth_code=") + f.code(),
                                     f.encrypt(host, "null").toLatin1(), { { "auth_code", f.code().toLatin1() } });
        QCOMPARE(reply.status, 200);
        // The answer is the archive itself: only its first two bytes are checked, and it carries
        // no Content-Type.
        QVERIFY(reply.body.startsWith("PK"));
        QVERIFY(!reply.headers.contains("content-type"));
        // The archive is the whole vault in plain text: nothing of it stays behind.
        QCOMPARE(QDir(f.temporaryFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());

        // Nor when the client hangs up without reading the answer.
        QTcpSocket socket;
        // Now a raw client sends the same request and then hangs up.
        socket.connectToHost(QHostAddress(host), f.port());
        QVERIFY(socket.waitForConnected(5000));
        const QByteArray body = f.encrypt(host, "null").toLatin1();
        socket.write("POST /data/migrate HTTP/1.1\r\nHost: [::1]:" + QByteArray::number(f.port())
                     + "\r\nauth_code: " + f.code().toLatin1()
                     + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // The archive is made on this thread: wait with its events running.
        QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() > 0, 15000);
        // abort() drops the connection at once, before the archive has been read.
        socket.abort();
        // QTRY because the server may notice the hang-up only later; the temporary folder must
        // still end up empty.
        QTRY_COMPARE(QDir(f.temporaryFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());

        const auto refused = f.request("POST", f.base(host) + QStringLiteral("/data/migrate"),
                                       f.encrypt(host, "null").toLatin1(), { { "auth_code", "x" } });
        // Migration with a wrong code gets the same refusal as the other routes.
        QCOMPARE(f.decrypt(host, refused.body), kAuthError);
    }

    // Paths that try to leave the data directory, against every file route.
    void hostilePaths_data()
    {
        QTest::addColumn<QByteArray>("get"); // request target of a GET
        QTest::addColumn<QByteArray>("basePath"); // upload and removal fields
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("file");
        // Each row gives a GET target and the three fields of an upload and a removal, all aiming
        // at outside/secret.txt, a sibling of the data directory under the fixture's root.
        QTest::newRow("dot dot") << QByteArray("/../outside/secret.txt") << QByteArray("uploads")
                                 << QByteArray("../../outside") << QByteArray("secret.txt");
        QTest::newRow("encoded dot dot") << QByteArray("/uploads/%2e%2e/%2E%2E/outside/secret.txt") << QByteArray("..")
                                         << QByteArray("outside") << QByteArray("secret.txt");
        QTest::newRow("encoded slashes") << QByteArray("/..%2foutside%2fsecret.txt") << QByteArray("uploads/../..")
                                         << QByteArray("outside") << QByteArray("secret.txt");
        QTest::newRow("backslashes") << QByteArray("/uploads\\..\\..\\outside\\secret.txt")
                                     << QByteArray("uploads\\..\\..") << QByteArray("outside")
                                     << QByteArray("..\\..\\secret.txt");
        // ROOT is replaced by the fixture's root. In the GET it loses its leading slash, so
        // "//ROOT" gives a double slash before the full path: with root /tmp/T the target is
        // //tmp/T/outside/secret.txt. In basePath the root goes in whole.
        QTest::newRow("absolute") << QByteArray("//ROOT/outside/secret.txt") << QByteArray("ROOT/outside")
                                  << QByteArray("") << QByteArray("secret.txt");
        QTest::newRow("drive") << QByteArray("/C:/outside/secret.txt") << QByteArray("C:") << QByteArray("..\\outside")
                               << QByteArray("secret.txt");
        // The length 20 keeps the NUL inside the path field: v1, NUL, /../../../ and outside make
        // 2 + 1 + 10 + 7 bytes.
        QTest::newRow("NUL") << QByteArray("/uploads/%00/../../outside/secret.txt") << QByteArray("uploads")
                             << QByteArray("v1\0/../../../outside", 20) << QByteArray("secret.txt");
        QTest::newRow("overlong UTF-8") << QByteArray("/%c0%ae%c0%ae/outside/secret.txt")
                                        << QByteArray("\xc0\xae\xc0\xae") << QByteArray("outside")
                                        << QByteArray("secret.txt");
        // uploads/link is made by the test as a symbolic link to the outside folder.
        QTest::newRow("symlink out") << QByteArray("/uploads/link/secret.txt") << QByteArray("uploads")
                                     << QByteArray("link") << QByteArray("secret.txt");
    }
    void hostilePaths()
    {
        QFETCH(QByteArray, get);
        QFETCH(QByteArray, basePath);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, file);
        ServerFixture f;
        QVERIFY(f.start());
        const QString outside = f.root() + QStringLiteral("/outside");
        QDir().mkpath(outside);
        QFile secret(outside + QStringLiteral("/secret.txt"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("SECRET");
        secret.close();
        // The link out of the data directory exists on every row, though only the last row names
        // it.
        QDir().mkpath(f.dataDirectory() + QStringLiteral("/uploads"));
        QVERIFY(QFile::link(outside, f.dataDirectory() + QStringLiteral("/uploads/link")));
        const QByteArray root = f.root().toUtf8().mid(1);
        get.replace("ROOT", root);
        basePath.replace("ROOT", f.root().toUtf8());
        // Everything under outside is recorded now and compared at the end; no route may add,
        // change or remove anything there.
        const auto before = folderSnapshot(outside);

        const QByteArray code = f.code().toLatin1();
        // The code is appended to whatever query the target already has, with ? or &.
        const QByteArray query = (get.contains('?') ? "&" : "?") + QByteArray("auth_code=") + code;
        // raw() so the target goes out byte for byte, with escapes, backslashes and double slashes
        // intact.
        const QByteArray fetched = f.raw("GET " + get + query + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
        QVERIFY(!fetched.contains("SECRET"));

        // The upload is sent raw as well, so the NUL and other odd bytes reach the server
        // unchanged in the part's headers.
        QByteArray upload = "--BOUNDARY\r\nindex: 0\r\npath: " + path + "\r\nfile: " + file
            + "\r\nbasePath: " + basePath + "\r\n\r\nWRITTEN\r\n--BOUNDARY--\r\n";
        const QByteArray uploaded
            = f.raw("POST /file/upload HTTP/1.1\r\nHost: a\r\nConnection: close\r\nauth_code: " + code
                    + "\r\nContent-Type: multipart/form-data; boundary=BOUNDARY\r\nContent-Length: "
                    + QByteArray::number(upload.size()) + "\r\n\r\n" + upload);
        // Any answer will do here; what counts is what is left on disk.
        QVERIFY(!uploaded.isEmpty());

        // The removal goes as JSON, so its fields pass through QString; bytes that are not valid
        // UTF-8, as in the overlong row, turn into replacement characters on the way.
        const QByteArray removal = f.encrypt(QStringLiteral("127.0.0.1"),
                                             json({ { "path", QString::fromUtf8(path).toStdString() },
                                                    { "file", QString::fromUtf8(file).toStdString() },
                                                    { "basePath", QString::fromUtf8(basePath).toStdString() } }))
                                       .toLatin1();
        const auto removed = f.request("POST", f.base(QStringLiteral("127.0.0.1")) + QStringLiteral("/file/remove"),
                                       removal, { { "auth_code", code } });
        // Refused or accepted are both fine, as long as nothing outside changed.
        QVERIFY(removed.status == 500 || removed.status == 200);

        QCOMPARE(folderSnapshot(outside), before);
        QCOMPARE(readAll(outside + QStringLiteral("/secret.txt")), QByteArray("SECRET"));
        // The server still answers, this time over IPv6.
        QCOMPARE(f.request("POST", f.base(QStringLiteral("::1")) + QStringLiteral("/info")).body,
                 QByteArray("zava 1.0"));
    }

    // Guessing is held back on loopback too (a page in the user's own browser comes from there), while a
    // client that retries the code it still holds is not guessing.
    void guessingIsThrottled()
    {
        ServerFixture f;
        // All times below are offsets from this clock value, which the server reads through the
        // fixture.
        f.setNow(1000000);
        QVERIFY(f.start());
        const QString v4 = QStringLiteral("127.0.0.1");
        const QString v6 = QStringLiteral("::1");
        auto load = [&](const QString& host, const QString& code) {
            // A store call with the given code in the header; returns the decrypted answer.
            return f.decrypt(host, f.post(host, QStringLiteral("/api/x/vault/load"), "null", code).body);
        };
        auto login = [&](const QString& host, const QString& code) {
            // A login with the code in the body and an empty header.
            return f.decrypt(host, f.post(host, QStringLiteral("/auth"), json(toStdString(code)), QString()).body);
        };
        const QByteArray accepted = R"({"success":true,"message":"success","data":true})";
        // A stale code retried every 5 seconds for two minutes, by the live channel (upgrade, then its plain
        // request) and by a store call: no guess, and the right code then logs in.
        const QString stale = AuthCode::of(QStringLiteral("the old password"));
        // 25 rounds, at 0, 5, …, 120 seconds, each presenting the same wrong code twice.
        for (int second = 0; second <= 120; second += 5) {
            f.setNow(1000000 + second * 1000);
            QCOMPARE(load(v4, stale), kAuthError);
            // A GET to /ws with the code in the query, which is also answered with the encrypted
            // auth error.
            QCOMPARE(f.decrypt(v4, f.request("GET", f.base(v4) + QStringLiteral("/ws?auth_code=") + stale).body),
                     kAuthError);
        }
        // Fifty refusals of a single code counted as no guessing, so the right code is accepted.
        QCOMPARE(login(v4, f.code()), accepted);
        QVERIFY(load(v4, f.code()).startsWith(R"({"success":true)"));

        // Ten different wrong codes within a minute hold the address back, whatever it sends next.
        f.setNow(2000000);
        // Nine distinct wrong codes, 880 seconds after the stale ones, so those lie well outside
        // the minute.
        for (int i = 0; i < 9; ++i)
            QCOMPARE(load(v4, QStringLiteral("guess%1").arg(i)), kAuthError);
        // After nine of them the right code still works.
        QVERIFY(load(v4, f.code()).startsWith(R"({"success":true)"));
        // The tenth distinct wrong code, sent to /auth, is still judged and answered with data
        // false.
        QCOMPARE(login(v4, QStringLiteral("guess9")),
                 QByteArray(R"({"success":true,"message":"success","data":false})"));
        QCOMPARE(load(v4, f.code()), kAuthError);
        QCOMPARE(login(v4, f.code()), kAuthError);
        QCOMPARE(load(v4, QStringLiteral("guess10")), kAuthError);
        // Another address is not held back by it.
        QCOMPARE(login(v6, f.code()), accepted);
        // A minute later the address is free again.
        f.setNow(2000000 + 61000);
        // 61 seconds after the guesses the address is let in again.
        QCOMPARE(login(v4, f.code()), accepted);
    }

    // Guesses spread over many addresses, each far within its own budget: beyond the budget over all of them,
    // every address that guessed wrong is held back, right code or not, while an address that never failed
    // gets in at once. The panel and the console learn the count.
    void guessingFromManyAddresses()
    {
        ServerFixture f;
        f.setNow(5000000);
        QVERIFY(f.start());
        // Records each change of the refused-code count; its last value is checked below.
        QSignalSpy counted(f.server.get(), &InterconnectServer::refusedCodesChanged);
        const QByteArray wrong = R"({"success":true,"message":"success","data":false})";
        const QByteArray right = R"({"success":true,"message":"success","data":true})";
        auto login = [&f](int lastByte, const QString& code) {
            // A fresh RawClient per login, from 127.0.0.<lastByte>, closed when the temporary goes
            // away.
            return RawClient(f, QStringLiteral("127.0.0.%1").arg(lastByte)).login(f, code);
        };
        // Each address sends one distinct wrong code, kBudget codes in all.
        for (int i = 0; i < LoginThrottle::kBudget; ++i)
            QCOMPARE(login(10 + i, QStringLiteral("guess%1").arg(i)), wrong);
        // At exactly the budget, an address that guessed wrong still gets in with the right code.
        QCOMPARE(login(10, f.code()), right);
        // One guess more, from yet another address.
        QCOMPARE(login(100, QStringLiteral("one too many")), wrong);
        // Beyond the budget, both addresses that guessed wrong are refused even with the right
        // code.
        QCOMPARE(login(10, f.code()), kAuthError);
        QCOMPARE(login(100, f.code()), kAuthError);
        QCOMPARE(login(1, f.code()), right);
        f.setNow(5000000 + 1000);
        // One second later the address that guessed is accepted again.
        QCOMPARE(login(10, f.code()), right);
        // Every wrong code was counted: kBudget + 1 in all.
        QCOMPARE(f.server->refusedCodeCount(), qint64(LoginThrottle::kBudget + 1));
        // QTRY spins the event loop so that a signal emitted later still reaches the spy.
        QTRY_VERIFY(!counted.isEmpty() && counted.last().at(0).toLongLong() == LoginThrottle::kBudget + 1);
        // A new start counts afresh.
        QVERIFY(waitFor(f.server->stop()));
        QVERIFY(f.start());
        // The count returns to zero after a restart.
        QCOMPARE(f.server->refusedCodeCount(), 0);
    }

    // A web site that points its own name at this machine (DNS rebinding) makes its page same-origin with the
    // server in the browser; its requests carry that name in Host and are refused before anything else,
    // the code's check included. The bound domain is answered, also once it changes while serving.
    void foreignHostNames()
    {
        ServerFixture f;
        QVERIFY(f.start());
        auto ask = [&f](const QByteArray& host, const QByteArray& path) {
            const QByteArray answer
                = f.raw("POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nauth_code: " + f.code().toLatin1()
                        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return answer.left(answer.indexOf("\r\n"));
        };
        // Every Host below carries the port, as it does for any non-default port.
        const QByteArray port = ":" + QByteArray::number(f.port());
        QCOMPARE(ask("evil.example" + port, "/info"), QByteArray("HTTP/1.1 403 Forbidden"));
        QCOMPARE(ask("vault.example.com" + port, "/api/x/vault/load"), QByteArray("HTTP/1.1 403 Forbidden"));
        // Twenty attempts to download the database file with guessed codes under a foreign Host,
        // each refused with 403.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(f.raw("GET /zava.db?auth_code=guess" + QByteArray::number(i) + " HTTP/1.1\r\nHost: evil.example"
                           + port + "\r\nConnection: close\r\n\r\n")
                         .left(12),
                     QByteArray("HTTP/1.1 403"));
        // These were refused on Host before any code was looked at, so none counted as a wrong
        // code.
        QCOMPARE(f.server->refusedCodeCount(), 0);
        // The server's own address is answered, and so is a .local name.
        QCOMPARE(ask("127.0.0.1" + port, "/info"), QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(ask("mypc.local" + port, "/info"), QByteArray("HTTP/1.1 200 OK"));
        // Adds a bound domain while the server is running.
        f.server->setDomains({ QStringLiteral("vault.example.com") });
        // QTRY allows for the change taking effect after the call returns.
        QTRY_COMPARE(ask("vault.example.com" + port, "/info"), QByteArray("HTTP/1.1 200 OK"));
        // Adding one domain lets in no other name.
        QCOMPARE(ask("evil.example" + port, "/info"), QByteArray("HTTP/1.1 403 Forbidden"));
    }

    // Only the server's own origin gets CORS; a page of any other origin is refused before its code is looked
    // at, on every stage and route, preflight and live channel included.
    void foreignOrigins_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("origin"); // OWN: the address the request goes to
        QTest::addColumn<int>("status");
        // These origins differ from the server's own by host, by scheme, by port, or by another
        // name for the same machine; "null" is the opaque origin.
        const QList<QByteArray> foreign
            = { "http://evil.example", "null", "http://127.0.0.1:1", "https://127.0.0.1", "http://localhost" };
        for (const QByteArray& origin : foreign) {
            // Each foreign origin is tried on a login and on a preflight.
            QTest::addRow("login from %s", origin.constData()) << QByteArray("POST") << "/auth" << origin << 403;
            QTest::addRow("preflight from %s", origin.constData())
                << QByteArray("OPTIONS") << "/api/x/vault/load" << origin << 403;
        }
        QTest::newRow("store call") << QByteArray("POST") << "/api/x/vault/load" << QByteArray("http://evil.example")
                                    << 403;
        QTest::newRow("info") << QByteArray("POST") << "/info" << QByteArray("http://evil.example") << 403;
        QTest::newRow("download") << QByteArray("GET") << "/uploads/v1/a.txt?auth_code=CODE"
                                  << QByteArray("http://evil.example") << 403;
        QTest::newRow("web client") << QByteArray("GET") << "/" << QByteArray("http://evil.example") << 403;
        QTest::newRow("upload") << QByteArray("POST") << "/file/upload" << QByteArray("http://evil.example") << 403;
        // The live channel, like a download, carries the code in the query.
        QTest::newRow("live channel") << QByteArray("GET") << "/ws?auth_code=CODE" << QByteArray("http://evil.example")
                                      << 403;
        // OWN rows send the server's base as Origin and pass.
        QTest::newRow("own login") << QByteArray("POST") << "/auth" << QByteArray("OWN") << 200;
        QTest::newRow("own preflight") << QByteArray("OPTIONS") << "/api/x/vault/load" << QByteArray("OWN") << 200;
        QTest::newRow("own store call") << QByteArray("POST") << "/api/x/vault/load" << QByteArray("OWN") << 200;
        QTest::newRow("own download") << QByteArray("GET") << "/uploads/v1/a.txt?auth_code=CODE" << QByteArray("OWN")
                                      << 200;
        // A request without an Origin header passes as well.
        QTest::newRow("no origin") << QByteArray("POST") << "/auth" << QByteArray() << 200;
    }
    void foreignOrigins()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, origin);
        QFETCH(int, status);
        ServerFixture f;
        QVERIFY(f.start());
        QDir().mkpath(f.dataDirectory() + QStringLiteral("/uploads/v1"));
        QFile file(f.dataDirectory() + QStringLiteral("/uploads/v1/a.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("attached");
        file.close();
        const QString host = QStringLiteral("127.0.0.1");
        // OWN becomes the base of the address the request goes to, the same origin a page served
        // from that address would send.
        if (origin == "OWN")
            origin = f.base(host).toLatin1();
        path.replace(QStringLiteral("CODE"), f.code());
        // auth_code must stay first, because the guess loop below replaces entry 0.
        QList<std::pair<QByteArray, QByteArray>> headers { { "auth_code", f.code().toLatin1() } };
        if (!origin.isEmpty())
            headers.append(std::pair<QByteArray, QByteArray>("Origin", origin));
        // A preflight names the method it asks for.
        if (method == "OPTIONS")
            headers.append(std::pair<QByteArray, QByteArray>("Access-Control-Request-Method", "POST"));
        // /auth reads the code from its body as a JSON string; every other route gets the body
        // null.
        const QByteArray body = path == QLatin1String("/auth") ? f.encrypt(host, json(toStdString(f.code()))).toLatin1()
                                                               : f.encrypt(host, "null").toLatin1();
        // Eleven different wrong codes on top: a refused origin never reaches the limiter.
        for (int i = 0; i < 11 && status == 403; ++i) {
            auto guess = headers;
            guess[0].second = "guess" + QByteArray::number(i);
            // Each guess comes from the refused origin, so it ends at 403.
            QCOMPARE(f.request("POST", f.base(host) + QStringLiteral("/api/x/vault/load"), body, guess).status, 403);
        }
        // A GET goes without a body.
        const auto reply = f.request(method, f.base(host) + path, method == "GET" ? QByteArray() : body, headers);
        QCOMPARE(reply.status, status);
        if (status == 403) {
            QVERIFY(!reply.headers.contains("access-control-allow-origin"));
            // Nothing of the attachment appears in the refused answer.
            QVERIFY(!reply.body.contains("attached"));
            // The address is not held back: the right code still passes without an Origin.
            QVERIFY(f.envelope(host, f.post(host, QStringLiteral("/api/x/vault/load"), "null", f.code()))["success"]
                    == true);
        } else if (path != QLatin1String("/uploads/v1/a.txt?auth_code=") + f.code()) {
            // Other passing requests get the server's own origin; the own download is left out,
            // since downloads carry no CORS headers.
            QCOMPARE(reply.headers.value("access-control-allow-origin"), f.base(host).toLatin1());
        }
    }

    // The code never reaches the log, also on a request the server cannot read.
    void logHasNoCodes_data()
    {
        QTest::addColumn<QByteArray>("request");
        // Each row puts the word SECRET as auth_code in a place the server can or cannot read, and
        // no log line may contain it.
        QTest::newRow("refused target") << QByteArray("GET /uploads/v/a%c0.txt?auth_code=SECRET HTTP/1.1\r\n");
        QTest::newRow("refused escape in the code")
            << QByteArray("GET /uploads/v/a.txt?auth_code=SECRET%zz HTTP/1.1\r\n");
        QTest::newRow("unreadable name") << QByteArray("GET /x?auth%c0_code=SECRET HTTP/1.1\r\n");
        QTest::newRow("not a path") << QByteArray("GET x?auth_code=SECRET HTTP/1.1\r\n");
        QTest::newRow("download") << QByteArray("GET /uploads/v/a.txt?auth_code=SECRET HTTP/1.1\r\n");
        QTest::newRow("web client") << QByteArray("GET /index.html?x=1&auth_code=SECRET HTTP/1.1\r\n");
        QTest::newRow("store call") << QByteArray("POST /api/x/vault/load?auth_code=SECRET HTTP/1.1\r\nauth_code: "
                                                  "SECRET\r\nContent-Length: 4\r\n");
        QTest::newRow("body over the limit")
            << QByteArray("POST /api/x/vault/put?auth_code=SECRET HTTP/1.1\r\nContent-Length: 16777217\r\n");
        QTest::newRow("live channel") << QByteArray("GET /ws?auth_code=SECRET HTTP/1.1\r\n");
    }
    void logHasNoCodes()
    {
        QFETCH(QByteArray, request);
        // The server may log from another thread, so the sink appends under a mutex it shares with
        // the test.
        auto lines = std::make_shared<QStringList>();
        auto mutex = std::make_shared<std::mutex>();
        // The console is set on the class, not on one server, so it is installed before the
        // fixture is built.
        InterconnectServer::setConsole([lines, mutex](const QString& line) {
            std::lock_guard lock(*mutex);
            lines->append(line);
        });
        // Resets the console on every exit from the test, a failed check included.
        auto restore = qScopeGuard([] { InterconnectServer::setConsole({}); });
        ServerFixture f;
        QVERIFY(f.start());
        // Completes the head. The trailing null is the 4-byte body the store-call row announces;
        // for the other rows it is just extra bytes.
        const QByteArray answer = f.raw(request + "Host: a\r\nConnection: close\r\n\r\nnull");
        QVERIFY(!answer.isEmpty());
        // Held while reading, so no line can be appended during the checks.
        std::lock_guard lock(*mutex);
        // Every row logs at least one line, except a live-channel request, which may log none.
        QVERIFY2(!lines->isEmpty() || request.contains("/ws"), answer.constData());
        for (const QString& line : *lines)
            QVERIFY2(!line.contains(QLatin1String("SECRET")), qPrintable(line));
    }

    // An attachment is never a live page of this origin: only passive types are shown, everything else is
    // saved, and none is sniffed into another type or runs scripts.
    void attachmentsAreNotPages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("disposition");
        // Markup, scripts, plain text and names without an extension are sent as attachments; the
        // image, audio and PDF rows are shown inline.
        QTest::newRow("html") << "invoice.html" << QString() << QByteArray("text/html") << QByteArray("attachment");
        QTest::newRow("svg") << "logo.svg" << QString() << QByteArray("image/svg+xml") << QByteArray("attachment");
        QTest::newRow("xhtml") << "a.xhtml" << QString() << QByteArray("application/xhtml+xml")
                               << QByteArray("attachment");
        QTest::newRow("script") << "a.js" << QString() << QByteArray("application/javascript")
                                << QByteArray("attachment");
        QTest::newRow("text") << "note.txt" << QString() << QByteArray("text/plain") << QByteArray("attachment");
        QTest::newRow("no extension") << "notes" << QString() << QByteArray("application/octet-stream")
                                      << QByteArray("attachment");
        QTest::newRow("png") << "photo.png" << QString() << QByteArray("image/png") << QByteArray("inline");
        QTest::newRow("jpeg") << "photo.jpg" << QString() << QByteArray("image/jpeg") << QByteArray("inline");
        QTest::newRow("mp3") << "voice.mp3" << QString() << QByteArray("audio/mpeg") << QByteArray("inline");
        QTest::newRow("wav") << "voice.wav" << QString() << QByteArray("audio/x-wav") << QByteArray("inline");
        // A non-ASCII name, which must come back percent-encoded in filename*.
        QTest::newRow("pdf") << "报告.pdf" << QString() << QByteArray("application/pdf") << QByteArray("inline");
        // download=true turns even a passive type into an octet-stream to save.
        QTest::newRow("png to save") << "photo.png" << QStringLiteral("&download=true")
                                     << QByteArray("application/octet-stream") << QByteArray("attachment");
    }
    void attachmentsAreNotPages()
    {
        QFETCH(QString, name);
        QFETCH(QString, query);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, disposition);
        ServerFixture f;
        QVERIFY(f.start());
        QDir().mkpath(f.dataDirectory() + QStringLiteral("/uploads/v1"));
        QFile file(f.dataDirectory() + QStringLiteral("/uploads/v1/") + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The same script body under every name, so only the headers decide what a browser does
        // with it.
        file.write("<script>alert(1)</script>");
        file.close();
        // The name percent-encoded in the path, the code in the query, and the row's extra query
        // after it.
        const QString url = f.base(QStringLiteral("::1")) + QStringLiteral("/uploads/v1/")
            + QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral("?auth_code=") + f.code() + query;
        const auto reply = f.request("GET", url);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.headers.value("content-type"), type);
        // filename* carries the name in UTF-8 with percent-encoding, matching
        // QUrl::toPercentEncoding of the name.
        QCOMPARE(reply.headers.value("content-disposition"),
                 disposition + "; filename*=UTF-8''" + QUrl::toPercentEncoding(name));
        // nosniff and sandbox hold on every row, inline or not.
        QCOMPARE(reply.headers.value("x-content-type-options"), QByteArray("nosniff"));
        QCOMPARE(reply.headers.value("content-security-policy"), QByteArray("sandbox"));
        // A range of it carries the same.
        const auto part = f.request("GET", url, {}, { { "Range", "bytes=0-3" } });
        QCOMPARE(part.status, 206);
        QCOMPARE(part.headers.value("content-disposition"), reply.headers.value("content-disposition"));
        QCOMPARE(part.headers.value("content-security-policy"), QByteArray("sandbox"));
    }

    // The web client's own files: no referrer leaves with the code in the address, and no sniffing.
    void webClientHeaders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("page") << "/";
        QTest::newRow("page by name") << "/index.html";
        QTest::newRow("program asset") << "/assets/assets/images/empty_state.png";
    }
    void webClientHeaders()
    {
        QFETCH(QString, path);
        ServerFixture f;
        QVERIFY(f.start());
        const auto reply = f.request("GET", f.base(QStringLiteral("127.0.0.1")) + path);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.headers.value("referrer-policy"), QByteArray("no-referrer"));
        QCOMPARE(reply.headers.value("x-content-type-options"), QByteArray("nosniff"));
        // The ETag of the first answer brings a 304, which must still carry the referrer policy.
        const auto again = f.request("GET", f.base(QStringLiteral("127.0.0.1")) + path, {},
                                     { { "if-none-match", reply.headers.value("etag") } });
        QCOMPARE(again.status, 304);
        QCOMPARE(again.headers.value("referrer-policy"), QByteArray("no-referrer"));
    }

    // Uploads and removals act only under uploads/<entry id>/<file name>, never through a link; the database,
    // its lock and every other file of the data directory stay as they are.
    void uploadsStayInTheirPlace_data()
    {
        QTest::addColumn<QByteArray>("basePath");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("plant"); // what is put in place first
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("fileRemovable"); // the removal of that file goes ahead
        QTest::addColumn<bool>("folderRemovable"); // and that of the entry's whole folder
        // Only uploads/v1/a.txt is a proper place: it is accepted and both removals go ahead.
        QTest::newRow("an entry's file") << QByteArray("uploads") << QByteArray("v1") << QByteArray("a.txt")
                                         << QString() << true << true << true;
        // Empty base and id would put the file straight into the data directory, on top of the
        // database or its lock.
        QTest::newRow("the database") << QByteArray("") << QByteArray("") << QByteArray("zava.db") << QString() << false
                                      << false << false;
        QTest::newRow("the lock") << QByteArray("") << QByteArray("") << QByteArray("zava.lock") << QString() << false
                                  << false << false;
        // A full Windows path as the name, ending in the database's file name, with an empty base.
        QTest::newRow("the database by its path")
            << QByteArray("") << QByteArray("") << QByteArray("C:\\x\\zava.db") << QString() << false << false << false;
        // The base must be uploads and the id exactly one non-empty segment other than . and ..;
        // each of the following rows breaks one of those conditions.
        QTest::newRow("top of the uploads")
            << QByteArray("uploads") << QByteArray("") << QByteArray("a.txt") << QString() << false << false << false;
        QTest::newRow("other base") << QByteArray("backups") << QByteArray("v1") << QByteArray("a.txt") << QString()
                                    << false << false << false;
        QTest::newRow("base with the id") << QByteArray("uploads/v1") << QByteArray("") << QByteArray("a.txt")
                                          << QString() << false << false << false;
        QTest::newRow("id of two segments") << QByteArray("uploads") << QByteArray("v1/v2") << QByteArray("a.txt")
                                            << QString() << false << false << false;
        QTest::newRow("dot id") << QByteArray("uploads") << QByteArray(".") << QByteArray("zava.db") << QString()
                                << false << false << false;
        QTest::newRow("dot dot id") << QByteArray("uploads") << QByteArray("..") << QByteArray("zava.db") << QString()
                                    << false << false << false;
        // A name of .. is refused, though the removal of the entry's whole folder still goes
        // ahead.
        QTest::newRow("dot dot name") << QByteArray("uploads") << QByteArray("v1") << QByteArray("..") << QString()
                                      << false << false << true;
        QTest::newRow("empty segment") << QByteArray("uploads") << QByteArray("v1/") << QByteArray("a.txt") << QString()
                                       << false << false << false;
        // The plant rows set up a link or a pipe before the requests, and every one of them
        // refuses the upload.
        QTest::newRow("entry folder is a link to the data")
            << QByteArray("uploads") << QByteArray("v1") << QByteArray("zava.db") << QStringLiteral("v1->data") << false
            << false << false;
        QTest::newRow("uploads is a link out") << QByteArray("uploads") << QByteArray("v1") << QByteArray("a.txt")
                                               << QStringLiteral("uploads->outside") << false << false << false;
        // Removing the folder that holds a link to the database removes the link, not the
        // database.
        QTest::newRow("file is a link to the database")
            << QByteArray("uploads") << QByteArray("v1") << QByteArray("a.txt") << QStringLiteral("a.txt->zava.db")
            << false << false << true;
        // A pipe in the file's place refuses the upload, yet the pipe itself may be removed.
        QTest::newRow("file is a pipe") << QByteArray("uploads") << QByteArray("v1") << QByteArray("a.txt")
                                        << QStringLiteral("a.txt=pipe") << false << true << true;
    }
    void uploadsStayInTheirPlace()
    {
        QFETCH(QByteArray, basePath);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, file);
        QFETCH(QString, plant);
        QFETCH(bool, accepted);
        QFETCH(bool, fileRemovable);
        QFETCH(bool, folderRemovable);
        ServerFixture f;
        QVERIFY(f.start());
        const QString data = f.dataDirectory();
        const QString outside = f.root() + QStringLiteral("/outside");
        QDir().mkpath(outside);
        auto write = [](const QString& at, const QByteArray& bytes) {
            QFile out(at);
            return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
        };
        // Marker contents, compared after every request to show that the database, its lock and
        // the outside copy are untouched.
        QVERIFY(write(data + QStringLiteral("/zava.db"), "DATABASE"));
        QVERIFY(write(data + QStringLiteral("/zava.lock"), "LOCK"));
        QVERIFY(write(outside + QStringLiteral("/zava.db"), "OUTSIDE"));
        QDir().mkpath(data + QStringLiteral("/uploads"));
        if (plant == QLatin1String("v1->data")) {
            // uploads/v1 points at the data directory itself, so uploads/v1/zava.db would be the
            // database.
            QVERIFY(QFile::link(data, data + QStringLiteral("/uploads/v1")));
        } else if (plant == QLatin1String("uploads->outside")) {
            // uploads is removed first so that a link can take its name.
            QVERIFY(QDir(data + QStringLiteral("/uploads")).removeRecursively());
            QVERIFY(QFile::link(outside, data + QStringLiteral("/uploads")));
        } else if (plant == QLatin1String("a.txt->zava.db")) {
            QDir().mkpath(data + QStringLiteral("/uploads/v1"));
            QVERIFY(QFile::link(data + QStringLiteral("/zava.db"), data + QStringLiteral("/uploads/v1/a.txt")));
        } else if (plant == QLatin1String("a.txt=pipe")) {
            QDir().mkpath(data + QStringLiteral("/uploads/v1"));
            // mkfifo makes a named pipe with mode 0600; this is POSIX only, from sys/stat.h.
            QCOMPARE(::mkfifo(QFile::encodeName(data + QStringLiteral("/uploads/v1/a.txt")).constData(), 0600), 0);
        }
        const auto before = folderSnapshot(outside);
        const QString host = QStringLiteral("127.0.0.1");

        // The multipart body is built by hand so each field goes exactly as the row gives it.
        const QByteArray upload = "--BOUNDARY\r\nindex: 0\r\npath: " + path + "\r\nfile: " + file
            + "\r\nbasePath: " + basePath + "\r\n\r\nWRITTEN\r\n--BOUNDARY--\r\n";
        const auto uploaded = f.request(
            "POST", f.base(host) + QStringLiteral("/file/upload"), upload,
            { { "auth_code", f.code().toLatin1() }, { "Content-Type", "multipart/form-data; boundary=BOUNDARY" } });
        // Accepted means 200; every refusal is a 500.
        QCOMPARE(uploaded.status, accepted ? 200 : 500);
        if (accepted)
            QCOMPARE(readAll(data + QStringLiteral("/uploads/v1/a.txt")), QByteArray("WRITTEN"));
        QCOMPARE(readAll(data + QStringLiteral("/zava.db")), QByteArray("DATABASE"));
        QCOMPARE(readAll(data + QStringLiteral("/zava.lock")), QByteArray("LOCK"));
        QCOMPARE(folderSnapshot(outside), before);

        // The removal of the same file, then of the entry's whole folder.
        for (const auto& [name, removable] :
             { std::pair(file, fileRemovable), std::pair(QByteArray(), folderRemovable) }) {
            // Removes first the file by its name, then with an empty name, which means the entry's
            // whole folder.
            const auto removed = f.post(host, QStringLiteral("/file/remove"),
                                        json({ { "path", path.toStdString() },
                                               { "file", name.toStdString() },
                                               { "basePath", basePath.toStdString() } }),
                                        f.code());
            // 200 or 500, as the row's flags say.
            QCOMPARE(removed.status, removable ? 200 : 500);
            QCOMPARE(readAll(data + QStringLiteral("/zava.db")), QByteArray("DATABASE"));
            QCOMPARE(readAll(data + QStringLiteral("/zava.lock")), QByteArray("LOCK"));
            QCOMPARE(folderSnapshot(outside), before);
        }
        // Checked only when the folder removal is meant to succeed.
        if (folderRemovable)
            QVERIFY(!QFileInfo::exists(data + QStringLiteral("/uploads/v1")));
    }

private:
    // Builds one part of a multipart upload. The field names come in mixed case (Index, FILE,
    // basepath), and the upload tests only pass if the server matches them regardless of case; a
    // progress line and a Content-Disposition ride along, and last adds the closing boundary.
    static QByteArray part(const QByteArray& index, const QByteArray& path, const QByteArray& file,
                           const QByteArray& basePath, const QByteArray& bytes, bool last = true)
    {
        QByteArray body = "--BOUNDARY\r\nIndex: " + index + "\r\npath: " + path + "\r\nFILE: " + file
            + "\r\nbasepath: " + basePath
            + "\r\nprogress: 50\r\nContent-Disposition: form-data; name=\"file\"; "
              "filename=\"x\"\r\n\r\n"
            + bytes + "\r\n";
        if (last)
            body += "--BOUNDARY--\r\n";
        return body;
    }

    // Posts one upload with the code in both query and header. Returns the decrypted envelope on
    // 200 and otherwise the status as digits, such as "500".
    static QByteArray send(ServerFixture& f, const QString& host, const QByteArray& body)
    {
        const auto reply = f.request(
            "POST", f.base(host) + QStringLiteral("/file/upload?auth_code=") + f.code(), body,
            { { "auth_code", f.code().toLatin1() }, { "Content-Type", "multipart/form-data; boundary=BOUNDARY" } });
        return reply.status == 200 ? f.decrypt(host, reply.body) : QByteArray::number(reply.status);
    }

    // Returns an empty array when the file cannot be opened, so a missing file and an empty one
    // compare alike.
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// A QCoreApplication is enough: the tests need event loops and sockets but no GUI.
QTEST_GUILESS_MAIN(TestInterconnectServer)
#include "TestInterconnectServer.moc"
