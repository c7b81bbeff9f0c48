#pragma once

#include <memory>

class Application;
class BackToQuit;
class DataFolderLock;
class InterconnectHost;
class RestartHost;
class QQmlApplicationEngine;

// The start-up sequence: window, services, texts and the screen tree, each step after the previous one.
class StartUp
{
public:
    explicit StartUp(Application& app);
    ~StartUp();

    // False when a step failed; the window then stays without content.
    bool run();
    // Before the process ends: services go while the application object still exists.
    void shutDown();

private:
    void registerServices();

    Application& m_app;
    std::unique_ptr<RestartHost> m_restartHost;
    std::unique_ptr<BackToQuit> m_backToQuit;
    std::unique_ptr<InterconnectHost> m_interconnect;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::unique_ptr<DataFolderLock> m_folderLock;
};
