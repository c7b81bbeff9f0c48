/*
 * Keeps the accepted pins in memory, loads them from the storage on first use and writes them all
 * back on every change. guard attaches admits to a reply's handshake signals. admits compares the
 * peer certificate with the pin for its origin and learns or updates the pinned key. It also
 * records refused fingerprints and the keys it has seen, so that pin can later accept what was
 * shown.
 */
#include "CertificatePins.h"

#include "CertificateFingerprint.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

CertificatePins& CertificatePins::shared()
{
    static CertificatePins pins;
    return pins;
}

void CertificatePins::setStorage(Storage storage)
{
    m_storage = std::move(storage);
    // The next lookup loads from the new storage instead of keeping pins read from the old one.
    m_read = false;
    m_pins.clear();
}

QString CertificatePins::originOf(const QUrl& url)
{
    QString host = url.host().toLower();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    // The live channel of a device is the same device: wss:// is held to the pin of https://.
    QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("wss"))
        scheme = QStringLiteral("https");
    else if (scheme == QLatin1String("ws"))
        scheme = QStringLiteral("http");
    QString origin = scheme + QStringLiteral("://") + host;
    if (url.port() != -1)
        origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

QByteArray CertificatePins::publicKeyHash(const QSslCertificate& certificate)
{
    if (certificate.isNull())
        return {};
    return QCryptographicHash::hash(certificate.publicKey().toDer(), QCryptographicHash::Sha256).toBase64();
}

void CertificatePins::read() const
{
    if (m_read)
        return;
    // Marked as read before loading, so a failing load is not retried until setStorage is called
    // again.
    m_read = true;
    m_pins.clear();
    if (!m_storage.load)
        return;
    try {
        const Json stored = m_storage.load();
        if (!stored.is_object())
            return;
        for (const auto& [origin, entry] : stored.items()) {
            Pin pin;
            if (entry.is_string()) {
                pin.fingerprint = QString::fromStdString(entry.get<std::string>());
            } else if (entry.is_object() && entry.value("fingerprint", Json()).is_string()) {
                pin.fingerprint = QString::fromStdString(entry["fingerprint"].get<std::string>());
                if (entry.value("publicKey", Json()).is_string())
                    pin.publicKey = QByteArray::fromStdString(entry["publicKey"].get<std::string>());
            }
            // Entries in neither form, or with an empty fingerprint, are skipped.
            if (!pin.fingerprint.isEmpty())
                m_pins.insert(QString::fromStdString(origin), pin);
        }
    } catch (const std::exception&) {
        // Unreadable pins trust nothing: every device asks again.
    }
}

void CertificatePins::save() const
{
    if (!m_storage.save)
        return;
    Json stored = Json::object();
    for (auto it = m_pins.cbegin(); it != m_pins.cend(); ++it) {
        Json entry = Json::object();
        entry["fingerprint"] = it->fingerprint.toStdString();
        // An unknown key is left out, so the entry reloads as a pin whose key is learned later.
        if (!it->publicKey.isEmpty())
            entry["publicKey"] = it->publicKey.toStdString();
        stored[it.key().toStdString()] = entry;
    }
    m_storage.save(stored);
}

QString CertificatePins::pinned(const QString& origin) const
{
    read();
    return m_pins.value(origin).fingerprint;
}

QByteArray CertificatePins::pinnedKey(const QString& origin) const
{
    read();
    return m_pins.value(origin).publicKey;
}

void CertificatePins::pin(const QString& origin, const QString& fingerprint)
{
    read();
    // The key is empty when no certificate with this fingerprint was seen in this process; admits
    // fills it in on the next matching handshake.
    m_pins.insert(origin, Pin { fingerprint, m_seenKeys.value(fingerprint) });
    m_presented.remove(origin);
    save();
}

void CertificatePins::forget(const QString& origin)
{
    read();
    // Storage is written only when a pin was actually removed.
    if (m_pins.remove(origin))
        save();
}

QString CertificatePins::presented(const QString& origin) const
{
    return m_presented.value(origin);
}

void CertificatePins::clearPresented(const QString& origin)
{
    m_presented.remove(origin);
}

bool CertificatePins::admits(const QUrl& url, const QSslCertificate& certificate)
{
    if (certificate.isNull())
        return false;
    const QString origin = originOf(url);
    const QString fingerprint = CertificateFingerprint::fromDigest(certificate.digest(QCryptographicHash::Sha256));
    const QByteArray key = publicKeyHash(certificate);
    // The key is remembered before deciding, so a later pin() of a refused fingerprint gets its
    // key.
    m_seenKeys.insert(fingerprint, key);
    read();
    const auto found = m_pins.find(origin);
    if (found != m_pins.end()) {
        if (found->fingerprint == fingerprint) {
            // A pin read in the bare-string form gets its key here, from the first connection that
            // shows exactly the pinned certificate.
            if (found->publicKey.isEmpty()) {
                found->publicKey = key;
                save();
            }
            return true;
        }
        // The device renewed its certificate over the key it already proved to hold.
        if (!found->publicKey.isEmpty() && found->publicKey == key) {
            found->fingerprint = fingerprint;
            save();
            return true;
        }
    }
    m_presented.insert(origin, fingerprint);
    return false;
}

void CertificatePins::guard(QNetworkReply* reply)
{
    // A certificate without an authority behind it raises sslErrors; they are ignored only for the
    // pinned certificate, otherwise the handshake fails.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [this, reply] {
        if (admits(reply->url(), reply->sslConfiguration().peerCertificate()))
            reply->ignoreSslErrors();
    });
    // encrypted also follows a handshake the system trusted, where no sslErrors were raised, so
    // the pin is checked again here; a pinned certificate simply passes admits twice.
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [this, reply] {
        if (!admits(reply->url(), reply->sslConfiguration().peerCertificate()))
            reply->abort();
    });
}
