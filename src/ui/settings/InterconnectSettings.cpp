#include "InterconnectSettings.h"

#include "app/DataLocation.h"
#include "app/Texts.h"
#include "data/Setting.h"

namespace {

struct AutoCloseOption
{
    const char* name;
    int minutes;
};

constexpr AutoCloseOption kAutoCloseOptions[] = {
    { "从不", 0 }, { "15分钟", 15 }, { "30分钟", 30 }, { "45分钟", 45 }, { "1小时", 60 },
};

} // namespace

InterconnectSettings::InterconnectSettings(QObject* parent)
    : QObject(parent)
{
}

void InterconnectSettings::setAppState(AppState* state)
{
    const bool changed = m_state.set(state, this, [this](AppState* s) {
        connect(s, &AppState::recordsChanged, this, [this](const ReplicaChange& change) {
            if (change.kind == ReplicaChange::Reloaded || change.collection == QLatin1String(Setting::kTypeName))
                follow();
        });
    });
    if (!changed)
        return;
    follow();
    emit appStateChanged();
}

void InterconnectSettings::follow()
{
    const InterconnectConfig config = InterconnectConfig::read(m_state);
    if (config == m_config)
        return;
    m_config = config;
    emit configChanged();
}

void InterconnectSettings::save(const InterconnectConfig& config)
{
    if (!m_state || !m_state->setting())
        return;
    config.save(m_state);
    follow();
}

bool InterconnectSettings::remote() const
{
    return DataLocation::instance().isRemote();
}

QString InterconnectSettings::remoteAddress() const
{
    return DataLocation::instance().dataUri();
}

QString InterconnectSettings::passwordShown() const
{
    return m_config.password.isEmpty() ? QString() : QStringLiteral("****");
}

QString InterconnectSettings::autoCloseName() const
{
    for (const AutoCloseOption& option : kAutoCloseOptions) {
        if (option.minutes == m_config.autoCloseMinutes)
            return Texts::tr(QString::fromUtf8(option.name));
    }
    return QString::number(m_config.autoCloseMinutes);
}

QVariantList InterconnectSettings::autoCloseOptions()
{
    QVariantList options;
    for (const AutoCloseOption& option : kAutoCloseOptions) {
        options.push_back(QVariantMap { { QStringLiteral("name"), Texts::tr(QString::fromUtf8(option.name)) },
                                        { QStringLiteral("value"), option.minutes } });
    }
    return options;
}

bool InterconnectSettings::setPortText(const QString& text)
{
    bool ok = false;
    const qint64 port = text.toLongLong(&ok, 10);
    if (!ok)
        return false;
    InterconnectConfig config = m_config;
    config.port = port;
    save(config);
    return true;
}

void InterconnectSettings::setPassword(const QString& password)
{
    InterconnectConfig config = m_config;
    config.password = password;
    save(config);
}

void InterconnectSettings::setAutoCloseMinutes(int minutes)
{
    InterconnectConfig config = m_config;
    config.autoCloseMinutes = minutes;
    save(config);
}
