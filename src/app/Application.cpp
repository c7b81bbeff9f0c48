/*
 * Wraps event delivery so that an exception thrown by any handler goes to the error zone and the
 * event counts as unhandled, and turns SIGTERM, SIGINT and SIGHUP into a quit of the event loop
 * through a socket pair.
 */
#include "Application.h"

#include "ErrorZone.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends stay -1 until socketpair succeeds; the handler writes to end 1 and the notifier reads
// end 0.
int signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char byte = 1;
    // write is async-signal-safe; its result is ignored.
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

Application::Application(int& argc, char** argv)
    : QGuiApplication(argc, argv)
{
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QGuiApplication::notify(receiver, event);
    } catch (...) {
        ErrorZone::handle(std::current_exception());
        return false;
    }
}

void Application::quitOnTerminationSignals(QCoreApplication& app)
{
    // A signal handler may only write to a pipe; the event loop reads it and quits.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : { SIGTERM, SIGINT, SIGHUP })
        sigaction(sig, &action, nullptr);
}
