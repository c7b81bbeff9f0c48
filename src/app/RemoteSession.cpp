/*
 * Moves the program onto another device's vault and back. A typed or recent address goes through
 * check(), which posts to "/info" and compares name and major version; on success
 * openWhenChecked() waits for the stored auth code and restarts RestartHost on the address. After
 * a failed request CertificatePins is consulted: a certificate presented meanwhile becomes
 * certificateToTrust() or certificateChanged() instead of the unreachable toast. The recent list
 * is read from Preferences through RecentAddresses before each change.
 */
#include "RemoteSession.h"

#include "AuthCodeHolder.h"
#include "DataLocation.h"
#include "NavigationService.h"
#include "RecentAddresses.h"
#include "RemoteAddress.h"
#include "RestartHost.h"
#include "Texts.h"
#include "data/AppException.h"
#include "files/AttachmentService.h"
#include "net/transport/ApiClient.h"
#include "net/transport/AuthCode.h"
#include "net/transport/CertificatePins.h"

#include <QLoggingCategory>
#include <QPromise>
#include <algorithm>
#include <memory>

Q_LOGGING_CATEGORY(lcSession, "zava.session")

RemoteSession::RemoteSession(ApiClient& api, AuthCodeHolder& authCode, RestartHost& host, NavigationService& navigation,
                             AppInfo info, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_authCode(authCode)
    , m_host(host)
    , m_navigation(navigation)
    , m_info(std::move(info))
{
    // Every change of mode is a restart.
    QObject::connect(&m_host, &RestartHost::appStateChanged, this, &RemoteSession::remoteChanged);
}

bool RemoteSession::remote() const
{
    return DataLocation::instance().isRemote();
}

QString RemoteSession::address() const
{
    return remote() ? DataLocation::instance().dataUri() : QString();
}

void RemoteSession::toast(const QString& text, Place place)
{
    // Texts::tr translates the text here, so callers pass the untranslated source text.
    emit toastRequested(Texts::tr(text), place);
}

QFuture<bool> RemoteSession::check(const QString& address)
{
    // An invalid URI is rejected before any request, with a bottom toast.
    if (!RemoteAddress::isValid(address)) {
        toast(QStringLiteral("不是有效的远程连接地址"));
        return QtFuture::makeReadyFuture(false);
    }
    // The presented certificate for the origin is cleared first, so one found after the request
    // belongs to this request and not to an earlier one.
    const QString origin = CertificatePins::originOf(QUrl(address));
    CertificatePins::shared().clearPresented(origin);
    return m_api.post(QStringLiteral("/info"), nullptr, true, address, ApiClient::ResponseKind::Plain)
        .then(this,
              [this](const ApiClient::Result& result) {
                  // ResponseKind::Plain makes the result a QString; an answer with fewer than two
                  // blank-separated parts yields no match.
                  const auto match = RemoteAddress::compare(std::get<QString>(result), m_info.appName, m_info.version);
                  // The throw lands in the onFailed handler below, so an answer without a version
                  // ends like an unreachable device unless a certificate was presented.
                  if (!match)
                      throw AppException::general(QStringLiteral("the device's /info answer names no version"));
                  switch (*match) {
                  case RemoteAddress::Match::OtherApp:
                      toast(QStringLiteral("应用不匹配"));
                      return false;
                  case RemoteAddress::Match::OtherVersion:
                      toast(QStringLiteral("版本不匹配"));
                      return false;
                  case RemoteAddress::Match::Same:
                      break;
                  }
                  return true;
              })
        .onFailed(this, [this, address] {
            // Rethrowing the current exception is how it is read here; it is logged and otherwise
            // ignored.
            try {
                throw;
            } catch (const std::exception& e) {
                qCInfo(lcSession, "%s cannot be reached: %s", qPrintable(address), e.what());
            } catch (...) {
            }
            // A certificate question replaces the unreachable toast; either way the check answers
            // false.
            if (askAboutCertificate(address))
                return false;
            toast(QStringLiteral("服务不可达，请确认服务已开启"), Place::Top);
            return false;
        });
}

bool RemoteSession::askAboutCertificate(const QString& address)
{
    // A certificate other than the accepted one stopped the request: the user decides, or is warned.
    auto& pins = CertificatePins::shared();
    const QString origin = CertificatePins::originOf(QUrl(address));
    const QString presented = pins.presented(origin);
    // Nothing presented means the failure had no certificate cause.
    if (presented.isEmpty())
        return false;
    // Cleared so that the same presentation is not asked about twice.
    pins.clearPresented(origin);
    const QString pinned = pins.pinned(origin);
    // No pin yet: a first-seen certificate to trust; a pin that differs: a changed certificate.
    if (pinned.isEmpty())
        emit certificateToTrust(address, presented);
    else
        emit certificateChanged(address, pinned, presented);
    return true;
}

void RemoteSession::checkCertificate()
{
    const QString address = this->address();
    // Plain http presents no certificate, so nothing is checked.
    if (QUrl(address).scheme() != QLatin1String("https"))
        return;
    CertificatePins::shared().clearPresented(CertificatePins::originOf(QUrl(address)));
    m_api.post(QStringLiteral("/info"), nullptr, true, address, ApiClient::ResponseKind::Plain)
        .then(this, [](const ApiClient::Result&) {})
        .onFailed(this, [this, address] {
            // Only what is still the device in use: the user may have gone back meanwhile.
            if (this->address() == address)
                askAboutCertificate(address);
        });
}

QFuture<bool> RemoteSession::openWhenChecked(const QString& address, std::function<void()> beforeOpening)
{
    // The other device's vault is opened with the code kept from the last login there. Started on our own vault,
    // the program reads that code only now; the future ends once the vault is being opened.
    auto opened = std::make_shared<QPromise<bool>>();
    // The promise is finished once on each path: false after a failed check, true after the
    // restart.
    opened->start();
    check(address).then(this, [this, address, opened, beforeOpening = std::move(beforeOpening)](bool ok) {
        if (!ok) {
            opened->addResult(false);
            opened->finish();
            return;
        }
        // Runs only after a passed check, so the recent list gains an address only when the device
        // matched.
        if (beforeOpening)
            beforeOpening();
        // The restart waits until the holder has loaded the code kept from the last login, since
        // the new vault is opened with it.
        m_authCode.whenLoaded(this, [this, address, opened] {
            // A non-empty address stops the built-in server, renews the navigators and moves the
            // data address.
            m_host.restart(address);
            opened->addResult(true);
            opened->finish();
        });
    });
    return opened->future();
}

std::function<void()> RemoteSession::recorder(const QString& address)
{
    // The list is read anew from Preferences rather than taken from m_recent, so a change stored
    // since the dialog opened is kept.
    return [this, address] {
        setRecent(RecentAddresses::added(RecentAddresses::load(), address));
        RecentAddresses::store(m_recent);
    };
}

QFuture<bool> RemoteSession::answersTls(const QString& address)
{
    const QString origin = CertificatePins::originOf(QUrl(address));
    CertificatePins::shared().clearPresented(origin);
    return m_api.post(QStringLiteral("/info"), nullptr, true, address, ApiClient::ResponseKind::Plain)
        .then(this, [](const ApiClient::Result&) { return true; })
        .onFailed(this, [origin] { return !CertificatePins::shared().presented(origin).isEmpty(); });
}

QFuture<bool> RemoteSession::connect(const QString& typed)
{
    m_typedAwaitingTrust.clear();
    // With a scheme, or when even the http form is no valid URI, the normalised text is used
    // without a TLS probe.
    if (RemoteAddress::hasScheme(typed) || !RemoteAddress::isValid(RemoteAddress::normalise(typed))) {
        const QString address = RemoteAddress::normalise(typed);
        m_typedAwaitingTrust = address;
        return openWhenChecked(address, recorder(address));
    }
    // A bare address: https first when the device answers TLS, so that a private link is never skipped; a
    // device that speaks only http is reached as before.
    const QString secure = RemoteAddress::normalise(QStringLiteral("https://") + typed);
    return answersTls(secure)
        .then(this,
              [this, typed, secure](bool tls) {
                  const QString address = tls ? secure : RemoteAddress::normalise(typed);
                  // Remembered so that trusting this address's certificate later still records it
                  // in the recent list.
                  m_typedAwaitingTrust = address;
                  return openWhenChecked(address, recorder(address));
              })
        .unwrap();
}

void RemoteSession::trustCertificate(const QString& address, const QString& fingerprint)
{
    CertificatePins::shared().pin(CertificatePins::originOf(QUrl(address)), fingerprint);
    // Only the address the user typed is recorded on trust; one opened from the recent list
    // already stands there.
    const bool typed = address == m_typedAwaitingTrust;
    openWhenChecked(address, typed ? recorder(address) : std::function<void()>()).then(this, [this](bool ok) {
        emit connectFinished(ok);
    });
}

QFuture<bool> RemoteSession::connectRecent(const QString& address)
{
    m_typedAwaitingTrust.clear();
    // A list kept by an older version may hold an address with ":80".
    return openWhenChecked(RemoteAddress::withoutDefaultPort(address), nullptr);
}

QFuture<bool> RemoteSession::login(const QString& password)
{
    // The code derived from the password is what is posted and, once accepted, stored.
    const QString code = AuthCode::of(password);
    return m_api
        .post(QStringLiteral("/auth"), Json(code.toStdString()), true, QString(), ApiClient::ResponseKind::Custom)
        .then(this,
              [this, code](const ApiClient::Result& result) {
                  // Anything but the JSON value true in the answer's data counts as a refused
                  // password.
                  if (std::get<ApiResponse>(result).data != Json(true)) {
                      toast(QStringLiteral("密码不正确"), Place::Top);
                      return false;
                  }
                  m_authCode.store(code);
                  // A start that the device refused has failed for good: the vault loads anew under the new code.
                  m_host.restart();
                  // The root navigator reopens "/" only after the restart, replacing the routes it
                  // holds.
                  m_navigation.navigateTo(QStringLiteral("/"), {}, true);
                  return true;
              })
        .onFailed(this, [] {
            try {
                throw;
            } catch (const std::exception& e) {
                qCInfo(lcSession, "login not answered: %s", e.what());
            } catch (...) {
            }
            // A failed request is logged and reported as false without a toast.
            return false;
        });
}

void RemoteSession::disconnect()
{
    // A non-empty URI, so both navigators start afresh on the local vault.
    m_host.restart(DataLocation::instance().localUri());
}

QFuture<void> RemoteSession::migrate(const AttachmentService& attachments)
{
    if (!remote())
        return QtFuture::makeReadyFuture();
    const QString url = m_api.url({ QStringLiteral("data/migrate") }).toString(QUrl::FullyEncoded);
    const QString localFolder = DataLocation::instance().localFolder();
    return m_api.post(url, nullptr, true, QString(), ApiClient::ResponseKind::Bytes)
        .then(this,
              [&attachments, localFolder](const ApiClient::Result& result) {
                  // extractOver gives a future, which unwrap() makes the result of migrate().
                  return attachments.extractOver(localFolder, std::get<QByteArray>(result));
              })
        .unwrap();
}

void RemoteSession::submitAddress(const QString& typed)
{
    connect(typed).then(this, [this](bool ok) { emit connectFinished(ok); });
}

void RemoteSession::openRecent(const QString& address)
{
    connectRecent(address).then(this, [this](bool ok) { emit connectFinished(ok); });
}

void RemoteSession::submitPassword(const QString& password)
{
    login(password).then(this, [this](bool ok) { emit loginFinished(ok); });
}

void RemoteSession::loadRecent()
{
    setRecent(RecentAddresses::load());
}

void RemoteSession::removeRecent(const QString& address)
{
    // Read anew before removing, as recorder() does, then written back.
    setRecent(RecentAddresses::removed(RecentAddresses::load(), address));
    RecentAddresses::store(m_recent);
    const QString origin = CertificatePins::originOf(QUrl(address));
    // The accepted certificate is forgotten only when no remaining entry shares the removed
    // address's origin, so two addresses of one device keep their pin.
    const bool stillListed = std::any_of(m_recent.cbegin(), m_recent.cend(), [&origin](const QString& other) {
        return CertificatePins::originOf(QUrl(other)) == origin;
    });
    if (!stillListed)
        CertificatePins::shared().forget(origin);
}

void RemoteSession::setRecent(const QStringList& list)
{
    if (m_recent == list)
        return;
    m_recent = list;
    emit recentChanged();
}
