#pragma once

#include "BuildConfig.h"
#include "QmlHarness.h"
#include "app/AppState.h"
#include "app/BackToQuit.h"
#include "app/DataLocation.h"
#include "app/InterconnectHost.h"
#include "app/NavigationService.h"
#include "app/QmlRegistration.h"
#include "app/RestartHost.h"
#include "app/ServiceRegistry.h"
#include "data/LocalDatabase.h"
#include "files/AttachmentService.h"
#include "net/server/InterconnectServer.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

// The program's services over a fresh data folder, and its main window loaded from the real QML, for tests
// that drive whole screens. One per test process: QML singletons are registered once.
class AppFixture
{
public:
    AppFixture()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
        DataLocation::instance().setLocalFolder(m_dir.filePath(QStringLiteral("data")));
        DataLocation::instance().init(std::nullopt);
        const QString folder = DataLocation::instance().localFolder();
        ServiceRegistry::reset();
        m_db = &ServiceRegistry::emplace<LocalDatabase>(QStringLiteral("zava"), [folder] { return folder; });
        auto& attachments = ServiceRegistry::add(std::make_shared<AttachmentService>([folder] { return folder; },
                                                                 [remote = m_remoteAttachments] { return *remote; }));
        m_navigation = &ServiceRegistry::emplace<NavigationService>();
        m_host = std::make_unique<RestartHost>(*m_db, *m_navigation);
        m_back = std::make_unique<BackToQuit>();
        QmlRegistration::registerShell(*m_host, *m_navigation, *m_back);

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
        QObject::connect(m_host.get(), &RestartHost::appStateChanged, m_interconnect.get(),
                         &InterconnectHost::refreshMode);
        QmlRegistration::registerInterconnect(*m_interconnect);
    }

    ~AppFixture()
    {
        m_qml.reset();
        m_interconnect.reset();
        m_host.reset();
        ServiceRegistry::reset();
    }

    // Loads the main window at the given size and waits for the first load of the records.
    QQuickWindow* start(const QSize& size)
    {
        m_qml = std::make_unique<QmlHarness>();
        QQuickWindow* window = m_qml->load("import Zava\nMain {}", size);
        if (!window)
            return nullptr;
        QElapsedTimer waited;
        waited.start();
        while (!appState()->initialized() && waited.elapsed() < 10000)
            QTest::qWait(10);
        QTest::qWait(50);
        return window;
    }

    void resize(const QSize& size)
    {
        m_qml->window()->resize(size);
        QTest::qWait(50);
    }

    // The attachment service takes its remote branches, as on another device's vault; the records stay local.
    void setRemoteAttachments(bool remote) { *m_remoteAttachments = remote; }

    QmlHarness& qml() { return *m_qml; }
    AppState* appState() { return m_host->appState(); }
    RestartHost& host() { return *m_host; }
    NavigationService& navigation() { return *m_navigation; }
    LocalDatabase& database() { return *m_db; }
    InterconnectServer& server() { return *m_server; }
    InterconnectHost& interconnect() { return *m_interconnect; }

    // Saves a PNG of the window when ZAVA_SCREENSHOTS names a folder.
    void shoot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("ZAVA_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QTest::qWait(300); // let transitions settle
        m_qml->grab(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<bool> m_remoteAttachments = std::make_shared<bool>(false);
    LocalDatabase* m_db = nullptr;
    NavigationService* m_navigation = nullptr;
    std::unique_ptr<RestartHost> m_host;
    std::unique_ptr<BackToQuit> m_back;
    InterconnectServer* m_server = nullptr;
    std::unique_ptr<InterconnectHost> m_interconnect;
    std::unique_ptr<QmlHarness> m_qml;
};
