#pragma once

class BackToQuit;
class NavigationService;
class RemoteSession;
class RestartHost;

// Makes the shell's objects reachable from QML as the module Zava.App.
namespace QmlRegistration {
void registerShell(RestartHost& restartHost, NavigationService& navigation, BackToQuit& backToQuit);
// Connecting to another device, its login and the way back, as the singleton RemoteSession.
void registerRemoteSession(RemoteSession& session);
} // namespace QmlRegistration
