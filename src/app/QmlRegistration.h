#pragma once

class BackToQuit;
class InterconnectHost;
class NavigationService;
class RemoteSession;
class RestartHost;

// Makes the shell's objects reachable from QML as the module Zava.App.
namespace QmlRegistration {
void registerShell(RestartHost& restartHost, NavigationService& navigation, BackToQuit& backToQuit);
// Connecting to another device, its login and the way back, as the singleton RemoteSession.
void registerRemoteSession(RemoteSession& session);
// The window's "青梧互联" service, as the singleton InterconnectHost.
void registerInterconnect(InterconnectHost& host);
} // namespace QmlRegistration
