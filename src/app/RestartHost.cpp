#include "RestartHost.h"

#include "DataLocation.h"
#include "NavigationService.h"
#include "data/LocalDatabase.h"

#include <QCoreApplication>

RestartHost::RestartHost(LocalDatabase& database, NavigationService& navigation, QObject* parent)
    : QObject(parent)
    , m_database(database)
    , m_navigation(navigation)
{
    // A delayed write must not be lost to the end of the process.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &RestartHost::flushPendingWrites);
}

RestartHost::~RestartHost()
{
    flushPendingWrites();
}

std::unique_ptr<AppState> RestartHost::makeAppState()
{
    const DataLocation& location = DataLocation::instance();
    return std::make_unique<AppState>(
        StoreCall(m_database, location.nodeId(), location.isRemote(), m_remoteBranch, m_liveChannel));
}

AppState* RestartHost::appState()
{
    if (!m_appState)
        m_appState = makeAppState(); // created when first read
    return m_appState.get();
}

void RestartHost::flushPendingWrites()
{
    if (m_appState)
        m_appState->replica().flushPendingWrites();
}

void RestartHost::restart(const QString& uri)
{
    const bool newAddress = !uri.isEmpty();
    if (newAddress) {
        if (m_stopServer)
            m_stopServer();
        DataLocation::instance().init(uri);
    }
    flushPendingWrites();
    std::unique_ptr<AppState> previous = std::move(m_appState);
    m_appState = makeAppState();
    // The navigators start afresh only now that the new state is in place: the pages they open at once would
    // otherwise be built for the previous state and thrown away with it.
    if (newAddress)
        m_navigation.renewKeys();
    emit appStateChanged();
    // The screens may still hold the previous state until they have rebuilt.
    if (previous)
        previous.release()->deleteLater();
}
