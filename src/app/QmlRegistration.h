#pragma once

class BackToQuit;
class NavigationService;
class RestartHost;

// Makes the shell's objects reachable from QML as the module Zava.App.
namespace QmlRegistration {
void registerShell(RestartHost& restartHost, NavigationService& navigation, BackToQuit& backToQuit);
}
