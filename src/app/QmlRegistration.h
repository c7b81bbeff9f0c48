#pragma once

class BackToQuit;
class InterconnectHost;
class NavigationService;
class RestartHost;

// Makes the shell's objects reachable from QML as the module Zava.App.
namespace QmlRegistration {
void registerShell(RestartHost& restartHost, NavigationService& navigation, BackToQuit& backToQuit);
// The window's "青梧互联" service, as the singleton InterconnectHost.
void registerInterconnect(InterconnectHost& host);
} // namespace QmlRegistration
