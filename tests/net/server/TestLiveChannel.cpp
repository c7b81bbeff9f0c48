/*
 * Exercises the server's live update channel at "/ws" with real WebSocket clients against a
 * ServerFixture, which starts the server and supplies its base URLs, auth code, cipher, clock and
 * database. Each test opens Client objects that record every text frame in arrival order. It then
 * drives the server through HTTP calls, direct database actions, a password change or a stop, and
 * checks what each client received and the server's live client count. Delivery is asynchronous,
 * so the fixture must be started and each client connected before frames are expected, and the
 * QTRY_ checks poll the event loop until the expected state appears.
 */
#include "ServerFixture.h"
#include "data/Vault.h"

#include <QSignalSpy>
#include <QWebSocket>

namespace {

// A live update client: every text it received, in order.
class Client : public QObject
{
public:
    explicit Client(const QString& url)
    {
        // The lambda runs from the event loop, so received only grows while a QTRY_ check or
        // qWaitFor spins it.
        connect(&socket, &QWebSocket::textMessageReceived, this,
                [this](const QString& text) { received.append(text); });
        // open returns at once and the handshake finishes later, so callers must wait in
        // waitConnected before sending anything.
        socket.open(QUrl(url));
    }
    bool waitConnected()
    {
        // Polls for up to ten seconds while processing events; false means the handshake never
        // completed, and the callers turn that into a failed QVERIFY.
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000);
    }
    QWebSocket socket;
    QStringList received;
};

// Builds a vault record's JSON with an id the test chooses, so a commit can later be matched
// through its params.id; the name mixes non-ASCII text with that id.
Json vaultRecord(const QString& id)
{
    Vault v = Vault::create(QStringLiteral("条目 ") + id);
    // The id from create is overwritten, so a record built with "v1" carries exactly "v1".
    v.id = id;
    return v.toJson();
}

} // namespace

// The live update channel on "/ws", with real WebSocket clients.
class TestLiveChannel : public QObject
{
    Q_OBJECT

    static QString wsUrl(ServerFixture& f, const QString& host, const QString& code)
    {
        QString base = f.base(host);
        base.replace(0, 4, QStringLiteral("ws"));
        return base + QStringLiteral("/ws?auth_code=") + code;
    }

private slots:
    void pongOnAcceptAndPerPing()
    {
        ServerFixture f;
        QVERIFY(f.start());
        f.setNow(1000);
        Client client(wsUrl(f, QStringLiteral("127.0.0.1"), f.code()));
        QVERIFY(client.waitConnected());
        // The server sends one PONG as soon as it accepts the channel, before any PING.
        QTRY_COMPARE(client.received, QStringList { QStringLiteral("PONG") });
        QCOMPARE(f.server->liveClientCount(), 1);
        client.socket.sendTextMessage(QStringLiteral("PING"));
        QTRY_COMPARE(client.received.size(), 2);
        QCOMPARE(client.received.last(), QStringLiteral("PONG"));
        // Lowercase text, other text and a binary frame are not PINGs: the count reaching 3 here
        // and 4 after the next PING shows that none of them drew a reply.
        client.socket.sendTextMessage(QStringLiteral("ping"));
        client.socket.sendTextMessage(QStringLiteral("hello"));
        client.socket.sendBinaryMessage("PING");
        client.socket.sendTextMessage(QStringLiteral("PING"));
        // One connection's messages are answered in order: the answer to the last PING comes after any answer
        // the others could have had.
        QTRY_COMPARE(client.received.size(), 3);
        // Live traffic is no activity.
        f.setNow(9000);
        client.socket.sendTextMessage(QStringLiteral("PING"));
        QTRY_COMPARE(client.received.size(), 4);
        QCOMPARE(client.received, QStringList(4, QStringLiteral("PONG")));
        // 9000 is the fixture clock at the time of the PING; lastActivity differs from it, so the
        // PING did not stamp it.
        QVERIFY(f.server->lastActivity().toMSecsSinceEpoch() != 9000);
    }

    void everyClientGetsItsOwnCiphertext()
    {
        ServerFixture f;
        QVERIFY(f.start());
        // One client over IPv4 loopback and one over IPv6 loopback; each one's host decides which
        // base the cipher uses to decrypt its frames below.
        Client four(wsUrl(f, QStringLiteral("127.0.0.1"), f.code()));
        Client six(wsUrl(f, QStringLiteral("::1"), f.code()));
        QVERIFY(four.waitConnected());
        QVERIFY(six.waitConnected());
        QTRY_COMPARE(four.received.size(), 1);
        QTRY_COMPARE(six.received.size(), 1);

        // A change through "/api" reaches both, the client that made it too.
        const QString host = QStringLiteral("::1");
        const auto put = f.post(host, QStringLiteral("/api/k3x/vault/put"),
                                QByteArray::fromStdString(vaultRecord(QStringLiteral("v1")).dump()), f.code());
        QCOMPARE(put.status, 200);
        QTRY_COMPARE(four.received.size(), 2);
        QTRY_COMPARE(six.received.size(), 2);
        // The same commit arrives as different ciphertext, because the encryption for each client
        // depends on that client's base URL.
        QVERIFY(four.received[1] != six.received[1]);
        const QString fromFour = f.cipher.decrypt(f.base(QStringLiteral("127.0.0.1")), four.received[1]);
        const QString fromSix = f.cipher.decrypt(f.base(QStringLiteral("::1")), six.received[1]);
        QCOMPARE(fromFour, fromSix);
        const Json commit = Json::parse(fromFour.toStdString());
        std::vector<std::string> members;
        // Names are collected in the Json's iteration order, so the comparison checks their order
        // as well as their set.
        for (const auto& [name, value] : commit.items())
            members.push_back(name);
        QCOMPARE(members,
                 (std::vector<std::string> { "commitId", "lastCommitId", "nodeId", "name", "action", "params" }));
        // nodeId is the path segment "k3x" from "/api/k3x/vault/put".
        QVERIFY(commit["nodeId"] == "k3x");
        QVERIFY(commit["params"]["id"] == "v1");

        // A change on this device's own screens goes out the same way, in order.
        QVERIFY(f.database->execute(DbAction::Delete, QStringLiteral("vault"), QStringLiteral("me"), "v1").success);
        QVERIFY(f.database->execute(DbAction::Put, QStringLiteral("vault"), QStringLiteral("me"), vaultRecord("v2"))
                    .success);
        // Four frames: the accept PONG, the commit from "/api", then the delete and the put made
        // just above.
        QTRY_COMPARE(four.received.size(), 4);
        const Json deleted
            = Json::parse(f.cipher.decrypt(f.base(QStringLiteral("127.0.0.1")), four.received[2]).toStdString());
        const Json put2
            = Json::parse(f.cipher.decrypt(f.base(QStringLiteral("127.0.0.1")), four.received[3]).toStdString());
        QVERIFY(deleted["action"] == "delete");
        // Commits form a chain: each lastCommitId names the commitId of the commit before it.
        QVERIFY(put2["lastCommitId"] == deleted["commitId"]);

        // A closed client gets nothing more, and nothing fails; the open one gets the next change.
        QTRY_COMPARE(six.received.size(), 4);
        // Closed only after six has caught up to 4, so six's next frame can only come from the
        // delete below.
        four.socket.close();
        QTRY_COMPARE(four.socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(f.database->execute(DbAction::Delete, QStringLiteral("vault"), QStringLiteral("me"), "v2").success);
        QTRY_COMPARE(six.received.size(), 5);
        QCOMPARE(four.received.size(), 4);
        // Leaving the list follows the close asynchronously, hence the polling check.
        QTRY_COMPARE(f.server->liveClientCount(), 1); // the closed one has left the live list
    }

    void refusedCodeGetsTheEnvelope_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("wrong code") << QByteArray("?auth_code=wrong");
        QTest::newRow("no code") << QByteArray();
    }
    void refusedCodeGetsTheEnvelope()
    {
        QFETCH(QByteArray, query);
        ServerFixture f;
        QVERIFY(f.start());
        // A hand-written upgrade request. A refused code is answered with an ordinary HTTP 200
        // whose body is the encrypted error envelope, not with a protocol switch.
        const QByteArray answer
            = f.raw("GET /ws" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(f.port())
                    + "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
        // The body starts after the blank line that ends the headers; the +4 skips "\r\n\r\n".
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        QCOMPARE(f.decrypt(QStringLiteral("127.0.0.1"), body),
                 QByteArray(R"({"success":false,"message":"AuthError","data":false})"));
        // A refused request never joins the live list.
        QCOMPARE(f.server->liveClientCount(), 0);
    }

    void emptyPasswordAcceptsWithoutCode()
    {
        // An empty password, so the client URL below carries no auth_code at all.
        ServerFixture f { QString() };
        QVERIFY(f.start());
        Client client(f.base(QStringLiteral("::1")).replace(0, 4, QStringLiteral("ws")) + QStringLiteral("/ws"));
        QVERIFY(client.waitConnected());
        QTRY_COMPARE(client.received, QStringList { QStringLiteral("PONG") });
    }

    void plainGetIsAServerError()
    {
        ServerFixture f;
        QVERIFY(f.start());
        QSignalSpy errors(f.server.get(), &InterconnectServer::errorOccurred);
        // A plain GET on "/ws" without upgrade headers is answered 400, emits errorOccurred once
        // and leaves the server running.
        const auto reply
            = f.request("GET", f.base(QStringLiteral("127.0.0.1")) + QStringLiteral("/ws?auth_code=") + f.code());
        QCOMPARE(reply.status, 400);
        QTRY_COMPARE(errors.count(), 1);
        QVERIFY(f.server->isRunning());
    }

    // A password saved while serving holds at once: the old code is refused at the next call, its live
    // channel is closed (its client comes back and meets the login), the new code is let in.
    void newPasswordHoldsAtOnce()
    {
        ServerFixture f;
        QVERIFY(f.start());
        const QString host = QStringLiteral("127.0.0.1");
        const QString oldCode = f.code();
        Client client(wsUrl(f, host, oldCode));
        QVERIFY(client.waitConnected());
        QTRY_COMPARE(client.received.size(), 1);

        // Changed while the old-code client is still connected.
        f.server->setPassword(QStringLiteral("654321"));
        QCOMPARE(f.server->password(), QStringLiteral("654321"));
        QTRY_COMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
        // The stale code still gets HTTP 200; the refusal is only in the envelope's message.
        const auto stale = f.post(host, QStringLiteral("/api/k3x/vault/load"), "null", oldCode);
        QCOMPARE(stale.status, 200);
        QVERIFY(f.envelope(host, stale)["message"] == "AuthError");
        const QString newCode = AuthCode::of(QStringLiteral("654321"));
        const auto fresh = f.post(host, QStringLiteral("/api/k3x/vault/load"), "null", newCode);
        QVERIFY(f.envelope(host, fresh)["success"] == true);
        Client again(wsUrl(f, host, newCode));
        QVERIFY(again.waitConnected());
        QTRY_COMPARE(again.received, QStringList { QStringLiteral("PONG") });
    }

    void stopClosesEveryChannel()
    {
        ServerFixture f;
        QVERIFY(f.start());
        Client a(wsUrl(f, QStringLiteral("127.0.0.1"), f.code()));
        Client b(wsUrl(f, QStringLiteral("::1"), f.code()));
        QVERIFY(a.waitConnected());
        QVERIFY(b.waitConnected());
        QTRY_COMPARE(f.server->liveClientCount(), 2);
        // Waits for the future returned by stop; the sockets close afterwards, asynchronously.
        QVERIFY(waitFor(f.server->stop()));
        QTRY_COMPARE(a.socket.state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(b.socket.state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(f.server->liveClientCount(), 0); // closed channels leave the live list
    }

    // A channel whose client has gone leaves the live list and gives back everything it held; connecting and
    // closing over and over once grew the process by 5 KB a cycle.
    void closedChannelsLeaveTheList_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::newRow("closed by the client") << false;
        QTest::newRow("dropped without a closing handshake") << true;
    }

    void closedChannelsLeaveTheList()
    {
        QFETCH(bool, abort);
        ServerFixture f;
        QVERIFY(f.start());
        const QString url = wsUrl(f, QStringLiteral("127.0.0.1"), f.code());
        // abort drops the connection with no closing handshake, while close sends a close frame
        // first; the test rows cover both paths out of the live list.
        const auto end = [abort](Client& client) {
            if (abort)
                client.socket.abort();
            else
                client.socket.close();
        };
        // Client is a QObject and cannot be copied or moved, so the vector holds pointers.
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 20; ++i) {
            clients.push_back(std::make_unique<Client>(url));
            QVERIFY(clients.back()->waitConnected());
        }
        QTRY_COMPARE(f.server->liveClientCount(), 20);
        for (auto& client : clients)
            end(*client);
        QTRY_COMPARE(f.server->liveClientCount(), 0);
        for (int cycle = 0; cycle < 300; ++cycle) {
            Client client(url);
            QVERIFY(client.waitConnected());
            // Waiting for the first PONG makes sure the server has listed the client before it is
            // ended, so every cycle really enters and leaves the list.
            QTRY_VERIFY(!client.received.isEmpty()); // listed before its first "PONG"
            end(client);
        }
        QTRY_COMPARE(f.server->liveClientCount(), 0);
        // Commits still reach a client that connects after all that.
        Client last(url);
        QVERIFY(last.waitConnected());
        QTRY_COMPARE(f.server->liveClientCount(), 1);
        QVERIFY(f.post(QStringLiteral("127.0.0.1"), QStringLiteral("/api/n1/vault/put"),
                       QByteArray::fromStdString(vaultRecord(QStringLiteral("v1")).dump()), f.code())
                    .status
                == 200);
        // Two frames: the accept PONG and the commit from the put.
        QTRY_COMPARE(last.received.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestLiveChannel)
#include "TestLiveChannel.moc"
