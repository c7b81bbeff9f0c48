#pragma once

#include "AppStateLink.h"
#include "app/InterconnectConfig.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The InterconnectConfig of the AppState in use, kept up to date with the Setting record, and its save
// action: what the settings sections of the server and of the domain binding edit, each change stored at once.
class InterconnectConfigModel : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(AppState* appState READ appState WRITE setAppState NOTIFY appStateChanged)
    Q_PROPERTY(bool remote READ remote NOTIFY appStateChanged)

public:
    explicit InterconnectConfigModel(QObject* parent = nullptr);

    AppState* appState() const { return m_state; }
    void setAppState(AppState* state);

    // On another device's vault: the server and the domain binding are this device's alone.
    bool remote() const;

    const InterconnectConfig& config() const { return m_config; }

    // How a secret setting is shown: "****" when it is set, never the text itself.
    static QString masked(const QString& secret);

signals:
    void appStateChanged();
    void configChanged();

protected:
    // Stores the configuration into the Setting; nothing happens before the Setting is loaded.
    void save(const InterconnectConfig& config);

private:
    void follow();

    AppStateLink m_state;
    InterconnectConfig m_config;
};
