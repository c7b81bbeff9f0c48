#pragma once

#include <QGuiApplication>

// The application object: exceptions escaping an event handler end in the error zone instead of terminating.
class Application : public QGuiApplication
{
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Quits cleanly on SIGTERM, SIGINT and SIGHUP.
    void quitOnTerminationSignals();
};
