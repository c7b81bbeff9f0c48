#pragma once

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

// One account at the DNS service: sends its signed record requests, one GET each. Holds the secret only to
// sign; it never appears in a request, an error or the log.
class DdnsClient
{
public:
    using Parameters = QList<QPair<QString, QString>>;

    // `endpoint` is the API's base address (scheme and host); `now` gives the UTC time of each request.
    DdnsClient(QNetworkAccessManager* network, QUrl endpoint, QString accessKeyId, QString accessSecret,
               std::function<QDateTime()> now = {});

    // Removes every record of the name rr.domainName.
    QFuture<void> deleteSubDomainRecords(const QString& domainName, const QString& rr);
    // Adds one record: "AAAA" for an IPv6 address, otherwise "A".
    QFuture<void> addDomainRecord(const QString& domainName, const QString& rr, const QString& value);

    // The action's parameters with the six common ones (fresh nonce, the time of `now`) and "Action".
    Parameters requestParameters(const QString& action, Parameters parameters) const;

    // UTF-8 bytes; unreserved characters kept, every other byte as "%XX" in upper case.
    static QString percentEncode(const QString& text);
    // "Signature=<sig>&<canonical>": names sorted by code value, HMAC-SHA1 keyed with secret + "&" over
    // "GET&%2F&" + percentEncode(canonical).
    static QString signedQuery(const QString& accessSecret, const Parameters& parameters);
    // ISO 8601 in UTC with milliseconds: 2024-05-06T07:08:09.123Z.
    static QString timestamp(const QDateTime& at);

private:
    QFuture<void> send(const QString& action, const Parameters& parameters);

    QNetworkAccessManager* m_network;
    QUrl m_endpoint;
    QString m_accessKeyId;
    QString m_accessSecret;
    std::function<QDateTime()> m_now;
};
