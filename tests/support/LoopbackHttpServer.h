#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

// A real HTTP/1.1 endpoint on 127.0.0.1 for client tests: reads each request whole, records it and answers
// with what the test's handler returns, then closes the connection.
class LoopbackHttpServer : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Response
    {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int bodyDelayMs = 0; // the head goes out at once, the body this much later
    };
    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHttpServer(Handler handler)
        : m_handler(std::move(handler))
    {
        // No port is given, so the system picks a free one, which address() reads back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several connections, so every pending one is taken.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    const QList<Request>& requests() const { return m_requests; }

private:
    void serve(QTcpSocket* socket)
    {
        // Shared with the readyRead lambda, so a partial request survives between its calls.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            Request request;
            // Split on '\n' alone; trimmed() below removes the '\r' each line keeps.
            const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            // Without Content-Length the body is empty; with one, the lambda waits until that many
            // bytes follow the blank line.
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            if (buffer->size() < headEnd + 4 + length)
                return;
            request.body = buffer->mid(headEnd + 4, length);
            buffer->clear();
            m_requests.append(request);
            const Response response = m_handler(request);
            QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n";
            for (const auto& [name, value] : response.headers)
                head += name + ": " + value + "\r\n";
            socket->write(head + "\r\n");
            // The body is captured by value for the delayed send. With the socket as the timer's
            // context, the send is dropped if the socket is deleted first.
            auto sendBody = [socket, body = response.body] {
                socket->write(body);
                socket->disconnectFromHost();
            };
            if (response.bodyDelayMs > 0)
                QTimer::singleShot(response.bodyDelayMs, socket, sendBody);
            else
                sendBody();
        });
    }

    QTcpServer m_server;
    Handler m_handler;
    QList<Request> m_requests;
};
