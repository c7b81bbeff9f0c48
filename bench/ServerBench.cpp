// Helpers of bench/server:
//   bench_server setup DATA_FOLDER PORT PASSWORD   stores the settings record "zava --serve" reads
//   bench_server body KEY_TEXT                     prints the encrypted body "null" for that server address
//   bench_server spread BASE_URL PASSWORD CLIENTS ROUNDS [CERTIFICATE_PEM]
//       connects CLIENTS live update clients, then ROUNDS times: puts a record through "/api" and measures
//       the time until its Commit has reached every client; prints p50, p99 and the worst in milliseconds.
//       Over https the device's certificate (the PEM file) is the one let through, as a client that pinned it.
#include "data/LocalDatabase.h"
#include "data/Setting.h"
#include "data/Vault.h"
#include "net/transport/AuthCode.h"
#include "net/transport/PayloadCipher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

int setup(const QString& folder, int port, const QString& password)
{
    LocalDatabase db(QStringLiteral("zava"), [folder] { return folder; });
    // The one settings record: a filled vault brings one of its own.
    if (!db.execute(DbAction::Clear, QStringLiteral("setting"), QStringLiteral("bench"), nullptr).success)
        return 1;
    Setting setting = Setting::create();
    setting.initialized = true;
    setting.serverPort = port;
    setting.serverPassword = password;
    const bool ok
        = db.execute(DbAction::Put, QStringLiteral("setting"), QStringLiteral("bench"), setting.toJson()).success;
    return ok ? 0 : 1;
}

// Lets `channel` through the TLS check for the device's own certificate alone.
template<class Channel> void acceptOnly(Channel* channel, const QByteArray& der)
{
    if (der.isEmpty())
        return;
    QObject::connect(channel, &Channel::sslErrors, channel, [channel, der] {
        if (channel->sslConfiguration().peerCertificate().toDer() == der)
            channel->ignoreSslErrors();
    });
}

int spread(const QString& base, const QString& password, int clientCount, int rounds, const QByteArray& der)
{
    const PayloadCipher cipher;
    const QString code = AuthCode::of(password);
    QString wsBase = base;
    wsBase.replace(0, 4, QStringLiteral("ws"));
    std::vector<std::unique_ptr<QWebSocket>> clients;
    int connected = 0;
    int arrived = 0;
    for (int i = 0; i < clientCount; ++i) {
        auto socket = std::make_unique<QWebSocket>();
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&](const QString& text) {
            if (text == QLatin1String("PONG"))
                ++connected;
            else
                ++arrived;
        });
        acceptOnly(socket.get(), der);
        socket->open(QUrl(wsBase + QStringLiteral("/ws?auth_code=") + code));
        clients.push_back(std::move(socket));
    }
    QElapsedTimer waited;
    waited.start();
    while (connected < clientCount && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (connected < clientCount) {
        std::fprintf(stderr, "only %d of %d clients connected\n", connected, clientCount);
        return 1;
    }

    QNetworkAccessManager network;
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        Vault v = Vault::create(QStringLiteral("bench %1").arg(round));
        const QString body = cipher.encrypt(base, QString::fromStdString(v.toJson().dump()));
        QNetworkRequest request(QUrl(base + QStringLiteral("/api/bench/vault/put")));
        request.setRawHeader("auth_code", code.toLatin1());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
        arrived = 0;
        QElapsedTimer took;
        took.start();
        QNetworkReply* reply = network.post(request, body.toLatin1());
        acceptOnly(reply, der);
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        while (arrived < clientCount && took.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (arrived < clientCount) {
            std::fprintf(stderr, "round %d: only %d of %d clients got the Commit\n", round, arrived, clientCount);
            return 1;
        }
        times.push_back(double(took.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    auto at = [&times](double q) { return times[std::min(times.size() - 1, size_t(q * double(times.size())))]; };
    std::printf("put -> Commit at %d clients, %d rounds: p50 %.2f ms, p99 %.2f ms, worst %.2f ms\n", clientCount,
                rounds, at(0.5), at(0.99), times.back());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("setup"))
        return setup(args[2], args[3].toInt(), args[4]);
    if (args.size() == 3 && args[1] == QLatin1String("body")) {
        std::printf("%s\n", qPrintable(PayloadCipher().encrypt(args[2], QStringLiteral("null"))));
        return 0;
    }
    if ((args.size() == 6 || args.size() == 7) && args[1] == QLatin1String("spread")) {
        QByteArray der;
        if (args.size() == 7) {
            QFile file(args[6]);
            const QSslCertificate certificate(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(),
                                              QSsl::Pem);
            if (certificate.isNull()) {
                std::fprintf(stderr, "no certificate in %s\n", qPrintable(args[6]));
                return 2;
            }
            der = certificate.toDer();
        }
        return spread(args[2], args[3], args[4].toInt(), args[5].toInt(), der);
    }
    std::fprintf(stderr, "usage: see the head of bench/ServerBench.cpp\n");
    return 2;
}
