#include "CertificatePins.h"

#include "CertificateFingerprint.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

CertificatePins& CertificatePins::shared()
{
    static CertificatePins pins;
    return pins;
}

void CertificatePins::setStorage(Storage storage)
{
    m_storage = std::move(storage);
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

void CertificatePins::read() const
{
    if (m_read)
        return;
    m_read = true;
    m_pins.clear();
    if (!m_storage.load)
        return;
    try {
        const Json stored = m_storage.load();
        if (!stored.is_object())
            return;
        for (const auto& [origin, fingerprint] : stored.items()) {
            if (fingerprint.is_string())
                m_pins.insert(QString::fromStdString(origin), QString::fromStdString(fingerprint.get<std::string>()));
        }
    } catch (const std::exception&) {
        // Unreadable pins trust nothing: every device asks again.
    }
}

QString CertificatePins::pinned(const QString& origin) const
{
    read();
    return m_pins.value(origin);
}

void CertificatePins::pin(const QString& origin, const QString& fingerprint)
{
    read();
    m_pins.insert(origin, fingerprint);
    m_presented.remove(origin);
    if (!m_storage.save)
        return;
    Json stored = Json::object();
    for (auto it = m_pins.cbegin(); it != m_pins.cend(); ++it)
        stored[it.key().toStdString()] = it.value().toStdString();
    m_storage.save(stored);
}

void CertificatePins::forget(const QString& origin)
{
    read();
    if (!m_pins.contains(origin))
        return;
    m_pins.remove(origin);
    Json stored = Json::object();
    for (auto it = m_pins.cbegin(); it != m_pins.cend(); ++it)
        stored[it.key().toStdString()] = it.value().toStdString();
    if (m_storage.save)
        m_storage.save(stored);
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
    const QString origin = originOf(url);
    const QString fingerprint = CertificateFingerprint::fromDigest(certificate.digest(QCryptographicHash::Sha256));
    const QString expected = pinned(origin);
    if (!certificate.isNull() && !expected.isEmpty() && fingerprint == expected)
        return true;
    if (!certificate.isNull())
        m_presented.insert(origin, fingerprint);
    return false;
}

void CertificatePins::guard(QNetworkReply* reply)
{
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [this, reply] {
        if (admits(reply->url(), reply->sslConfiguration().peerCertificate()))
            reply->ignoreSslErrors();
    });
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [this, reply] {
        if (!admits(reply->url(), reply->sslConfiguration().peerCertificate()))
            reply->abort();
    });
}
