/*
 * Backs the server section of the settings page. Port, password and idle-close minutes are each
 * changed by copying the config, setting one field and saving the copy through the base model. The
 * HTTPS switch instead goes to SecureServing and has its own signal. A table of minutes gives the
 * picker its translated names.
 */
#include "InterconnectSettings.h"

#include "app/DataLocation.h"
#include "app/SecureServing.h"
#include "app/Texts.h"

namespace {

struct AutoCloseOption
{
    const char* name;
    int minutes;
};

// Listed in the order the picker shows them; `minutes` is the value stored in autoCloseMinutes.
constexpr AutoCloseOption kAutoCloseOptions[] = {
    { "从不", 0 }, { "15分钟", 15 }, { "30分钟", 30 }, { "45分钟", 45 }, { "1小时", 60 },
};

} // namespace

InterconnectSettings::InterconnectSettings(QObject* parent)
    : InterconnectConfigModel(parent)
{
}

QString InterconnectSettings::remoteAddress() const
{
    return DataLocation::instance().dataUri();
}

QString InterconnectSettings::passwordShown() const
{
    return masked(config().password);
}

QString InterconnectSettings::autoCloseName() const
{
    for (const AutoCloseOption& option : kAutoCloseOptions) {
        if (option.minutes == config().autoCloseMinutes)
            return Texts::tr(QString::fromUtf8(option.name));
    }
    // A stored value the table lacks, such as 20, is shown as the plain number "20".
    return QString::number(config().autoCloseMinutes);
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
    // Parses in base 10: "8080" gives 8080, while "" or "80a" fail and leave the config unchanged.
    // The number is stored as parsed.
    const qint64 port = text.toLongLong(&ok, 10);
    if (!ok)
        return false;
    InterconnectConfig changed = config();
    changed.port = port;
    save(changed);
    // True means the text parsed, even when save dropped the change because the Setting was not
    // loaded yet.
    return true;
}

void InterconnectSettings::setPassword(const QString& password)
{
    InterconnectConfig changed = config();
    changed.password = password;
    save(changed);
}

void InterconnectSettings::setAutoCloseMinutes(int minutes)
{
    InterconnectConfig changed = config();
    changed.autoCloseMinutes = minutes;
    save(changed);
}

bool InterconnectSettings::secure() const
{
    return SecureServing::enabled();
}

void InterconnectSettings::setSecure(bool on)
{
    // An unchanged value returns early, so secureChanged fires only on a real switch.
    if (on == secure())
        return;
    SecureServing::setEnabled(on);
    emit secureChanged();
}
