#include "ReturnKeyClicks.h"

#include <QCoreApplication>
#include <QKeyEvent>

ReturnKeyClicks::ReturnKeyClicks(QObject* parent)
    : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

bool ReturnKeyClicks::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || !watched->inherits("QQuickAbstractButton"))
        return false;
    // The button gets the Space it knows, press and release alike, so that it looks pressed while the key
    // is down and clicks when it comes up.
    QKeyEvent space(event->type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key->isAutoRepeat());
    QCoreApplication::sendEvent(watched, &space);
    event->setAccepted(space.isAccepted());
    return true;
}
