/*
 * Tests how RemoteSession, CertificatePins, ApiClient and LiveUpdateClient handle devices that
 * serve https, using real ServerFixture servers on loopback. The certificate pins are stored in
 * Preferences under "certificatePins", and init clears all settings and sets that storage again,
 * so each test starts with no pins, no recent addresses and the local data address. An unpinned
 * certificate makes connect fail and emit certificateToTrust; trustCertificate then pins it and
 * finishes the connection through connectFinished. A pinned origin whose server presents another
 * key is refused with certificateChanged, while a certificate renewed over the same key keeps its
 * pin. The live update channel and plain http devices are checked against the same rules.
 */
#include "../net/server/ServerFixture.h"
#include "FutureWait.h"
#include "app/AppInfo.h"
#include "app/AuthCodeHolder.h"
#include "app/DataLocation.h"
#include "app/NavigationService.h"
#include "app/Preferences.h"
#include "app/RecentAddresses.h"
#include "app/RemoteSession.h"
#include "app/RestartHost.h"
#include "net/client/LiveUpdateClient.h"
#include "net/transport/ApiClient.h"
#include "net/transport/CertificatePins.h"

#include <QSettings>
#include <QSignalSpy>

// Connecting to a device that speaks https: the first connection asks the user about the certificate's
// fingerprint, an accepted one is pinned and reconnects without asking, and any other certificate is refused
// with both fingerprints named. Against real servers on loopback.
class TestSecureConnect : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<LocalDatabase> m_database;
    std::unique_ptr<NavigationService> m_navigation;
    std::unique_ptr<RestartHost> m_host;
    std::unique_ptr<AuthCodeHolder> m_code;
    std::unique_ptr<ApiClient> m_api;
    std::unique_ptr<RemoteSession> m_session;

    // Restarts on the local URI, leaving remote mode and pointing the data address back at the
    // local folder.
    void backToLocal() { m_host->restart(DataLocation::instance().localUri()); }
    // An address with no scheme, which connect has to probe to pick http or https.
    static QString bare(const ServerFixture& f) { return QStringLiteral("127.0.0.1:%1").arg(f.port()); }
    // The https form, which is the address the session asks about, pins and records.
    static QString secure(const ServerFixture& f) { return QStringLiteral("https://127.0.0.1:%1").arg(f.port()); }

private slots:
    void initTestCase()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
        QCoreApplication::setOrganizationName(QStringLiteral("qingwu"));
        QCoreApplication::setApplicationName(QStringLiteral("zava-test"));
        DataLocation::instance().setLocalFolder(m_dir.filePath(QStringLiteral("data")));
        DataLocation::instance().init(std::nullopt);
        const QString folder = DataLocation::instance().localFolder();
        m_database = std::make_unique<LocalDatabase>(QStringLiteral("zava"), [folder] { return folder; });
        m_navigation = std::make_unique<NavigationService>();
        m_host = std::make_unique<RestartHost>(*m_database, *m_navigation);
        m_code = std::make_unique<AuthCodeHolder>(QStringLiteral("com.qingwu.zava.test"));
        m_api = std::make_unique<ApiClient>([] { return DataLocation::instance().dataUri(); },
                                            [this] { return m_code->code(); });
        m_session = std::make_unique<RemoteSession>(*m_api, *m_code, *m_host, *m_navigation, AppInfo());
        // Pins are read and written through Preferences, so they persist in the same temporary
        // settings as the recent list.
        CertificatePins::shared().setStorage(
            { [] { return Preferences::get(QStringLiteral("certificatePins"), Json::object()); },
              [](const Json& pins) { Preferences::set(QStringLiteral("certificatePins"), pins); } });
    }

    void init()
    {
        // Clears every setting, pins included, not only the recent list.
        QSettings().clear();
        // Set again after the clear so the shared pins follow the emptied preferences and not what
        // an earlier test pinned.
        CertificatePins::shared().setStorage(
            { [] { return Preferences::get(QStringLiteral("certificatePins"), Json::object()); },
              [](const Json& pins) { Preferences::set(QStringLiteral("certificatePins"), pins); } });
        // Reloads the session's recent list from the now empty settings.
        m_session->loadRecent();
        backToLocal();
    }

    void firstConnectionAsksThenThePinHolds()
    {
        ServerFixture f;
        f.useTls();
        QVERIFY(f.start());
        QSignalSpy ask(m_session.get(), &RemoteSession::certificateToTrust);
        QSignalSpy toasts(m_session.get(), &RemoteSession::toastRequested);

        // A bare address: the device answers TLS, so https it is, and the user is asked first.
        const QFuture<bool> first = m_session->connect(bare(f));
        QVERIFY(waitFor(first));
        // The first connection returns false while the user has not answered; it is not an error,
        // so no toast appears.
        QVERIFY(!first.result());
        QCOMPARE(ask.size(), 1);
        // The question names the https address, although a bare address was typed.
        QCOMPARE(ask.at(0).at(0).toString(), secure(f));
        QCOMPARE(ask.at(0).at(1).toString(), f.identity->fingerprint);
        QVERIFY(toasts.isEmpty());
        QVERIFY(!m_session->remote());
        // Nothing is pinned or recorded before the user accepts.
        QVERIFY(CertificatePins::shared().pinned(secure(f)).isEmpty());
        QVERIFY(RecentAddresses::load().isEmpty());

        // Trusted: pinned, kept across a restart of the program (the preferences), recorded and opened.
        QSignalSpy finished(m_session.get(), &RemoteSession::connectFinished);
        // Accepts the exact fingerprint that was offered; the connection then carries on and
        // reports through connectFinished.
        m_session->trustCertificate(secure(f), ask.at(0).at(1).toString());
        QVERIFY(finished.wait(15000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(DataLocation::instance().dataUri(), secure(f));
        QCOMPARE(RecentAddresses::load(), QStringList { secure(f) });
        const Json stored = Preferences::get(QStringLiteral("certificatePins"))[secure(f).toStdString()];
        // A pin accepted in the prompt stores both the fingerprint and the public key hash in
        // base64.
        QVERIFY(stored["fingerprint"] == Json(f.identity->fingerprint.toStdString()));
        QVERIFY(stored["publicKey"] == Json(f.identity->spkiSha256.toBase64().toStdString()));

        // The remote vault is read through the pin, keyed with the https origin.
        const QFuture<ApiClient::Result> stat = m_api->post(QStringLiteral("/api/n1/vault/stat"), nullptr, true,
                                                            QString(), ApiClient::ResponseKind::Custom);
        QVERIFY(waitFor(stat));
        QVERIFY(failureOf(stat).isEmpty());

        // Reconnecting from the recent list asks nothing.
        backToLocal();
        const QFuture<bool> again = m_session->connectRecent(secure(f));
        QVERIFY(waitFor(again));
        QVERIFY(again.result());
        // Still one question in total: the pin let the reconnection through.
        QCOMPARE(ask.size(), 1);
    }

    void changedCertificateIsRefused()
    {
        auto first = std::make_unique<ServerFixture>();
        first->useTls();
        QVERIFY(first->start());
        // The port is kept so that a second server with another key can start on the same address.
        const quint16 port = first->port();
        const QString address = secure(*first);
        const QString trusted = first->identity->fingerprint;
        // Pinned directly by origin, without asking, to set up a trusted device.
        CertificatePins::shared().pin(CertificatePins::originOf(QUrl(address)), trusted);
        QVERIFY(waitFor(m_session->connect(address)));
        QCOMPARE(DataLocation::instance().dataUri(), address);
        backToLocal();
        // Destroying the fixture stops the first server and frees the port.
        first.reset();

        // Another device (another key) now answers on the same address.
        ServerFixture other;
        other.useTls();
        // Starts the second server on the freed port with a fresh identity.
        QVERIFY(waitFor(other.server->start(port, QStringLiteral("123456"))) && other.server->isRunning());
        QVERIFY(other.identity->fingerprint != trusted);
        QSignalSpy ask(m_session.get(), &RemoteSession::certificateToTrust);
        QSignalSpy changed(m_session.get(), &RemoteSession::certificateChanged);
        const QFuture<bool> refused = m_session->connectRecent(address);
        QVERIFY(waitFor(refused));
        QVERIFY(!refused.result());
        // A pinned origin with a new certificate is not asked about again; it is refused and
        // certificateChanged names the address, the pinned fingerprint and the presented one.
        QVERIFY(ask.isEmpty());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), address);
        QCOMPARE(changed.at(0).at(1).toString(), trusted);
        QCOMPARE(changed.at(0).at(2).toString(), other.identity->fingerprint);
        QVERIFY(!m_session->remote());
        QCOMPARE(CertificatePins::shared().pinned(address), trusted); // never replaced silently

        // A request of the store keyed to that device gets nothing either.
        const QFuture<ApiClient::Result> info
            = m_api->post(QStringLiteral("/info"), nullptr, true, address, ApiClient::ResponseKind::Plain);
        QVERIFY(waitFor(info));
        QVERIFY(!failureOf(info).isEmpty());

        // Forgetting the device from the recent list forgets its certificate: the next connection asks again.
        RecentAddresses::store({ address });
        m_session->loadRecent();
        m_session->removeRecent(address);
        QVERIFY(CertificatePins::shared().pinned(address).isEmpty());
        // Only the question is checked here: with the pin gone, the new server's fingerprint is
        // offered for trust.
        QVERIFY(waitFor(m_session->connect(address)));
        QCOMPARE(ask.size(), 1);
        QCOMPARE(ask.at(0).at(1).toString(), other.identity->fingerprint);
    }

    void renewedCertificateKeepsThePin_data()
    {
        // Chooses how the pin is first stored: through the prompt, or as a bare fingerprint string
        // in the preferences.
        QTest::addColumn<bool>("storedBare");
        // Accepted in the prompt, the pin holds the key; a pin kept as a bare fingerprint learns the key on the
        // first connection that presents exactly that certificate.
        QTest::newRow("accepted") << false;
        QTest::newRow("bare fingerprint") << true;
    }

    void renewedCertificateKeepsThePin()
    {
        QFETCH(bool, storedBare);
        ServerFixture f;
        f.useTls();
        QVERIFY(f.start());
        const quint16 port = f.port();
        const QString address = secure(f);
        const QString first = f.identity->fingerprint;
        QSignalSpy ask(m_session.get(), &RemoteSession::certificateToTrust);
        QSignalSpy changed(m_session.get(), &RemoteSession::certificateChanged);
        if (storedBare) {
            // Writes the pin as the old form, a plain fingerprint string for the address.
            Preferences::set(QStringLiteral("certificatePins"),
                             Json { { address.toStdString(), first.toStdString() } });
            // Set again so the shared pins read the value just written.
            CertificatePins::shared().setStorage(
                { [] { return Preferences::get(QStringLiteral("certificatePins"), Json::object()); },
                  [](const Json& pins) { Preferences::set(QStringLiteral("certificatePins"), pins); } });
            const QFuture<bool> connected = m_session->connect(address);
            QVERIFY(waitFor(connected));
            // A bare fingerprint pin matching the certificate lets the connection through without
            // a question.
            QVERIFY(connected.result());
        } else {
            QVERIFY(waitFor(m_session->connect(address)));
            QCOMPARE(ask.size(), 1);
            QSignalSpy finished(m_session.get(), &RemoteSession::connectFinished);
            m_session->trustCertificate(address, ask.at(0).at(1).toString());
            QVERIFY(finished.wait(15000));
            QVERIFY(finished.at(0).at(0).toBool());
        }
        QCOMPARE(DataLocation::instance().dataUri(), address);
        backToLocal();

        // The device's addresses changed: it renews its certificate over the same key and serves it.
        QVERIFY(waitFor(f.server->stop()));
        // Renews the identity with another address list; the fingerprint changes while the key
        // stays, as the comment above says.
        f.identity = DeviceCertificate::ensure(f.dataDirectory(), { QStringLiteral("192.168.1.77") });
        QVERIFY(f.identity->fingerprint != first);
        // The server must be given the new certificate and key before it starts again.
        f.server->setTls(InterconnectServer::Tls { f.identity->certificatePem, f.identity->privateKeyPem });
        QVERIFY(waitFor(f.server->start(port, QStringLiteral("123456"))) && f.server->isRunning());

        const QFuture<bool> again = m_session->connectRecent(address);
        QVERIFY(waitFor(again));
        QVERIFY(again.result());
        // In the accepted case the one question is the earlier prompt; renewal adds none, and
        // certificateChanged never fires.
        QCOMPARE(ask.size(), storedBare ? 0 : 1);
        QVERIFY(changed.isEmpty());
        QCOMPARE(DataLocation::instance().dataUri(), address);
        // The stored fingerprint is the renewed one, kept for the next start of the program.
        QCOMPARE(CertificatePins::shared().pinned(address), f.identity->fingerprint);
        const Json stored = Preferences::get(QStringLiteral("certificatePins"))[address.toStdString()];
        QVERIFY(stored["fingerprint"] == Json(f.identity->fingerprint.toStdString()));
        QVERIFY(stored["publicKey"] == Json(f.identity->spkiSha256.toBase64().toStdString()));

        // The live channel follows the same pin.
        auto opened = std::make_shared<int>(0);
        LiveUpdateClient::Callbacks callbacks;
        callbacks.onOpen = [opened] { ++*opened; };
        LiveUpdateClient live([address] { return address; }, [&f] { return f.code(); }, callbacks);
        live.start();
        // The live channel connects through the updated pin within ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(*opened, 1, 10000);
    }

    void liveChannelHoldsToThePin()
    {
        ServerFixture f;
        f.useTls();
        QVERIFY(f.start());
        const QString address = secure(f);
        // Builds a live client for the https address; the counter is returned with it because
        // onOpen only holds its own copy.
        auto follow = [&] {
            auto opened = std::make_shared<int>(0);
            LiveUpdateClient::Callbacks callbacks;
            callbacks.onOpen = [opened] { ++*opened; };
            auto client = std::make_unique<LiveUpdateClient>([address] { return address; }, [&f] { return f.code(); },
                                                             callbacks);
            return std::make_pair(std::move(client), opened);
        };
        {
            auto [client, opened] = follow();
            client->start();
            // Not pinned: the device's certificate is shown to no one and nothing opens.
            QTRY_VERIFY_WITH_TIMEOUT(!CertificatePins::shared().presented(address).isEmpty(), 10000);
            QCOMPARE(*opened, 0);
            QCOMPARE(f.server->liveClientCount(), 0);
        }
        // Pins the server's fingerprint for the address, so a new client is allowed to open.
        CertificatePins::shared().pin(address, f.identity->fingerprint);
        auto [client, opened] = follow();
        client->start();
        QTRY_COMPARE_WITH_TIMEOUT(*opened, 1, 10000);
        // QTRY_COMPARE waits until the server counts the new client.
        QTRY_COMPARE(f.server->liveClientCount(), 1);
    }

    void plainDevicesAreReachedAsBefore()
    {
        ServerFixture f;
        // Without useTls the fixture serves plain http.
        QVERIFY(f.start());
        QSignalSpy ask(m_session.get(), &RemoteSession::certificateToTrust);
        const QFuture<bool> connected = m_session->connect(bare(f));
        QVERIFY(waitFor(connected));
        QVERIFY(connected.result());
        // A bare address to a plain server becomes http with the port kept, and no certificate
        // question is raised.
        QCOMPARE(DataLocation::instance().dataUri(), QStringLiteral("http://127.0.0.1:%1").arg(f.port()));
        QVERIFY(ask.isEmpty());
    }

    void cleanupTestCase()
    {
        // Returns to local first, then releases the session before the host it refers to.
        backToLocal();
        m_session.reset();
        m_host.reset();
    }
};

// The moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestSecureConnect)
#include "TestSecureConnect.moc"
