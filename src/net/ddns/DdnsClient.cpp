/*
 * Signs and sends DNS record requests as query-string GETs. Each public action builds its own
 * parameters, and requestParameters adds the common ones with a fresh nonce and timestamp.
 * signedQuery sorts and percent-encodes them and prepends an HMAC-SHA1 signature. send issues one
 * GET and gives a QFuture that fails with the HTTP status or network error name.
 */
#include "DdnsClient.h"

#include "data/AppException.h"
#include "data/Identifier.h"

#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <algorithm>
#include <memory>

// With no clock given, the current UTC time is used; an injected clock makes the timestamp, and so
// the signature, repeatable.
DdnsClient::DdnsClient(QNetworkAccessManager* network, QUrl endpoint, QString accessKeyId, QString accessSecret,
                       std::function<QDateTime()> now)
    : m_network(network)
    , m_endpoint(std::move(endpoint))
    , m_accessKeyId(std::move(accessKeyId))
    , m_accessSecret(std::move(accessSecret))
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
{
}

QFuture<void> DdnsClient::deleteSubDomainRecords(const QString& domainName, const QString& rr)
{
    return send(QStringLiteral("DeleteSubDomainRecords"),
                { { QStringLiteral("DomainName"), domainName },
                  { QStringLiteral("RR"), rr },
                  { QStringLiteral("AccessKeyId"), m_accessKeyId } });
}

QFuture<void> DdnsClient::addDomainRecord(const QString& domainName, const QString& rr, const QString& value)
{
    const QHostAddress address(value);
    // A value that does not parse as an address gets "A", as does any IPv4 address.
    const bool v6 = !address.isNull() && address.protocol() == QAbstractSocket::IPv6Protocol;
    return send(QStringLiteral("AddDomainRecord"),
                { { QStringLiteral("DomainName"), domainName },
                  { QStringLiteral("RR"), rr },
                  { QStringLiteral("Value"), value },
                  { QStringLiteral("Type"), v6 ? QStringLiteral("AAAA") : QStringLiteral("A") },
                  { QStringLiteral("AccessKeyId"), m_accessKeyId } });
}

DdnsClient::Parameters DdnsClient::requestParameters(const QString& action, Parameters parameters) const
{
    parameters.append({ QStringLiteral("Action"), action });
    parameters.append({ QStringLiteral("Format"), QStringLiteral("JSON") });
    parameters.append({ QStringLiteral("SignatureMethod"), QStringLiteral("HMAC-SHA1") });
    // The nonce is new on every call, so two requests with the same parameters and time still
    // differ.
    parameters.append({ QStringLiteral("SignatureNonce"), newBase24Id() });
    parameters.append({ QStringLiteral("SignatureVersion"), QStringLiteral("1.0") });
    parameters.append({ QStringLiteral("Timestamp"), timestamp(m_now()) });
    parameters.append({ QStringLiteral("Version"), QStringLiteral("2015-01-09") });
    return parameters;
}

QString DdnsClient::percentEncode(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString encoded;
    encoded.reserve(bytes.size() * 3);
    // Works byte by byte on UTF-8: "é" becomes %C3%A9, a space %20 and "*" %2A, where form
    // encoding would write "+" and keep "*".
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '_'
            || b == '.' || b == '~') {
            encoded.append(QLatin1Char(c));
        } else {
            encoded.append(QLatin1Char('%'));
            encoded.append(QLatin1Char(hex[b >> 4]));
            encoded.append(QLatin1Char(hex[b & 0xF]));
        }
    }
    return encoded;
}

QString DdnsClient::signedQuery(const QString& accessSecret, const Parameters& parameters)
{
    Parameters sorted = parameters;
    // Names are ASCII, so comparing UTF-16 units is comparing code values.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList pairs;
    pairs.reserve(sorted.size());
    for (const auto& [name, value] : sorted)
        pairs.append(percentEncode(name) + QLatin1Char('=') + percentEncode(value));
    const QString canonical = pairs.join(QLatin1Char('&'));
    // "/" is encoded to %2F, and the canonical string is encoded a second time, so its "=" and "&"
    // become %3D and %26.
    const QString stringToSign
        = QStringLiteral("GET&") + percentEncode(QStringLiteral("/")) + QLatin1Char('&') + percentEncode(canonical);
    const QByteArray signature = QMessageAuthenticationCode::hash(
        stringToSign.toUtf8(), (accessSecret + QLatin1Char('&')).toUtf8(), QCryptographicHash::Sha1);
    // The Base64 signature can hold "+", "/" and "=", so it is percent-encoded before going into
    // the query.
    return QStringLiteral("Signature=") + percentEncode(QString::fromLatin1(signature.toBase64())) + QLatin1Char('&')
        + canonical;
}

QString DdnsClient::timestamp(const QDateTime& at)
{
    // QDateTime keeps milliseconds only, so the microsecond digits are always zero and never written.
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QFuture<void> DdnsClient::send(const QString& action, const Parameters& parameters)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();

    QString base = m_endpoint.toString();
    // Trailing slashes are dropped so the address has exactly one "/" before the query.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // StrictMode, because the query is already encoded: malformed input makes the URL invalid
    // rather than being corrected.
    const QUrl url(base + QStringLiteral("/?") + signedQuery(m_accessSecret, requestParameters(action, parameters)),
                   QUrl::StrictMode);
    QNetworkRequest request(url);
    // Redirects are not followed, so a 3xx reply fails with its HTTP status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    // The reply is the context, so the handler goes away with it.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise, action] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299) {
            promise->finish();
            return;
        }
        // The address carries the signature and the key id: the error names the action and the outcome only.
        const QString why = status
            ? QStringLiteral("HTTP %1").arg(status)
            : QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()));
        promise->setException(
            std::make_exception_ptr(AppException::general(QStringLiteral("%1 failed: %2").arg(action, why))));
        promise->finish();
    });
    return future;
}
