#pragma once

#include "IdleClose.h"
#include "InterconnectConfig.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

class DomainBinding;
class InterconnectServer;
class QTimer;
class RestartHost;

// The "青梧互联" service as the window shows it: opens and closes the built-in server, holds the state of the
// panel over the window (starting, the addresses, the failure text) and closes the server after the idle time.
// One per window; it lives from one restart to the next, like the window.
class InterconnectHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(Body body READ body NOTIFY bodyChanged)
    Q_PROPERTY(bool hidden READ hidden NOTIFY hiddenChanged)
    Q_PROPERTY(bool starting READ starting NOTIFY startingChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
    Q_PROPERTY(QStringList urls READ urls NOTIFY urlsChanged)
    // False when no LAN address was found: urls then holds the loopback address alone.
    Q_PROPERTY(bool lanFound READ lanFound NOTIFY lanFoundChanged)
    // Why the start failed, naming the port; empty while not failed.
    Q_PROPERTY(QString failureText READ failureText NOTIFY failureTextChanged)
    // The SHA-256 of the certificate the server speaks TLS with ("3F2A 9C01 …"); empty while it serves plain http.
    Q_PROPERTY(QString fingerprint READ fingerprint NOTIFY fingerprintChanged)
    // False in remote mode: the server exists only while the program works on its own data.
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    // Different wrong login codes the server refused since it started: someone guessing when it grows.
    Q_PROPERTY(qint64 refusedCodes READ refusedCodes NOTIFY refusedCodesChanged)

public:
    enum class State { Stopped, Starting, Serving, Failed, Background };
    Q_ENUM(State)
    // What the panel shows: the starting line, the addresses with their buttons, or the failure text.
    enum class Body { StartingLine, AddressList, FailureText };
    Q_ENUM(Body)

    static constexpr int kIdleCheckMs = 60 * 1000;

    using ConfigSource = std::function<InterconnectConfig()>;
    using AddressSource = std::function<QFuture<QStringList>()>;
    // Points the configured domain at the addresses; fails with the reason. Installed by the domain binding.
    using DomainBinder = std::function<QFuture<void>(const InterconnectConfig& config, const QStringList& addresses)>;
    // Readies the server's TLS for a start with these addresses: the certificate's fingerprint, or an empty text
    // for plain http. Throws when the certificate cannot be made.
    using TlsSource = std::function<QString(const InterconnectConfig& config, const QStringList& addresses)>;

    // `config` is read at each open; `remote` tells whether the program works on another device's data.
    InterconnectHost(InterconnectServer& server, ConfigSource config, std::function<bool()> remote,
                     QObject* parent = nullptr);
    ~InterconnectHost() override;

    // The binder that publishes the addresses through `binding` with the configuration's domain fields.
    static DomainBinder domainBinder(DomainBinding& binding);

    // The machine's addresses by default (LocalAddresses::list).
    void setAddressSource(AddressSource source);
    void setDomainBinder(DomainBinder binder);
    // Without one the server serves plain http.
    void setTlsSource(TlsSource source);
    // Tests shorten the idle check and bring their own clock.
    void setIdleCheckInterval(int ms);
    void setClock(std::function<QDateTime()> clock);

    State state() const;
    Body body() const;
    bool hidden() const { return m_hidden; }
    bool starting() const { return m_starting; }
    bool running() const { return m_running; }
    bool failed() const { return m_failed; }
    const QStringList& urls() const { return m_urls; }
    bool lanFound() const { return m_lanFound; }
    const QString& failureText() const { return m_failureText; }
    const QString& fingerprint() const { return m_fingerprint; }
    bool available() const { return m_available; }
    qint64 refusedCodes() const;

    // Starts the server with the current configuration and shows the panel; while the server runs, shows the
    // panel again. Nothing in remote mode.
    Q_INVOKABLE void open();
    // "关闭服务" and the idle close: stops the server and hides the panel.
    Q_INVOKABLE void close();
    // "后台运行": hides the panel, the server keeps running.
    Q_INVOKABLE void hideToBackground();
    // A copy button of the panel: the address on the clipboard, and a toast that says so.
    Q_INVOKABLE void copyUrl(const QString& url);

    // After a restart: the data location may have changed mode.
    void refreshMode();
    // The configuration changed: a running server takes the new login password at once.
    void followConfig();
    // Calls followConfig() whenever the Setting of the records in use changes while the service runs.
    void followSettingOf(RestartHost& restartHost);

signals:
    void stateChanged();
    void bodyChanged();
    void hiddenChanged();
    void startingChanged();
    void runningChanged();
    void failedChanged();
    void urlsChanged();
    void lanFoundChanged();
    void failureTextChanged();
    void availableChanged();
    void refusedCodesChanged();
    void fingerprintChanged();
    void toastRequested(const QString& message);

private:
    struct Flags
    {
        bool hidden = true;
        bool starting = false;
        bool running = false;
        bool failed = false;
    };

    void apply(const Flags& flags);
    void setUrls(const QStringList& urls);
    void setLanFound(bool found);
    void setFailureText(const QString& text);
    void setFingerprint(const QString& fingerprint);
    QString failureTextOf(int port) const;
    void startServer(quint64 session, const InterconnectConfig& config, const QStringList& addresses);
    void bindDomain(quint64 session, const InterconnectConfig& config, const QStringList& addresses);
    void startServing(quint64 session, const InterconnectConfig& config);
    void checkIdle();
    // Back to Stopped: no timer, no subscription, every flag reset. Continuations of an earlier open end.
    void reset();

    InterconnectServer& m_server;
    ConfigSource m_config;
    std::function<bool()> m_remote;
    AddressSource m_addresses;
    DomainBinder m_bindDomain;
    TlsSource m_tls;
    std::function<QDateTime()> m_clock;
    QTimer* m_idleTimer;
    std::optional<IdleClose> m_idleClose;
    QMetaObject::Connection m_errorSubscription;
    quint64 m_session = 0;
    bool m_closing = false;

    bool m_hidden = true;
    bool m_starting = false;
    bool m_running = false;
    bool m_failed = false;
    QStringList m_urls;
    bool m_lanFound = true;
    QString m_failureText;
    QString m_fingerprint;
    bool m_available = true;
};
