/*
 * Runs an HTTP server on its own network thread around a Boost.Asio io_context, while the Qt
 * object that owns it stays on the main thread. Main-thread calls post their work to the
 * io_context, and results come back through queued invocations. Each accepted socket becomes an
 * HttpSession that is admitted by a connection limiter and tracked weakly. Database commits are
 * pushed to the live channels, encrypted once per key text. Stopping goes in a fixed order: the
 * live channels close one by one, then the listener and the sessions, and then the main thread
 * joins the network thread.
 */
#include "InterconnectServer.h"

#include "HttpSession.h"
#include "LiveChannel.h"
#include "ServerContext.h"
#include "data/LocalDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QPromise>
#include <QThread>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

// Guards the console sink, and also serialises writes to stdout and stderr from both threads,
// since print holds it across fwrite.
std::mutex consoleMutex;
std::function<void(const QString& line)> console; // guarded by consoleMutex

// The line is encoded before the lock is taken. When a sink is set, it gets the line without the
// newline and the stream gets nothing.
void print(FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::lock_guard lock(consoleMutex);
    if (console) {
        console(line);
        return;
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void closeListener(const std::shared_ptr<ServerContext>& context, const std::function<void()>& done);

// Each accept arms the next one, so at most one accept is pending. The chain ends once the
// acceptor is closed or reset, the accept is aborted, or stopping is set.
void acceptNext(const std::shared_ptr<ServerContext>& context)
{
    if (!context->acceptor || !context->acceptor->is_open())
        return;
    context->acceptor->async_accept(context->ioc, [context](error_code ec, tcp::socket socket) {
        // operation_aborted arrives when closeListener closes the acceptor, so not re-arming here
        // ends the chain.
        if (ec == net::error::operation_aborted || context->stopping)
            return;
        if (ec) {
            // Out of descriptors or the like: try again shortly instead of spinning.
            auto timer = std::make_shared<net::steady_timer>(context->ioc, std::chrono::milliseconds(100));
            // The timer keeps itself alive by being captured in its own handler. The wait's error
            // is ignored, because acceptNext returns on its own if the acceptor is gone.
            timer->async_wait([context, timer](error_code) { acceptNext(context); });
            return;
        }
        error_code peerError;
        // This fails if the peer has already vanished; the socket then gets no slot and is closed.
        const tcp::endpoint peer = socket.remote_endpoint(peerError);
        std::optional<ConnectionLimiter::Slot> slot;
        if (!peerError)
            slot = context->connections.admit(peer.address(), context->limits.connectionsPerAddress,
                                              context->limits.connections);
        if (!slot) {
            // Over its client's share or the server's: closed before anything is read, so that half-open
            // connections from one neighbour never crowd out the others.
            error_code ignored;
            socket.close(ignored);
            acceptNext(context);
            return;
        }
        // The slot goes back the moment the session ends (a live channel takes one of its own).
        auto held = std::make_shared<ConnectionLimiter::Slot>(std::move(*slot));
        // The deleter hands the slot back only after the session is destroyed. Holding the slot
        // through a shared_ptr keeps the lambda copyable, as shared_ptr requires of a deleter.
        auto session
            = std::shared_ptr<HttpSession>(new HttpSession(std::move(socket), *context), [held](HttpSession* ended) {
                  delete ended;
                  held->release();
              });
        auto& sessions = context->sessions;
        // Expired weak pointers are pruned only when a vector of 64 or more entries is full. For
        // example, at size 64 and capacity 64 the dead entries go first; if none are dead,
        // push_back grows the vector and the next prune waits for that larger capacity to fill.
        if (sessions.size() >= 64 && sessions.size() == sessions.capacity())
            std::erase_if(sessions, [](const std::weak_ptr<HttpSession>& s) { return s.expired(); });
        sessions.push_back(session);
        session->run();
        acceptNext(context);
    });
}

using Channels = std::vector<std::shared_ptr<LiveChannel>>;

// Closes the live channels one after the other (they leave the live list as they close, hence the copy).
void closeLive(const std::shared_ptr<ServerContext>& context, std::shared_ptr<const Channels> channels, size_t next,
               std::function<void()> done)
{
    // The recursion runs through completion callbacks: each channel's close finishes before the
    // next one starts, and the shared snapshot lives across all of them.
    if (next < channels->size()) {
        auto channel = (*channels)[next];
        channel->close([context, channels, next, done] { closeLive(context, channels, next + 1, done); });
        return;
    }
    done();
}

void closeLive(const std::shared_ptr<ServerContext>& context, std::function<void()> done)
{
    // A snapshot is needed because each channel removes itself from liveClients while it closes.
    closeLive(context, std::make_shared<const Channels>(context->liveClients), 0, std::move(done));
}

// Closes the live channels, then the listener and every open HTTP connection.
void closeAll(const std::shared_ptr<ServerContext>& context, std::function<void()> done)
{
    // Live channels go first, so they can close in order before the sessions are dropped.
    closeLive(context, [context, done] { closeListener(context, done); });
}

// Closing the acceptor aborts the pending accept. Sessions still alive are closed, and done runs
// synchronously at the end.
void closeListener(const std::shared_ptr<ServerContext>& context, const std::function<void()>& done)
{
    ServerContext::log(QStringLiteral("Server closed"));
    error_code ignored;
    if (context->acceptor)
        context->acceptor->close(ignored);
    context->acceptor.reset();
    for (const auto& weak : context->sessions) {
        if (auto session = weak.lock())
            session->close();
    }
    context->sessions.clear();
    context->waiting.clear();
    done();
}

// Each Commit is encrypted once per key text, whatever the number of clients that share it.
void deliver(ServerContext& context, const std::shared_ptr<const std::string>& json)
{
    // Runs on the network thread, posted from the committed handler. Nothing is sent once a stop
    // has begun.
    if (context.stopping)
        return;
    // Caches one ciphertext per key text; for example, five clients on two key texts cost two
    // encryptions.
    std::unordered_map<QString, std::shared_ptr<const std::string>> byKey;
    // Wraps the JSON without copying it; the shared_ptr keeps the bytes alive for this call.
    const QByteArray plain = QByteArray::fromRawData(json->data(), qsizetype(json->size()));
    for (const auto& channel : context.liveClients) {
        if (!channel->isOpen())
            continue;
        // The first lookup of a key text inserts an empty pointer, which the encryption below
        // fills.
        auto& text = byKey[channel->keyText()];
        if (!text) {
            try {
                text = std::make_shared<const std::string>(
                    context.cipher.encryptBytes(channel->keyText(), plain).toBase64().toStdString());
            } catch (const std::exception&) {
                // The map entry stays empty, so the next channel with the same key text tries the
                // encryption again.
                continue; // an address that cannot key the cipher: that client could read nothing anyway
            }
        }
        // Every channel that shares a key text gets the same shared string.
        channel->send(text);
    }
}

// Builds a server context that refuses SSLv2, SSLv3, TLS 1.0 and TLS 1.1, with the certificate
// chain and key read from in-memory PEM. A bad PEM throws, and start catches it.
std::shared_ptr<net::ssl::context> tlsContext(const InterconnectServer::Tls& tls)
{
    auto context = std::make_shared<net::ssl::context>(net::ssl::context::tls_server);
    context->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2
                         | net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1
                         | net::ssl::context::single_dh_use);
    context->use_certificate_chain(net::buffer(tls.certificatePem.constData(), size_t(tls.certificatePem.size())));
    context->use_private_key(net::buffer(tls.privateKeyPem.constData(), size_t(tls.privateKeyPem.size())),
                             net::ssl::context::pem);
    return context;
}

} // namespace

// Swapped under the mutex, so a concurrent print sees either the old sink or the new one. An empty
// function sends lines back to stdout and stderr.
void InterconnectServer::setConsole(std::function<void(const QString& line)> lines)
{
    std::lock_guard lock(consoleMutex);
    console = std::move(lines);
}

void ServerContext::log(const QString& line)
{
    print(stdout, line);
}

void ServerContext::logError(const QString& error)
{
    print(stderr, QStringLiteral("Error: ") + error);
}

class InterconnectServer::Private
{
public:
    // The cipher's IV falls back to PayloadCipher::kDefaultIv when the services give an empty one.
    Private(InterconnectServer* q, Services services)
        : q(q)
        , services(std::move(services))
        , context(std::make_shared<ServerContext>(this->services.payloadIv.isEmpty()
                                                      ? QString::fromLatin1(PayloadCipher::kDefaultIv)
                                                      : this->services.payloadIv))
    {
    }

    // Prefers the injected clock, so tests can fix the time.
    qint64 nowMs() const
    {
        return services.now ? services.now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    }

    // The network thread's side of the stop, then the thread itself.
    void joinThread()
    {
        // Dropping the guard lets run() return once idle, and stop() makes it return at once with
        // handlers still queued. run() then returns normally and the thread's loop exits.
        work.reset();
        context->ioc.stop();
        // After a join the thread is no longer joinable, so calling this a second time does
        // nothing.
        if (thread.joinable())
            thread.join();
    }

    InterconnectServer* q;
    Services services;
    std::shared_ptr<ServerContext> context;
    std::thread thread;
    // Keeps ioc.run() from returning while nothing is pending, such as before the listener exists.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    bool running = false;
    // True from start's post until its answer reaches the main thread; start refuses to run in
    // that window.
    bool starting = false;
    // The future of a stop in progress, handed back to repeated stop calls.
    std::optional<QFuture<void>> stopping;
    int port = 0;
    quint16 boundPort = 0;
    QString password;
    StartFailure startFailure = StartFailure::None;
    QString startFailureReason;
    std::optional<InterconnectServer::Tls> tls;
};

InterconnectServer::InterconnectServer(Services services, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, std::move(services)))
{
    setLastActivity(QDateTime::fromMSecsSinceEpoch(d->nowMs()));
    auto& context = *d->context;
    // The network thread's only way back to this object: the work is queued to this object's
    // thread.
    context.onMain = [this](std::function<void()> work) {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    };
    context.reportError = [this](const QString& error) {
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                ServerContext::logError(error);
                emit errorOccurred(error);
            },
            Qt::QueuedConnection);
    };
    // Captures the clock function by value, so the network thread never touches d.
    context.nowMs
        = [now = d->services.now] { return now ? now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch(); };
    context.refusedCodesChanged = [this](qint64 count) {
        QMetaObject::invokeMethod(
            this, [this, count] { emit refusedCodesChanged(count); }, Qt::QueuedConnection);
    };
    if (d->services.database) {
        // The commit is turned into text on the main thread, then posted as a shared string.
        // Commits are dropped while the server is not running.
        connect(d->services.database, &LocalDatabase::committed, this, [this](const Commit& commit) {
            if (!d->running)
                return;
            auto json = std::make_shared<const std::string>(commit.toText());
            net::post(d->context->ioc, [context = d->context, json] { deliver(*context, json); });
        });
    }
}

InterconnectServer::~InterconnectServer()
{
    // With no stop in progress, this closes everything here and waits for it.
    if (d->thread.joinable() && !d->stopping) {
        // Closing needs the network thread only, so it can be awaited here.
        auto closed = std::make_shared<std::promise<void>>();
        std::future<void> done = closed->get_future();
        net::post(d->context->ioc, [context = d->context, closed] {
            // Set first, so the accept handlers and deliver stand down during the close.
            context->stopping = true;
            closeAll(context, [closed] { closed->set_value(); });
        });
        // Bounded at ten seconds; after that the thread is joined anyway, and ioc.stop abandons
        // whatever is left.
        done.wait_for(std::chrono::seconds(10));
    }
    if (d->thread.joinable())
        d->joinThread();
    // What the stop left queued (aborted operations) holds the context: let it finish, here, now that the
    // network thread is gone.
    try {
        // A stopped io_context needs restart before poll will run anything. The exceptions of
        // these leftover handlers are swallowed because the destructor must not throw.
        d->context->ioc.restart();
        d->context->ioc.poll();
    } catch (const std::exception&) {
    }
}

QFuture<void> InterconnectServer::start(int port, const QString& password)
{
    // A call made while running, starting or stopping gets a ready future and changes nothing.
    if (d->running || d->starting || d->stopping)
        return QtFuture::makeReadyFuture();
    d->port = port;
    d->password = password;
    setLastActivity(QDateTime::fromMSecsSinceEpoch(d->nowMs()));
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    d->startFailure = StartFailure::None;
    d->startFailureReason.clear();
    // Port 0 passes this check, and the system then picks the port, which boundPort reports.
    if (port < 0 || port > 65535) {
        d->startFailure = StartFailure::PortOutOfRange;
        d->startFailureReason = QStringLiteral("the port is outside 0 to 65535");
        const QString error = QStringLiteral("cannot listen on port %1: the port is outside 0 to 65535").arg(port);
        ServerContext::logError(error);
        emit errorOccurred(error);
        promise->finish();
        return promise->future();
    }

    auto& context = *d->context;
    // Rebuilt on every start, so a TLS setting that was cleared takes effect, and speaksTls
    // reflects the last start.
    context.tls.reset();
    if (d->tls) {
        try {
            context.tls = tlsContext(*d->tls);
        } catch (const std::exception& e) {
            d->startFailure = StartFailure::Other;
            d->startFailureReason = QString::fromUtf8(e.what());
            const QString error = QStringLiteral("cannot serve TLS: ") + d->startFailureReason;
            ServerContext::logError(error);
            emit errorOccurred(error);
            promise->finish();
            return promise->future();
        }
    }
    context.password = password;
    context.dataDirectory = d->services.dataDirectory ? d->services.dataDirectory() : QString();
    context.temporaryFolder = d->services.temporaryFolder.isEmpty() ? QDir::tempPath() : d->services.temporaryFolder;
    context.infoText = (d->services.appName + QLatin1Char(' ') + d->services.version).toStdString();
    context.database = d->services.database;
    context.attachments = d->services.attachments;
    context.stopping = false;
    context.limits = d->services.limits;
    context.liveClients.clear();
    context.liveClientCount = 0;
    context.throttle = LoginThrottle();
    // Emits only when the counter actually drops from a non-zero value.
    if (context.refusedCodes.exchange(0) != 0)
        emit refusedCodesChanged(0);
    // Needed after an earlier stop, or run() would return at once.
    context.ioc.restart();
    d->work.emplace(context.ioc.get_executor());
    d->thread = std::thread([contextPtr = d->context] {
        // An error escaping a handler ends that piece of work, not the server.
        for (;;) {
            try {
                contextPtr->ioc.run();
                return;
            } catch (const std::exception& e) {
                contextPtr->reportError(QString::fromUtf8(e.what()));
            }
        }
    });
    d->starting = true;

    net::post(context.ioc, [this, contextPtr = d->context, port, promise] {
        ServerContext& context = *contextPtr;
        error_code ec;
        // An IPv6 wildcard with v6_only off is dual-stack, so it also takes IPv4 clients.
        const tcp::endpoint endpoint(net::ip::address_v6::any(), quint16(port));
        tcp::acceptor acceptor(context.ioc);
        acceptor.open(endpoint.protocol(), ec);
        if (!ec)
            acceptor.set_option(net::ip::v6_only(false), ec);
        if (!ec)
            acceptor.set_option(net::socket_base::reuse_address(true), ec);
        if (!ec)
            acceptor.bind(endpoint, ec);
        if (!ec)
            acceptor.listen(net::socket_base::max_listen_connections, ec);
        quint16 bound = 0;
        if (!ec) {
            // Reads back the real port; for example, a request for 0 yields the port the system
            // chose.
            bound = acceptor.local_endpoint(ec).port();
            context.acceptor.emplace(std::move(acceptor));
            acceptNext(contextPtr);
        }
        const QString reason = ec ? QString::fromStdString(ec.message()) : QString();
        const QString error = ec ? QStringLiteral("cannot listen on port %1: %2").arg(port).arg(reason) : QString();
        StartFailure failure = StartFailure::None;
        // Maps the listen error onto the failure kinds the UI distinguishes; any other error
        // becomes Other.
        if (ec == net::error::address_in_use)
            failure = StartFailure::PortInUse;
        else if (ec == net::error::access_denied || ec == net::error::no_permission)
            failure = StartFailure::NoPermission;
        else if (ec)
            failure = StartFailure::Other;
        // The result is finished on the main thread. On failure the join happens there too, since
        // the network thread cannot join itself.
        context.onMain([this, bound, error, reason, failure, promise] {
            d->starting = false;
            if (!error.isEmpty()) {
                d->startFailure = failure;
                d->startFailureReason = reason;
                d->joinThread();
                ServerContext::logError(error);
                emit errorOccurred(error);
            } else {
                d->running = true;
                d->boundPort = bound;
                emit runningChanged(true);
            }
            promise->finish();
        });
    });
    return promise->future();
}

void InterconnectServer::setPassword(const QString& password)
{
    if (password == d->password)
        return;
    d->password = password;
    // With no thread the password is only stored; start copies it into the context.
    if (!d->thread.joinable())
        return;
    net::post(d->context->ioc, [context = d->context, password] {
        // Assigned on the network thread, which is the thread that reads the context.
        context->password = password;
        // A live channel was let in with the old code and would go on receiving the vault's changes: closed,
        // its client comes back, meets the new password and asks its user to log in.
        closeLive(context, [] {});
    });
}

void InterconnectServer::setDomains(const QStringList& domains)
{
    std::vector<std::string> names;
    for (const QString& domain : domains)
        names.push_back(domain.trimmed().toStdString());
    // With no network thread there is no other reader, so the write is made directly.
    if (!d->thread.joinable()) {
        d->context->domains = std::move(names);
        return;
    }
    net::post(d->context->ioc, [context = d->context, names = std::move(names)] { context->domains = names; });
}

QFuture<void> InterconnectServer::stop()
{
    // Every caller during one stop shares a single future.
    if (d->stopping)
        return *d->stopping;
    // With no thread running there is nothing to close, and only the closing line is logged.
    if (!d->thread.joinable()) {
        ServerContext::log(QStringLiteral("Server closed"));
        return QtFuture::makeReadyFuture();
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    d->stopping = promise->future();
    net::post(d->context->ioc, [this, context = d->context, promise] {
        context->stopping = true;
        closeAll(context, [this, context, promise] {
            // The join must happen off the network thread, so it goes back to the main thread
            // after closeAll.
            context->onMain([this, promise] {
                d->joinThread();
                // Cleared only after the join, so start cannot overlap a thread that is still
                // exiting.
                d->stopping.reset();
                const bool wasRunning = d->running;
                d->running = false;
                d->boundPort = 0;
                // A stop that comes during a start emits nothing, because running was never set.
                if (wasRunning)
                    emit runningChanged(false);
                promise->finish();
            });
        });
    });
    return promise->future();
}

void InterconnectServer::setTls(std::optional<Tls> tls)
{
    // Read only by start, so it takes effect at the next start.
    d->tls = std::move(tls);
}

bool InterconnectServer::speaksTls() const
{
    // Reflects the context built at the last successful TLS setup, not the pending setTls value.
    return d->context->tls != nullptr;
}

bool InterconnectServer::isRunning() const
{
    return d->running;
}

int InterconnectServer::port() const
{
    return d->port;
}

quint16 InterconnectServer::boundPort() const
{
    return d->boundPort;
}

QString InterconnectServer::password() const
{
    return d->password;
}

InterconnectServer::StartFailure InterconnectServer::startFailure() const
{
    return d->startFailure;
}

QString InterconnectServer::startFailureReason() const
{
    return d->startFailureReason;
}

QDateTime InterconnectServer::lastActivity() const
{
    // Kept as atomic milliseconds, so either thread can read or write it without a lock.
    return QDateTime::fromMSecsSinceEpoch(d->context->lastActivityMs.load());
}

void InterconnectServer::setLastActivity(const QDateTime& at)
{
    d->context->lastActivityMs = at.toMSecsSinceEpoch();
}

qint64 InterconnectServer::refusedCodeCount() const
{
    return d->context->refusedCodes.load();
}

// Atomic, so the count can be read from the main thread while the network thread changes it.
int InterconnectServer::liveClientCount() const
{
    return d->context->liveClientCount.load();
}
