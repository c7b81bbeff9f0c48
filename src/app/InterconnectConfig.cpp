/*
 * Copies the server and domain fields between a Setting record and InterconnectConfig in both
 * directions. read and save add the AppState lookup and fall back to a default Setting, or to
 * doing nothing, when there is none.
 */
#include "InterconnectConfig.h"

#include "AppState.h"
#include "data/Setting.h"

InterconnectConfig InterconnectConfig::fromSetting(const Setting& setting)
{
    InterconnectConfig config;
    config.port = setting.serverPort;
    config.password = setting.serverPassword;
    // serverAutoClose is narrowed to int here and widened back implicitly in copyTo.
    config.autoCloseMinutes = static_cast<int>(setting.serverAutoClose);
    config.ddnsProvider = setting.ddnsProvider;
    config.ddnsDomain = setting.ddnsDomain;
    config.ddnsAccessKey = setting.ddnsAccessKey;
    config.ddnsAccessSecret = setting.ddnsAccessSecret;
    return config;
}

void InterconnectConfig::copyTo(Setting& setting) const
{
    setting.serverPort = port;
    setting.serverPassword = password;
    setting.serverAutoClose = autoCloseMinutes;
    setting.ddnsProvider = ddnsProvider;
    setting.ddnsDomain = ddnsDomain;
    setting.ddnsAccessKey = ddnsAccessKey;
    setting.ddnsAccessSecret = ddnsAccessSecret;
}

InterconnectConfig InterconnectConfig::read(const AppState* state)
{
    const auto setting = state ? state->setting() : nullptr;
    // A null state and a state without a Setting both give the values of a default-constructed
    // Setting.
    return fromSetting(setting ? *setting : Setting());
}

void InterconnectConfig::save(AppState* state) const
{
    const auto setting = state ? state->setting() : nullptr;
    if (!setting)
        return;
    copyTo(*setting);
    // The Setting is updated in place and then written back through the replica.
    state->replica().put(setting);
}

bool InterconnectConfig::bindsDomain() const
{
    return !ddnsProvider.isEmpty() && !ddnsDomain.isEmpty() && !ddnsAccessKey.isEmpty() && !ddnsAccessSecret.isEmpty();
}
