#include "NavigationService.h"

NavigationService::Route NavigationService::route(const QString& name, const QVariantMap& arguments, bool root)
{
    if (root) {
        if (name == QLatin1String("/login"))
            return { QStringLiteral("login"), false, false };
        if (name == QLatin1String("/vault"))
            return { QStringLiteral("entry"), true, true };
        if (name == QLatin1String("/setting"))
            return { QStringLiteral("settings"), true, true };
        if (name == QLatin1String("/health"))
            return { QStringLiteral("health"), true, true };
        return { QStringLiteral("vaultScreen"), true, true };
    }
    const bool animated = arguments.value(QStringLiteral("animate"), true).toBool();
    if (name == QLatin1String("/setting"))
        return { QStringLiteral("settings"), false, animated };
    if (name == QLatin1String("/health"))
        return { QStringLiteral("health"), false, animated };
    return { QStringLiteral("entry"), false, animated };
}

void NavigationService::navigateTo(const QString& name, const QVariantMap& arguments, bool root)
{
    if (!root && !m_contentPresent) {
        const Route r = route(name, arguments, true);
        m_loginShown = false;
        emit openRequested(true, r.page, r.framed, arguments, false, r.animated);
        return;
    }
    const Route r = route(name, arguments, root);
    if (root) {
        const bool login = r.page == QLatin1String("login");
        // Every refused call asks for the login (the live channel every 5 seconds): the sheet already up stays,
        // with what the user is typing into it.
        if (login && m_loginShown)
            return;
        m_loginShown = login;
    }
    // A page opened from another one of the detail pane (an entry from the health report) goes over it, so
    // that going back returns there.
    const bool over = !root && arguments.value(QStringLiteral("over")).toBool();
    emit openRequested(root, r.page, r.framed, arguments, !over, r.animated);
}

QVariantMap NavigationService::initialRoute(bool root) const
{
    const Route r = route(QStringLiteral("/"), {}, root);
    return { { QStringLiteral("page"), r.page }, { QStringLiteral("framed"), r.framed } };
}

void NavigationService::renewKeys()
{
    ++m_keyGeneration;
    m_loginShown = false;
    emit keysRenewed();
}

void NavigationService::setContentPresent(bool present)
{
    if (m_contentPresent == present)
        return;
    m_contentPresent = present;
    emit contentPresentChanged();
}
