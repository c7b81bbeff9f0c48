/*
 * Builds and sends the program's POST requests through one network manager and turns each reply
 * into a future of Result. post checks the target address, prepares the body and hands the reply
 * to watch. watch holds the reply to the certificate pins, limits how long connecting may take,
 * decrypts encrypted answers as they arrive and, at the end, fulfils or fails the promise. The
 * data address and auth code are read through the given functions each time, so a change of either
 * applies to the next request.
 */
#include "ApiClient.h"

#include "CertificatePins.h"
#include "data/AppException.h"
#include "data/JsonParse.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QTimer>

namespace {

using Promise = QPromise<ApiClient::Result>;

// A future that has already finished with an AppException, for failures found before anything is
// sent; callers see it the same way as a failed reply.
QFuture<ApiClient::Result> failed(const QString& message)
{
    Promise promise;
    promise.start();
    promise.setException(std::make_exception_ptr(AppException::general(message)));
    promise.finish();
    return promise.future();
}

bool isSuccessStatus(int status)
{
    return status >= 200 && status <= 299;
}

} // namespace

ApiClient::ApiClient(std::function<QString()> dataUri, std::function<QString()> authCode, const PayloadCipher& cipher,
                     QObject* parent)
    : QObject(parent)
    , m_dataUri(std::move(dataUri))
    , m_authCode(std::move(authCode))
    , m_cipher(cipher)
    , m_network(new QNetworkAccessManager(this))
{
}

ApiClient::~ApiClient() = default;

QUrl ApiClient::target(const QString& path, const QString& baseUrl) const
{
    // A path that parses strictly as an absolute URL with both scheme and host is sent there
    // unchanged.
    const QUrl asGiven(path, QUrl::StrictMode);
    if (asGiven.isValid() && !asGiven.scheme().isEmpty() && !asGiven.host().isEmpty())
        return asGiven;
    QString base = baseUrl;
    if (base.isEmpty()) {
        const QString dataUri = m_dataUri();
        if (dataUri.startsWith(QLatin1String("http")))
            base = dataUri;
    }
    return QUrl(base + path, QUrl::TolerantMode);
}

QNetworkRequest ApiClient::request(const QUrl& url) const
{
    QNetworkRequest request(url);
    // Sent also when empty: a server without password accepts the empty code. Qt drops a header whose value
    // is null, so an empty code is given as an empty, non-null value.
    QByteArray code = m_authCode().toUtf8();
    if (code.isNull())
        code = QByteArray("");
    request.setRawHeader("auth_code", code);
    // Each request stands alone: no cookie is sent or kept.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A redirect would carry the auth code to wherever it points; it is an answer outside 2xx instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

QUrl ApiClient::url(const QStringList& segments) const
{
    QString text = m_dataUri();
    for (const QString& segment : segments) {
        text += QLatin1Char('/');
        // "/" inside a segment is kept: callers name routes such as "file/upload" as one segment.
        text += QString::fromLatin1(QUrl::toPercentEncoding(segment, "/"));
    }
    text += QStringLiteral("?auth_code=") + QString::fromLatin1(QUrl::toPercentEncoding(m_authCode()));
    return QUrl(text, QUrl::StrictMode);
}

QFuture<ApiClient::Result> ApiClient::post(const QString& path, const Json& data, bool encryptBody,
                                           const QString& baseUrl, ResponseKind kind)
{
    // A request to another device than the current one (the check before connecting) is keyed with that
    // device's address: the local data address may hold text that cannot key AES at all (a home folder
    // named in Chinese), and the device reads its own address anyway.
    const QString keyText = baseUrl.isEmpty() ? m_dataUri() : baseUrl;
    const QUrl url = target(path, baseUrl);
    // A URL without a scheme means no remote address was found; the request fails without being
    // sent.
    if (!url.isValid() || url.scheme().isEmpty())
        return failed(QStringLiteral("no server address for ") + path);
    QByteArray body;
    QNetworkRequest req = request(url);
    // Dumping the JSON or encrypting it can throw; either becomes a failed future rather than an
    // exception out of post.
    try {
        const QString json = toQString(data.dump());
        if (encryptBody) {
            body = m_cipher.encrypt(keyText, json).toLatin1();
            req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=utf-8"));
        } else {
            body = json.toUtf8();
            req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        }
    } catch (const std::exception& e) {
        return failed(QString::fromUtf8(e.what()));
    }
    return watch(m_network->post(req, body), kind, keyText);
}

QFuture<ApiClient::Result> ApiClient::post(const QString& path, QHttpMultiPart* form, const QString& baseUrl,
                                           ResponseKind kind)
{
    const QUrl url = target(path, baseUrl);
    // The form is owned here, so it is freed when nothing is sent; once sent it becomes a child of
    // the reply and is freed with it.
    if (!url.isValid() || url.scheme().isEmpty()) {
        delete form;
        return failed(QStringLiteral("no server address for ") + path);
    }
    QNetworkReply* reply = m_network->post(request(url), form);
    form->setParent(reply);
    return watch(reply, kind, m_dataUri());
}

QFuture<ApiClient::Result> ApiClient::watch(QNetworkReply* reply, ResponseKind kind, const QString& keyText)
{
    // The pins are attached before any signal can fire, so the first handshake is already checked
    // against them.
    CertificatePins::shared().guard(reply);
    // The promise is shared by the signal handlers below, which outlive this call; the future is
    // returned at once and finished from those handlers.
    auto promise = std::make_shared<Promise>();
    promise->start();
    QFuture<Result> future = promise->future();

    // The connection has two seconds to be made; once the request is on its way, an answer may take as long
    // as it needs.
    auto* connectTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    auto timedOut = std::make_shared<bool>(false);
    // The timer is a child of the reply and dies with it; the limit is read when connecting
    // starts, so setConnectTimeout applies to connections begun after it.
    connect(reply, &QNetworkReply::socketStartedConnecting, connectTimer,
            [connectTimer, this] { connectTimer->start(m_connectTimeoutMs); });
    connect(reply, &QNetworkReply::requestSent, connectTimer, &QTimer::stop);
    // Aborting makes the reply finish with an error; the flag lets describe report a timeout
    // instead of the abort's own error text.
    connect(connectTimer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });

    auto fail = [promise](const QString& message) {
        promise->setException(std::make_exception_ptr(AppException::general(message)));
        promise->finish();
    };
    auto statusOf = [reply] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    auto describe = [reply, timedOut, statusOf]() -> QString {
        // The query is removed from every message because url() puts the auth code there.
        const QString where = reply->url().toString(QUrl::RemoveQuery);
        if (*timedOut)
            return QStringLiteral("no connection to %1 within two seconds").arg(where);
        const int status = statusOf();
        // A status of 0 means no HTTP answer came, so the network error text is used instead.
        if (status && !isSuccessStatus(status))
            return QStringLiteral("HTTP %1 %2 from %3")
                .arg(status)
                .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), where);
        return QStringLiteral("request to %1 failed: %2").arg(where, reply->errorString());
    };

    // A Stream reply is handed to the caller as soon as its headers show a 2xx status, and the
    // rest of this method does not apply to it.
    if (kind == ResponseKind::Stream) {
        auto handedOver = std::make_shared<bool>(false);
        connect(reply, &QNetworkReply::metaDataChanged, this, [reply, promise, handedOver, statusOf] {
            if (*handedOver || !isSuccessStatus(statusOf()) || reply->error() != QNetworkReply::NoError)
                return;
            *handedOver = true;
            // From here the shared pointer owns the reply and schedules its deletion when the last
            // holder lets go; the finished handler then leaves it alone.
            promise->addResult(Stream(reply, [](QNetworkReply* r) { r->deleteLater(); }));
            promise->finish();
        });
        connect(reply, &QNetworkReply::finished, this, [reply, handedOver, fail, describe] {
            if (*handedOver)
                return;
            // Finishing without a handover means the headers never showed success or an error came
            // first, so the future fails and the reply is freed here.
            fail(describe());
            reply->deleteLater();
        });
        return future;
    }

    // An encrypted answer is decrypted as it arrives, so that little is left to do when its end comes.
    struct Incoming
    {
        std::unique_ptr<PayloadCipher::Reader> reader;
        std::exception_ptr error;
        void add(const PayloadCipher& cipher, const QString& keyText, QNetworkReply* reply)
        {
            // After the first error the rest of the body is ignored; the error is rethrown when
            // the reply ends.
            if (error)
                return;
            try {
                if (!reader) {
                    // The reader is made at the first data, sized from Content-Length, which
                    // counts as 0 when the header is missing.
                    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
                    reader = std::make_unique<PayloadCipher::Reader>(cipher, keyText, length);
                }
                reader->add(reply->readAll());
            } catch (...) {
                error = std::current_exception();
            }
        }
    };
    auto incoming = std::make_shared<Incoming>();
    // Only the envelope kinds are decrypted piece by piece; the other kinds read the whole body at
    // the end.
    if (kind == ResponseKind::Custom || kind == ResponseKind::Records) {
        connect(reply, &QNetworkReply::readyRead, this, [this, reply, keyText, incoming, statusOf] {
            // A failed request's body is not read; the end reports the failure.
            if (reply->error() == QNetworkReply::NoError && isSuccessStatus(statusOf()))
                incoming->add(m_cipher, keyText, reply);
        });
    }

    connect(reply, &QNetworkReply::finished, this,
            [this, reply, kind, keyText, promise, fail, describe, statusOf, incoming] {
                // Deletion is deferred, so the reply stays usable for the rest of this handler,
                // and every path below frees it.
                reply->deleteLater();
                if (reply->error() != QNetworkReply::NoError || !isSuccessStatus(statusOf())) {
                    fail(describe());
                    return;
                }
                try {
                    switch (kind) {
                    case ResponseKind::Custom:
                    case ResponseKind::Records: {
                        // Bytes that arrived after the last readyRead are read here, and an empty
                        // body, which never raised readyRead, gets its reader here.
                        incoming->add(m_cipher, keyText, reply);
                        if (incoming->error)
                            std::rethrow_exception(incoming->error);
                        const QByteArray plain = incoming->reader->finish();
                        const std::string_view text(plain.constData(), size_t(plain.size()));
                        // The variant index follows Result's order: 0 ApiResponse, 1 QString, 2
                        // Json, 3 QByteArray.
                        promise->addResult(Result(std::in_place_index<0>,
                                                  ApiResponse::fromJsonText(text, kind == ResponseKind::Records)));
                        break;
                    }
                    // Plain, Json and Bytes answers are read whole and are not decrypted.
                    case ResponseKind::Plain:
                        promise->addResult(Result(std::in_place_index<1>, QString::fromUtf8(reply->readAll())));
                        break;
                    case ResponseKind::Json: {
                        const QByteArray body = reply->readAll();
                        promise->addResult(Result(std::in_place_index<2>,
                                                  parseJson(std::string_view(body.constData(), size_t(body.size())))));
                        break;
                    }
                    case ResponseKind::Bytes:
                        promise->addResult(Result(std::in_place_index<3>, reply->readAll()));
                        break;
                    // Stream never reaches this handler: its own handlers were connected and the
                    // method returned above.
                    case ResponseKind::Stream:
                        break;
                    }
                } catch (const std::exception& e) {
                    // Decryption and parse errors become a failed future naming the address
                    // without its query.
                    fail(QStringLiteral("unreadable answer from %1: %2")
                             .arg(reply->url().toString(QUrl::RemoveQuery), QString::fromUtf8(e.what())));
                    return;
                }
                promise->finish();
            });
    return future;
}
