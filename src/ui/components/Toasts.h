#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// Short messages at the bottom centre of the window, or at its top centre where the message answers
// something the user did in a sheet near the bottom. Any code, C++ view models included, calls
// Toasts::show(); the ToastHost of the window listens to shown() and draws the message.
class Toasts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum Position { Bottom, Top };
    Q_ENUM(Position)

    static Toasts* instance();
    static Toasts* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    // Safe from any thread: the signal is delivered on the thread the Toasts object lives in.
    Q_INVOKABLE static void show(const QString& message, Toasts::Position position = Bottom);

signals:
    void shown(const QString& message, Toasts::Position position);

private:
    explicit Toasts(QObject* parent = nullptr);
};
