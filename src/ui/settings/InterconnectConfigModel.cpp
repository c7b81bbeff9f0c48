/*
 * Caches the InterconnectConfig read from the followed AppState. follow refreshes the cache
 * whenever the Setting changes, and save writes a config through the Setting and then refreshes at
 * once.
 */
#include "InterconnectConfigModel.h"

#include "app/DataLocation.h"

InterconnectConfigModel::InterconnectConfigModel(QObject* parent)
    : QObject(parent)
{
}

void InterconnectConfigModel::setAppState(AppState* state)
{
    if (!m_state.followSetting(state, this, [this] { follow(); }))
        return;
    follow();
    emit appStateChanged();
}

bool InterconnectConfigModel::remote() const
{
    return DataLocation::instance().isRemote();
}

QString InterconnectConfigModel::masked(const QString& secret)
{
    return secret.isEmpty() ? QString() : QStringLiteral("****");
}

void InterconnectConfigModel::follow()
{
    const InterconnectConfig config = InterconnectConfig::read(m_state);
    // Equal configs emit nothing, so views do not rebind on unrelated Setting changes.
    if (config == m_config)
        return;
    m_config = config;
    emit configChanged();
}

void InterconnectConfigModel::save(const InterconnectConfig& config)
{
    if (!m_state || !m_state->setting())
        return;
    config.save(m_state);
    // Re-reading right away makes config() show the saved values without waiting for the Setting
    // to report back.
    follow();
}
