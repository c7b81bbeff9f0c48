#pragma once

#include "ServerLimits.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AttachmentService;
class LocalDatabase;

// The "青梧互联" server: HTTP routes and the live update channel for browsers and for other copies of the
// program on the LAN. Beast runs on a network thread of its own; whatever needs the database, the attachments
// or this object's state is handed to the thread this object lives on (the main thread) and the answer is
// posted back. Commits of the database reach every live connection the same way in the other direction.
class InterconnectServer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)

public:
    struct Services
    {
        LocalDatabase* database = nullptr; // lives on the main thread
        const AttachmentService* attachments = nullptr; // lives on the main thread
        std::function<QString()> dataDirectory; // the local data directory (database and "uploads")
        QString appName; // "/info" answers appName + " " + version
        QString version;
        QString payloadIv; // the payload cipher's counter start
        QString temporaryFolder; // where migration archives are built; empty: the system's
        // Time source for lastActivity and the login limiter; the real clock when empty.
        std::function<QDateTime()> now;
        ServerLimits limits;
    };

    explicit InterconnectServer(Services services, QObject* parent = nullptr);
    ~InterconnectServer() override; // stops a running server and joins the network thread

    // Binds a dual-stack listener on [::]:port and serves until stop(). Never fails: a failed bind (port in
    // use, outside 0..65535, no permission) is reported through errorOccurred and the server stays stopped.
    // The future completes on this object's thread once the bind has succeeded or failed.
    QFuture<void> start(int port, const QString& password);
    // Why the last start bound nothing; None after a start that bound its port.
    enum class StartFailure { None, PortInUse, PortOutOfRange, NoPermission, Other };
    StartFailure startFailure() const;
    QString startFailureReason() const; // the system's words for it
    // The login password from now on, also while serving: requests are checked against it at once and the
    // live channels let in with the old one are closed, so that their clients log in again.
    void setPassword(const QString& password);
    // Domain names besides addresses, localhost and local-network names under which requests are answered
    // (the domain the user bound); a request naming another host is refused. Also while serving.
    void setDomains(const QStringList& domains);
    // The certificate and key (PEM) with which the next start speaks TLS on its port, where a plain HTTP request
    // is only told the https address; nothing (the default) serves plain HTTP.
    struct Tls
    {
        QByteArray certificatePem;
        QByteArray privateKeyPem;
    };
    void setTls(std::optional<Tls> tls);
    bool speaksTls() const; // the current or last start serves TLS

    // Closes every live connection, then the listener (open HTTP connections are dropped).
    QFuture<void> stop();

    bool isRunning() const; // a listener is bound
    int port() const; // port of the current or last start, as asked
    quint16 boundPort() const; // the port the listener got (differs from port() only for 0); 0 when stopped
    QString password() const; // login password in force (of the current or last start, or set since)
    QDateTime lastActivity() const; // set at construction, each start and each request of the routed stage
    void setLastActivity(const QDateTime& at);
    // Where the request log and the error lines go, for every server of the process; the standard output and
    // error streams when empty. Called on any thread, one line at a time.
    static void setConsole(std::function<void(const QString& line)> lines);

    int liveClientCount() const; // live connections open now
    // Different wrong login codes refused since the last start (retries of one stale code count once): a
    // number that grows is someone guessing.
    qint64 refusedCodeCount() const;

signals:
    // Every failure not answered as an HTTP response: a failed bind, a refused live channel upgrade, an error
    // escaping a request outside the routed pipeline. Also printed to the console.
    void errorOccurred(const QString& error);
    void runningChanged(bool running);
    void refusedCodesChanged(qint64 count);

private:
    class Private;
    std::unique_ptr<Private> d;
};
