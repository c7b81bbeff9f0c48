#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// Short messages at the bottom of the window. Any code, C++ view models included, calls Toasts::show();
// the ToastHost of the window listens to shown() and draws the message.
class Toasts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static Toasts* instance();
    static Toasts* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // Safe from any thread: the signal is delivered on the thread the Toasts object lives in.
    Q_INVOKABLE static void show(const QString& message);

signals:
    void shown(const QString& message);

private:
    explicit Toasts(QObject* parent = nullptr);
};
