/*
 * Tests InterconnectHost driving a real InterconnectServer over a scratch vault. open moves the
 * host from Stopped through Starting to Serving once the address future resolves, or to Failed
 * when the bind fails. hideToBackground and a second open only switch the panel and never restart
 * the server. close, the idle check or an outside stop of the server return it to Stopped. init
 * builds a fresh vault, server and host for each test. The host reads the config and the remote
 * flag through lambdas, so a test can change m_config after construction and the host sees the
 * change the next time it reads it. The domain binding is tested through a test binder and also
 * through the real DNS API client pointed at a loopback HTTP server.
 */
#include "BuildConfig.h"
#include "LoopbackHttpServer.h"
#include "ScratchVault.h"
#include "app/InterconnectHost.h"
#include "net/ddns/DomainBinding.h"
#include "net/server/InterconnectServer.h"
#include "net/server/LocalAddresses.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPromise>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

using State = InterconnectHost::State;
using Body = InterconnectHost::Body;

namespace {

// A port nobody listens on right now.
int freePort()
{
    // Listening on port 0 lets the system pick an unused port. The probe is closed when the
    // function returns, which leaves that port free for the host to bind.
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// Returns a future that has already finished, so the host gets the addresses without waiting for
// interface enumeration.
QFuture<QStringList> readyAddresses(const QStringList& addresses)
{
    QPromise<QStringList> promise;
    promise.start();
    promise.addResult(addresses);
    promise.finish();
    return promise.future();
}

// Sends one HTTP request and reads the answer until the server closes or 5 seconds pass.
QByteArray request(int port, const QByteArray& head)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(head);
    QByteArray answer;
    QElapsedTimer waited;
    waited.start();
    // The loop stops on disconnect, after 5 s, or once the blank line that ends the headers
    // arrives. The final readAll then adds whatever came in after the last read.
    while (waited.elapsed() < 5000 && socket.state() == QAbstractSocket::ConnectedState) {
        if (socket.waitForReadyRead(100))
            answer += socket.readAll();
        if (answer.contains("\r\n\r\n"))
            break;
    }
    return answer + socket.readAll();
}

} // namespace

class TestInterconnectHost : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScratchVault> m_vault;
    std::unique_ptr<InterconnectServer> m_server;
    std::unique_ptr<InterconnectHost> m_host;
    InterconnectConfig m_config;
    bool m_remote = false;
    QDateTime m_now;

    void makeHost()
    {
        // Default source: one IPv4 and one IPv6 address, available at once.
        m_host = std::make_unique<InterconnectHost>(
            *m_server, [this] { return m_config; }, [this] { return m_remote; });
        m_host->setAddressSource([] { return readyAddresses({ "192.168.1.20", "2001:db8::5" }); });
    }

    void openAndWait(State expected)
    {
        m_host->open();
        // The state changes asynchronously, so QTRY_COMPARE keeps processing events until it
        // matches or times out.
        QTRY_COMPARE(m_host->state(), expected);
    }

    // The status line of "/info" asked on loopback with `host` in the Host header.
    QByteArray infoStatus(const QByteArray& host)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_server->boundPort());
        if (!socket.waitForConnected(5000))
            return {};
        // The Host header carries the given name plus the bound port, and only the status line is
        // returned. Tests use it to tell an accepted host name (200) from a rejected one (403).
        socket.write("POST /info HTTP/1.1\r\nHost: " + host + ":" + QByteArray::number(m_server->boundPort())
                     + "\r\nContent-Length: 0\r\n\r\n");
        QByteArray answer;
        while (!answer.contains("\r\n") && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        return answer.left(answer.indexOf("\r\n"));
    }

private slots:
    void init()
    {
        // The vault is created first because the services point at its database and folder.
        // cleanup releases the objects in reverse order.
        m_vault = std::make_unique<ScratchVault>();
        InterconnectServer::Services services;
        services.database = &m_vault->database();
        services.attachments = &ServiceRegistry::get<AttachmentService>();
        const QString folder = m_vault->folder();
        services.dataDirectory = [folder] { return folder; };
        services.appName = QStringLiteral("zava");
        services.version = QStringLiteral("1.0");
        services.payloadIv = QString::fromLatin1(ZAVA_PAYLOAD_IV);
        m_server = std::make_unique<InterconnectServer>(services);
        m_config = InterconnectConfig();
        m_config.port = freePort();
        m_config.password = QStringLiteral("123456");
        m_remote = false;
        makeHost();
    }

    void cleanup()
    {
        // The host goes before the server it references, and the server before the vault whose
        // database it uses.
        m_host.reset();
        m_server.reset();
        m_vault.reset();
    }

    void openStartsAndServes()
    {
        QCOMPARE(m_host->state(), State::Stopped);
        QPromise<QStringList> addresses;
        // A promise that never finishes keeps the host in Starting, so the test can observe the
        // Starting state and the starting line before any address arrives.
        m_host->setAddressSource([&addresses] { return addresses.future(); });
        m_host->open();
        QCOMPARE(m_host->state(), State::Starting);
        QCOMPARE(m_host->body(), Body::StartingLine);
        QVERIFY(!m_host->hidden());
        QVERIFY(m_host->running());

        addresses.start();
        addresses.addResult(QStringList { "192.168.1.20", "2001:db8::5" });
        addresses.finish();
        QTRY_COMPARE(m_host->state(), State::Serving);
        QCOMPARE(m_host->body(), Body::AddressList);
        const QString port = QString::number(m_config.port);
        // The IPv6 address is wrapped in brackets before the port.
        QCOMPARE(m_host->urls(), QStringList({ "http://192.168.1.20:" + port, "http://[2001:db8::5]:" + port }));
        QVERIFY(m_server->isRunning());
        QCOMPARE(m_server->password(), m_config.password);
        // A real client reaches it, over IPv4 into the dual-stack listener.
        QVERIFY(request(m_config.port, "POST /info HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n")
                    .startsWith("HTTP/1.1 200"));
    }

    void bindFailure_data()
    {
        QTest::addColumn<bool>("portTaken");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("text"); // %1: the port
        // In the taken row the port column is unused, because the port comes from the other
        // listener. 70000 is above 65535, so it fails validation instead of the bind.
        QTest::newRow("port taken") << true << 0 << QStringLiteral("端口 %1 已被占用");
        QTest::newRow("port 70000") << false << 70000
                                    << QStringLiteral("端口 %1 无效，请在设置中填写 0~65535 之间的端口");
    }

    void bindFailure()
    {
        QFETCH(bool, portTaken);
        QFETCH(int, port);
        QFETCH(QString, text);
        QTcpServer other;
        if (portTaken) {
            // other stays listening for the whole test, so the host's bind on the same port fails.
            QVERIFY(other.listen(QHostAddress::Any, 0));
            m_config.port = other.serverPort();
        } else {
            m_config.port = port;
        }
        openAndWait(State::Failed);
        QVERIFY(m_host->failed());
        QCOMPARE(m_host->body(), Body::FailureText);
        QCOMPARE(m_host->failureText(), text.arg(m_config.port));
        QVERIFY(!m_server->isRunning());

        // Closing from Failed also clears the failed flag and the URL list.
        m_host->close();
        QTRY_COMPARE(m_host->state(), State::Stopped);
        QVERIFY(!m_host->failed());
        QVERIFY(m_host->urls().isEmpty());
    }

    // A machine whose only addresses are unknown to the list still serves: the panel says so and names
    // loopback, never the failure text.
    void noAddressShowsLoopbackWhileServing()
    {
        // An empty address list still serves: lanFound is false and the loopback URL stands in the
        // list, and lanFound returns to true after close.
        m_host->setAddressSource([] { return readyAddresses({}); });
        openAndWait(State::Serving);
        QVERIFY(m_server->isRunning());
        QCOMPARE(m_host->body(), Body::AddressList);
        QVERIFY(!m_host->lanFound());
        QVERIFY(!m_host->failed());
        QCOMPARE(m_host->urls(), QStringList { "http://127.0.0.1:" + QString::number(m_config.port) });
        QVERIFY(request(m_config.port, "POST /info HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n")
                    .startsWith("HTTP/1.1 200"));
        m_host->close();
        QTRY_COMPARE(m_host->state(), State::Stopped);
        QVERIFY(m_host->lanFound());
    }

    // A network on 10.x, fed through the real selection: announced, not reported as a failure.
    void tenNetworkIsAnnounced()
    {
        m_host->setAddressSource([] {
            // The real selection gets one interface that is up and running, with a 10.x address
            // and a link-local IPv6 address. Only the 10.x address ends up in the URLs.
            return readyAddresses(LocalAddresses::select(
                { LocalAddresses::Interface { QStringLiteral("eth0"),
                                              QNetworkInterface::IsUp | QNetworkInterface::IsRunning,
                                              { QStringLiteral("10.0.0.5"), QStringLiteral("fe80::1%2") } } }));
        });
        openAndWait(State::Serving);
        QCOMPARE(m_host->body(), Body::AddressList);
        QVERIFY(m_host->lanFound());
        QCOMPARE(m_host->urls(), QStringList { "http://10.0.0.5:" + QString::number(m_config.port) });
    }

    void backgroundKeepsServing()
    {
        openAndWait(State::Serving);
        const QStringList urls = m_host->urls();
        // Any runningChanged emission would mean the server was restarted.
        QSignalSpy restarts(m_server.get(), &InterconnectServer::runningChanged);
        int asked = 0;
        // The source is swapped after serving with one that counts calls, so reopening from the
        // background is shown not to ask for addresses again.
        m_host->setAddressSource([&asked] {
            ++asked;
            return readyAddresses({ "192.168.9.9" });
        });

        m_host->hideToBackground();
        QCOMPARE(m_host->state(), State::Background);
        QVERIFY(m_host->hidden());
        QVERIFY(m_server->isRunning());

        m_host->open();
        QCOMPARE(m_host->state(), State::Serving);
        QCOMPARE(m_host->urls(), urls);
        // Flushing posted events gives any deferred address request or restart the chance to run
        // before the assertions.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(asked, 0);
        QVERIFY(restarts.isEmpty());
        QVERIFY(m_server->isRunning());
    }

    void closeStops()
    {
        openAndWait(State::Serving);
        m_host->close();
        QTRY_COMPARE(m_host->state(), State::Stopped);
        QVERIFY(m_host->hidden());
        QVERIFY(!m_host->running());
        QVERIFY(m_host->urls().isEmpty());
        QVERIFY(!m_server->isRunning());
        // Opened again, it starts again.
        openAndWait(State::Serving);
        QVERIFY(m_server->isRunning());
    }

    void idleClose_data()
    {
        QTest::addColumn<int>("autoClose");
        QTest::addColumn<int>("idleMinutes");
        QTest::addColumn<bool>("closes");
        // Same boundary as the IdleClose rows: 16 idle minutes close a 15-minute setting, and
        // exactly 15 do not.
        QTest::newRow("16 of 15 minutes") << 15 << 16 << true;
        QTest::newRow("15 of 15 minutes") << 15 << 15 << false;
        QTest::newRow("never") << 0 << 24 * 60 << false;
    }

    void idleClose()
    {
        QFETCH(int, autoClose);
        QFETCH(int, idleMinutes);
        QFETCH(bool, closes);
        m_config.autoCloseMinutes = autoClose;
        // A short idle-check interval makes checks come quickly enough for QTRY to see them.
        m_host->setIdleCheckInterval(20);
        QDateTime now = QDateTime::currentDateTime();
        int checks = 0; // each idle check reads the clock
        m_host->setClock([&now, &checks] {
            ++checks;
            return now;
        });
        openAndWait(State::Serving);
        m_host->hideToBackground(); // the idle close works whether the panel is shown or not

        // The clock now reads exactly idleMinutes past the server's last activity. Resetting
        // checks makes the keep-open branch count only checks made after the jump.
        now = m_server->lastActivity().addSecs(idleMinutes * 60);
        checks = 0;
        if (closes) {
            QTRY_COMPARE(m_host->state(), State::Stopped);
            QVERIFY(!m_server->isRunning());
        } else {
            // Ten checks at this idle time without closing show the timer kept running and kept
            // choosing KeepOpen.
            QTRY_VERIFY(checks >= 10);
            QCOMPARE(m_host->state(), State::Background);
            QVERIFY(m_server->isRunning());
        }
    }

    void errorWhileServingKeepsTheAddresses()
    {
        m_config.password.clear(); // every code passes, so the request reaches the upgrade check
        openAndWait(State::Serving);
        QSignalSpy errors(m_server.get(), &InterconnectServer::errorOccurred);
        // Not an upgrade: refused, and published as an error of the server.
        const QByteArray answer = request(m_config.port, "GET /ws HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.constData());
        // The error signal may arrive after the response, so it is polled.
        QTRY_VERIFY(!errors.isEmpty());
        // A bad request of some client is no failure of a service that runs.
        QCOMPARE(m_host->state(), State::Serving);
        QCOMPARE(m_host->body(), Body::AddressList);
        QVERIFY(!m_host->failed());
        QVERIFY(m_server->isRunning());
        m_host->close();
        QTRY_COMPARE(m_host->state(), State::Stopped);
    }

    void stoppedFromElsewhere()
    {
        openAndWait(State::Serving);
        // The host must notice a stop it did not request and fall back to Stopped without close
        // being called.
        m_server->stop(); // a restart onto another data location
        QTRY_COMPARE(m_host->state(), State::Stopped);
    }

    void newPasswordAppliesToTheRunningServer()
    {
        // Stopped: nothing to apply, the next start takes it.
        m_config.password = QStringLiteral("111111");
        // While stopped, followConfig does not start the server; the new password is taken at the
        // next open.
        m_host->followConfig();
        QVERIFY(!m_server->isRunning());
        openAndWait(State::Serving);
        QCOMPARE(m_server->password(), QStringLiteral("111111"));

        m_config.password = QStringLiteral("654321");
        // While serving, followConfig pushes the password into the running server and keeps the
        // host in Serving.
        m_host->followConfig();
        QCOMPARE(m_server->password(), QStringLiteral("654321"));
        QCOMPARE(m_host->state(), State::Serving);
    }

    void remoteModeCannotOpen()
    {
        // Setting the remote flag before rebuilding the host makes available() false, and open is
        // then ignored.
        m_remote = true;
        makeHost();
        QVERIFY(!m_host->available());
        m_host->open();
        // Posted events are flushed so that a deferred start would show up before the state is
        // checked.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(m_host->state(), State::Stopped);
        QVERIFY(!m_server->isRunning());
    }

    void copyPutsTheAddressOnTheClipboard()
    {
        QSignalSpy toasts(m_host.get(), &InterconnectHost::toastRequested);
        // copyUrl puts the given text on the clipboard as is and requests exactly one toast.
        m_host->copyUrl(QStringLiteral("http://192.168.1.20:7780"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("http://192.168.1.20:7780"));
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.at(0).at(0).toString(), QStringLiteral("已复制到剪贴板"));
    }

    void domainBinding_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("bound") << true;
        QTest::newRow("failed") << false;
    }

    // The seam the domain binding fills: called after the bind with the plain addresses.
    void domainBinding()
    {
        QFETCH(bool, succeeds);
        m_config.ddnsDomain = QStringLiteral("home.example.com");
        m_config.ddnsAccessKey = QStringLiteral("key");
        m_config.ddnsAccessSecret = QStringLiteral("secret");
        QStringList boundAddresses;
        // The binder records the addresses it receives and returns a ready future or one holding
        // an exception. Success puts the domain URL with the server port first. Failure leaves the
        // address URLs alone and requests one toast.
        m_host->setDomainBinder([&](const InterconnectConfig&, const QStringList& addresses) {
            boundAddresses = addresses;
            if (succeeds)
                return QtFuture::makeReadyFuture();
            return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("refused")));
        });
        QSignalSpy toasts(m_host.get(), &InterconnectHost::toastRequested);
        openAndWait(State::Serving);
        QCOMPARE(boundAddresses, QStringList({ "192.168.1.20", "2001:db8::5" }));
        const QString port = QString::number(m_config.port);
        QStringList expected { "http://192.168.1.20:" + port, "http://[2001:db8::5]:" + port };
        if (succeeds) {
            expected.prepend("http://home.example.com:" + port);
            QVERIFY(toasts.isEmpty());
        } else {
            QCOMPARE(toasts.size(), 1);
            QCOMPARE(toasts.at(0).at(0).toString(), QStringLiteral("域名绑定失败"));
        }
        QCOMPARE(m_host->urls(), expected);
        QVERIFY(m_server->isRunning());

        // Requests naming the domain are answered, and follow the setting while serving; other names a web
        // site could point here are not.
        QCOMPARE(infoStatus("home.example.com"), QByteArray("HTTP/1.1 200 OK"));
        // A host name other than the configured domain is refused with 403.
        QCOMPARE(infoStatus("elsewhere.example.com"), QByteArray("HTTP/1.1 403 Forbidden"));
        m_config.ddnsDomain = QStringLiteral("elsewhere.example.com");
        // followConfig switches the accepted domain while serving. The new name is polled because
        // the change may apply asynchronously.
        m_host->followConfig();
        QTRY_COMPARE(infoStatus("elsewhere.example.com"), QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(infoStatus("home.example.com"), QByteArray("HTTP/1.1 403 Forbidden"));
    }

    void domainBindingThroughTheDnsApi_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("sent"); // Action and Type of each request, in order
        QTest::addColumn<bool>("bound");
        QTest::newRow("IPv4 and IPv6") << 200 << QStringList { "192.168.1.20", "2409:8a55:1:2::5" }
                                       << QStringList { "DeleteSubDomainRecords", "AddDomainRecord A",
                                                        "AddDomainRecord AAAA" }
                                       << true;
        QTest::newRow("no address") << 200 << QStringList() << QStringList { "DeleteSubDomainRecords" } << true;
        QTest::newRow("deletion refused")
            << 403 << QStringList { "192.168.1.20" } << QStringList { "DeleteSubDomainRecords" } << false;
    }

    // The binder start-up installs, against a stand-in for the DNS API that ZAVA_DNS_API points at.
    void domainBindingThroughTheDnsApi()
    {
        QFETCH(int, status);
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, sent);
        QFETCH(bool, bound);
        // Every request to the loopback server gets the row's status with the same JSON body.
        LoopbackHttpServer dnsApi([status](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response { status, R"({"RequestId":"1"})" };
        });
        // The variable is set only around the binding's construction and removed right after, so
        // later tests never see it.
        qputenv("ZAVA_DNS_API", dnsApi.address().toUtf8());
        DomainBinding binding(DomainBinding::apiEndpoint(QStringLiteral(ZAVA_DNS_API)));
        qunsetenv("ZAVA_DNS_API");
        m_host->setDomainBinder(InterconnectHost::domainBinder(binding));
        m_host->setAddressSource([addresses] { return readyAddresses(addresses); });
        m_config.ddnsProvider = QStringLiteral("aliyun");
        m_config.ddnsDomain = QStringLiteral("nas.example.com");
        m_config.ddnsAccessKey = QStringLiteral("LTAI-key");
        m_config.ddnsAccessSecret = QStringLiteral("secret-of-the-key");
        QSignalSpy toasts(m_host.get(), &InterconnectHost::toastRequested);

        openAndWait(State::Serving);
        QStringList actions;
        for (const LoopbackHttpServer::Request& request : dnsApi.requests()) {
            // Each request's query must split the domain into RR "nas" and DomainName
            // "example.com" and carry the key id, but never the secret.
            const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
            QCOMPARE(query.queryItemValue("RR"), QStringLiteral("nas"));
            QCOMPARE(query.queryItemValue("DomainName"), QStringLiteral("example.com"));
            QCOMPARE(query.queryItemValue("AccessKeyId"), QStringLiteral("LTAI-key"));
            QVERIFY(!request.target.contains("secret-of-the-key"));
            const QString type = query.queryItemValue("Type");
            // Each entry is the action plus its record type, for example "AddDomainRecord A". The
            // delete has no type. With two addresses the delete is followed by an A and an AAAA
            // record. With none only the delete is sent. A 403 on the delete stops everything
            // after it, and the binding fails.
            actions.append(query.queryItemValue("Action") + (type.isEmpty() ? QString() : " " + type));
        }
        QCOMPARE(actions, sent);

        const QString port = QString::number(m_config.port);
        // Without an address of its own the panel still names loopback, after the domain.
        const QStringList addressUrls = addresses.isEmpty() ? QStringList { "http://127.0.0.1:" + port }
                                                            : LocalAddresses::urls(addresses, int(m_config.port));
        if (bound) {
            QCOMPARE(m_host->urls(), QStringList("http://nas.example.com:" + port) + addressUrls);
            QVERIFY(toasts.isEmpty());
        } else {
            QCOMPARE(m_host->urls(), addressUrls);
            QCOMPARE(toasts.size(), 1);
            QCOMPARE(toasts.at(0).at(0).toString(), QStringLiteral("域名绑定失败"));
        }
        QCOMPARE(m_host->body(), Body::AddressList);
        QVERIFY(!m_host->failed());
        // The server keeps serving either way.
        QVERIFY(m_server->isRunning());
        QVERIFY(request(m_config.port, "POST /info HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n")
                    .startsWith("HTTP/1.1 200"));
    }
};

// The full GUI application is needed because copyUrl uses the clipboard.
QTEST_MAIN(TestInterconnectHost)
#include "TestInterconnectHost.moc"
