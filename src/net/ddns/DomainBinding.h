#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <utility>

class QNetworkAccessManager;

// Publishes this device's addresses under the user's own domain name at the DNS service, each time the
// interconnect server opens: the name's records are deleted, then one is added per address, in order.
class DomainBinding : public QObject
{
    Q_OBJECT

public:
    static constexpr const char* kAliyun = "aliyun";

    // `endpoint` is the DNS API's base address.
    explicit DomainBinding(QUrl endpoint, QObject* parent = nullptr);

    // Completes when every record is written; fails with the first failing request (records added before
    // it stay). A service other than "aliyun" does nothing.
    QFuture<void> bindDomain(const QString& accessKey, const QString& accessSecret, const QString& domain,
                             const QString& service, const QStringList& addresses);

    // RR is the first label, DomainName the rest: "www.example.com" gives ("www", "example.com").
    static std::pair<QString, QString> splitDomain(const QString& domain);

    const QUrl& endpoint() const { return m_endpoint; }

private:
    QUrl m_endpoint;
    QNetworkAccessManager* m_network;
};
