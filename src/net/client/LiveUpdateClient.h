#pragma once

#include "net/transport/PayloadCipher.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QTimer;
class QWebSocket;

// The client's waits; tests shorten them.
struct LiveUpdateTiming
{
    int silenceMs = 5000; // quiet time before a "PING"
    int answerMs = 5000; // time a "PING" waits for any message
    int retryMs = 5000; // pause between a failure and the next attempt
    int probeMs = 2000; // how long the refusal check waits for the server
};

// Follows another device's changes over its live channel: one WebSocket at a time, kept alive with "PING"
// after 5 seconds of silence, given up after 5 more without a word, and opened again 5 seconds after every
// failure, without limit. Destroying the client closes its socket and cancels every timer, so a dropped
// owner never keeps a connection to an old address.
class LiveUpdateClient : public QObject
{
    Q_OBJECT

public:
    struct Callbacks
    {
        std::function<void(const QString& status)> onStatus; // "error" after each failed attempt
        std::function<void(const QString& text)> onMessage; // every message but "PONG", as received
        std::function<void()> onOpen; // each time a connection opens
        std::function<void()> onAuthError; // the server refused the auth code
    };
    using Timing = LiveUpdateTiming;

    // `dataUri` and `authCode` are read anew at every attempt.
    LiveUpdateClient(std::function<QString()> dataUri, std::function<QString()> authCode, Callbacks callbacks,
                     const PayloadCipher& cipher = PayloadCipher(), Timing timing = {}, QObject* parent = nullptr);
    ~LiveUpdateClient() override;

    // The first attempt starts at once.
    void start();
    // No further failure is reported and no new attempt scheduled; an open socket is closed when its next
    // message arrives. An attempt already scheduled still runs.
    void stop();
    bool isStopped() const { return m_stopped; }
    // A socket is open, or an attempt is scheduled.
    bool isActive() const;

    // ws://host:port/ws?auth_code=<code> for a data address http://host[:port]; port 80 when it names none.
    // wss:// (port 443 by default) for an https address.
    static QUrl urlFor(const QString& dataUri, const QString& authCode);

private:
    struct Attempt;

    void attempt();
    void receive(const std::shared_ptr<Attempt>& current, const QString& message);
    void ping(const std::shared_ptr<Attempt>& current);
    void fail(const std::shared_ptr<Attempt>& current);
    void checkRefusal(const std::shared_ptr<Attempt>& current, const QUrl& url);
    void dropSocket();

    std::function<QString()> m_dataUri;
    std::function<QString()> m_authCode;
    Callbacks m_callbacks;
    PayloadCipher m_cipher;
    Timing m_timing;
    bool m_stopped = false;
    QPointer<QWebSocket> m_socket;
    std::shared_ptr<Attempt> m_current;
    QTimer* m_retry;
};
