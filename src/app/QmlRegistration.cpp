/*
 * Publishes the shell objects as singletons of module Zava.App 1.0, and AppState as a type QML may
 * name but not create.
 */
#include "QmlRegistration.h"

#include "AppState.h"
#include "BackToQuit.h"
#include "InterconnectHost.h"
#include "NavigationService.h"
#include "RemoteSession.h"
#include "RestartHost.h"

#include <QQmlEngine>

namespace {

// The objects live as long as the process; every engine (tests make several) gets the same one.
template<typename T> void registerShared(const char* uri, const char* name, T* object)
{
    // C++ ownership keeps a QML engine from deleting an object it did not create when the engine
    // is destroyed.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    // The lambda captures the pointer, so every engine gets the very same object.
    qmlRegisterSingletonType<T>(uri, 1, 0, name, [object](QQmlEngine*, QJSEngine*) -> QObject* { return object; });
}

} // namespace

void QmlRegistration::registerShell(RestartHost& restartHost, NavigationService& navigation, BackToQuit& backToQuit)
{
    const char* uri = "Zava.App";
    qmlRegisterUncreatableType<AppState>(uri, 1, 0, "AppState", QStringLiteral("AppState comes from RestartHost"));
    registerShared(uri, "RestartHost", &restartHost);
    registerShared(uri, "Navigation", &navigation);
    registerShared(uri, "BackToQuit", &backToQuit);
}

void QmlRegistration::registerRemoteSession(RemoteSession& session)
{
    registerShared("Zava.App", "RemoteSession", &session);
}

void QmlRegistration::registerInterconnect(InterconnectHost& host)
{
    registerShared("Zava.App", "InterconnectHost", &host);
}
