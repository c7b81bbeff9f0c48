#pragma once

#include "PayloadCipher.h"
#include "data/ApiResponse.h"
#include "data/Json.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <variant>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Every HTTP request the program sends to another device's server. Bodies and answers are encrypted with
// the current data address as key text; the auth code travels in the "auth_code" header of every request.
class ApiClient : public QObject
{
    Q_OBJECT

public:
    // Records: Custom, but a "data" list is kept as the texts of its elements (ApiResponse::records), for a
    // reader that converts them one at a time.
    enum class ResponseKind { Custom, Plain, Json, Bytes, Stream, Records };
    // The body delivered while it arrives: the reply, already checked for a 2xx status. Read it as it comes;
    // its finished() and error() tell the end.
    using Stream = std::shared_ptr<QNetworkReply>;
    // Custom, Records: ApiResponse; Plain: QString; Json: Json; Bytes: QByteArray; Stream: Stream.
    using Result = std::variant<ApiResponse, QString, Json, QByteArray, Stream>;

    static constexpr int kConnectTimeoutMs = 2000;

    // `dataUri` yields the current data address, `authCode` the current auth code; both are read for every
    // request.
    ApiClient(std::function<QString()> dataUri, std::function<QString()> authCode,
              const PayloadCipher& cipher = PayloadCipher(), QObject* parent = nullptr);
    ~ApiClient() override;

    // POSTs `data` as JSON text, encrypted unless `encryptBody` is false, to `baseUrl` (or, when empty, the
    // current data address if it is remote) followed by `path`; a `path` that is a whole URL is used as it is.
    // The body and answer are keyed with `baseUrl` when one is given.
    // The future fails with AppException for a status outside 2xx, a failed or timed-out connection and an
    // answer that cannot be read as the kind asks.
    QFuture<Result> post(const QString& path, const Json& data = nullptr, bool encryptBody = true,
                         const QString& baseUrl = QString(), ResponseKind kind = ResponseKind::Custom);
    // The same with a multipart form as the body, sent as it is; takes ownership of `form`.
    QFuture<Result> post(const QString& path, QHttpMultiPart* form, const QString& baseUrl = QString(),
                         ResponseKind kind = ResponseKind::Custom);

    // The current data address and the segments joined by "/", then "?auth_code=" and the current code.
    // Within a segment every character that is not plain in a URL path ("%", "?", "#", non-ASCII) is
    // percent-encoded, so a file name always stays one name.
    QUrl url(const QStringList& segments) const;

    const PayloadCipher& cipher() const { return m_cipher; }
    // Only for tests that need to see a connection give up without waiting two seconds.
    void setConnectTimeout(int milliseconds) { m_connectTimeoutMs = milliseconds; }

private:
    QUrl target(const QString& path, const QString& baseUrl) const;
    QNetworkRequest request(const QUrl& url) const;
    QFuture<Result> watch(QNetworkReply* reply, ResponseKind kind, const QString& keyText);

    std::function<QString()> m_dataUri;
    std::function<QString()> m_authCode;
    PayloadCipher m_cipher;
    int m_connectTimeoutMs = kConnectTimeoutMs;
    QNetworkAccessManager* m_network;
};
