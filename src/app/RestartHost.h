#pragma once

#include "AppState.h"

#include <QObject>
#include <functional>

class LocalDatabase;
class NavigationService;

// The root of the screen tree. A restart replaces the AppState (and with it the Replica), so that every
// screen below is built anew against the current data address.
class RestartHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AppState* appState READ appState NOTIFY appStateChanged)

public:
    RestartHost(LocalDatabase& database, NavigationService& navigation, QObject* parent = nullptr);
    ~RestartHost() override;

    AppState* appState();

    // `uri` empty: keep the data address and the navigators. Otherwise both navigators start afresh, the
    // built-in server stops, and the data address becomes `uri`.
    Q_INVOKABLE void restart(const QString& uri = QString());

    // Stops the built-in server if it runs; installed by the server.
    void setServerStopper(std::function<void()> stop) { m_stopServer = std::move(stop); }

    // How a Replica reaches another device's vault; installed by the remote client.
    void setRemoteLink(StoreCall::RemoteBranch branch, StoreCall::LiveChannel live)
    {
        m_remoteBranch = std::move(branch);
        m_liveChannel = std::move(live);
    }

    // Writes what the screens changed but the Replica has not stored yet.
    void flushPendingWrites();

signals:
    void appStateChanged();

private:
    std::unique_ptr<AppState> makeAppState();

    LocalDatabase& m_database;
    NavigationService& m_navigation;
    std::function<void()> m_stopServer;
    StoreCall::RemoteBranch m_remoteBranch;
    StoreCall::LiveChannel m_liveChannel;
    std::unique_ptr<AppState> m_appState;
};
