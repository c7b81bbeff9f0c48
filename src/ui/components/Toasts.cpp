#include "Toasts.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QThread>

Toasts::Toasts(QObject* parent)
    : QObject(parent)
{
}

Toasts* Toasts::instance()
{
    // One instance for the process, shared by every QML engine (the screen tree is rebuilt on restart).
    // It lives on the main thread even when a worker asks first.
    static Toasts* toasts = [] {
        auto* created = new Toasts;
        QCoreApplication* app = QCoreApplication::instance();
        created->moveToThread(app->thread());
        created->setParent(app);
        QJSEngine::setObjectOwnership(created, QJSEngine::CppOwnership);
        return created;
    }();
    return toasts;
}

Toasts* Toasts::create(QQmlEngine*, QJSEngine*)
{
    return instance();
}

void Toasts::show(const QString& message, Position position)
{
    Toasts* toasts = instance();
    if (QThread::currentThread() == toasts->thread())
        emit toasts->shown(message, position);
    else
        QMetaObject::invokeMethod(
            toasts, [toasts, message, position] { emit toasts->shown(message, position); }, Qt::QueuedConnection);
}
