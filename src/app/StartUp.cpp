#include "StartUp.h"

#include "AppInfo.h"
#include "Application.h"
#include "AuthCodeHolder.h"
#include "BackToQuit.h"
#include "BuildConfig.h"
#include "DataLocation.h"
#include "ErrorZone.h"
#include "InterconnectHost.h"
#include "NavigationService.h"
#include "Preferences.h"
#include "QmlRegistration.h"
#include "RemoteSession.h"
#include "RestartHost.h"
#include "SecureServing.h"
#include "ServiceRegistry.h"
#include "StartupProbe.h"
#include "Texts.h"
#include "data/AppException.h"
#include "data/LocalDatabase.h"
#include "files/AttachmentService.h"
#include "files/DataFolder.h"
#include "files/DataFolderLock.h"
#include "files/StagingFolder.h"
#include "net/client/RemoteFiles.h"
#include "net/client/RemoteLink.h"
#include "net/ddns/DomainBinding.h"
#include "net/server/InterconnectServer.h"
#include "net/transport/ApiClient.h"
#include "net/transport/CertificatePins.h"

#include <QDir>
#include <QFont>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(ZavaPlugin)

StartUp::StartUp(Application& app)
    : m_app(app)
{
}

StartUp::~StartUp()
{
    shutDown();
}

void StartUp::registerServices()
{
    AppInfo info = AppInfo::make();
    const QStringList arguments = QCoreApplication::arguments();
    DataLocation::instance().init(std::nullopt, [&arguments] { return DataLocation::commandLineAddress(arguments); });
    ServiceRegistry::add(std::make_shared<AppInfo>(info));

    // One running zava per data folder; the folder is its owner's alone.
    const QString folder = DataLocation::instance().localFolder();
    DataFolder::secure(folder, info.appName + QStringLiteral(".db"));
    m_folderLock = std::make_unique<DataFolderLock>(folder);
    if (!m_folderLock->tryLock()) {
        std::fprintf(stderr, "zava: %s\n", qPrintable(m_folderLock->error()));
        throw std::runtime_error("the data folder is in use");
    }
    StagingFolder::removeLeftovers(folder, { AttachmentService::downloadsFolder(), QDir::tempPath() });

    const PayloadCipher cipher(QString::fromLatin1(ZAVA_PAYLOAD_IV));
    const auto dataUri = [] { return DataLocation::instance().dataUri(); };
    const auto heldCode = [] { return ServiceRegistry::get<AuthCodeHolder>().code(); };
    auto& api = ServiceRegistry::add(std::make_shared<ApiClient>(dataUri, heldCode, cipher));

    auto& database = ServiceRegistry::add(
        std::make_shared<LocalDatabase>(QStringLiteral("zava"), [] { return DataLocation::instance().localFolder(); }));

    auto& attachments = ServiceRegistry::add(std::make_shared<AttachmentService>(
        [] { return DataLocation::instance().localFolder(); }, [] { return DataLocation::instance().isRemote(); },
        info.appName + QStringLiteral(".db")));

    InterconnectServer::Services server;
    server.database = &database;
    server.attachments = &attachments;
    server.dataDirectory = [] { return DataLocation::instance().localFolder(); };
    server.appName = info.appName;
    server.version = info.version;
    server.payloadIv = QString::fromLatin1(ZAVA_PAYLOAD_IV);
    auto& interconnect = ServiceRegistry::add(std::make_shared<InterconnectServer>(std::move(server)));

    // On another device's vault the attachments live there, behind its server.
    auto& remoteFiles = ServiceRegistry::emplace<RemoteFiles>(api);
    attachments.setRemoteUrl(
        [&api](const QStringList& segments) { return api.url(segments).toString(QUrl::FullyEncoded); });
    attachments.setRemoteRemove([&remoteFiles](const QString& vaultId, const QString& name, const QString& basePath) {
        return remoteFiles.remove(vaultId, name, basePath);
    });
    attachments.setRemoteUpload([&remoteFiles](const QString& vaultId, const QString& name, const QString& picked,
                                               const AttachmentService::Progress& progress) {
        return remoteFiles.upload(vaultId, name, picked, progress);
    });
    attachments.setRemoteFetch([&remoteFiles](const QString& location, const QString& target) {
        return remoteFiles.download(QUrl(location), target);
    });

    // The certificates of https devices the user accepted, kept with this device's preferences.
    CertificatePins::shared().setStorage(
        { [] { return Preferences::get(QStringLiteral("certificatePins"), Json::object()); },
          [](const Json& pins) { Preferences::set(QStringLiteral("certificatePins"), pins); } });

    auto& navigation = ServiceRegistry::emplace<NavigationService>();
    ErrorZone::setAuthErrorHandler([&navigation] { navigation.navigateTo(QStringLiteral("/login"), {}, true); });

    // The credential store is asked only when another device's vault is opened: started on our own vault, the
    // program does not wait on it (nor wake a keyring) for nothing.
    auto& authCode = ServiceRegistry::add(std::make_shared<AuthCodeHolder>(info.applicationId));
    if (DataLocation::instance().isRemote())
        authCode.loadStored();

    m_restartHost = std::make_unique<RestartHost>(database, navigation);
    m_restartHost->setServerStopper([&interconnect] {
        if (interconnect.isRunning())
            interconnect.stop();
    });
    // Started on another device's address, the live channel waits for the stored code.
    m_restartHost->setRemoteLink(RemoteLink::storeBranch(api, DataLocation::instance().nodeId()),
                                 authCode.afterLoad(RemoteLink::liveChannel(dataUri, heldCode, cipher, [] {
                                     ErrorZone::handle(std::make_exception_ptr(AppException::authError()));
                                 })));
    m_backToQuit = std::make_unique<BackToQuit>();
    QmlRegistration::registerShell(*m_restartHost, navigation, *m_backToQuit);
    auto& session
        = ServiceRegistry::add(std::make_shared<RemoteSession>(api, authCode, *m_restartHost, navigation, info));
    QmlRegistration::registerRemoteSession(session);

    // The window's "青梧互联" service reads the configuration of the records in use at each open.
    m_interconnect = std::make_unique<InterconnectHost>(
        interconnect, [host = m_restartHost.get()] { return InterconnectConfig::read(host->appState()); },
        [] { return DataLocation::instance().isRemote(); });
    QObject::connect(m_restartHost.get(), &RestartHost::appStateChanged, m_interconnect.get(),
                     &InterconnectHost::refreshMode);
    m_interconnect->followSettingOf(*m_restartHost);
    // Each open publishes the addresses under the user's domain when all four domain settings are filled in.
    auto& binding = ServiceRegistry::emplace<DomainBinding>(DomainBinding::apiEndpoint(QStringLiteral(ZAVA_DNS_API)));
    m_interconnect->setDomainBinder(InterconnectHost::domainBinder(binding));
    // "安全连接 (HTTPS)" of this device: TLS with the certificate of its data folder, named for this start.
    m_interconnect->setTlsSource([&interconnect](const InterconnectConfig& config, const QStringList& addresses) {
        return SecureServing::prepare(interconnect, SecureServing::enabled(), DataLocation::instance().localFolder(),
                                      addresses, config.bindsDomain() ? config.ddnsDomain : QString());
    });
    QmlRegistration::registerInterconnect(*m_interconnect);

    // An archive reads or replaces the database file: nothing may be pending or open on it.
    // After an import every follower must reload: the chain of Commits starts afresh.
    attachments.setArchiveGuard([host = m_restartHost.get(), &database](bool replacing) {
        host->flushPendingWrites();
        database.closeConnection();
        if (replacing)
            database.restartChain();
    });
    // Every client of the built-in server reloads at once, instead of showing the data that went until its
    // next change.
    attachments.setDataReplaced([&database] { database.announceReplaced(DataLocation::instance().nodeId()); });
}

namespace {

void nameTheApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("qingwu"));
    QCoreApplication::setApplicationName(QStringLiteral("zava"));
}

} // namespace

QString StartUp::localDatabaseFile()
{
    nameTheApplication();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/')
        + AppInfo::make().appName + QStringLiteral(".db");
}

bool StartUp::run()
{
    nameTheApplication();
    bool ok = false;
    ErrorZone::run([&] {
        registerServices();
        Texts::loadTranslations();
        Texts::installTranslator();
        Texts::installToolkitTranslations();
        QGuiApplication::setApplicationDisplayName(Texts::tr(ServiceRegistry::get<AppInfo>().displayName));
        QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));

        // Our own vault's records are read while the window is built; the first loads take them.
        if (!DataLocation::instance().isRemote())
            ServiceRegistry::get<LocalDatabase>().readAhead();
        m_engine = std::make_unique<QQmlApplicationEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(m_engine.get(), &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& w : warnings)
                ErrorZone::handleToolkitError(w.toString());
        });
        m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Zava/Main.qml")));
        if (m_engine->rootObjects().isEmpty())
            return;
        auto* window = qobject_cast<QQuickWindow*>(m_engine->rootObjects().constFirst());
        if (!window)
            return;
        window->setTitle(Texts::tr(ServiceRegistry::get<AppInfo>().displayName));
        window->setMinimumSize(QSize(750, 600));
        window->resize(1080, 800);
        StartupProbe::watchIfRequested(*window, *m_restartHost);
        window->show();
        ok = true;
    });
    return ok;
}

void StartUp::shutDown()
{
    if (m_restartHost)
        m_restartHost->flushPendingWrites();
    m_engine.reset();
    m_interconnect.reset();
    m_restartHost.reset();
    m_backToQuit.reset();
    ServiceRegistry::reset();
    m_folderLock.reset();
}
