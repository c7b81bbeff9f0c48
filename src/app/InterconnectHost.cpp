/*
 * Drives the built-in server through open/close cycles for the panel. open() advances a session
 * counter, shows Starting and runs an asynchronous chain: the address source, startServer (TLS,
 * then the server start), an optional domain binding, and startServing, which arms the idle timer.
 * Every continuation compares its captured session with m_session and stops if reset() or a newer
 * open has advanced it. The four flags change only through apply(), which emits each changed
 * property plus the derived state and body. close() and a server stopped from elsewhere both end
 * in reset().
 */
#include "InterconnectHost.h"

#include "AppState.h"
#include "RestartHost.h"
#include "Texts.h"
#include "data/Setting.h"
#include "net/ddns/DomainBinding.h"
#include "net/server/InterconnectServer.h"
#include "net/server/LocalAddresses.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <limits>

InterconnectHost::InterconnectHost(InterconnectServer& server, ConfigSource config, std::function<bool()> remote,
                                   QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_config(std::move(config))
    , m_remote(std::move(remote))
    , m_addresses(&LocalAddresses::list)
    , m_clock([] { return QDateTime::currentDateTime(); })
    , m_idleTimer(new QTimer(this))
{
    m_idleTimer->setInterval(kIdleCheckMs);
    connect(m_idleTimer, &QTimer::timeout, this, &InterconnectHost::checkIdle);
    // Whoever stops the server (a restart, the end of the program) ends this service too.
    connect(&m_server, &InterconnectServer::runningChanged, this, [this](bool serverRunning) {
        // While m_starting is set, a stop reported by the server leaves the pending open alone;
        // only a served or failed service is reset.
        if (!serverRunning && m_running && !m_starting)
            reset();
    });
    connect(&m_server, &InterconnectServer::refusedCodesChanged, this, &InterconnectHost::refusedCodesChanged);
    // m_remote is called right away, so it must be set; refreshMode() recomputes the same value
    // later.
    m_available = !m_remote();
}

qint64 InterconnectHost::refusedCodes() const
{
    return m_server.refusedCodeCount();
}

InterconnectHost::~InterconnectHost() = default;

InterconnectHost::DomainBinder InterconnectHost::domainBinder(DomainBinding& binding)
{
    // The binder keeps a reference to binding, so binding must outlive every call.
    return [&binding](const InterconnectConfig& config, const QStringList& addresses) {
        return binding.bindDomain(config.ddnsAccessKey, config.ddnsAccessSecret, config.ddnsDomain, config.ddnsProvider,
                                  addresses);
    };
}

void InterconnectHost::setAddressSource(AddressSource source)
{
    m_addresses = std::move(source);
}

void InterconnectHost::setDomainBinder(DomainBinder binder)
{
    m_bindDomain = std::move(binder);
}

void InterconnectHost::setTlsSource(TlsSource source)
{
    m_tls = std::move(source);
}

void InterconnectHost::setFingerprint(const QString& fingerprint)
{
    if (fingerprint == m_fingerprint)
        return;
    m_fingerprint = fingerprint;
    emit fingerprintChanged();
}

void InterconnectHost::setIdleCheckInterval(int ms)
{
    m_idleTimer->setInterval(ms);
}

void InterconnectHost::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

InterconnectHost::State InterconnectHost::state() const
{
    // Priority is Stopped, then Background, Starting, Failed; for example, a hidden service that
    // failed still reports Background.
    if (!m_running)
        return State::Stopped;
    if (m_hidden)
        return State::Background;
    if (m_starting)
        return State::Starting;
    return m_failed ? State::Failed : State::Serving;
}

InterconnectHost::Body InterconnectHost::body() const
{
    if (m_starting)
        return Body::StartingLine;
    // A server that runs is never reported as failed: with no address of its own it still names loopback.
    return m_failed ? Body::FailureText : Body::AddressList;
}

void InterconnectHost::apply(const Flags& flags)
{
    // State and body derive from the flags, so both are captured before the change and compared
    // after; each signal fires only for a value that actually changed.
    const State oldState = state();
    const Body oldBody = body();
    const Flags old { m_hidden, m_starting, m_running, m_failed };
    m_hidden = flags.hidden;
    m_starting = flags.starting;
    m_running = flags.running;
    m_failed = flags.failed;
    if (old.hidden != m_hidden)
        emit hiddenChanged();
    if (old.starting != m_starting)
        emit startingChanged();
    if (old.running != m_running)
        emit runningChanged();
    if (old.failed != m_failed)
        emit failedChanged();
    if (oldState != state())
        emit stateChanged();
    if (oldBody != body())
        emit bodyChanged();
}

void InterconnectHost::setUrls(const QStringList& urls)
{
    if (urls == m_urls)
        return;
    const Body oldBody = body();
    m_urls = urls;
    emit urlsChanged();
    if (oldBody != body())
        emit bodyChanged();
}

void InterconnectHost::open()
{
    if (!m_available)
        return;
    // Already running: a hidden panel is shown again, and nothing is started a second time.
    if (m_running) {
        if (m_hidden)
            apply({ false, m_starting, m_running, m_failed });
        return;
    }
    // This number tags every continuation of this open; reset() increments it to orphan them.
    const quint64 session = ++m_session;
    apply({ false, true, true, false });
    // Subscribed before the start: an error published while nobody listens is lost.
    // Only a start that bound nothing fails the service; a bad request while serving is the client's
    // fault and is on the console already.
    m_errorSubscription = connect(&m_server, &InterconnectServer::errorOccurred, this, [this] {
        if (m_running && !m_server.isRunning()) {
            // The text names the server's own port and the kind of start failure it recorded.
            setFailureText(failureTextOf(m_server.port()));
            apply({ m_hidden, m_starting, m_running, true });
        }
    });
    // The configuration is read once per open; later edits reach a running server only through
    // followConfig().
    const InterconnectConfig config = m_config();
    // A fresh IdleClose for each open picks up the current auto-close minutes and the injected
    // clock.
    m_idleClose.emplace(config.autoCloseMinutes, m_clock);
    m_addresses()
        .then(this, [this, session, config](const QStringList& addresses) { startServer(session, config, addresses); })
        .onFailed(this, [this, session, config] {
            // Without the list there is nothing to announce, yet the server still starts.
            startServer(session, config, {});
        });
}

void InterconnectHost::startServer(quint64 session, const InterconnectConfig& config, const QStringList& addresses)
{
    // A stale session (closed or reopened meanwhile) discards the addresses and starts nothing.
    if (session != m_session)
        return;
    // A stored port beyond what an int holds cannot be bound either; the server reports it like 70000.
    QString fingerprint;
    if (m_tls) {
        try {
            fingerprint = m_tls(config, addresses);
        } catch (const std::exception& e) {
            // Never plain http in its place: the user asked for a private link.
            setFailureText(
                Texts::format(Texts::tr(QStringLiteral("安全连接无法开启：%1")), { QString::fromUtf8(e.what()) }));
            // On TLS failure the server is never started and startServing never runs, so the panel
            // shows the failure text and no idle timer runs.
            apply({ m_hidden, false, true, true });
            return;
        }
    }
    setFingerprint(fingerprint);
    // An empty fingerprint, including the case where no TLS source is set, yields http addresses.
    const bool secure = !fingerprint.isEmpty();
    // Example: a stored 80000 fits an int and is passed on as is; 5000000000 does not fit and
    // becomes -1.
    const bool fits = config.port >= std::numeric_limits<int>::min() && config.port <= std::numeric_limits<int>::max();
    m_server.setDomains(config.ddnsDomain.isEmpty() ? QStringList() : QStringList { config.ddnsDomain });
    m_server.start(fits ? static_cast<int>(config.port) : -1, config.password)
        .then(this, [this, session, config, addresses, secure] {
            if (session != m_session)
                return;
            // Port 0 lets the system choose; the addresses name the port it chose.
            const qint64 port = config.port == 0 && m_server.isRunning() ? m_server.boundPort() : config.port;
            QStringList urls = LocalAddresses::urls(addresses, static_cast<int>(port), secure);
            // No LAN address found (no network, or one we do not recognise): the server answers all the
            // same, at least on this machine.
            const bool lanFound = !urls.isEmpty();
            // If the start failed, the list stays empty; if the server runs without a LAN address,
            // only the loopback URL is shown and lanFound becomes false.
            if (!lanFound && m_server.isRunning())
                urls = LocalAddresses::urls({ QStringLiteral("127.0.0.1") }, static_cast<int>(port), secure);
            setLanFound(lanFound);
            setUrls(urls);
            // Binding needs both an installed binder and all four domain fields; otherwise serving
            // begins at once.
            if (m_bindDomain && config.bindsDomain())
                bindDomain(session, config, addresses);
            else
                startServing(session, config);
        });
}

void InterconnectHost::bindDomain(quint64 session, const InterconnectConfig& config, const QStringList& addresses)
{
    m_bindDomain(config, addresses)
        .then(
            this,
            [this, session, config] {
                if (session != m_session)
                    return;
                // Same port rule as in startServer: a stored 0 shows the port the server bound.
                const qint64 port = config.port == 0 ? m_server.boundPort() : config.port;
                const QString scheme = m_fingerprint.isEmpty() ? QStringLiteral("http://") : QStringLiteral("https://");
                setUrls(QStringList { scheme + config.ddnsDomain + QLatin1Char(':') + QString::number(port) } + m_urls);
                startServing(session, config);
            })
        .onFailed(this, [this, session, config] {
            if (session != m_session)
                return;
            // A failed binding only raises a toast; the service still serves on its other
            // addresses.
            emit toastRequested(Texts::tr(QStringLiteral("域名绑定失败")));
            startServing(session, config);
        });
}

void InterconnectHost::startServing(quint64 session, const InterconnectConfig&)
{
    if (session != m_session)
        return;
    m_idleTimer->start();
    // This clears hidden and starting but carries failed over from the error handler, so a start
    // that bound nothing ends as Failed; its idle checks then get Skip because the server is not
    // listening.
    apply({ false, false, true, m_failed });
}

void InterconnectHost::checkIdle()
{
    // m_closing prevents a second close while a stop is in flight; no IdleClose exists before the
    // first open or after reset.
    if (!m_running || m_closing || !m_idleClose)
        return;
    if (m_idleClose->checkNow(m_server.isRunning(), m_server.lastActivity()) == IdleClose::Outcome::Close)
        close();
}

void InterconnectHost::close()
{
    if (m_closing)
        return;
    m_closing = true;
    m_idleTimer->stop();
    const quint64 session = m_session;
    m_server.stop().then(this, [this, session] {
        m_closing = false;
        // An open that came after this close keeps its own state.
        if (session == m_session)
            reset();
    });
}

void InterconnectHost::reset()
{
    // Incrementing first makes every pending continuation of the previous open drop its result.
    ++m_session;
    m_idleTimer->stop();
    disconnect(m_errorSubscription);
    m_idleClose.reset();
    setUrls({});
    setFingerprint(QString());
    // lanFound returns to true so that a later open starts without the loopback hint.
    setLanFound(true);
    setFailureText(QString());
    apply({ true, false, false, false });
}

QString InterconnectHost::failureTextOf(int port) const
{
    using Failure = InterconnectServer::StartFailure;
    const QString number = QString::number(port);
    // Failure::None (no recorded start failure) falls through to the generic message below.
    switch (m_server.startFailure()) {
    case Failure::PortInUse:
        return Texts::format(Texts::tr(QStringLiteral("端口 %1 已被占用")), { number });
    case Failure::PortOutOfRange:
        return Texts::format(Texts::tr(QStringLiteral("端口 %1 无效，请在设置中填写 0~65535 之间的端口")), { number });
    case Failure::NoPermission:
        return Texts::format(Texts::tr(QStringLiteral("没有权限使用端口 %1")), { number });
    case Failure::Other:
        return Texts::format(Texts::tr(QStringLiteral("端口 %1 无法开启：%2")),
                             { number, m_server.startFailureReason() });
    case Failure::None:
        break;
    }
    return Texts::tr(QStringLiteral("服务暂时不可用，请检查网络或者权限是否开启"));
}

void InterconnectHost::setFailureText(const QString& text)
{
    if (text == m_failureText)
        return;
    m_failureText = text;
    emit failureTextChanged();
}

void InterconnectHost::setLanFound(bool found)
{
    if (found == m_lanFound)
        return;
    m_lanFound = found;
    emit lanFoundChanged();
}

void InterconnectHost::followSettingOf(RestartHost& restartHost)
{
    // Before the first start nothing needs following, and the records are not made for it.
    auto follow = [this, &restartHost] {
        if (!m_running)
            return;
        AppState* state = restartHost.appState();
        // This object's earlier connection to the same state is removed before the new one is
        // added, so repeated runningChanged or appStateChanged signals do not stack handlers.
        disconnect(state, &AppState::recordsChanged, this, nullptr);
        connect(state, &AppState::recordsChanged, this, [this](const ReplicaChange& change) {
            // A full reload or any change to the Setting collection re-reads the configuration.
            if (change.kind == ReplicaChange::Reloaded || change.collection == QLatin1String(Setting::kTypeName))
                followConfig();
        });
    };
    connect(this, &InterconnectHost::runningChanged, this, follow);
    connect(&restartHost, &RestartHost::appStateChanged, this, follow);
}

void InterconnectHost::followConfig()
{
    // A new login password holds from the moment it is saved, not from the next start.
    if (m_running && m_server.isRunning()) {
        const InterconnectConfig config = m_config();
        m_server.setPassword(config.password);
        m_server.setDomains(config.ddnsDomain.isEmpty() ? QStringList() : QStringList { config.ddnsDomain });
    }
}

void InterconnectHost::hideToBackground()
{
    // Only the hidden flag changes; a start still pending continues, and startServing clears
    // hidden again when it finishes.
    if (m_running)
        apply({ true, m_starting, m_running, m_failed });
}

void InterconnectHost::copyUrl(const QString& url)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(url);
    emit toastRequested(Texts::tr(QStringLiteral("已复制到剪贴板")));
}

void InterconnectHost::refreshMode()
{
    const bool available = !m_remote();
    if (available == m_available)
        return;
    m_available = available;
    emit availableChanged();
    // Switching into remote mode closes a running service; switching out of it starts nothing.
    if (!m_available && m_running)
        close();
}
