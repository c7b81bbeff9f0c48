#pragma once

#include "BodyBudget.h"
#include "ConnectionLimiter.h"
#include "LoginThrottle.h"
#include "Routes.h"
#include "ServerLimits.h"
#include "WebAssets.h"
#include "net/transport/PayloadCipher.h"

#include <QString>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class AttachmentService;
class HttpSession;
class LiveChannel;
class LocalDatabase;

// What the network thread of the server shares. The run's settings are written on the main thread before the
// listener is bound and only read afterwards (the password aside: a new one is written on the network thread);
// everything else is touched on the network thread alone, except the atomics.
struct ServerContext : std::enable_shared_from_this<ServerContext>
{
    explicit ServerContext(const QString& payloadIv)
        : cipher(payloadIv)
    {
    }

    boost::asio::io_context ioc { 1 };

    // Settings of the current run.
    QString password;
    QString dataDirectory;
    QString temporaryFolder;
    std::string infoText; // "/info"'s answer
    PayloadCipher cipher;
    LocalDatabase* database = nullptr; // main thread only
    const AttachmentService* attachments = nullptr; // main thread only
    std::function<qint64()> nowMs; // the clock of lastActivity and the login limiter; any thread
    ServerLimits limits;
    std::shared_ptr<boost::asio::ssl::context> tls; // the run speaks TLS (plain HTTP only learns where to go)

    std::atomic<qint64> lastActivityMs { 0 };
    std::atomic<int> liveClientCount { 0 }; // open live channels
    std::atomic<qint64> refusedCodes { 0 }; // different wrong codes refused since the start

    // Network thread only.
    std::optional<boost::asio::ip::tcp::acceptor> acceptor;
    bool stopping = false;
    LoginThrottle throttle;
    std::vector<std::string> domains; // names a request's Host may carry besides addresses and local names
    ConnectionLimiter connections;
    BodyBudget bodies;
    Routes routes { *this };
    WebAssets assets;
    std::vector<std::shared_ptr<LiveChannel>> liveClients; // the open ones; each leaves when it closes
    std::vector<std::weak_ptr<HttpSession>> sessions;
    std::unordered_set<std::shared_ptr<HttpSession>> waiting; // sessions whose answer is being made on the main thread

    // Runs `work` on the main thread, in order of the calls; callable from any thread.
    std::function<void(std::function<void()> work)> onMain;
    // A new wrong code was refused; `count` since the start. Callable from any thread.
    std::function<void(qint64 count)> refusedCodesChanged;
    // An error outside the routed pipeline: printed and published on errorOccurred; callable from any thread.
    std::function<void(const QString& error)> reportError;

    // The request log and the server's console messages; callable from any thread.
    static void log(const QString& line);
    static void logError(const QString& error);
};
