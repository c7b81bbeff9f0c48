#include "QmlRegistration.h"

#include "AppState.h"
#include "BackToQuit.h"
#include "NavigationService.h"
#include "RestartHost.h"

#include <QQmlEngine>

void QmlRegistration::registerShell(RestartHost& restartHost, NavigationService& navigation, BackToQuit& backToQuit)
{
    const char* uri = "Zava.App";
    qmlRegisterUncreatableType<AppState>(uri, 1, 0, "AppState", QStringLiteral("AppState comes from RestartHost"));
    qmlRegisterSingletonInstance(uri, 1, 0, "RestartHost", &restartHost);
    qmlRegisterSingletonInstance(uri, 1, 0, "Navigation", &navigation);
    qmlRegisterSingletonInstance(uri, 1, 0, "BackToQuit", &backToQuit);
}
