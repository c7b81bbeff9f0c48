#include "BuildConfig.h"
#include "ScratchVault.h"
#include "app/InterconnectHost.h"
#include "net/server/InterconnectServer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPromise>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using State = InterconnectHost::State;
using Body = InterconnectHost::Body;

namespace {

// A port nobody listens on right now.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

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
        m_host = std::make_unique<InterconnectHost>(
            *m_server, [this] { return m_config; }, [this] { return m_remote; });
        m_host->setAddressSource([] { return readyAddresses({ "192.168.1.20", "2001:db8::5" }); });
    }

    void openAndWait(State expected)
    {
        m_host->open();
        QTRY_COMPARE(m_host->state(), expected);
    }

private slots:
    void init()
    {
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
        m_host.reset();
        m_server.reset();
        m_vault.reset();
    }

    void openStartsAndServes()
    {
        QCOMPARE(m_host->state(), State::Stopped);
        QPromise<QStringList> addresses;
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
        QTest::newRow("port taken") << true << 0;
        QTest::newRow("port 70000") << false << 70000;
    }

    void bindFailure()
    {
        QFETCH(bool, portTaken);
        QFETCH(int, port);
        QTcpServer other;
        if (portTaken) {
            QVERIFY(other.listen(QHostAddress::Any, 0));
            m_config.port = other.serverPort();
        } else {
            m_config.port = port;
        }
        openAndWait(State::Failed);
        QVERIFY(m_host->failed());
        QCOMPARE(m_host->body(), Body::FailureText);
        QVERIFY(!m_server->isRunning());

        m_host->close();
        QTRY_COMPARE(m_host->state(), State::Stopped);
        QVERIFY(!m_host->failed());
        QVERIFY(m_host->urls().isEmpty());
    }

    void noAddressShowsTheFailureTextWhileServing()
    {
        m_host->setAddressSource([] { return readyAddresses({}); });
        openAndWait(State::Serving);
        QVERIFY(m_server->isRunning());
        QCOMPARE(m_host->body(), Body::FailureText);
    }

    void backgroundKeepsServing()
    {
        openAndWait(State::Serving);
        const QStringList urls = m_host->urls();
        QSignalSpy restarts(m_server.get(), &InterconnectServer::runningChanged);
        int asked = 0;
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
        QTest::qWait(50);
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
        m_host->setIdleCheckInterval(20);
        QDateTime now = QDateTime::currentDateTime();
        m_host->setClock([&now] { return now; });
        openAndWait(State::Serving);
        m_host->hideToBackground(); // the idle close works whether the panel is shown or not

        now = m_server->lastActivity().addSecs(idleMinutes * 60);
        if (closes) {
            QTRY_COMPARE(m_host->state(), State::Stopped);
            QVERIFY(!m_server->isRunning());
        } else {
            QTest::qWait(200); // ten checks
            QCOMPARE(m_host->state(), State::Background);
            QVERIFY(m_server->isRunning());
        }
    }

    void errorWhileServingShowsTheFailureText()
    {
        m_config.password.clear(); // every code passes, so the request reaches the upgrade check
        openAndWait(State::Serving);
        QSignalSpy errors(m_server.get(), &InterconnectServer::errorOccurred);
        // Not an upgrade: refused, and published as an error of the server.
        const QByteArray answer = request(m_config.port, "GET /ws HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.constData());
        QTRY_VERIFY(!errors.isEmpty());
        QCOMPARE(m_host->state(), State::Failed);
        QCOMPARE(m_host->body(), Body::FailureText);
        QVERIFY(m_server->isRunning());
        m_host->close();
        QTRY_COMPARE(m_host->state(), State::Stopped);
    }

    void stoppedFromElsewhere()
    {
        openAndWait(State::Serving);
        m_server->stop(); // a restart onto another data location
        QTRY_COMPARE(m_host->state(), State::Stopped);
    }

    void changedSettingWaitsForTheNextStart()
    {
        openAndWait(State::Serving);
        const QString started = m_config.password;
        m_config.password = QStringLiteral("654321");
        m_host->hideToBackground();
        m_host->open();
        QCOMPARE(m_server->password(), started);
        m_host->close();
        QTRY_COMPARE(m_host->state(), State::Stopped);
        openAndWait(State::Serving);
        QCOMPARE(m_server->password(), QStringLiteral("654321"));
    }

    void remoteModeCannotOpen()
    {
        m_remote = true;
        makeHost();
        QVERIFY(!m_host->available());
        m_host->open();
        QTest::qWait(50);
        QCOMPARE(m_host->state(), State::Stopped);
        QVERIFY(!m_server->isRunning());
    }

    void copyPutsTheAddressOnTheClipboard()
    {
        QSignalSpy toasts(m_host.get(), &InterconnectHost::toastRequested);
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
    }
};

QTEST_MAIN(TestInterconnectHost)
#include "TestInterconnectHost.moc"
