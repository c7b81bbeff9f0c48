/*
 * Exposes the list preferences (group view and sort order) from the followed AppState's Setting,
 * together with the About texts from the registered AppInfo and actions to open its web addresses.
 * Getters read cached copies that follow refreshes. Setters change the Setting record and put it
 * into the replica; the cache changes only when follow runs again.
 */
#include "SettingsModel.h"

#include "app/AppInfo.h"
#include "app/ServiceRegistry.h"
#include "app/Texts.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

// `name` is the untranslated picker label; `value` is what Setting::orderType stores.
struct OrderOption
{
    const char* name;
    const char* value;
};

// In the order the picker lists them.
constexpr OrderOption kOrderOptions[] = {
    { "标题", "title" },
    { "创建时间", "createdAt" },
    { "更新时间", "updatedAt" },
};

// Looked up in the ServiceRegistry on every call instead of being held.
const AppInfo& info()
{
    return ServiceRegistry::get<AppInfo>();
}

void openAddress(const QString& address)
{
    const QUrl url(address);
    // An invalid or empty address, such as an unset feedback URL, opens nothing.
    if (url.isValid() && !url.isEmpty())
        QDesktopServices::openUrl(url);
}

} // namespace

SettingsModel::SettingsModel(QObject* parent)
    : QObject(parent)
{
    // Fills the cache from a default Setting before any AppState is set.
    follow();
}

void SettingsModel::setAppState(AppState* state)
{
    if (!m_state.followSetting(state, this, [this] { follow(); }))
        return;
    follow();
    emit appStateChanged();
}

// Only a change of the two fields matters here.
void SettingsModel::follow()
{
    // A default-constructed Setting supplies the values while there is no state or no loaded
    // Setting.
    const Setting defaults;
    const auto setting = m_state ? m_state->setting() : nullptr;
    const bool groupView = setting ? setting->groupView : defaults.groupView;
    const QString orderType = setting ? setting->orderType : defaults.orderType;
    if (groupView == m_groupView && orderType == m_orderType)
        return;
    m_groupView = groupView;
    m_orderType = orderType;
    emit settingChanged();
}

bool SettingsModel::groupView() const
{
    return m_groupView;
}

void SettingsModel::setGroupView(bool on)
{
    const auto setting = m_state ? m_state->setting() : nullptr;
    // Does nothing without a loaded Setting, and skips the write when the value is already stored.
    if (!setting || setting->groupView == on)
        return;
    setting->groupView = on;
    // The record is changed where setting() points, then handed to the replica's put to be stored.
    m_state->replica().put(setting);
}

QString SettingsModel::orderType() const
{
    return m_orderType;
}

void SettingsModel::setOrderType(const QString& value)
{
    const auto setting = m_state ? m_state->setting() : nullptr;
    if (!setting || setting->orderType == value)
        return;
    setting->orderType = value;
    m_state->replica().put(setting);
}

QString SettingsModel::orderName() const
{
    return orderName(m_orderType);
}

QString SettingsModel::orderName(const QString& value)
{
    // Matches the stored value against the table. A value the table lacks gives an empty name, not
    // the value itself.
    for (const OrderOption& option : kOrderOptions) {
        if (value == QLatin1String(option.value))
            return Texts::tr(QString::fromUtf8(option.name));
    }
    return {};
}

QVariantList SettingsModel::orderOptions()
{
    QVariantList options;
    for (const OrderOption& option : kOrderOptions) {
        options.push_back(QVariantMap { { QStringLiteral("name"), Texts::tr(QString::fromUtf8(option.name)) },
                                        { QStringLiteral("value"), QString::fromLatin1(option.value) } });
    }
    return options;
}

QString SettingsModel::aboutTitle() const
{
    // The display name follows "关于" directly; a translation brings its own space.
    return Texts::tr(QStringLiteral("关于")) + Texts::tr(info().displayName);
}

QString SettingsModel::version() const
{
    return info().version;
}

QString SettingsModel::filingNumber() const
{
    return info().filingNumber;
}

QString SettingsModel::webSite() const
{
    return info().webSite;
}

QString SettingsModel::feedbackUrl() const
{
    return info().feedbackUrl;
}

void SettingsModel::openWebSite() const
{
    // Goes through openAddress, so an empty or invalid address does nothing.
    openAddress(info().webSite);
}

void SettingsModel::openFeedback() const
{
    openAddress(info().feedbackUrl);
}
