#pragma once

#include <QGuiApplication>

// The application object: exceptions escaping an event handler end in the error zone instead of terminating.
class Application : public QGuiApplication
{
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Quits `app` cleanly on SIGTERM, SIGINT and SIGHUP: the window as well as the modes without one.
    static void quitOnTerminationSignals(QCoreApplication& app);
};
