/*
 * Backs the domain-binding section of the settings page. A fixed option table maps each stored
 * provider value to a translated display name for showing and picking. Each setter copies the
 * current InterconnectConfig, replaces one member and saves the copy through the base model, which
 * re-reads the config and emits configChanged when it differs.
 */
#include "DomainSettings.h"

#include "app/Texts.h"
#include "net/ddns/DomainBinding.h"

namespace {

// `name` is the untranslated label; `value` is exactly what ddnsProvider stores.
struct ProviderOption
{
    const char* name;
    const char* value;
};

// The DNS services the binding can talk to.
constexpr ProviderOption kProviderOptions[] = {
    { "阿里云", DomainBinding::kAliyun },
};

} // namespace

DomainSettings::DomainSettings(QObject* parent)
    : InterconnectConfigModel(parent)
{
}

QString DomainSettings::providerName() const
{
    for (const ProviderOption& option : kProviderOptions) {
        // The first option whose value equals the stored text gives the name; the table has one
        // option.
        if (config().ddnsProvider == QLatin1String(option.value))
            return Texts::tr(QString::fromUtf8(option.name));
    }
    // A stored value no option has, including an empty one, is returned as stored.
    return config().ddnsProvider;
}

QVariantList DomainSettings::providerOptions()
{
    QVariantList options;
    for (const ProviderOption& option : kProviderOptions) {
        // The value goes out unchanged, so the picker hands setProvider back the same text the
        // comparison above expects.
        options.push_back(QVariantMap { { QStringLiteral("name"), Texts::tr(QString::fromUtf8(option.name)) },
                                        { QStringLiteral("value"), QString::fromLatin1(option.value) } });
    }
    return options;
}

void DomainSettings::setProvider(const QString& value)
{
    change(&InterconnectConfig::ddnsProvider, value);
}

void DomainSettings::setAccessKey(const QString& text)
{
    change(&InterconnectConfig::ddnsAccessKey, text);
}

void DomainSettings::setAccessSecret(const QString& text)
{
    change(&InterconnectConfig::ddnsAccessSecret, text);
}

void DomainSettings::setDomain(const QString& text)
{
    change(&InterconnectConfig::ddnsDomain, text);
}

// The pointer to member lets all four setters share one copy, change and save path. save ignores
// the change until the Setting is loaded.
void DomainSettings::change(QString InterconnectConfig::*field, const QString& text)
{
    InterconnectConfig changed = config();
    changed.*field = text;
    save(changed);
}
