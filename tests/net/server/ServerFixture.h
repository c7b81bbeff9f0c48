/*
 * Runs a real InterconnectServer for tests. The constructor makes "data" and "tmp" under a fresh
 * temporary directory, builds a LocalDatabase and an AttachmentService over the data path, and
 * hands both to the server together with a clock the test controls. A test then calls start(),
 * optionally after useTls(), and talks to the server in one of two ways: request() and post() use
 * a QNetworkAccessManager and block on a local event loop, while raw() writes bytes to a plain
 * socket. Requests and answers are tied together by the cipher, the base address of the host
 * asked, and the code derived from the password, so encrypt and decrypt are always given the same
 * host string. The destructor stops a server that is still running.
 */
#pragma once

#include "FutureWait.h"
#include "data/LocalDatabase.h"
#include "files/AttachmentService.h"
#include "net/server/DeviceCertificate.h"
#include "net/server/InterconnectServer.h"
#include "net/transport/AuthCode.h"
#include "net/transport/PayloadCipher.h"

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>

// A real interconnect server on a free port over a data directory of its own, and a real HTTP client.
class ServerFixture
{
public:
    // What request() collects from one reply. The status stays 0 when the reply carries no HTTP
    // status, for instance when the connection failed.
    struct Reply
    {
        int status = 0;
        QByteArray body;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
    };

    // The server is built here but not started; start() later hands it the password kept at the
    // end. The defaults are the password "123456" and a default-constructed ServerLimits; tests
    // pass an empty QString to get a server without a password.
    explicit ServerFixture(const QString& password = QStringLiteral("123456"), const ServerLimits& limits = {})
    {
        QDir().mkpath(dataDirectory());
        QDir().mkpath(temporaryFolder());
        const QString data = dataDirectory();
        // Each callback captures its own copy of the path, so it never reaches back into the
        // fixture.
        database = std::make_unique<LocalDatabase>(QStringLiteral("zava"), [data] { return data; });
        attachments = std::make_unique<AttachmentService>([data] { return data; }, [] { return false; });
        InterconnectServer::Services services;
        services.database = database.get();
        services.attachments = attachments.get();
        services.dataDirectory = [data] { return data; };
        services.appName = QStringLiteral("zava");
        services.version = QStringLiteral("1.0");
        services.payloadIv = QString::fromLatin1(PayloadCipher::kDefaultIv);
        services.temporaryFolder = temporaryFolder();
        // The lambda holds its own reference to the shared atomic, which is how setNow() reaches
        // the server; 0 means the real clock. For example, setNow(1000000) makes every call answer
        // 1,000,000 ms after the epoch until another value is stored.
        services.now = [clock = m_clock] {
            const qint64 at = clock->load();
            return at ? QDateTime::fromMSecsSinceEpoch(at) : QDateTime::currentDateTime();
        };
        // The limits go in unchanged; fields a test leaves alone keep ServerLimits' own defaults.
        services.limits = limits;
        server = std::make_unique<InterconnectServer>(services);
        m_password = password;
    }

    ~ServerFixture()
    {
        // Only a running server is stopped, and the destructor waits on the stop's future before
        // the members go away.
        if (server->isRunning())
            waitFor(server->stop());
    }

    // Port 0 lets the system pick a free port, which is read back through port(). Success needs
    // both the future to report true and the server to be running, because a failed bind can
    // complete its future and still leave the server stopped (see bindFailures).
    bool start() { return waitFor(server->start(0, m_password)) && server->isRunning(); }

    // From the next start on, TLS with the device certificate of the data directory. The client trusts that
    // certificate alone, as a user who compared its fingerprint would.
    void useTls()
    {
        // The identity is kept because its presence switches base() to https and arms
        // acceptDeviceCertificate().
        identity = DeviceCertificate::ensure(dataDirectory(), {});
        server->setTls(InterconnectServer::Tls { identity->certificatePem, identity->privateKeyPem });
    }
    // Empty until useTls(); read by base() and by acceptDeviceCertificate().
    std::optional<DeviceCertificate::Identity> identity;
    // Lets a reply or socket through the certificate check only for the device's own certificate.
    template<class Channel> void acceptDeviceCertificate(Channel* channel) const
    {
        // Without TLS there are no certificate errors to judge, so no handler is attached.
        if (!identity)
            return;
        // The DER bytes are copied into the lambda and compared with the peer's certificate; any
        // other certificate leaves the errors standing and the connection fails. The channel
        // itself is the context object, so the connection ends with it.
        QObject::connect(channel, &Channel::sslErrors, channel, [channel, der = identity->certificateDer] {
            if (channel->sslConfiguration().peerCertificate().toDer() == der)
                channel->ignoreSslErrors();
        });
    }

    QString root() const { return m_dir.path(); }
    QString dataDirectory() const { return m_dir.filePath(QStringLiteral("data")); }
    QString temporaryFolder() const { return m_dir.filePath(QStringLiteral("tmp")); }
    // The value a client presents in auth_code, computed from the kept password, so it follows
    // whatever password the constructor received.
    QString code() const { return AuthCode::of(m_password); }
    // Meaningful only once started. Read it again after each start, since every start binds a new
    // free port.
    quint16 port() const { return server->boundPort(); }
    // "127.0.0.1" or "::1".
    QString base(const QString& host) const
    {
        return QStringLiteral("%1://%2:%3")
            .arg(identity ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
            .arg(port());
    }
    // Stores milliseconds since the epoch for the server's clock; setNow(0) returns the server to
    // real time.
    void setNow(qint64 ms) { m_clock->store(ms); }

    // The cipher is given the base address of the host along with the text, and the tests always
    // decrypt an answer with the same host they encrypted for.
    QString encrypt(const QString& host, const QByteArray& json) const
    {
        return cipher.encrypt(base(host), QString::fromUtf8(json));
    }
    // The body is ciphertext read as Latin-1; the plain text comes back as UTF-8 bytes.
    QByteArray decrypt(const QString& host, const QByteArray& body) const
    {
        return cipher.decrypt(base(host), QString::fromLatin1(body)).toUtf8();
    }

    // Sends any method, OPTIONS and DELETE included, and blocks on a local event loop until the
    // reply finishes or 15 seconds pass, whichever comes first.
    Reply request(const QByteArray& method, const QString& url, const QByteArray& body = {},
                  const QList<std::pair<QByteArray, QByteArray>>& headers = {})
    {
        QNetworkRequest request { QUrl(url) };
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        // A body without a caller-given Content-Type goes as text/plain; an empty body gets no
        // type at all.
        if (!body.isEmpty() && !request.hasRawHeader("Content-Type"))
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
        QNetworkReply* reply = m_network.sendCustomRequest(request, method, body);
        // Does nothing unless useTls() has run.
        acceptDeviceCertificate(reply);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The loop is the timer's context, so the timer cannot quit a loop that is already gone.
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        loop.exec();
        Reply r;
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.body = reply->readAll();
        r.error = reply->error();
        // Header names are lowered so tests look them up in one spelling. A repeated header keeps
        // only its last value, because QMap::insert replaces.
        for (const auto& [name, value] : reply->rawHeaderPairs())
            r.headers.insert(name.toLower(), value);
        // The reply is freed at the next return to an event loop, after its data has been copied
        // out.
        reply->deleteLater();
        return r;
    }

    // A POST as the program's own client sends it: the body encrypted, the code in the "auth_code" header.
    Reply post(const QString& host, const QString& path, const QByteArray& json, const QString& code)
    {
        // The code travels only in the header here; routes that read it from the query need
        // request() with a URL built by hand.
        return request("POST", base(host) + path, encrypt(host, json).toLatin1(), { { "auth_code", code.toUtf8() } });
    }

    // The decrypted envelope of an answer.
    Json envelope(const QString& host, const Reply& reply) const
    {
        // Decrypts with the same host the request used, then parses the plain text as JSON.
        return Json::parse(decrypt(host, reply.body).toStdString());
    }

    // Sends bytes as they are over a plain socket to 127.0.0.1 and gives everything the server answers until
    // it closes the connection or a second passes without news.
    QByteArray raw(const QByteArray& bytes)
    {
        // Always connects to IPv4 loopback, whatever Host the bytes name. The result is empty when
        // no connection comes within 5 seconds.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port());
        if (!socket.waitForConnected(5000))
            return {};
        socket.write(bytes);
        QByteArray answer;
        QElapsedTimer idle;
        idle.start();
        // Each wait lasts at most 50 ms and the idle timer restarts only on new data, so the loop
        // ends one second after the last bytes arrive, or when the server closes.
        while (socket.state() == QAbstractSocket::ConnectedState && idle.elapsed() < 1000) {
            if (socket.waitForReadyRead(50)) {
                answer += socket.readAll();
                idle.restart();
            }
        }
        // Picks up bytes that arrived together with the close, which the loop leaves unread once
        // the state changes.
        answer += socket.readAll();
        return answer;
    }

    PayloadCipher cipher;
    // The server keeps pointers to the database and the attachments. Because they are declared
    // before it, they are destroyed after it.
    std::unique_ptr<LocalDatabase> database;
    std::unique_ptr<AttachmentService> attachments;
    std::unique_ptr<InterconnectServer> server;

private:
    // Removed with all its contents when the fixture goes. It holds data, tmp and anything tests
    // place beside them, such as an outside folder.
    QTemporaryDir m_dir;
    QString m_password;
    // Shared with the server's clock callback; 0 means real time.
    std::shared_ptr<std::atomic<qint64>> m_clock = std::make_shared<std::atomic<qint64>>(0);
    QNetworkAccessManager m_network;
};
