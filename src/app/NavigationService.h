#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// The two navigators: the root one of the whole window and the content one of the vault screen's detail pane
// (present only while the window is wide enough). The route rules live here; the QML navigators carry out
// what they are told.
class NavigationService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int keyGeneration READ keyGeneration NOTIFY keysRenewed)
    Q_PROPERTY(bool contentPresent READ contentPresent NOTIFY contentPresentChanged)

public:
    // The page a route shows and how it comes in.
    struct Route
    {
        QString page; // "login", "vaultScreen", "entry", "settings", "health"
        bool framed = false; // shown inside the main frame, which waits for the first load
        bool animated = true;
    };

    static Route route(const QString& name, const QVariantMap& arguments, bool root);

    using QObject::QObject;

    // Opens `name`: pushed over the root navigator when the content navigator is wanted but absent, else
    // opened on the chosen navigator, replacing every route it holds (or, with the argument "over" true on the
    // content navigator, pushed over its pages). The login page, when shown already, is
    // left as it is.
    Q_INVOKABLE void navigateTo(const QString& name, const QVariantMap& arguments = {}, bool root = false);
    // The route a navigator starts with ("/").
    Q_INVOKABLE QVariantMap initialRoute(bool root) const;

    // Both navigators start afresh: after a restart with a new data address.
    void renewKeys();
    int keyGeneration() const { return m_keyGeneration; }

    bool contentPresent() const { return m_contentPresent; }
    Q_INVOKABLE void setContentPresent(bool present);

signals:
    // To the navigator named by `root`: show `page` with `arguments`; replaceAll drops every other route.
    void openRequested(bool root, const QString& page, bool framed, const QVariantMap& arguments, bool replaceAll,
                       bool animated);
    void keysRenewed();
    void contentPresentChanged();

private:
    int m_keyGeneration = 0;
    bool m_loginShown = false; // the root navigator shows the login page alone
    bool m_contentPresent = false;
};
