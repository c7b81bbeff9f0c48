/*
 * Exercises the live-update WebSocket client against local peers whose behaviour each test
 * scripts. Peer accepts connections and records request paths, received texts and disconnections,
 * and it answers "PING" with "PONG" only when asked to. Log stamps every client callback with the
 * time since it was built, so tests can check both the order of events and the minimum gaps
 * between them. quick() passes one value for the first three Timing fields, which keeps waits
 * short. The last test goes through RemoteLink::liveChannel with a real cipher to check that
 * commits nested too deeply are dropped while the channel keeps running.
 */
#include "DeepJson.h"
#include "data/ApiResponse.h"
#include "data/Commit.h"
#include "data/JsonParse.h"
#include "net/client/LiveUpdateClient.h"
#include "net/client/RemoteLink.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

// A WebSocket peer on 127.0.0.1 whose behaviour each test scripts; it records what it receives.
class Peer : public QObject
{
public:
    explicit Peer(bool answerPing)
        : m_server(QStringLiteral("peer"), QWebSocketServer::NonSecureMode)
    {
        // No port is given, so the system picks a free one; address() reads it back through
        // serverPort().
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this, answerPing] {
            // A single newConnection signal may stand for several sockets, so the loop drains them
            // all.
            while (QWebSocket* socket = m_server.nextPendingConnection()) {
                m_sockets.append(socket);
                // Only the path and query are kept, e.g. "/ws?auth_code=c1", which is the form the
                // silent-peer test compares.
                paths.append(socket->requestUrl().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority));
                connect(socket, &QWebSocket::textMessageReceived, this, [this, socket, answerPing](const QString& m) {
                    received.append(m);
                    // Every text is recorded, including each "PING"; answerPing only decides
                    // whether a "PONG" goes back.
                    if (answerPing && m == QLatin1String("PING"))
                        socket->sendTextMessage(QStringLiteral("PONG"));
                });
                // This counter covers all sockets ever accepted, so a test can wait for the first
                // close without knowing which socket it is.
                connect(socket, &QWebSocket::disconnected, this, [this] { ++closed; });
            }
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // This is null until a client has connected, which is why tests check it inside QTRY_VERIFY
    // before using it.
    QWebSocket* last() const { return m_sockets.isEmpty() ? nullptr : m_sockets.last(); }
    // Closed sockets are never removed from the list, so this count grows with each reconnection
    // attempt.
    int connections() const { return int(m_sockets.size()); }

    QStringList received;
    QStringList paths;
    int closed = 0;

private:
    QWebSocketServer m_server;
    QList<QWebSocket*> m_sockets;
};

// What the client reported, in order, with the time since the test began.
struct Log
{
    QStringList events;
    QList<qint64> at;
    QElapsedTimer clock;

    // The clock starts here, before the client exists, so every time is measured from when the
    // callbacks were built. The four lambdas are given in the order the Callbacks aggregate
    // declares them: status, message, open, auth.
    LiveUpdateClient::Callbacks callbacks()
    {
        clock.start();
        return { [this](const QString& s) { add("status:" + s); }, [this](const QString& m) { add("message:" + m); },
                 [this] { add("open"); }, [this] { add("auth"); } };
    }
    void add(const QString& event)
    {
        events.append(event);
        at.append(clock.elapsed());
    }
    // nth is decremented only on matching events, because of short-circuit evaluation. For events
    // open, status:error, open, timeOf("open", 1) uses up nth at index 0 and returns the time at
    // index 2. It returns -1 when there are not enough matches.
    qint64 timeOf(const QString& event, int nth = 0) const
    {
        for (qsizetype i = 0; i < events.size(); ++i)
            if (events[i] == event && nth-- == 0)
                return at[i];
        return -1;
    }
};

LiveUpdateClient::Timing quick(int ms)
{
    // Tests reason from sums of these values. With quick(200), the silent peer is pinged and then
    // given up, which takes at least two 200 ms periods, hence the 360 ms lower bound below.
    return { ms, ms, ms, 1000 };
}

} // namespace

class TestLiveUpdateClient : public QObject
{
    Q_OBJECT

private slots:
    // Three rows: an IPv4 address with a port, a host name with no port (expected 80), and a
    // bracketed IPv6 address whose host comes back without brackets.
    void url_data()
    {
        QTest::addColumn<QString>("dataUri");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("address and port") << "http://192.168.1.5:7788"
                                          << "192.168.1.5" << 7788;
        QTest::newRow("no port") << "http://nas.example.com"
                                 << "nas.example.com" << 80;
        QTest::newRow("IPv6") << "http://[2409:8a55::5]:7780"
                              << "2409:8a55::5" << 7780;
    }
    void url()
    {
        QFETCH(QString, dataUri);
        QFETCH(QString, host);
        QFETCH(int, port);
        // The expectations show that http becomes ws, the path becomes /ws, and the code is
        // carried as the auth_code query.
        const QUrl url = LiveUpdateClient::urlFor(dataUri, "0123abcd");
        QCOMPARE(url.scheme(), QStringLiteral("ws"));
        QCOMPARE(url.host(), host);
        QCOMPARE(url.port(), port);
        QCOMPARE(url.path(), QStringLiteral("/ws"));
        QCOMPARE(url.query(), QStringLiteral("auth_code=0123abcd"));
    }

    // Accepts and never says a word: "PING" after the silence, failure after the answer time, a new attempt
    // after the retry pause; the URL carries the code current at each attempt.
    void silentPeerIsPingedThenGivenUpThenRetried()
    {
        // The peer never answers, so no message ever reaches the client.
        Peer peer(false);
        Log log;
        QString code = QStringLiteral("c1");
        LiveUpdateClient client([&] { return peer.address(); }, [&] { return code; }, log.callbacks(), PayloadCipher(),
                                quick(200));
        client.start();
        QTRY_COMPARE(log.events.value(0), QStringLiteral("open"));
        QTRY_COMPARE(peer.received, QStringList { "PING" });
        // The code changes after the first ping but before the failure, so the second URL proves
        // the code is read again for each attempt.
        code = QStringLiteral("c2");
        QTRY_COMPARE(log.events.value(1), QStringLiteral("status:error"));
        QTRY_COMPARE(peer.connections(), 2);
        QTRY_COMPARE(log.events.value(2), QStringLiteral("open"));
        QCOMPARE(peer.paths, QStringList({ "/ws?auth_code=c1", "/ws?auth_code=c2" }));
        // Lower bounds only, with room for coarse timers firing a little early.
        QVERIFY(log.timeOf("status:error") - log.timeOf("open") >= 360);
        QVERIFY(log.timeOf("open", 1) - log.timeOf("status:error") >= 180);
    }

    void answeredPingsKeepTheConnection()
    {
        // PONGs are sent back, so every ping is answered.
        Peer peer(true);
        Log log;
        LiveUpdateClient client([&] { return peer.address(); }, [] { return QString(); }, log.callbacks(),
                                PayloadCipher(), quick(100));
        client.start();
        // Four pings at 100 ms intervals, with "open" as the only event, show that answered pings
        // cause neither an error nor a reconnection.
        QTRY_VERIFY(peer.received.size() >= 4);
        QCOMPARE(log.events, QStringList { "open" });
        QCOMPARE(peer.connections(), 1);
    }

    void steadyMessagesNeedNoPing()
    {
        Peer peer(false);
        Log log;
        LiveUpdateClient client([&] { return peer.address(); }, [] { return QString(); }, log.callbacks(),
                                PayloadCipher(), quick(1500));
        client.start();
        QTRY_VERIFY(peer.last() && log.events.contains("open"));
        // One message every 150 ms, for longer than the ping interval.
        QElapsedTimer clock;
        clock.start();
        // Twelve messages 150 ms apart take about 1.8 s, which passes the 1500 ms timing. The test
        // expects incoming messages to stand in for pings, so the peer must receive nothing.
        for (int i = 0; i < 12; ++i) {
            peer.last()->sendTextMessage(QStringLiteral("commit %1").arg(i));
            QTRY_VERIFY(clock.elapsed() >= 150 * (i + 1));
        }
        // 13 events are one "open" plus the twelve messages.
        QTRY_COMPARE(log.events.size(), 13);
        QCOMPARE(log.events.last(), QStringLiteral("message:commit 11"));
        QVERIFY(peer.received.isEmpty());
    }

    void anErrorAndTheEndReportOnce()
    {
        Peer peer(true);
        Log log;
        LiveUpdateClient client([&] { return peer.address(); }, [] { return QString(); }, log.callbacks(),
                                PayloadCipher(), quick(300));
        client.start();
        QTRY_VERIFY(peer.last() && log.events.contains("open"));
        // abort() drops the TCP connection without a close handshake. The exact list at the end
        // allows one error between two opens and no duplicate report.
        peer.last()->abort();
        QTRY_COMPARE(peer.connections(), 2);
        QTRY_COMPARE(log.events, QStringList({ "open", "status:error", "open" }));
    }

    void stoppedClientSchedulesNothing()
    {
        Peer peer(true);
        Log log;
        LiveUpdateClient client([&] { return peer.address(); }, [] { return QString(); }, log.callbacks(),
                                PayloadCipher(), quick(100));
        client.start();
        QTRY_VERIFY(peer.last() && log.events.contains("open"));
        // The peer answers pings, so the client's next ping brings a PONG. That is the message the
        // comment below refers to.
        client.stop();
        // The next message closes the socket; nothing is reported and no attempt follows.
        QTRY_COMPARE(peer.closed, 1);
        QTRY_VERIFY(!client.isActive());
        QCOMPARE(log.events, QStringList { "open" });
        QCOMPARE(peer.connections(), 1);
    }

    void droppedClientClosesItsSocket()
    {
        Peer peer(true);
        Log log;
        auto client = std::make_unique<LiveUpdateClient>([&] { return peer.address(); }, [] { return QString(); },
                                                         log.callbacks(), PayloadCipher(), quick(5000));
        client->start();
        QTRY_VERIFY(peer.last() && log.events.contains("open"));
        // Destroying the client must close its socket. The peer's disconnect counter shows this.
        client.reset();
        QTRY_COMPARE(peer.closed, 1);
    }

    // A server that refuses the code answers the upgrade with a plain encrypted AuthError envelope.
    void refusedUpgradeRaisesAuthErrorThenRetries()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
        int requests = 0;
        // A raw TCP server, not a WebSocket server. It answers the upgrade request with a plain
        // HTTP 200 and a body, so no WebSocket session is ever set up.
        connect(&server, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                    // Each read chunk is consumed. A reply is sent only once a chunk contains the
                    // blank line that ends the request headers.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    ++requests;
                    // The body is an AuthError failure envelope, encrypted with the address string
                    // as the first argument, as the client's own cipher would expect.
                    const QByteArray body
                        = PayloadCipher()
                              .encrypt(address,
                                       QString::fromStdString(ApiResponse::failure("AuthError", false).toJsonText()))
                              .toUtf8();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                                  + body);
                    // Closing after the reply ends the exchange, so the client sees a finished
                    // response instead of an open connection.
                    socket->disconnectFromHost();
                });
            }
        });
        Log log;
        LiveUpdateClient client([&] { return address; }, [] { return QStringLiteral("wrong"); }, log.callbacks(),
                                PayloadCipher(), quick(200));
        client.start();
        QTRY_VERIFY(log.events.size() >= 4);
        // Each attempt reports "auth" and then "status:error". Two such pairs show that a retry
        // follows the refusal, and the absence of "open" shows no session started.
        QCOMPARE(log.events.mid(0, 4), QStringList({ "auth", "status:error", "auth", "status:error" }));
        QVERIFY(!log.events.contains("open"));
    }

    void unreachableServerFailsAndRetries()
    {
        // A free port is reserved and then released, so nothing is listening at that address and
        // each connection attempt fails.
        QTcpServer reserve;
        QVERIFY(reserve.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(reserve.serverPort());
        reserve.close();
        Log log;
        LiveUpdateClient client([&] { return address; }, [] { return QString(); }, log.callbacks(), PayloadCipher(),
                                quick(100));
        client.start();
        QTRY_VERIFY(log.events.size() >= 2);
        // Two errors in a row show that the client keeps retrying after a failed connection.
        QCOMPARE(log.events.mid(0, 2), QStringList({ "status:error", "status:error" }));
    }

    // A Commit nested deeper than the limit is dropped like one that cannot be read; the channel goes on.
    void deepCommitIsDropped_data()
    {
        QTest::addColumn<int>("depth");
        // The rows come from DeepJson::addDepthRows, each giving a depth value.
        DeepJson::addDepthRows();
    }

    void deepCommitIsDropped()
    {
        QFETCH(int, depth);
        Peer peer(true);
        const PayloadCipher cipher;
        StoreCall::LiveHandlers handlers;
        bool open = false;
        QStringList commits;
        handlers.onOpen = [&] { open = true; };
        handlers.onCommit = [&](const Commit& commit) { commits.append(commit.commitId); };
        const QString address = peer.address();
        // liveChannel returns a callable that is then applied to the handlers; onOpen and onCommit
        // record what it delivers.
        auto channel
            = RemoteLink::liveChannel([&] { return address; }, [] { return QString(); }, cipher, [] {})(handlers);
        QTRY_VERIFY(open && peer.last());
        // The Commit's object is the outermost level.
        const QByteArray deep = R"({"commitId":"deep","lastCommitId":"c0","nodeId":"n","name":"vault",)"
                                R"("action":"put","params":)"
            + DeepJson::lists(depth - 1) + "}";
        // This well-formed commit follows the deep one. Waiting for it proves the channel survived
        // the first message whatever its depth.
        const QByteArray next = R"({"commitId":"next","lastCommitId":"deep","nodeId":"n","name":"vault",)"
                                R"("action":"delete","params":"v"})";
        peer.last()->sendTextMessage(cipher.encrypt(address, QString::fromUtf8(deep)));
        peer.last()->sendTextMessage(cipher.encrypt(address, QString::fromUtf8(next)));
        QTRY_VERIFY(commits.contains(QStringLiteral("next")));
        // The deep commit must arrive exactly when depth does not exceed kJsonMaxDepth.
        QCOMPARE(commits.contains(QStringLiteral("deep")), depth <= kJsonMaxDepth);
    }
};

// QTEST_GUILESS_MAIN runs the tests without a GUI application, with an event loop that the QTRY
// macros spin.
QTEST_GUILESS_MAIN(TestLiveUpdateClient)
#include "TestLiveUpdateClient.moc"
