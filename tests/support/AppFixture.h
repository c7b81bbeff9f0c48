/*
 * Builds the program's services over a temporary folder and registers them in ServiceRegistry in
 * the order start-up does, then ties the API client, remote session and interconnect server to the
 * restart host and navigation. The API client and the live channel read the data address from the
 * DataLocation singleton and the code from the AuthCodeHolder on each call, so a test's changes
 * reach the next request. start() loads the QML main window over these services. The destructor
 * drops the window first, then the hosts, then clears the registry and returns DataLocation to its
 * local address, since both are shared by the whole process.
 */
#pragma once

#include "BuildConfig.h"
#include "MemoryCredentials.h"
#include "QmlHarness.h"
#include "app/AppInfo.h"
#include "app/AppState.h"
#include "app/AuthCodeHolder.h"
#include "app/BackToQuit.h"
#include "app/DataLocation.h"
#include "app/ErrorZone.h"
#include "app/InterconnectHost.h"
#include "app/NavigationService.h"
#include "app/QmlRegistration.h"
#include "app/RemoteSession.h"
#include "app/RestartHost.h"
#include "app/ServiceRegistry.h"
#include "data/LocalDatabase.h"
#include "files/AttachmentService.h"
#include "net/client/RemoteLink.h"
#include "net/server/InterconnectServer.h"
#include "net/transport/ApiClient.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

// The program's services over a fresh data folder, wired as start-up wires them, and its main window loaded
// from the real QML, for tests that drive whole screens. One per test process: QML singletons are registered
// once.
class AppFixture
{
public:
    struct Options
    {
        // An empty optional means no address was given at start.
        std::optional<QString> startAddress; // as given with --uri
        QString storedCode; // in the credential store before the start
        // Passed to the credential store as readDelayMs, so its reads are delayed.
        int credentialReadDelayMs = 0;
    };

    AppFixture()
        : AppFixture(Options())
    {
    }

    explicit AppFixture(const Options& options)
    {
        // User-scope settings are written inside the temporary folder rather than the real
        // configuration.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
        DataLocation::instance().setLocalFolder(m_dir.filePath(QStringLiteral("data")));
        // The local folder is set first; init then takes the start address, if there is one.
        DataLocation::instance().init(options.startAddress);
        const QString folder = DataLocation::instance().localFolder();
        // Cleared first, so services from an earlier fixture in the same process do not linger.
        ServiceRegistry::reset();
        m_db = &ServiceRegistry::emplace<LocalDatabase>(QStringLiteral("zava"), [folder] { return folder; });
        auto& attachments = ServiceRegistry::add(std::make_shared<AttachmentService>(
            [folder] { return folder; },
            [remote = m_remoteAttachments] { return *remote || DataLocation::instance().isRemote(); }));
        m_navigation = &ServiceRegistry::emplace<NavigationService>();
        m_host = std::make_unique<RestartHost>(*m_db, *m_navigation);
        m_back = std::make_unique<BackToQuit>();
        QmlRegistration::registerShell(*m_host, *m_navigation, *m_back);

        // The remote client, as start-up wires it; the credential store is one of the test's own.
        const auto dataUri = [] { return DataLocation::instance().dataUri(); };
        // The stored code goes in before the holder is made, under the holder's credential name.
        if (!options.storedCode.isEmpty())
            m_credentials->values.insert(QString::fromLatin1(AuthCodeHolder::kCredentialName), options.storedCode);
        m_credentials->readDelayMs = options.credentialReadDelayMs;
        m_authCode = &ServiceRegistry::add(std::make_shared<AuthCodeHolder>(MemoryCredentials::of(m_credentials)));
        // A stored code is loaded only when the data location is remote.
        if (DataLocation::instance().isRemote())
            m_authCode->loadStored();
        const auto heldCode = [code = m_authCode] { return code->code(); };
        const PayloadCipher cipher(QString::fromLatin1(ZAVA_PAYLOAD_IV));
        m_api = &ServiceRegistry::add(std::make_shared<ApiClient>(dataUri, heldCode, cipher));
        NavigationService* navigation = m_navigation;
        // An auth error navigates to the login route. The destructor clears this handler, since it
        // holds a raw pointer to navigation and the registry reset ends navigation's life.
        ErrorZone::setAuthErrorHandler([navigation] { navigation->navigateTo(QStringLiteral("/login"), {}, true); });
        // The live channel reports a refused auth code through ErrorZone as
        // AppException::authError.
        m_host->setRemoteLink(RemoteLink::storeBranch(*m_api, DataLocation::instance().nodeId()),
                              m_authCode->afterLoad(RemoteLink::liveChannel(dataUri, heldCode, cipher, [] {
                                  ErrorZone::handle(std::make_exception_ptr(AppException::authError()));
                              })));
        // Pending writes are flushed before the database connection closes; the chain is restarted
        // only when replacing is true.
        attachments.setArchiveGuard([host = m_host.get(), db = m_db](bool replacing) {
            host->flushPendingWrites();
            db->closeConnection();
            if (replacing)
                db->restartChain();
        });
        attachments.setDataReplaced([db = m_db] { db->announceReplaced(DataLocation::instance().nodeId()); });
        m_session = &ServiceRegistry::add(
            std::make_shared<RemoteSession>(*m_api, *m_authCode, *m_host, *m_navigation, AppInfo::make()));
        QmlRegistration::registerRemoteSession(*m_session);

        InterconnectServer::Services services;
        services.database = m_db;
        services.attachments = &attachments;
        services.dataDirectory = [folder] { return folder; };
        services.appName = QStringLiteral("zava");
        services.version = QStringLiteral("1.0");
        services.payloadIv = QString::fromLatin1(ZAVA_PAYLOAD_IV);
        m_server = &ServiceRegistry::add(std::make_shared<InterconnectServer>(services));
        m_interconnect = std::make_unique<InterconnectHost>(
            *m_server, [this] { return InterconnectConfig::read(m_host->appState()); },
            [] { return DataLocation::instance().isRemote(); });
        // Each change of app state makes the interconnect host recheck its mode.
        QObject::connect(m_host.get(), &RestartHost::appStateChanged, m_interconnect.get(),
                         &InterconnectHost::refreshMode);
        m_interconnect->followSettingOf(*m_host);
        QmlRegistration::registerInterconnect(*m_interconnect);
    }

    ~AppFixture()
    {
        // The QML goes first, since it uses the services below.
        m_qml.reset();
        m_interconnect.reset();
        m_host.reset();
        ErrorZone::setAuthErrorHandler({});
        ServiceRegistry::reset();
        // Back to the local address, so the next fixture starts from local mode.
        DataLocation::instance().init(DataLocation::instance().localUri());
    }

    // Loads the main window at the given size and, unless told not to, waits for the first load of the records.
    QQuickWindow* start(const QSize& size, bool waitForLoad = true)
    {
        m_qml = std::make_unique<QmlHarness>();
        // Reads ahead only for local data, as the program does at start.
        if (!DataLocation::instance().isRemote())
            m_db->readAhead(); // as the program starts
        QQuickWindow* window = m_qml->load("import Zava\nMain {}", size);
        // nullptr when the QML fails to load.
        if (!window)
            return nullptr;
        if (waitForLoad)
            QTest::qWaitFor([this] { return appState()->initialized(); }, 10000);
        m_qml->settle();
        return window;
    }

    void resize(const QSize& size)
    {
        m_qml->window()->resize(size);
        m_qml->settle();
    }

    // The attachment service takes its remote branches, as on another device's vault; the records stay local.
    void setRemoteAttachments(bool remote) { *m_remoteAttachments = remote; }

    QmlHarness& qml() { return *m_qml; }
    AppState* appState() { return m_host->appState(); }
    RestartHost& host() { return *m_host; }
    NavigationService& navigation() { return *m_navigation; }
    LocalDatabase& database() { return *m_db; }
    RemoteSession& session() { return *m_session; }
    AuthCodeHolder& authCode() { return *m_authCode; }
    MemoryCredentials& credentials() { return *m_credentials; }
    ApiClient& api() { return *m_api; }
    InterconnectServer& server() { return *m_server; }
    InterconnectHost& interconnect() { return *m_interconnect; }

    // Saves a PNG of the window when ZAVA_SCREENSHOTS names a folder.
    void shoot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("ZAVA_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        m_qml->settle();
        m_qml->grab(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private:
    // Declared first, so it is destroyed last and the folder outlives every service that uses it.
    QTemporaryDir m_dir;
    // Shared with the attachment service's lambda, which reads it on each call.
    std::shared_ptr<bool> m_remoteAttachments = std::make_shared<bool>(false);
    // This and the other raw service pointers below refer to services registered in
    // ServiceRegistry; they stay valid until its reset in the destructor.
    LocalDatabase* m_db = nullptr;
    NavigationService* m_navigation = nullptr;
    std::unique_ptr<RestartHost> m_host;
    std::unique_ptr<BackToQuit> m_back;
    std::shared_ptr<MemoryCredentials> m_credentials = std::make_shared<MemoryCredentials>();
    AuthCodeHolder* m_authCode = nullptr;
    ApiClient* m_api = nullptr;
    RemoteSession* m_session = nullptr;
    InterconnectServer* m_server = nullptr;
    std::unique_ptr<InterconnectHost> m_interconnect;
    std::unique_ptr<QmlHarness> m_qml;
};
