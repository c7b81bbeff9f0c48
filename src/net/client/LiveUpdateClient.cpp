/*
 * Keeps a WebSocket to the device's /ws endpoint open and passes on its messages, its opening, its
 * errors and refused auth codes through callbacks. Each attempt gets a fresh Attempt, whose flags
 * and timers the socket's handlers reach only through weak pointers, so the handlers of a replaced
 * attempt do nothing. After silenceMs without traffic a PING goes out. No reply within answerMs,
 * an error or a disconnect fails the attempt and starts the retry timer, which runs attempt again.
 * A connection that ends before it opened is probed once with a plain HTTP upgrade request, to
 * tell a refused auth code from other failures.
 */
#include "LiveUpdateClient.h"

#include "data/ApiResponse.h"
#include "data/AppException.h"
#include "data/JsonParse.h"
#include "net/transport/CertificatePins.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

Q_LOGGING_CATEGORY(lcLive, "zava.live")

// The state of one connection attempt: its own failure flag and timers, so that the events of an earlier
// socket can never fail a later attempt.
struct LiveUpdateClient::Attempt
{
    // Set once the connected handler has admitted the peer; it decides whether an end is a failure
    // or calls for the refusal probe.
    bool opened = false;
    // Keeps fail to one retry per attempt, since both error and disconnected may fire for one end.
    bool failed = false;
    // Limits the refusal probe to one per attempt.
    bool checking = false;
    // The timers are owned by the attempt, so releasing it destroys them together with any timeout
    // still pending.
    std::unique_ptr<QTimer> silence;
    std::unique_ptr<QTimer> answer;
};

LiveUpdateClient::LiveUpdateClient(std::function<QString()> dataUri, std::function<QString()> authCode,
                                   Callbacks callbacks, const PayloadCipher& cipher, Timing timing, QObject* parent)
    : QObject(parent)
    , m_dataUri(std::move(dataUri))
    , m_authCode(std::move(authCode))
    , m_callbacks(std::move(callbacks))
    , m_cipher(cipher)
    , m_timing(timing)
    , m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &LiveUpdateClient::attempt);
}

// m_stopped is set first, so nothing reached during teardown starts a retry. Resetting m_current
// makes the handlers' weak pointers lock to null.
LiveUpdateClient::~LiveUpdateClient()
{
    m_stopped = true;
    m_current.reset();
    dropSocket();
}

QUrl LiveUpdateClient::urlFor(const QString& dataUri, const QString& authCode)
{
    const QUrl address(dataUri);
    const bool secure = address.scheme() == QLatin1String("https");
    QUrl url;
    url.setScheme(secure ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setHost(address.host());
    url.setPort(address.port(secure ? 443 : 80));
    url.setPath(QStringLiteral("/ws"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("auth_code"), authCode);
    url.setQuery(query);
    return url;
}

void LiveUpdateClient::start()
{
    attempt();
}

bool LiveUpdateClient::isActive() const
{
    // True while a socket exists or a retry is pending.
    return m_socket || m_retry->isActive();
}

void LiveUpdateClient::stop()
{
    // Takes effect at the next message, which drops the socket, or at the next failure, which then
    // starts no retry.
    m_stopped = true;
}

void LiveUpdateClient::dropSocket()
{
    if (!m_socket)
        return;
    QWebSocket* socket = m_socket;
    m_socket.clear();
    // The handlers are disconnected before abort, so the signals the abort emits reach none of
    // them. deleteLater is used because this may run inside one of the socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void LiveUpdateClient::attempt()
{
    // Any earlier socket goes first. Replacing m_current then releases the previous Attempt, so
    // the old handlers' weak pointers lock to null.
    dropSocket();
    auto current = std::make_shared<Attempt>();
    m_current = current;
    current->silence = std::make_unique<QTimer>();
    current->silence->setSingleShot(true);
    current->silence->setInterval(m_timing.silenceMs);
    connect(current->silence.get(), &QTimer::timeout, this, [this, weak = std::weak_ptr(current)] {
        if (auto c = weak.lock())
            ping(c);
    });
    current->answer = std::make_unique<QTimer>();
    current->answer->setSingleShot(true);
    current->answer->setInterval(m_timing.answerMs);
    connect(current->answer.get(), &QTimer::timeout, this, [this, weak = std::weak_ptr(current)] {
        if (auto c = weak.lock())
            fail(c);
    });

    // The data URI and the auth code are fetched anew on each attempt, so a changed code is used
    // at the next retry.
    const QUrl url = urlFor(m_dataUri(), m_authCode());
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket = socket;
    const std::weak_ptr<Attempt> weak = current;
    // Over TLS only the certificate the user accepted for this device is let through.
    connect(socket, &QWebSocket::sslErrors, this, [socket, url] {
        if (CertificatePins::shared().admits(url, socket->sslConfiguration().peerCertificate()))
            socket->ignoreSslErrors();
    });
    connect(socket, &QWebSocket::connected, this, [this, weak, socket, url] {
        auto c = weak.lock();
        if (!c)
            return;
        // Checked again once connected: over wss the peer's certificate must be admitted even when
        // no SSL error came up. A certificate that verifies but was not accepted for this device
        // is therefore still refused.
        if (url.scheme() == QLatin1String("wss")
            && !CertificatePins::shared().admits(url, socket->sslConfiguration().peerCertificate())) {
            socket->abort();
            return;
        }
        c->opened = true;
        if (m_callbacks.onOpen)
            m_callbacks.onOpen();
        c->silence->start();
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, weak](const QString& message) {
        if (auto c = weak.lock())
            receive(c, message);
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, weak](const QByteArray&) {
        // Not a message of the channel, but still a sign of life.
        if (auto c = weak.lock())
            receive(c, QString());
    });
    // Shared by error and disconnected, which can both fire for one end. The failed and checking
    // flags keep this to one retry and one probe.
    auto ended = [this, weak, url] {
        auto c = weak.lock();
        if (!c)
            return;
        if (!c->opened) {
            // The server may have answered the upgrade with a refusal of the auth code instead; it says so in a
            // body the WebSocket does not show, so ask once more the plain way before failing.
            if (!c->checking) {
                c->checking = true;
                checkRefusal(c, url);
            }
            return;
        }
        fail(c);
    };
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, ended);
    connect(socket, &QWebSocket::disconnected, this, ended);
    socket->open(url);
}

// Every frame, PONG included, counts as a sign of life: the answer timeout stops and the silence
// timer restarts. Binary frames arrive as a null QString, which, like PONG, is not passed on.
void LiveUpdateClient::receive(const std::shared_ptr<Attempt>& current, const QString& message)
{
    if (m_stopped) {
        m_current.reset();
        dropSocket();
        return;
    }
    current->answer->stop();
    current->silence->start();
    if (message == QLatin1String("PONG") || message.isNull())
        return;
    if (m_callbacks.onMessage)
        m_callbacks.onMessage(message);
}

void LiveUpdateClient::ping(const std::shared_ptr<Attempt>& current)
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->sendTextMessage(QStringLiteral("PING"));
    // The answer timer starts even when no PING could be sent, so a dead connection still fails
    // after answerMs.
    current->answer->start();
}

void LiveUpdateClient::fail(const std::shared_ptr<Attempt>& current)
{
    // The timers stop even for a stopped client or an attempt that has already failed, so no ping
    // or timeout follows either way.
    current->silence->stop();
    current->answer->stop();
    if (m_stopped || current->failed)
        return;
    current->failed = true;
    if (m_callbacks.onStatus)
        m_callbacks.onStatus(QStringLiteral("error"));
    m_retry->start(m_timing.retryMs);
}

void LiveUpdateClient::checkRefusal(const std::shared_ptr<Attempt>& current, const QUrl& url)
{
    // The same upgrade request, read as plain HTTP: a server that accepts the code switches protocols (and the
    // socket is simply closed); one that refuses it answers 200 with an encrypted AuthError envelope.
    const bool secure = url.scheme() == QLatin1String("wss");
    // The probe is a child of this object and the timeout a child of the probe, so both go with
    // the probe's deleteLater.
    QTcpSocket* probe = secure ? new QSslSocket(this) : new QTcpSocket(this);
    auto* timeout = new QTimer(probe);
    timeout->setSingleShot(true);
    auto buffer = std::make_shared<QByteArray>();
    // finish can be reached from the timeout, an error, a disconnect or readyRead; the shared flag
    // lets only the first call act.
    auto done = std::make_shared<bool>(false);
    // The data URI is read now and handed to the cipher together with the body.
    const QString keyText = m_dataUri();
    const std::weak_ptr<Attempt> weak = current;
    auto finish = [this, probe, buffer, done, weak, keyText] {
        if (*done)
            return;
        *done = true;
        probe->disconnect(this);
        probe->abort();
        probe->deleteLater();
        auto c = weak.lock();
        if (!c)
            return;
        bool refused = false;
        const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
        // Only an HTTP/1.1 200 answer whose head is complete is decrypted, and everything after
        // the head is taken as the body. A protocol switch or any other status leaves refused
        // false.
        if (headEnd > 0 && buffer->startsWith("HTTP/1.1 200")) {
            try {
                const QString plain = m_cipher.decrypt(keyText, QString::fromUtf8(buffer->mid(headEnd + 4)));
                const ApiResponse answer = ApiResponse::fromJson(parseJson(plain.toStdString()));
                // Counts as refused only when the envelope decodes, reports failure and names
                // exactly the auth error. A body that does not decode is logged and counts as not
                // refused.
                refused = !answer.success && answer.message == QLatin1String(AppException::kAuthError);
            } catch (const std::exception& e) {
                qCDebug(lcLive, "the live channel's answer is no envelope: %s", e.what());
            }
        }
        if (refused && !m_stopped && m_callbacks.onAuthError)
            m_callbacks.onAuthError();
        // Either way the attempt fails and a retry is scheduled, after the auth-error callback
        // when it applies.
        fail(c);
    };
    connect(timeout, &QTimer::timeout, this, finish);
    connect(probe, &QTcpSocket::errorOccurred, this, finish);
    connect(probe, &QTcpSocket::disconnected, this, finish);
    // Example: with the head ending at index 100 and "Content-Length: 44", finish runs once the
    // buffer holds 148 bytes. The 15 skipped characters are "content-length:", and trimmed drops
    // the '\r' left by the split. Without that header the probe waits for a disconnect or the
    // timeout.
    connect(probe, &QTcpSocket::readyRead, this, [probe, buffer, finish] {
        buffer->append(probe->readAll());
        const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // Once the head is complete, any answer other than 200 ends the probe at once.
        if (!buffer->startsWith("HTTP/1.1 200")) {
            finish();
            return;
        }
        const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("content-length:")
                && buffer->size() >= headEnd + 4 + line.mid(15).trimmed().toLongLong()) {
                finish();
                return;
            }
        }
    });
    if (secure) {
        auto* tls = static_cast<QSslSocket*>(probe);
        connect(tls, &QSslSocket::sslErrors, this, [tls, url] {
            if (CertificatePins::shared().admits(url, tls->peerCertificate()))
                tls->ignoreSslErrors();
        });
    }
    auto sendUpgrade = [probe, url, secure] {
        // Sixteen random bytes, sent Base64-encoded in Sec-WebSocket-Key as the upgrade handshake
        // requires.
        QByteArray key(16, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(key.data()), 4);
        const QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
        // A host containing ':' is an IPv6 address and gets brackets, and the port is always
        // written. Example: host ::1 and port 8443 give [::1]:8443.
        const QByteArray hostHeader
            = (host.contains(':') ? "[" + host + "]" : host) + ":" + QByteArray::number(url.port(secure ? 443 : 80));
        // Only the path and query of the WebSocket URL go in the request line, which keeps
        // auth_code in it.
        probe->write("GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                     + " HTTP/1.1\r\nHost: " + hostHeader
                     + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                       "Sec-WebSocket-Key: "
                     + key.toBase64() + "\r\n\r\n");
    };
    // Over TLS the request goes once the handshake (with the pinned certificate) is done.
    if (secure)
        connect(static_cast<QSslSocket*>(probe), &QSslSocket::encrypted, this, sendUpgrade);
    else
        connect(probe, &QTcpSocket::connected, this, sendUpgrade);
    // The timeout covers the whole probe, the connection included; when it fires, finish judges
    // whatever has arrived.
    timeout->start(m_timing.probeMs);
    if (secure)
        static_cast<QSslSocket*>(probe)->connectToHostEncrypted(url.host(), quint16(url.port(443)));
    else
        probe->connectToHost(url.host(), quint16(url.port(80)));
}
