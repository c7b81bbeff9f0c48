#include "../net/server/ServerFixture.h"
#include "AppFixture.h"
#include "data/Replica.h"
#include "data/VaultSeed.h"
#include "net/transport/CertificatePins.h"

#include <QTest>

// The program started on another device's address (zava --uri http://…), with the auth code of an earlier
// session in the credential store. The store answers half a second after the start, as a real one answers
// late: the live channel must wait for the code rather than knock with none. Each case is one start of the
// program, so ctest runs each in a process of its own.
class TestRemoteStart : public QObject
{
    Q_OBJECT

    std::unique_ptr<ServerFixture> m_device;
    std::unique_ptr<AppFixture> m_app;
    QString m_entryId;

    QObject* popup(const char* name) { return m_app->qml().find<QObject>(QString::fromLatin1(name)); }
    bool shown(const char* name)
    {
        QObject* sheet = popup(name);
        return sheet && sheet->property("opened").toBool();
    }
    bool loginShown() { return shown("loginSheet"); }

    // A device with one entry of its own, speaking https with its own certificate when asked to.
    bool startDevice(bool tls = false)
    {
        m_device = std::make_unique<ServerFixture>();
        if (tls)
            m_device->useTls();
        if (!m_device->start())
            return false;
        Replica replica(StoreCall(*m_device->database, QStringLiteral("device"), false));
        if (!waitFor(replica.start()))
            return false;
        const VaultSeed seed = VaultSeed::make();
        for (const Category& category : seed.categories)
            replica.put(std::make_shared<Category>(category));
        replica.put(std::make_shared<Setting>(seed.setting));
        auto entry = std::make_shared<Vault>(Vault::create(QStringLiteral("设备上的条目")));
        m_entryId = entry->id;
        replica.put(entry);
        replica.flushPendingWrites();
        return true;
    }

    void startProgram(const QString& storedCode, bool onTheDevice = true)
    {
        static bool started = false;
        if (started)
            QSKIP("one start per process");
        started = true;
        AppFixture::Options options;
        if (onTheDevice)
            options.startAddress = m_device->base(QStringLiteral("127.0.0.1"));
        options.storedCode = storedCode;
        options.credentialReadDelayMs = 500;
        m_app = std::make_unique<AppFixture>(options);
    }

private slots:
    void init() { QVERIFY(startDevice()); }

    void storedCodeOpensTheRemoteVault()
    {
        startProgram(m_device->code());
        QVERIFY(m_app->start(QSize(1080, 800)));
        QVERIFY(DataLocation::instance().isRemote());
        QTRY_VERIFY(m_app->appState()->replica().find<Vault>(m_entryId));
        QCOMPARE(m_app->appState()->replica().find<Vault>(m_entryId)->title, QStringLiteral("设备上的条目"));
        QCOMPARE(m_app->authCode().code(), m_device->code());
        QVERIFY(!loginShown());
        QVERIFY(m_app->appState()->online());
        QQuickItem* disconnect = m_app->qml().findInScene(QStringLiteral("disconnectButton"));
        QVERIFY(disconnect && disconnect->isVisible());
    }

    void refusedCodeOpensTheLoginPage()
    {
        startProgram(AuthCode::of(QStringLiteral("an older password")));
        // The remote start waits for an open that never comes.
        QVERIFY(m_app->start(QSize(1080, 800), false));
        QTRY_VERIFY_WITH_TIMEOUT(loginShown(), 10000);
        QVERIFY(!m_app->appState()->replica().find<Vault>(m_entryId));
        // The stored code stays until a login replaces it.
        QCOMPARE(m_app->credentials().values.value(QStringLiteral("authCode")),
                 AuthCode::of(QStringLiteral("an older password")));
    }

    // Started on its own vault the program leaves the credential store alone; connecting reads the code kept
    // from the last login and opens the device's vault with it, without the login page.
    void localStartReadsTheCodeOnConnect()
    {
        startProgram(m_device->code(), false);
        QVERIFY(m_app->start(QSize(1080, 800)));
        QVERIFY(!DataLocation::instance().isRemote());
        QCOMPARE(m_app->credentials().reads, 0);

        const QFuture<bool> connected = m_app->session().connect(m_device->base(QStringLiteral("127.0.0.1")));
        QVERIFY(waitFor(connected));
        QVERIFY(connected.result());
        QCOMPARE(m_app->credentials().reads, 1);
        QVERIFY(DataLocation::instance().isRemote());
        QTRY_VERIFY(m_app->appState()->replica().find<Vault>(m_entryId));
        QCOMPARE(m_app->authCode().code(), m_device->code());
        QVERIFY(!loginShown());
    }

    // Started on an https device whose certificate was never accepted: the window asks about its fingerprint
    // (nothing else would: the connect dialog is not open), and trusting it opens the vault through the pin.
    void unknownCertificateIsAskedAtStart()
    {
        QVERIFY(startDevice(true));
        startProgram(m_device->code());
        QVERIFY(m_app->start(QSize(1080, 800), false));
        QTRY_VERIFY_WITH_TIMEOUT(shown("certificatePrompt"), 10000);
        QCOMPARE(popup("certificateFingerprint")->property("text").toString(), m_device->identity->fingerprint);
        QCOMPARE(popup("certificateAddress")->property("text").toString(), m_device->base(QStringLiteral("127.0.0.1")));
        QVERIFY(!m_app->appState()->replica().find<Vault>(m_entryId));
        m_app->shoot(QStringLiteral("remote-start-certificate"));

        QVERIFY(QMetaObject::invokeMethod(popup("certificatePrompt"), "confirm"));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->appState()->replica().find<Vault>(m_entryId), 15000);
        QCOMPARE(CertificatePins::shared().pinned(m_device->base(QStringLiteral("127.0.0.1"))),
                 m_device->identity->fingerprint);
        QTRY_VERIFY(m_app->appState()->online());
        QVERIFY(!shown("certificatePrompt"));
    }

    // The accepted certificate was another one: refused with both fingerprints named, and nothing opens.
    void changedCertificateIsRefusedAtStart()
    {
        QVERIFY(startDevice(true));
        const QString address = m_device->base(QStringLiteral("127.0.0.1"));
        const QString other = QStringLiteral("AAAA ").repeated(15) + QStringLiteral("AAAA");
        CertificatePins::shared().pin(CertificatePins::originOf(QUrl(address)), other);
        startProgram(m_device->code());
        QVERIFY(m_app->start(QSize(1080, 800), false));
        QTRY_VERIFY_WITH_TIMEOUT(shown("certificateChanged"), 10000);
        const QString text = popup("certificateChangedText")->property("text").toString();
        QVERIFY2(text.contains(address), qPrintable(text));
        QVERIFY(!shown("certificatePrompt"));
        QVERIFY(!m_app->appState()->replica().find<Vault>(m_entryId));
        QCOMPARE(CertificatePins::shared().pinned(address), other);
        m_app->shoot(QStringLiteral("remote-start-certificate-changed"));
    }

    void cleanup()
    {
        m_app.reset();
        m_device.reset();
    }
};

QTEST_MAIN(TestRemoteStart)
#include "TestRemoteStart.moc"
