/*
 * Points a domain name at a list of addresses through DdnsClient. bindDomain first deletes the
 * name's existing records, then adds one record per address. Each request starts only after the
 * one before it has succeeded. The returned future finishes after the last add, or fails with the
 * first error.
 */
#include "DomainBinding.h"

#include "DdnsClient.h"

#include <QNetworkAccessManager>
#include <QPromise>
#include <memory>

DomainBinding::DomainBinding(QUrl endpoint, QObject* parent)
    : QObject(parent)
    , m_endpoint(std::move(endpoint))
    , m_network(new QNetworkAccessManager(this))
{
}

std::pair<QString, QString> DomainBinding::splitDomain(const QString& domain)
{
    const qsizetype dot = domain.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return { domain, QString() };
    // "home.example.com" splits into "home" and "example.com"; a name without a dot gives itself
    // and an empty domain.
    return { domain.left(dot), domain.mid(dot + 1) };
}

namespace {

// The requests of one binding, one after the other; the first failure ends them.
struct Run
{
    std::unique_ptr<DdnsClient> client;
    QString domainName;
    QString rr;
    QStringList addresses;
    qsizetype next = 0;
    QPromise<void> promise;
};

// Each call only attaches a continuation, so the chain does not grow the stack; the next request
// starts once this one finishes.
void step(QObject* context, std::shared_ptr<Run> run, QFuture<void> request)
{
    request.then(context, [context, run](QFuture<void> done) {
        try {
            done.waitForFinished(); // rethrows the request's failure
        } catch (...) {
            run->promise.setException(std::current_exception());
            run->promise.finish();
            return;
        }
        if (run->next == run->addresses.size()) {
            run->promise.finish();
            return;
        }
        const QString address = run->addresses.at(run->next++);
        // After the delete, `next` walks the addresses; when it reaches the end, the promise
        // finishes, and an empty list finishes right after the delete.
        step(context, run, run->client->addDomainRecord(run->domainName, run->rr, address));
    });
}

} // namespace

QFuture<void> DomainBinding::bindDomain(const QString& accessKey, const QString& accessSecret, const QString& domain,
                                        const QString& service, const QStringList& addresses)
{
    auto run = std::make_shared<Run>();
    run->promise.start();
    QFuture<void> future = run->promise.future();
    // Any other service finishes at once and sends nothing.
    if (service != QLatin1String(kAliyun)) {
        run->promise.finish();
        return future;
    }
    std::tie(run->rr, run->domainName) = splitDomain(domain);
    // The client lives in the shared Run that every continuation holds, so it outlives all of its
    // requests.
    run->client = std::make_unique<DdnsClient>(m_network, m_endpoint, accessKey, accessSecret);
    run->addresses = addresses;
    step(this, run, run->client->deleteSubDomainRecords(run->domainName, run->rr));
    return future;
}
